// tekra-host: loads libQN_TEKRA.so as the host application does and calls
// the exports named on its command line, one line "Name(args) = result" a
// call.
//
//   tekra-host [--library F] [--ui gtk|headless] [--ui-script F] [--ui-record F]
//              [--unload] [--input] Name args... [-- Name args...]...
//   tekra-host --list          the signature table, one export a line
//
// With --input the driver goes on, after the calls of its command line
// (there may be none), with calls read from standard input, one a line: the
// export's name and its words separated by tabs, where "\t" stands for a
// tab, "\n" for a line feed and "\\" for a backslash (each word then reads
// as on the command line). Each call is answered with its line as soon as it
// returns; the driver ends at the end of its input or at an empty line. A
// test keeps one program open this way for many calls, as a front desk does.
//
// GetRefundVendorList, the export of libQuillon.so that the library imports,
// can be called too (through the library, or with --library libQuillon.so).
//
// Arguments by the export's signature:
//
// | kind   | written as                 | passed as                           |
// |--------|----------------------------|-------------------------------------|
// | text   | any word; @null            | const char* (null for @null)        |
// | int    | decimal, may be negative   | int                                 |
// | uint32 | decimal or 0x hex          | uint32_t                            |
// | float  | decimal                    | float                               |
// | out N  | nothing (the buffer's size | char[N] after a zeroed start, with  |
// |        | is in the table), or       | a guard behind it; printed as text; |
// |        | "@buffer:" and the text it | with "@buffer:" it starts with that |
// |        | holds when the call starts | text (at most N - 1 characters)     |
// | inout  | any word                   | the word with its NUL in a buffer   |
// |        |                            | of its own size, a guard behind it; |
// |        |                            | printed only as the call left it    |
//
// In words "\n" stands for a line feed and "\\" for a backslash (the
// CCInfo strings are lines).
//
// `--ui gtk` shows the library's dialogs as real windows (TEKRA_UI); without a
// display they stay headless and the library says so once in its log.
// An export without a result prints "Name(args) returns nothing".
// `status` (no arguments) prints the library's path and version. Every
// message box the library shows (and a failure of its scripted user) is
// written to standard error as it is shown: "box: <caption>: <text>".
// `TekraHostAssignTransId` is the library's driver hook, no host export: a
// new ledger transaction id from the data folder's system record.
// `TekraHostUseScript F` (a build with the test switches) gives the library
// a new scripted user, the script of file F, for the calls that follow: a
// program kept open with --input runs each call with its user's answers
// (the steps the one before left, and its failure, are forgotten).
// `TekraHostSaveRecord F` (the same build) writes the scripted user's record
// so far to file F as the program's end writes it.
// `TekraSupportResetJournals` is support's hook: the reset of the data
// folder's journals behind the support access code.
// Exit codes: 0 done; 2 usage; 3 the library or an export cannot be found;
// 4 a call ended in an exception or wrote past an output buffer.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/frame/HostExports.h"
#include "platform/os/module.h"
#include "platform/window/uienvironment.h"

namespace {

enum class Kind { Text, Int, Uint32, Float, Out, InOut };

struct Param {
    Kind kind;
    int size = 0;  // Out: the buffer's size
};

struct Value {
    Kind kind = Kind::Text;
    bool null = false;
    std::string text;
    long long number = 0;
    float real = 0;
    std::vector<char> buffer;  // Out, InOut: size + guard
    const char* Str() const { return null ? nullptr : text.c_str(); }
    int Int() const { return static_cast<int>(number); }
    std::uint32_t U32() const { return static_cast<std::uint32_t>(number); }
};

using Args = std::vector<Value>;
using Invoke = std::function<long long(void* symbol, Args& a)>;

// What an export gives back: an int-sized result, or nothing (the line then
// reads "Name(args) returns nothing").
enum class Result { Value, None };

struct Signature {
    const char* name;
    std::vector<Param> params;
    Invoke invoke;
    Result result = Result::Value;
};

constexpr std::size_t kGuard = 16;
constexpr char kGuardByte = '\x5a';

// The shapes that several exports share; `Fn` is the export's type as the
// library's header declares it.
template <class Fn>
long long CallVoidText(void* f, Args& a) {
    reinterpret_cast<Fn>(f)(a[0].Str());
    return 0;
}
template <class Fn>
long long CallIntText(void* f, Args& a) {
    return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].Int(), a[1].Str()));
}
template <class Fn>
long long CallVoid(void* f, Args&) {
    reinterpret_cast<Fn>(f)();
    return 0;
}
template <class Fn>
long long CallInt(void* f, Args&) {
    return static_cast<long long>(reinterpret_cast<Fn>(f)());
}

