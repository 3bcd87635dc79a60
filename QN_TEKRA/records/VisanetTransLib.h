#pragma once
// `BaseVISANETTRANS_LIB`: one United States card transaction (VisaNet), in
// "CCtrans.dat" / "CCtrans.idx", record "CREDITCARD TRANSACTION", 505 bytes,
// record type 101. Packing and the card area: CardTransactionRec.h.
//
// | offset | width | member              | id    | class      | stored as            |
// |--------|-------|---------------------|-------|------------|----------------------|
// | 0      | 5     | record header       |       |            | not written          |
// | 5      | 2     | DateCreated         | 40200 | DateVar    | keys the card cipher |
// | 7      | 2     | LastUpdateTime      | 40202 | TimeVar    |                      |
// | 9      | 2     | LastUpdate          | 40201 | DateVar    |                      |
// | 11     | 4     | LinkedTransId       | 40203 | UlongVar   |                      |
// | 15     | 3     | Code                | 40205 | StringVar  | "54" = sale          |
// | 18     | 1     | CardholderIdCode    | 40206 | CharVar    |                      |
// | 19     | 1     | AcctDataSourceCode  | 40207 | CharVar    |                      |
// | 20     | 23    | AcctNo              | 40208 | StringVar  | card slot 3          |
// | 43     | 1     | ReturnedACI         | 40209 | CharVar    |                      |
// | 44     | 1     | AuthSourceCode      | 40210 | CharVar    |                      |
// | 45     | 3     | ResponseCode        | 40211 | StringVar  |                      |
// | 48     | 7     | AuthCode            | 40212 | StringVar  |                      |
// | 55     | 2     | Date                | 40213 | DateVar    |                      |
// | 57     | 4     | Time                | 40214 | UlongVar   |                      |
// | 61     | 1     | AVSResultCode       | 40215 | CharVar    |                      |
// | 62     | 17    | Identifier          | 40216 | StringVar  | with end mark        |
// | 79     | 6     | ValidationCode      | 40217 | StringVar  | with end mark        |
// | 85     | 4     | SettlAmt            | 40218 | DollarVar  |                      |
// | 89     | 4     | AuthAmt             | 40219 | DollarVar  |                      |
// | 93     | 16    | FName               | 40220 | StringVar  | card slot 1          |
// | 109    | 16    | LName               | 40221 | StringVar  | card slot 2          |
// | 125    | 5     | ExpDate             | 40222 | StringVar  | card slot 4          |
// | 130    | 10    | ZipCode             | 40223 | StringVar  | card slot 5          |
// | 140    | 1     | IsOffLine           | 40224 | BoolVar    |                      |
// | 141    | 2     | ProviderId          | 40225 | UintVar    |                      |
// | 143    | 2     | SequenceNo          | 40226 | UintVar    |                      |
// | 145    | 2     | DateSettled         | 40227 | DateVar    | 0 = not settled      |
// | 147    | 2     | wBatchNum           | 40228 | UintVar    |                      |
// | 149    | 2     | bAuthorized         | 40231 | BoolVar    | 2 bytes              |
// | 151    | 30    | strAccountID        | 40229 | StringVar  |                      |
// | 181    | 30    | PatientName         | 40230 | StringVar  |                      |
// | 211    | 17    | strResponseText     |       | StringVar  | not catalogued       |
// | 228    | 60    | strInvoiceId        | 40234 | StringVar  |                      |
// | 288    | 13    | strRefNumber        | 40235 | StringVar  |                      |
// | 301    | 1     | IsPaymentPlan       | 40237 | BoolVar    | blank reads false    |
// | 302    | 3     | (unused)            |       |            | not written          |
// | 305    | 1     | ManualSettle        | 40236 | CharVar    |                      |
// | 306    | 1     | CardCipherTailLength|       |            | 15                   |
// | 307    | 15    | CardCipherTail      |       |            |                      |
// | 322    | 74    | CardCipherKey       |       |            |                      |
// | 396    | 3     | strCardProductCode  | 40238 | StringVar  |                      |
// | 399    | 2     | strSpendQualID      | 40239 | StringVar  |                      |
// | 401    | 1     | IsConverted         | 40240 | BoolVar    | blank reads false    |
// | 402    | 103   | (unused)            |       |            | not written          |
//
// `IsSale` (true when `Code` is "54") lives in memory only, and so does the
// 15-character reversal note (`ReversalNote`, "REVERSAL" once the
// transaction was reversed): the field table leaves it unnamed after
// `ManualSettle`, where the stored bytes are the card cipher's tail, so it
// is never written and reads empty.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/payments/CardTransactionRec.h"

namespace tekra {

constexpr const char kSaleCode[] = "54";
constexpr const char kReversalNote[] = "REVERSAL";
constexpr int kReversalNoteWidth = 15;
constexpr const char kVisanetMajorErrorText[] =
    "CAN NOT RUN THE HXCRYPTS DLL PLEASE CONTACT VELMOR SUPPORT IMMEDIATELY";

class BaseVISANETTRANS_LIB : public CardTransactionRec {
  public:
    explicit BaseVISANETTRANS_LIB(DBFile& file);
    BaseVISANETTRANS_LIB(const BaseVISANETTRANS_LIB&) = delete;
    BaseVISANETTRANS_LIB& operator=(const BaseVISANETTRANS_LIB&) = delete;

    // The record base's re-read; then `IsSale` follows `Code`.
    int Reread() override;
    // A newly built record, then today's dates and the defaults of a sale.
    void Reset() override;
    // The card number, masked to its last four characters.
    String Description() override;
    // Copies the record base part and every member, memory-only ones too.
    void Assign(const BaseVISANETTRANS_LIB& other) { AssignTransaction(other); }

    UlongVar LinkedTransId;
    StringVar Code;
    CharVar CardholderIdCode;
    CharVar AcctDataSourceCode;
    StringVar AcctNo;
    CharVar ReturnedACI;
    CharVar AuthSourceCode;
    StringVar ResponseCode;
    StringVar AuthCode;
    DateVar Date;
    UlongVar Time;
    CharVar AVSResultCode;
    StringVar Identifier;
    StringVar ValidationCode;
    DollarVar SettlAmt;
    DollarVar AuthAmt;
    StringVar FName;
    StringVar LName;
    StringVar ExpDate;
    StringVar ZipCode;
    BoolVar IsOffLine;
    UintVar ProviderId;
    UintVar SequenceNo;
    DateVar DateSettled;
    UintVar wBatchNum;
    BoolVar bAuthorized;
    StringVar strAccountID;
    StringVar PatientName;
    CharVar ManualSettle;
    StringVar strResponseText;
    StringVar strInvoiceId;
    StringVar strRefNumber;
    BoolVar IsSale;
    BoolVar IsPaymentPlan;
    StringVar strCardProductCode;
    StringVar strSpendQualID;
    BoolVar IsConverted;
    StringVar ReversalNote;

  protected:
    const TransactionLayout& Layout() const override;
};

}  // namespace tekra
