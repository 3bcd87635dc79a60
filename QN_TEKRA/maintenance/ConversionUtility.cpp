/*
 * Moves credit card transaction records from one data folder to another. InitDBConversion checks
 * both folders and stores them in the shared conversion state. Each move then reads the record in
 * the old folder, switches the shared transaction file to the new folder and adds a copy there
 * under a new linked id and responsible party. MoveDBTrans takes settled records that are not
 * stored-card records and keeps the caller's new id; MoveStored takes stored-card records and
 * picks a free id itself. Both return the new linked id, or 0 after logging why they stopped, and
 * both need InitDBConversion to have returned 1 first.
 */
#include "QN_TEKRA/maintenance/ConversionUtility.h"

#include <cctype>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/host/ConversionState.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"

namespace tekra {
namespace {

// The new stored card's id: a random value of 0..kRandMax above 1000 and
// today's serial day.
constexpr std::uint32_t kIdBase = 1000;
// One more than the largest random value, so (start + tries) modulo this is an offset in
// 0..kRandMax.
constexpr std::uint32_t kIdRange = platform::kRandMax + 1;

// Every message of this file goes to the conversion log.
void Log(const std::string& text) {
    WriteNamedLog(text, kConversionLog);
}

// "\CCTrans." (any case, either separator) after the first character.
bool NamesTransactionFile(const std::string& path) {
    // The match runs on a lower-cased copy so that case does not matter; the cut in FolderOf works
    // on the original path, which keeps its case.
    std::string lower;
    for (const char c : path)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* form : {"\\cctrans.", "/cctrans."}) {
        const auto at = lower.find(form);
        // at > 0 needs at least one character before the separator, so a path that begins with the
        // separator and file name is not matched.
        if (at != std::string::npos && at > 0) return true;
    }
    return false;
}
std::string FolderOf(const std::string& path) {
    // A path that does not name the transaction file is taken as the folder itself. For
    // "C:\Data\CCTrans.dat" the cut is at the last separator, giving "C:\Data".
    if (!NamesTransactionFile(path)) return path;
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// Opens the US transaction file of `folder`: 0 done, 1 the session would
// not open, 2 the file would not open.
int OpenFolder(const std::string& folder) {
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    // The file is closed before the data folder changes, so the open below reaches the file of the
    // new folder; it is closed only while the session is open and the file is registered.
    if (Database().Opened() && file != nullptr) CloseDBFile(*file);
    SetDataDir(folder);
    if (Database().Open(DBManager::kLibraryFiles) == 0) return 1;
    // Code 2 also covers a transaction file that is not registered.
    if (file == nullptr || OpenDBFile(*file) == 0) return 2;
    return 0;
}

// Opens `folder` for a move, logging why it cannot (both moves name
// MoveDBTrans in these lines); `which` is "old" or "new".
bool OpenForMove(const std::string& folder, const char* which) {
    switch (OpenFolder(folder)) {
        case 1:
            Log("Could not initalize the database manager - MoveDBTrans\n");
            return false;
        case 2:
            Log(FormatText("Could not open the %s database files: Location: %s - MoveDBTrans\n",
                           which, folder.c_str()));
            return false;
        default:
            return true;
    }
}

// One stored-card mark: the record date, formatted with format 0, equals the stored-card date
// text.
bool IsStoredDate(const BaseVISANETTRANS_LIB& r) {
    return static_cast<const SYSDATE&>(r.Date).Format(0).ToStd() == kStoredCardDateText;
}
bool IsCode(const BaseVISANETTRANS_LIB& r, const char* code) {
    return r.Code.GetText() == std::string(code);
}

std::int32_t FindLinked(BaseVISANETTRANS_LIB& r, std::uint32_t id) {
    // Looks the id up through the linked-id index after a reset of the record; without that index
    // the result is 0, which every caller reads as not found.
    const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
    r.Reset();
    return index != nullptr ? r.FindByValues(*index, true, {id}) : 0;
}

}  // namespace

// Returns 1 after storing both folders and marking the state initialized. It returns 0, with a log
// line, when a path is empty or both paths are equal. The equality test compares the paths as
// given, before FolderOf cuts off a file name.
int InitDBConversion(const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty()) {
        Log("The path for the old database is empty- Init\n");
        return 0;
    }
    if (newPath.empty()) {
        Log("The path for the new database is empty - Init\n");
        return 0;
    }
    if (oldPath == newPath) {
        Log("The path for the database paths are the same cannot continue - Init\n");
        return 0;
    }
    ConversionState& state = ConversionUtility();
    state.OldDataPath = FolderOf(oldPath);
    state.NewDataPath = FolderOf(newPath);
    state.Initialized = true;
    return 1;
}