// The exports of the library: each row calls its export with the type the
// library's header declares (QN_TEKRA/frame/HostExports.h).
const std::vector<Signature>& Table() {
    static const std::vector<Signature> table = {
        {"GetMajorVersion",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::GetMajorVersion)>(f)()); }},
        {"GetMinorVersion",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::GetMinorVersion)>(f)()); }},
        {"InitQN_TEKRA",
         {{Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::InitQN_TEKRA);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].Str(), a[1].Str(), a[2].Str(), a[3].U32(), a[4].Str(), a[5].Str(), a[6].Str(),
                 a[7].Str(), a[8].Str(), a[9].Int(), a[10].Str()));
         }},
        // The library's driver hook (no export of the host's): a new ledger
        // transaction id from the system record.
        {"TekraHostAssignTransId",
         {},
         [](void* f, Args&) {
             return static_cast<long long>(reinterpret_cast<decltype(&::TekraHostAssignTransId)>(f)());
         }},
        // The driver's hook of a build with the test switches: the scripted
        // user of a script file takes over for the calls that follow.
        {"TekraHostUseScript",
         {{Kind::Text}},
         [](void* f, Args& a) {
             return static_cast<long long>(
                 reinterpret_cast<decltype(&::TekraHostUseScript)>(f)(a[0].Str()));
         }},
        // Its other hook: the scripted user's record so far written to a
        // file.
        {"TekraHostSaveRecord",
         {{Kind::Text}},
         [](void* f, Args& a) {
             return static_cast<long long>(
                 reinterpret_cast<decltype(&::TekraHostSaveRecord)>(f)(a[0].Str()));
         }},
        // Support's hook: the reset of the data folder's journals behind the
        // support access code.
        {"TekraSupportResetJournals",
         {},
         [](void* f, Args&) {
             return static_cast<long long>(
                 reinterpret_cast<decltype(&::TekraSupportResetJournals)>(f)());
         }},
        {"SetupQN_TEKRA",
         {{Kind::Text}, {Kind::Text}, {Kind::Text}, {Kind::Int}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::SetupQN_TEKRA);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].Str(), a[1].Str(), a[2].Str(), a[3].Int(), a[4].Str()));
         }},
        // The settings screens.
        {"DisplayWorkstationDlg",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::DisplayWorkstationDlg)>(f)()); }},
        {"DisplayPracticeDlg",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::DisplayPracticeDlg)>(f)()); }},
        {"DisplayMerchantDlg",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::DisplayMerchantDlg)>(f)()); }},
        // The query exports; output buffers of the sizes each documents.
        {"ViewCCTransaction",
         {{Kind::Uint32}, {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ViewCCTransaction);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Int()));
         }},
        {"ViewLastCCNumForAcct",
         {{Kind::Text}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::ViewLastCCNumForAcct)>(f)(a[0].Str()));
         }},
        {"ViewCCNumForTrans",
         {{Kind::Uint32}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::ViewCCNumForTrans)>(f)(a[0].U32()));
         }},
        {"RetrieveCCInfo",
         {{Kind::Uint32}, {Kind::Out, 257}},
         [](void* f, Args& a) {
             using Fn = decltype(&::RetrieveCCInfo);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].U32(), a[1].buffer.data()));
         }},
        {"GetLastCCNumForAcct",
         {{Kind::Text}, {Kind::Out, 257}},
         [](void* f, Args& a) {
             using Fn = decltype(&::GetLastCCNumForAcct);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].Str(), a[1].buffer.data()));
         }},
        {"RetrieveCCTransStatus",
         {{Kind::Uint32}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::RetrieveCCTransStatus)>(f)(a[0].U32()));
         }},
        {"RetrieveCCAuthNumber",
         {{Kind::Uint32}, {Kind::Out, 50}},
         [](void* f, Args& a) {
             using Fn = decltype(&::RetrieveCCAuthNumber);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].U32(), a[1].buffer.data()));
         }},
        {"RetrieveCCType",
         {{Kind::Uint32}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::RetrieveCCType)>(f)(a[0].U32()));
         }},
        {"GetMerchantID",
         {{Kind::Out, 64}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::GetMerchantID)>(f)(a[0].buffer.data()));
         }},
        {"GetCardExpirationDate",
         {{Kind::Uint32}, {Kind::Out, 5}},
         [](void* f, Args& a) {
             using Fn = decltype(&::GetCardExpirationDate);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].U32(), a[1].buffer.data()));
         }},
        // The settlement exports.
        {"ShowSettlementStages",
         {{Kind::Int}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::ShowSettlementStages)>(f)(a[0].Int()));
         }},
        {"ShowPendingDialog",
         {{Kind::Int}, {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ShowPendingDialog);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].Int(), a[1].Int()));
         }},
        {"ShowSendingDialog",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::ShowSendingDialog)>(f)()); }},
        {"ShowSendingMerchantDialog",
         {{Kind::Int}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::ShowSendingMerchantDialog)>(f)(a[0].Int()));
         }},
        // The reports, the receipt and the outstanding checks.
        {"ShowConfirmationView",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::ShowConfirmationView)>(f)()); }},
        {"PrintSettlement",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintSettlement)>(f)()); }},
        {"PrintPreviewSettlement",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintPreviewSettlement)>(f)()); }},
        {"PrintOldSettlement",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintOldSettlement)>(f)()); }},
        {"PrintPreviewOldSettlement",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintPreviewOldSettlement)>(f)()); }},
        {"PrintTodaysSettleConfirmation",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintTodaysSettleConfirmation)>(f)()); }},
        {"PrintPreviewTodaysSettleConfirmation",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintPreviewTodaysSettleConfirmation)>(f)()); }},
        {"PrintPendingAuthorizations",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintPendingAuthorizations)>(f)()); }},
        {"PrintPreviewPendingAuthorizations",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::PrintPreviewPendingAuthorizations)>(f)()); }},
        {"OutstandingAuthorizations",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::OutstandingAuthorizations)>(f)()); }},
        {"PrintReceipt",
         {{Kind::Uint32}, {Kind::Text}, {Kind::Text}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::PrintReceipt);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Str(), a[2].Str(), a[3].Str()));
         }},
        {"PrintPreviewReceipt",
         {{Kind::Uint32}, {Kind::Text}, {Kind::Text}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::PrintPreviewReceipt);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Str(), a[2].Str(), a[3].Str()));
         }},
        {"OutstandingBatches",
         {{Kind::Int}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::OutstandingBatches)>(f)(a[0].Int()));
         }},
        // The card transactions: charge, refund, queued refund and void.
        {"DoAuthorization",
         {{Kind::Int},
          {Kind::Int},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::DoAuthorization);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].Int(), a[1].Int(), a[2].Str(), a[3].Int(), a[4].U32(), a[5].Str(), a[6].Str(),
                 a[7].Str(), a[8].Str(), a[9].Str(), a[10].Int()));
         }},
        {"DoAuthorizationLockAmount",
         {{Kind::Int},
          {Kind::Int},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::DoAuthorizationLockAmount);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].Int(), a[1].Int(), a[2].Str(), a[3].Int(), a[4].U32(), a[5].Str(), a[6].Str(),
                 a[7].Str(), a[8].Str(), a[9].Str(), a[10].Int(), a[11].Int()));
         }},
        {"DoRefund",
         {{Kind::Int},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::DoRefund);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].Int(), a[1].Str(), a[2].Int(), a[3].U32(), a[4].Str(),
                                         a[5].Str(), a[6].Str(), a[7].Str(), a[8].Str()));
         }},
        {"CreateRefund",
         {{Kind::Uint32},
          {Kind::Int},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Int},
          {Kind::Text},
          {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::CreateRefund);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].U32(), a[1].Int(), a[2].Str(), a[3].Str(), a[4].Int(), a[5].U32(), a[6].Str(),
                 a[7].Int(), a[8].Str(), a[9].Str()));
         }},
        {"ReverseTransaction",
         {{Kind::Uint32}, {Kind::Text}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ReverseTransaction);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Str(), a[2].Str()));
         }},
        {"DeleteCCTrans",
         {{Kind::Uint32}, {Kind::Text}, {Kind::Text}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::DeleteCCTrans);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Str(), a[2].Str(), a[3].Str()));
         }},
        // The batch authorization.
        {"CreateBatchAuthorization",
         {{Kind::Uint32},
          {Kind::Int},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::CreateBatchAuthorization);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Int(), a[2].Str(), a[3].Str(), a[4].Int(),
                                         a[5].U32(), a[6].Str(), a[7].Int()));
         }},
        {"DoBatchAuthorizations",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::DoBatchAuthorizations)>(f)()); }},
        {"ShowPendingAuthDialog",
         {{Kind::Int}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::ShowPendingAuthDialog)>(f)(a[0].Int()));
         }},
        // The cards on file.
        {"AddNewStoredCCInfo",
         {{Kind::InOut}},
         [](void* f, Args& a) {
             using Fn = decltype(&::AddNewStoredCCInfo);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].buffer.data()));
         }},
        {"ConvertVisaNetToCrypted",
         {},
         [](void* f, Args&) { return static_cast<long long>(reinterpret_cast<decltype(&::ConvertVisaNetToCrypted)>(f)()); }},
        {"CaptureCCInfo",
         {{Kind::Text}, {Kind::Out, 512}},
         [](void* f, Args& a) {
             using Fn = decltype(&::CaptureCCInfo);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].Str(), a[1].buffer.data()));
         }},
        {"EditStoredCCInfo",
         {{Kind::Uint32}},
         [](void* f, Args& a) {
             using Fn = decltype(&::EditStoredCCInfo);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].U32()));
         }},
        // The silent charges of a card on file.
        {"ProcessSilentAuthAddress",
         {{Kind::Uint32},
          {Kind::Int},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ProcessSilentAuthAddress);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].U32(), a[1].Int(), a[2].Str(), a[3].Str(), a[4].Int(), a[5].U32(), a[6].Str(),
                 a[7].Str(), a[8].Int(), a[9].Int()));
         }},
        {"ProcessSilentAuthFlag",
         {{Kind::Uint32},
          {Kind::Int},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ProcessSilentAuthFlag);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Int(), a[2].Str(), a[3].Str(), a[4].Int(),
                                         a[5].U32(), a[6].Str(), a[7].Str(), a[8].Int()));
         }},
        {"ProcessSilentAuthorization",
         {{Kind::Uint32},
          {Kind::Int},
          {Kind::Text},
          {Kind::Text},
          {Kind::Int},
          {Kind::Uint32},
          {Kind::Text},
          {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ProcessSilentAuthorization);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Int(), a[2].Str(), a[3].Str(), a[4].Int(),
                                         a[5].U32(), a[6].Str(), a[7].Str()));
         }},
        {"ACH_CanadianACHSettings", {{Kind::Text}}, CallVoidText<decltype(&::ACH_CanadianACHSettings)>, Result::None},
        {"ACH_CanadianACHReports", {{Kind::Text}}, CallVoidText<decltype(&::ACH_CanadianACHReports)>, Result::None},
        {"ACH_CanadianRetrieveReports", {{Kind::Text}}, CallVoidText<decltype(&::ACH_CanadianRetrieveReports)>, Result::None},
        {"ACH_GetMerchantCount",
         {{Kind::Text}},
         [](void* f, Args& a) {
             return static_cast<long long>(reinterpret_cast<decltype(&::ACH_GetMerchantCount)>(f)(a[0].Str()));
         }},
        {"ACH_LoadConfigFile", {{Kind::Int}, {Kind::Text}}, CallIntText<decltype(&::ACH_LoadConfigFile)>},
        {"ACH_SubmitTransaction",
         {{Kind::Int},
          {Kind::Text},
          {Kind::Text},
          {Kind::Text},
          {Kind::Float},
          {Kind::Text},
          {Kind::Int},
          {Kind::Int},
          {Kind::Text},
          {Kind::Int},
          {Kind::Int},
          {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::ACH_SubmitTransaction);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].Int(), a[1].Str(), a[2].Str(), a[3].Str(), a[4].real, a[5].Str(), a[6].Int(),
                 a[7].Int(), a[8].Str(), a[9].Int(), a[10].Int(), a[11].Str()));
         }},
        {"EC_LoadSettings", {{Kind::Int}, {Kind::Text}}, CallIntText<decltype(&::EC_LoadSettings)>},
        {"EC_DownLoad", {{Kind::Int}, {Kind::Text}}, CallIntText<decltype(&::EC_DownLoad)>},
        {"EC_ViewReport", {{Kind::Int}, {Kind::Text}}, CallIntText<decltype(&::EC_ViewReport)>},
        {"EC_ViewPastReport", {{Kind::Int}, {Kind::Text}}, CallIntText<decltype(&::EC_ViewPastReport)>},
        {"EC_Cleanup", {{Kind::Int}, {Kind::Text}}, CallIntText<decltype(&::EC_Cleanup)>},
        {"ResetDatesUtility", {}, CallInt<decltype(&::ResetDatesUtility)>},
        {"AddBulkAuthoirzations", {}, CallInt<decltype(&::AddBulkAuthoirzations)>},
        {"PerformRebuildReindex", {}, CallInt<decltype(&::PerformRebuildReindex)>},
        {"InitDBConversion",
         {{Kind::Text}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::InitDBConversion);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].Str(), a[1].Str()));
         }},
        {"MoveTransactionInfo",
         {{Kind::Uint32}, {Kind::Uint32}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::MoveTransactionInfo);
             return static_cast<long long>(
                 reinterpret_cast<Fn>(f)(a[0].U32(), a[1].U32(), a[2].Str()));
         }},
        {"MoveStoredCCInfo",
         {{Kind::Uint32}, {Kind::Text}},
         [](void* f, Args& a) {
             using Fn = decltype(&::MoveStoredCCInfo);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(a[0].U32(), a[1].Str()));
         }},
        {"EndConversionUtil", {}, CallVoid<decltype(&::EndConversionUtil)>, Result::None},
        {"DataDumpUtility", {}, CallVoid<decltype(&::DataDumpUtility)>, Result::None},
        {"RebuildDatabaseUtility", {}, CallVoid<decltype(&::RebuildDatabaseUtility)>, Result::None},
        {"HalvixAccountFix", {}, CallVoid<decltype(&::HalvixAccountFix)>, Result::None},
    };
    return table;
}

