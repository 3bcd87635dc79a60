#pragma once
// `BaseGLOBALTRANS_LIB`: one Canadian card transaction (Global Transport
// gateway), in "GTtrans.dat" / "GTtrans.idx", record "GLOBALTRANSPORT
// TRANSACTION", 844 bytes, record type 101. Packing and the card area:
// CardTransactionRec.h.
//
// | offset | width | member              | id    | class      | stored as            |
// |--------|-------|---------------------|-------|------------|----------------------|
// | 0      | 5     | record header       |       |            | not written          |
// | 5      | 2     | DateCreated         | 40300 | DateVar    | keys the card cipher |
// | 7      | 2     | LastUpdateTime      | 40302 | TimeVar    |                      |
// | 9      | 2     | LastUpdate          | 40301 | DateVar    |                      |
// | 11     | 30    | (SubmitDate)        | 40303 | StringVar  | not written          |
// | 41     | 4     | LinkedTransId       | 40304 | UlongVar   |                      |
// | 45     | 21    | TransType           | 40305 | StringVar  | "Sale"               |
// | 66     | 1     | CardholderIdCode    | 40306 | CharVar    |                      |
// | 67     | 20    | EntryMode           | 40307 | StringVar  | "MANUAL"             |
// | 87     | 23    | CardNum             | 40308 | StringVar  | card slot 3          |
// | 110    | 4     | PNRef               | 40309 | LongVar    |                      |
// | 114    | 4     | (OrigPNRef)         | 40310 | LongVar    | not written          |
// | 118    | 4     | Result              | 40311 | LongVar    |                      |
// | 122    | 50    | ApprovalCode        | 40312 | StringVar  |                      |
// | 172    | 2     | Date                | 40313 | DateVar    |                      |
// | 174    | 4     | Time                | 40314 | UlongVar   |                      |
// | 178    | 1     | AVSResp             | 40315 | CharVar    |                      |
// | 179    | 17    | TransactionId       | 40316 | StringVar  | with end mark        |
// | 196    | 6     | ValCode             | 40317 | StringVar  | with end mark        |
// | 202    | 4     | SettlAmt            | 40318 | DollarVar  |                      |
// | 206    | 4     | AuthAmt_100         | 40319 | DollarVar  |                      |
// | 210    | 16    | FName               | 40320 | StringVar  | card slot 1          |
// | 226    | 16    | LName               | 40321 | StringVar  | card slot 2          |
// | 242    | 5     | ExpDate             | 40322 | StringVar  | card slot 4          |
// | 247    | 10    | Zip                 | 40323 | StringVar  | card slot 5          |
// | 257    | 1     | IsOffLine           | 40324 | BoolVar    |                      |
// | 258    | 2     | ProviderId          | 40325 | UintVar    |                      |
// | 260    | 2     | SequenceNo          | 40326 | UintVar    |                      |
// | 262    | 2     | SettleDate          | 40327 | DateVar    | 0 = not settled      |
// | 264    | 2     | wBatchNum           | 40328 | UintVar    |                      |
// | 266    | 30    | strAccountID        | 40330 | StringVar  |                      |
// | 296    | 30    | PatientName         | 40331 | StringVar  |                      |
// | 326    | 2     | bAuthorized         | 40329 | BoolVar    | 2 bytes              |
// | 328    | 60    | InvoiceId           | 40341 | StringVar  | id of SettleFlag too |
// | 388    | 28    | (unused; catalogue: AccountType at 405) |  |   | not written          |
// | 416    | 50    | ResultText          |       | StringVar  | not catalogued       |
// | 466    | 88    | (unused; catalogue: AVSRespTxt 466, CVResp 492, CVRespTxt 493,  |
// |        |       | TotalAmt_100 519, SettleBatchNumber 523, SettleBatchID 527,     |
// |        |       | VoidFlag 542, SettleFlag 543)                   | not written          |
// | 554    | 1     | CardCipherTailLength|       |            | 15                   |
// | 555    | 15    | CardCipherTail      |       |            |                      |
// | 570    | 74    | CardCipherKey       |       |            |                      |
// | 644    | 1     | ManualSettle        |       | CharVar    | not catalogued       |
// | 645    | 199   | (unused)            |       |            | not written          |
//
// The eleven catalogued members in parentheses or listed as unused live in
// memory only, as do `IsCardPresent` (true when `TransType` is "Sale") and
// `ResponseXML`.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/payments/CardTransactionRec.h"

namespace tekra {

constexpr const char kSaleTransType[] = "Sale";
constexpr const char kManualEntryMode[] = "MANUAL";
constexpr const char kGlobalMajorErrorText[] =
    "CAN NOT RUN THE HXCRYPTS DLL PLEASE CONTACT VELMOR SUPPORT IMEDIATELY";

class BaseGLOBALTRANS_LIB : public CardTransactionRec {
  public:
    explicit BaseGLOBALTRANS_LIB(DBFile& file);
    BaseGLOBALTRANS_LIB(const BaseGLOBALTRANS_LIB&) = delete;
    BaseGLOBALTRANS_LIB& operator=(const BaseGLOBALTRANS_LIB&) = delete;

    // The record base's re-read; then `IsCardPresent` follows `TransType`.
    int Reread() override;
    // A newly built record, then the defaults of a manual sale;
    // `DateCreated` keeps its built value.
    void Reset() override;
    // The card number, masked to its last four characters.
    String Description() override;
    void Assign(const BaseGLOBALTRANS_LIB& other) { AssignTransaction(other); }

    StringVar SubmitDate;
    UlongVar LinkedTransId;
    StringVar TransType;
    CharVar CardholderIdCode;
    StringVar EntryMode;
    StringVar CardNum;
    LongVar PNRef;
    LongVar OrigPNRef;
    LongVar Result;
    StringVar ApprovalCode;
    DateVar Date;
    UlongVar Time;
    CharVar AVSResp;
    StringVar TransactionId;
    StringVar ValCode;
    DollarVar SettlAmt;
    DollarVar AuthAmt_100;
    StringVar FName;
    StringVar LName;
    StringVar ExpDate;
    StringVar Zip;
    BoolVar IsOffLine;
    UintVar ProviderId;
    UintVar SequenceNo;
    DateVar SettleDate;
    UintVar wBatchNum;
    BoolVar bAuthorized;
    StringVar strAccountID;
    StringVar PatientName;
    StringVar AccountType;
    StringVar AVSRespTxt;
    CharVar CVResp;
    StringVar CVRespTxt;
    DollarVar TotalAmt_100;
    UlongVar SettleBatchNumber;
    StringVar SettleBatchID;
    BoolVar VoidFlag;
    BoolVar SettleFlag;
    StringVar InvoiceId;
    BoolVar IsCardPresent;
    CharVar ManualSettle;
    StringVar ResultText;
    StringVar ResponseXML;

  protected:
    const TransactionLayout& Layout() const override;
};

}  // namespace tekra