// Every argument check logs its reason and returns 0 before any folder is opened. A party id of
// "0" is refused like an empty one.
std::uint32_t MoveDBTrans(std::uint32_t oldId, std::uint32_t newId, const std::string& newPartyId) {
    const ConversionState& state = ConversionUtility();
    if (!state.Initialized) {
        Log("Conversion Utility was not initalized cannot continue\n");
        return 0;
    }
    if (state.OldDataPath.empty()) {
        Log("The path for the old database is empty- MoveDBTrans\n");
        return 0;
    }
    if (state.NewDataPath.empty()) {
        Log("The path for the new database is empty - MoveDBTrans\n");
        return 0;
    }
    if (newId == 0) {
        Log("The new database record Linked ID is zero, you cannot have a linked id of zero - "
            "MoveDBTrans\n");
        return 0;
    }
    if (oldId == 0) {
        Log("The old database record Linked ID is zero, you cannot have a linked id of zero - "
            "MoveDBTrans\n");
        return 0;
    }
    if (newPartyId.empty() || newPartyId == "0") {
        Log("The new database record responsable party id is blank, you cannot have an empty "
            "responsable party id - MoveDBTrans\n");
        return 0;
    }
    // The record is read while the old folder is open, before the shared file is switched to the
    // new folder. Both record objects work on that same file.
    if (!OpenForMove(state.OldDataPath, "old")) return 0;
    DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
    BaseVISANETTRANS_LIB old(file);
    if (FindLinked(old, oldId) <= 0) {
        Log(FormatText("Could not find the old database record: Old LinkedId %d - MoveDBTrans\n",
                       static_cast<int>(oldId)));
        return 0;
    }
    // Only records with a settlement date move.
    if (old.DateSettled.IsEmpty()) {
        Log(FormatText(
            "Cannot move record because its not settled: Old LinkedId %d - MoveDBTrans\n",
            static_cast<int>(oldId)));
        return 0;
    }
    if (!IsKnownCardType(old.AcctNo)) {
        Log("Old credit card database has not been updated to 3.1, Contact Velmor about resolving "
            "this\n");
        return 0;
    }
    // A stored-card record is refused when it has either the stored-card batch number, or the
    // stored-card date together with the stored-card code; MoveStored takes such records.
    if (old.wBatchNum.Value() == kStoredCardBatch ||
        (IsStoredDate(old) && IsCode(old, kStoredCardCode))) {
        Log(
            FormatText("Old LinkedId %d is captured credit card data cannot be move with this "
                       "function - MoveDBTrans\n",
                       static_cast<int>(oldId)));
        return 0;
    }
    if (!OpenForMove(state.NewDataPath, "new")) return 0;
    BaseVISANETTRANS_LIB moved(file);
    // The caller's new id must be unused in the new folder; a record found under it stops the
    // move.
    if (FindLinked(moved, newId) > 0) {
        Log(
            FormatText("Can not move the old database record to the new database. Record exsits in "
                       "the database with the same Linked ID of : %d - MoveDBTrans\n",
                       static_cast<int>(newId)));
        return 0;
    }
    // Clears what the search left in the record, so the copy starts from a reset record.
    moved.Reset();
    // The new record takes the caller's linked id and party id; every other field listed here is
    // copied from the record read in the old folder.
    moved.LinkedTransId.SetValue(newId);
    moved.strAccountID = newPartyId.c_str();
    moved.AcctDataSourceCode = old.AcctDataSourceCode;
    moved.AcctNo = old.AcctNo;
    moved.AuthAmt = old.AuthAmt;
    moved.AuthCode = old.AuthCode;
    moved.AuthSourceCode = old.AuthSourceCode;
    moved.AVSResultCode = old.AVSResultCode;
    moved.bAuthorized = old.bAuthorized;
    moved.CardholderIdCode = old.CardholderIdCode;
    moved.Code = old.Code;
    moved.Date = old.Date;
    moved.DateSettled = old.DateSettled;
    moved.ExpDate = old.ExpDate;
    moved.FName = old.FName;
    moved.Identifier = old.Identifier;
    moved.IsOffLine = old.IsOffLine;
    moved.LName = old.LName;
    moved.ManualSettle = old.ManualSettle;
    moved.PatientName = old.PatientName;
    moved.ProviderId = old.ProviderId;
    moved.ResponseCode = old.ResponseCode;
    moved.ReturnedACI = old.ReturnedACI;
    moved.SequenceNo = old.SequenceNo;
    moved.SettlAmt = old.SettlAmt;
    moved.strInvoiceId = old.strInvoiceId;
    moved.strRefNumber = old.strRefNumber;
    moved.Time = old.Time;
    moved.ValidationCode = old.ValidationCode;
    moved.wBatchNum = old.wBatchNum;
    moved.ZipCode = old.ZipCode;
    moved.strResponseText = old.strResponseText;
    moved.ReversalNote = old.ReversalNote;
    moved.IsSale = old.IsSale;
    // Add returns 0 on failure. On success the new record is unlocked before the log line.
    if (moved.Add() == 0) {
        Log("The database record could not be added to the new database -MoveDBTrans\n");
        return 0;
    }
    moved.UnlockRecord();
    Log(
        FormatText("Succesfully moved record:\n\t Old Linked Id: %d  New Linked Id: %d\n\t Old "
                   "RespPartyID: %s New RespPartyID: %s\n",
                   static_cast<int>(oldId), static_cast<int>(newId), old.strAccountID.GetText(),
                   newPartyId.c_str()));
    // Returns the caller's id, which cannot be 0 here because 0 was refused above.
    return newId;
}