// The export of libQuillon.so, which the library imports: called through the
// library (whose dependencies the symbol lookup searches) or with
// --library naming libQuillon.so. Not part of --list.
const std::vector<Signature>& ImportedTable() {
    static const std::vector<Signature> table = {
        {"GetRefundVendorList",
         {{Kind::Text}, {Kind::Out, 300}, {Kind::Out, 1000}, {Kind::Out, 200}},
         [](void* f, Args& a) {
             using Fn = int (*)(const char*, char*, char*, char*);
             return static_cast<long long>(reinterpret_cast<Fn>(f)(
                 a[0].Str(), a[1].buffer.data(), a[2].buffer.data(), a[3].buffer.data()));
         }},
    };
    return table;
}

const Signature* Find(const std::string& name) {
    for (const auto* table : {&Table(), &ImportedTable()}) {
        for (const Signature& s : *table) {
            if (name == s.name) return &s;
        }
    }
    return nullptr;
}

int Usage(const char* why) {
    std::fprintf(
        stderr,
        "tekra-host: %s\nusage: tekra-host [--library F] [--ui gtk|headless] [--ui-script F] "
        "[--ui-record F] [--unload] [--input] Name args... [-- Name args...]\n"
        "       tekra-host --list\n",
        why);
    return 2;
}

