#pragma once
// `BaseTRANS`: the record class of the host's ledger transaction file, and
// the key test that decides three of its indexes.
//
// TRANSACTION record ("trans.dat", 387 bytes, record type 6). Every field
// of the field table is stored at its offset and width, except the fields
// of the views that share bytes 52-157, which are stored only when their
// view is chosen:
//
// clang-format off
// | offset | width | field                           | stored when        |
// |--------|-------|---------------------------------|--------------------|
// | 52     | 2     | Actual_CallBack                 | IAE is 'A'         |
// | 52     | 1     | TP_Group                        | IAE is not 'A'     |
// | 53     | 1     | TP_Accepted                     | IAE is not 'A'     |
// | 54     | 3     | Prod_ToothNo                    | production code    |
// | 57     | 4     | Prod_ClinicalTeeth              | production code    |
// | 61     | 30    | Prod_ClinicalSurfaces           | production code    |
// | 91     | 7     | Prod_Surface                    | production code    |
// | 98     | 4     | Prod_InsPays                    | production code    |
// | 102    | 4     | Prod_PrimPays                   | production code    |
// | 106    | 2     | Prod_AgeDate                    | production code    |
// | 108    | 1     | Prod_SendIns                    | production code    |
// | 109    | 4     | Prod_PrimDed                    | production code    |
// | 113    | 4     | Prod_SecDed                     | production code    |
// | 117    | 4     | Prod_Tax                        | production code    |
// | 121    | 1     | Prod_Taxable                    | production code    |
// | 122    | 1     | Prod_EstMode0                   | production code    |
// | 123    | 1     | Prod_EstMode1                   | production code    |
// | 124    | 1     | Prod_PCIDateIsInitialPlacement  | production code    |
// | 125    | 2     | Prod_PCIPlacementDate           | production code    |
// | 127    | 1     | Prod_InsInd                     | production code    |
// | 128    | 1     | Prod_PatResp                    | production code    |
// | 129    | 1     | Prod_ICM                        | production code    |
// | 130    | 4     | Prod_Fee0Amt                    | production code    |
// | 134    | 4     | Prod_WriteOff0                  | production code    |
// | 138    | 4     | Prod_WriteOff1                  | production code    |
// | 142    | 1     | Prod_FromTP                     | production code    |
// | 143    | 1     | Prod_InspectedByChart           | production code    |
// | 144    | 4     | Prod_RiskWO0                    | production code    |
// | 148    | 4     | Prod_RiskWO1                    | production code    |
// | 152    | 4     | Prod_LabCaseId                  | production code    |
// | 156    | 1     | Prod_QuadCode                   | production code    |
// | 157    | 1     | Prod_DiscStatus                 | production code    |
// | 54     | 4     | Credit_TotalAmt                 | any other code     |
// | 58     | 2     | Credit_LastSeqNo                | any other code     |
// | 60     | 1     | Credit_PartOfInsChk             | any other code     |
// | 61     | 12    | Credit_CheckNo                  | any other code     |
// | 73     | 9     | Credit_BankNo                   | any other code     |
// | 82     | 2     | Credit_PartialPayToBP           | any other code     |
// | 84     | 4     | Credit_AcctBal                  | any other code     |
// | 88     | 4     | Credit_InsBal                   | any other code     |
// | 92     | 4     | Credit_VisaNetTransRec          | any other code     |
// clang-format on
//
// A production code is a `Code` value from 4000 to 9,999,999 outside
// 9600-9699 and 9800-9899. Packing writes only the chosen view (the other
// view's bytes keep what the image held); unpacking reads only the chosen
// view (the other view's members keep their values).
//
// Indexes 13-15 ("TRANS TREATMENT", "TRANS ACTUAL OR INS", "TRANS BUDGET
// PLAN") carry rule 4 on `IAE`: `HostTransactionKeyTest` decides.
#include <cstdint>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"

namespace tekra {

constexpr const char kTransRecordName[] = "TRANSACTION";
constexpr const char kNoValidKeyTestText[] = "No Valid Key Test!";

// The field members of a transaction with a new transaction's values.
struct TransFields {
    TransFields();