// Runs the same path checks as MoveDBTrans, but with no new-id check and no party-id check. The
// record need not be settled, it must be a stored-card record, and the new linked id is chosen
// here.
std::uint32_t MoveStored(std::uint32_t oldId, const std::string& newPartyId) {
    const ConversionState& state = ConversionUtility();
    if (!state.Initialized) {
        Log("Conversion Utility was not initalized cannot continue\n");
        return 0;
    }
    if (state.OldDataPath.empty()) {
        Log("The database path for the old database is empty- MoveStored\n");
        return 0;
    }
    if (state.NewDataPath.empty()) {
        Log("The database path for the new database is empty - MoveStored\n");
        return 0;
    }
    if (oldId == 0) {
        Log("The old database record Linked ID is zero, we cannot have a linked id of zero - "
            "MoveStored\n");
        return 0;
    }
    if (!OpenForMove(state.OldDataPath, "old")) return 0;
    DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
    BaseVISANETTRANS_LIB old(file);
    if (FindLinked(old, oldId) <= 0) {
        Log(FormatText("Could not find the old database record: Old LinkedId %d - MoveStored\n",
                       static_cast<int>(oldId)));
        return 0;
    }
    if (!IsKnownCardType(old.AcctNo)) {
        Log("Old credit card database has not been updated to 3.1, Contact Velmor about resolving "
            "this\n");
        return 0;
    }
    // Counts as a stored-card record when it has the stored-card date together with the
    // stored-card batch, or the stored-card code alone. MoveDBTrans counts the code only together
    // with the date.
    if (!((IsStoredDate(old) && old.wBatchNum.Value() == kStoredCardBatch) ||
          IsCode(old, kStoredCardCode))) {
        Log(
            FormatText("Old LinkedId %d is not Captured Credit card data cannot be move with this "
                       "function - MoveStored\n",
                       static_cast<int>(oldId)));
        return 0;
    }
    if (!OpenForMove(state.NewDataPath, "new")) return 0;
    // A random start, then every id of the range once: a full range ends
    // the search instead of running on for ever.
    BaseVISANETTRANS_LIB moved(file);
    // The generator is seeded with the steady clock's milliseconds, then drawn once for the
    // starting offset.
    platform::srand(static_cast<std::uint32_t>(platform::ActiveClock().SteadyMs()));
    const auto start = static_cast<std::uint32_t>(platform::rand());
    const std::uint32_t today = SYSDATE::Today().Serial();
    std::uint32_t id = 0;
    for (std::uint32_t tries = 0; tries < kIdRange; ++tries) {
        // With start 5 and today 80000, tries 0 gives 81005. Once start + tries passes kRandMax
        // the offset wraps to 0, so each id from 1000 + today to kRandMax + 1000 + today is tried
        // once.
        const std::uint32_t candidate = (start + tries) % kIdRange + kIdBase + today;
        if (FindLinked(moved, candidate) <= 0) {
            id = candidate;
            break;
        }
    }
    // id stays 0 only when every candidate is taken, since each candidate is at least 1000.
    if (id == 0) {
        Log(
            FormatText("No free linked id is left for the new record: Old LinkedId %d - "
                       "MoveStored\n",
                       static_cast<int>(oldId)));
        return 0;
    }
    // Only identity, card, code and response fields are copied. The old date, time, amounts, batch
    // number and settlement date are not, so of the stored-card marks only the code goes over.
    moved.Reset();
    moved.LinkedTransId.SetValue(id);
    moved.strAccountID = newPartyId.c_str();
    moved.AcctNo = old.AcctNo;
    moved.AuthCode = old.AuthCode;
    moved.Code = old.Code;
    moved.ExpDate = old.ExpDate;
    moved.FName = old.FName;
    moved.Identifier = old.Identifier;
    moved.LName = old.LName;
    moved.PatientName = old.PatientName;
    moved.ResponseCode = old.ResponseCode;
    moved.strInvoiceId = old.strInvoiceId;
    moved.strRefNumber = old.strRefNumber;
    moved.ValidationCode = old.ValidationCode;
    moved.ZipCode = old.ZipCode;
    moved.strResponseText = old.strResponseText;
    moved.ReversalNote = old.ReversalNote;
    if (moved.Add() == 0) {
        Log("The database record could not be added to the new database -MoveDBTrans\n");
        return 0;
    }
    moved.UnlockRecord();
    Log(FormatText("Succesfully moved record:\n\t Old Linked Id: %d  New Linked Id: %d\n",
                   static_cast<int>(oldId), static_cast<int>(id)));
    // Returns the chosen id; every failure above returns 0.
    return id;
}

}  // namespace tekra