bool ParseNumber(const std::string& word, long long& out, bool allowNegative) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    if (!allowNegative && (out < 0 || out > 0xFFFFFFFFLL)) return false;
    if (allowNegative && (out < INT32_MIN || out > INT32_MAX)) return false;
    return true;
}

bool Parse(const Signature& s, const std::vector<std::string>& words, Args& args,
           std::string& error) {
    std::size_t w = 0;
    for (const Param& p : s.params) {
        Value v;
        v.kind = p.kind;
        if (p.kind == Kind::Out) {
            v.buffer.assign(static_cast<std::size_t>(p.size), '\0');
            v.buffer.insert(v.buffer.end(), kGuard, kGuardByte);
            // A host's buffer still holding an earlier answer.
            constexpr char kStart[] = "@buffer:";
            if (w < words.size() && words[w].rfind(kStart, 0) == 0) {
                const std::string text = words[w++].substr(sizeof kStart - 1);
                std::copy_n(text.begin(),
                            std::min(text.size(), static_cast<std::size_t>(p.size) - 1),
                            v.buffer.begin());
            }
            args.push_back(std::move(v));
            continue;
        }
        if (w >= words.size()) {
            error = std::string(s.name) + ": too few arguments";
            return false;
        }
        const std::string& word = words[w++];
        switch (p.kind) {
            case Kind::Text:
                v.null = word == "@null";
                v.text = word;
                break;
            case Kind::Int:
            case Kind::Uint32:
                if (!ParseNumber(word, v.number, p.kind == Kind::Int)) {
                    error = std::string(s.name) + ": not a number: " + word;
                    return false;
                }
                break;
            case Kind::InOut: {
                // "\n" a line feed, "\\" a backslash.
                std::string text;
                for (std::size_t c = 0; c < word.size(); ++c) {
                    if (word[c] == '\\' && c + 1 < word.size() &&
                        (word[c + 1] == 'n' || word[c + 1] == '\\')) {
                        text += word[++c] == 'n' ? '\n' : '\\';
                    } else {
                        text += word[c];
                    }
                }
                v.buffer.assign(text.begin(), text.end());
                v.buffer.push_back('\0');
                v.buffer.insert(v.buffer.end(), kGuard, kGuardByte);
                break;
            }
            case Kind::Float: {
                char* end = nullptr;
                v.real = std::strtof(word.c_str(), &end);
                if (word.empty() || *end != '\0') {
                    error = std::string(s.name) + ": not a number: " + word;
                    return false;
                }
                break;
            }
            case Kind::Out:
                break;
        }
        args.push_back(std::move(v));
    }
    if (w != words.size()) {
        error = std::string(s.name) + ": too many arguments";
        return false;
    }
    return true;
}