    RegionVar Region;
    OfficeVar Office;
    UlongVar TransId;
    AdaCodeVar Code;
    UlongVar Id;
    DateVar Date;
    CharVar IAE;
    DollarVar Amount;
    UintVar FundsDr;
    UintVar ProductionDr;
    UlongVar CreditId;
    UintVar CreditSeqNo;
    LongVar ClaimNo;
    UintVar PlanId;
    UintVar SecPlanId;
    UintVar TP_Group;
    UintVar TP_Accepted;
    BoolVar Actual_CallBack;
    // Credit view.
    DollarVar Credit_TotalAmt;
    IntVar Credit_LastSeqNo;
    UintVar Credit_PartOfInsChk;
    StringVar Credit_CheckNo;
    StringVar Credit_BankNo;
    UintVar Credit_PartialPayToBP;
    DollarVar Credit_AcctBal;
    DollarVar Credit_InsBal;
    LongVar Credit_VisaNetTransRec;
    // Production view.
    StringVar Prod_ToothNo;
    UlongVar Prod_ClinicalTeeth;
    StringVar Prod_ClinicalSurfaces;
    StringVar Prod_Surface;
    DollarVar Prod_InsPays;
    DollarVar Prod_PrimPays;
    DateVar Prod_AgeDate;
    BoolVar Prod_SendIns;
    DollarVar Prod_PrimDed;
    DollarVar Prod_SecDed;
    DollarVar Prod_Tax;
    BoolVar Prod_Taxable;
    UintVar Prod_EstMode0;
    UintVar Prod_EstMode1;
    BoolVar Prod_PCIDateIsInitialPlacement;
    DateVar Prod_PCIPlacementDate;
    CharVar Prod_InsInd;
    UintVar Prod_PatResp;
    UintVar Prod_ICM;
    DollarVar Prod_Fee0Amt;
    DollarVar Prod_WriteOff0;
    DollarVar Prod_WriteOff1;
    BoolVar Prod_FromTP;
    CharVar Prod_InspectedByChart;
    DollarVar Prod_RiskWO0;
    DollarVar Prod_RiskWO1;
    UlongVar Prod_LabCaseId;
    BoolVar Prod_QuadCode;
    UintVar Prod_DiscStatus;
    // Shared again.
    StringVar Notes;
    AdaCodeVar LinkedCode;
    StringVar DiagCode[8];
    UintVar RTUTime;
    UlongVar UserId;
    UlongVar PNoteId;
    UlongVar _ulWriteOffTransId;
    StringVar TOS;
    StringVar POS;
    UintVar AnesthesiaUnits;
    DollarVar DiscountAmt;
    StringVar EncounterId;

    // Kept in memory only.
    struct ProcedureEntry {
        AdaCodeVar Code;
        AdaCodeVar LinkedCode;
        UintVar Value;
        StringVar Text;
    };
    DollarVar Totals[3];
    UintVar EntryCount;
    ProcedureEntry Procedures[12];
    std::int32_t NewRecordFlag = 1;
};

class BaseTRANS : public DBRec, public TransFields {
  public:
    static constexpr int kRecordType = 6;

    // On the registered transaction file (none before the load-time objects
    // are built: then every file operation fails), with a new transaction's
    // values (`DateCreated` and `Date` today).
    BaseTRANS();
    // The same on the transaction file `file`.
    explicit BaseTRANS(DBFile& file);

    // True for the codes whose transactions store the production view.
    static bool IsProductionCode(std::uint32_t code);

    DBVar* GetFieldVar(std::int32_t field) override;
    void Unpack(unsigned char* image) override;
    void Pack(unsigned char* image) override;
    // A fresh transaction's base state and members.
    void Reset() override;
    int RecordType() const override { return kRecordType; }
    // For the five plain / "-GROUP" pairs: the plain index when the region
    // (`GroupIndexSetting` for 0xFFFF) is 0, else the "-GROUP" one. Every
    // other index, "TRANS ID GROUP" included, as it is.
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
    // `TransId` := the transaction counter of the system record, stepped by
    // 1 (0 when the counter could not be taken).
    void AssignNewId() override;
    // Gives `TransId` back to that counter (it steps back only for the last
    // id handed out).
    void ReleaseId() override;

  private:
    // Which bytes a stored field shares with another.
    enum class View { Common, Credit, Production, CallBack, TreatmentGroup };
    struct FieldEntry {
        std::uint32_t fieldId;
        DBVar* (*get)(BaseTRANS& record);
        View view;
    };
    // The member and view of a field-table entry; null for an entry this
    // class does not know.
    static const FieldEntry* EntryFor(const FieldDefinition& field);
    bool Chosen(View view) const;
    // Unpacks (`unpack`) or packs the stored fields that `pick` selects.
    template <class Pick>
    void Transfer(unsigned char* image, bool unpack, Pick pick);
};

// The key test of the rule-4 indexes: the transaction type in segment
// `segment` of `key` decides ("TRANS TREATMENT" E, P, S; "TRANS ACTUAL OR
// INS" A, L; "TRANS BUDGET PLAN" B). Any other index: "No Valid Key Test!"
// in an OK box and false. False too when the segment holds no character.
// Record constructors do not open files while it runs.
bool HostTransactionKeyTest(const IndexDefinition& index, const unsigned char* key, int segment);

}  // namespace tekra