std::string Shown(const Args& args) {
    std::string out;
    for (const Value& v : args) {
        if (!out.empty()) out += ", ";
        switch (v.kind) {
            case Kind::Text:
                out += v.null ? "@null" : "\"" + v.text + "\"";
                break;
            case Kind::Int:
            case Kind::Uint32:
                out += std::to_string(v.number);
                break;
            case Kind::Float:
                out += std::to_string(v.real);
                break;
            case Kind::Out:
            case Kind::InOut:
                out += "\"" +
                       std::string(v.buffer.data(),
                                   strnlen(v.buffer.data(), v.buffer.size() - kGuard)) +
                       "\"";
                break;
        }
    }
    return out;
}

bool GuardsIntact(const Args& args) {
    for (const Value& v : args) {
        if (v.kind != Kind::Out && v.kind != Kind::InOut) continue;
        for (std::size_t i = v.buffer.size() - kGuard; i < v.buffer.size(); ++i) {
            if (v.buffer[i] != kGuardByte) return false;
        }
    }
    return true;
}

struct Call {
    std::string name;
    std::vector<std::string> words;
};

// A call's words checked against its export's signature (or "status").
bool Check(const Call& call, Args& args, std::string& error) {
    if (call.name == "status") {
        if (call.words.empty()) return true;
        error = "status takes no arguments";
        return false;
    }
    const Signature* s = Find(call.name);
    if (s == nullptr) {
        error = "no such export in the table: " + call.name;
        return false;
    }
    return Parse(*s, call.words, args, error);
}

// A line of standard input as a call: words separated by tabs, "\\t" a
// tab, "\\n" a line feed, "\\\\" a backslash.
Call ReadCall(const std::string& line) {
    std::vector<std::string> words(1);
    for (std::size_t c = 0; c < line.size(); ++c) {
        if (line[c] == '\t') {
            words.emplace_back();
        } else if (line[c] == '\\' && c + 1 < line.size() &&
                   (line[c + 1] == 't' || line[c + 1] == 'n' || line[c + 1] == '\\')) {
            const char next = line[++c];
            words.back() += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
        } else {
            words.back() += line[c];
        }
    }
    Call call{words.front(), {}};
    call.words.assign(words.begin() + 1, words.end());
    return call;
}

// Makes one checked call and prints its line; the exit code it leaves (0:
// go on).
int Perform(void* handle, const std::string& library, const Call& call, Args& args) {
    if (call.name == "status") {
        auto major = reinterpret_cast<decltype(&::GetMajorVersion)>(
            platform::LibrarySymbol(handle, "GetMajorVersion"));
        auto minor = reinterpret_cast<decltype(&::GetMinorVersion)>(
            platform::LibrarySymbol(handle, "GetMinorVersion"));
        if (major == nullptr || minor == nullptr) {
            std::fprintf(stderr, "tekra-host: the version exports are missing\n");
            return 3;
        }
        std::printf("library %s\nversion %d.%d\n", library.c_str(), major(), minor());
        std::fflush(stdout);
        return 0;
    }
    const Signature& s = *Find(call.name);
    void* symbol = platform::LibrarySymbol(handle, s.name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "tekra-host: %s is not exported\n", s.name);
        return 3;
    }
    for (Value& v : args) {
        if (v.kind == Kind::Out) v.text.clear();
    }
    const long long result = s.invoke(symbol, args);
    if (s.result == Result::None) {
        std::printf("%s(%s) returns nothing\n", s.name, Shown(args).c_str());
    } else {
        std::printf("%s(%s) = %lld\n", s.name, Shown(args).c_str(), result);
    }
    std::fflush(stdout);
    if (!GuardsIntact(args)) {
        std::fprintf(stderr, "tekra-host: %s wrote past an output buffer\n", s.name);
        return 4;
    }
    return 0;
}

}  // namespace

// The library this driver loads unless told: the installed one when the
// driver runs from the installed programs' folder, else the build's own.
static std::string DefaultLibrary() {
    return platform::ProgramFolder() == TEKRA_INSTALLED_PROGRAMS ? TEKRA_INSTALLED_LIBRARY
                                                                 : TEKRA_DEFAULT_LIBRARY;
}

int main(int argc, char** argv) {
    std::string library = DefaultLibrary();
    bool unload = false;
    bool input = false;  // then the calls of standard input
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::printf(
                "usage: tekra-host [--library F] [--ui gtk|headless] [--ui-script F] "
                "[--ui-record F] [--unload] [--input] Name args... [-- Name args...]\n"
                "       tekra-host --list\n"
                "Loads libQN_TEKRA.so (%s unless --library names another) as the host "
                "program does and calls its exports, one line \"Name(args) = result\" a "
                "call; \"status\" prints the library's path and version.\n"
                "--input: then calls read from standard input, one a line, the name and "
                "its words separated by tabs (\\t a tab, \\n a line feed, \\\\ a "
                "backslash), each answered as it returns, until the input ends or an "
                "empty line.\n"
                "TekraHostUseScript F (a build with the test switches): the calls that "
                "follow have a new scripted user, the script of file F (what the one "
                "before left is forgotten); TekraHostSaveRecord F: the scripted user's "
                "record so far written to file F.\n",
                DefaultLibrary().c_str());
            return 0;
        }
        if (option == "--list") {
            for (const Signature& s : Table()) std::printf("%s\n", s.name);
            return 0;
        }
        if (option == "--unload" || option == "--input") {
            (option == "--unload" ? unload : input) = true;
            continue;
        }
        if (option == "--ui") {
            if (i + 1 >= argc) return Usage("--ui needs gtk or headless");
            const std::string value = argv[++i];
            if (value != "gtk" && value != "headless") return Usage("--ui needs gtk or headless");
            setenv(platform::kUiSetting, value.c_str(), 1);
            continue;
        }
        if (option == "--library" || option == "--ui-script" || option == "--ui-record") {
            if (i + 1 >= argc) return Usage("option needs a file");
            const char* value = argv[++i];
            if (option == "--library") library = value;
            if (option == "--ui-script") setenv(platform::kUiScriptSetting, value, 1);
            if (option == "--ui-record") setenv(platform::kUiRecordSetting, value, 1);
            continue;
        }
        if (option.rfind("--", 0) == 0 && option != "--") return Usage("unknown option");
        break;
    }
    std::vector<Call> calls;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            if (calls.empty() || calls.back().name.empty()) return Usage("empty call");
            calls.push_back({});
            continue;
        }
        if (calls.empty()) calls.push_back({});
        if (calls.back().name.empty()) {
            calls.back().name = word;
        } else {
            calls.back().words.push_back(word);
        }
    }
    if (!calls.empty() && calls.back().name.empty()) return Usage("no export named");
    if (calls.empty() && !input) return Usage("no export named");
    // Every call is checked before the library is loaded.
    std::vector<Args> parsed;
    for (const Call& call : calls) {
        Args args;
        if (std::string error; !Check(call, args, error)) return Usage(error.c_str());
        parsed.push_back(std::move(args));
    }

    // Every box the library shows goes to standard error as it is shown.
    setenv(platform::kUiEchoSetting, "1", 1);
    std::string error;
    void* handle = platform::LoadLibrary(library, error);
    if (handle == nullptr) {
        std::fprintf(stderr, "tekra-host: cannot load %s: %s\n", library.c_str(), error.c_str());
        return 3;
    }
    int exitCode = 0;
    try {
        for (std::size_t c = 0; c < calls.size() && exitCode == 0; ++c)
            exitCode = Perform(handle, library, calls[c], parsed[c]);
        // The calls of standard input, each checked as it comes.
        char* line = nullptr;
        std::size_t size = 0;
        while (input && exitCode == 0) {
            const ssize_t length = ::getline(&line, &size, stdin);
            if (length <= 0) break;
            std::string text(line, static_cast<std::size_t>(length));
            if (text.back() == '\n') text.pop_back();
            if (text.empty()) break;
            const Call call = ReadCall(text);
            Args args;
            if (std::string why; !Check(call, args, why)) {
                exitCode = Usage(why.c_str());
                break;
            }
            exitCode = Perform(handle, library, call, args);
        }
        std::free(line);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tekra-host: exception: %s\n", e.what());
        exitCode = 4;
    } catch (...) {
        std::fprintf(stderr, "tekra-host: exception\n");
        exitCode = 4;
    }
    std::fflush(stdout);
    if (unload && !platform::FreeLibrary(handle, error)) {
        std::fprintf(stderr, "tekra-host: cannot unload: %s\n", error.c_str());
        if (exitCode == 0) exitCode = 3;
    }
    return exitCode;
}
