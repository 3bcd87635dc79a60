/*
 * Supplies the member tables of the insurance data record classes. Each class has a constant array
 * of rows, each row a member's name and a function that returns that member of a given record. On
 * first use the array is wrapped in a function-local static MemberTable, which the shared base's
 * GetFieldVar reads. Most rows come from TEKRA_MEMBER. Rows are written out by hand where the
 * macro cannot express them: when the member's name is also a name in the record base, or when the
 * member is an array element.
 */
#include "QN_TEKRA/records/host/InsuranceDataRecords.h"

namespace tekra {
namespace {

// Description is qualified with its fields struct because the record base also declares a
// Description method, as the imaging classes' overrides show. With both bases in scope, an
// unqualified &r.Description would be ambiguous instead of naming the data member.
const NamedMember<BaseTRJADACODE> kBaseTRJADACODEMembers[] = {
    TEKRA_MEMBER(BaseTRJADACODE, DateCreated),
    TEKRA_MEMBER(BaseTRJADACODE, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJADACODE, LastUpdate),
    TEKRA_MEMBER(BaseTRJADACODE, Code),
    TEKRA_MEMBER(BaseTRJADACODE, Standard),
    {"Description", [](BaseTRJADACODE& r) -> DBVar* { return &r.TrjAdaCodeFields::Description; }},
    TEKRA_MEMBER(BaseTRJADACODE, LastTrjUpdate),
};

// The Description row is qualified for the same reason as in the ADA code table.
const NamedMember<BaseTRJBENCODE> kBaseTRJBENCODEMembers[] = {
    TEKRA_MEMBER(BaseTRJBENCODE, DateCreated),
    TEKRA_MEMBER(BaseTRJBENCODE, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJBENCODE, LastUpdate),
    TEKRA_MEMBER(BaseTRJBENCODE, BenCode),
    {"Description", [](BaseTRJBENCODE& r) -> DBVar* { return &r.TrjBenCodeFields::Description; }},
};

// Every member here has a plain name, so every row uses the macro.
const NamedMember<BaseTRJFEES> kBaseTRJFEESMembers[] = {
    TEKRA_MEMBER(BaseTRJFEES, DateCreated), TEKRA_MEMBER(BaseTRJFEES, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJFEES, LastUpdate),  TEKRA_MEMBER(BaseTRJFEES, PlanId),
    TEKRA_MEMBER(BaseTRJFEES, Code),        TEKRA_MEMBER(BaseTRJFEES, Payment),
    TEKRA_MEMBER(BaseTRJFEES, FileTime),
};

// The macro turns its argument into the name text, so it cannot produce "BenefitCode0" for
// BenefitCode[0]. The fifty element rows are therefore spelled out, indices 0 to 49, so the array
// must hold at least fifty elements and any added element needs its own row.
const NamedMember<BaseTRJMCPLAN> kBaseTRJMCPLANMembers[] = {
    TEKRA_MEMBER(BaseTRJMCPLAN, DateCreated),
    TEKRA_MEMBER(BaseTRJMCPLAN, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJMCPLAN, LastUpdate),
    TEKRA_MEMBER(BaseTRJMCPLAN, TrojanId),
    TEKRA_MEMBER(BaseTRJMCPLAN, MCName),
    TEKRA_MEMBER(BaseTRJMCPLAN, MCNumber),
    TEKRA_MEMBER(BaseTRJMCPLAN, AdminId),
    TEKRA_MEMBER(BaseTRJMCPLAN, CarrierId),
    TEKRA_MEMBER(BaseTRJMCPLAN, PreapproveId),
    TEKRA_MEMBER(BaseTRJMCPLAN, FeeSched),
    TEKRA_MEMBER(BaseTRJMCPLAN, EligibilityPhone),
    {"BenefitCode0", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[0]; }},
    {"BenefitCode1", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[1]; }},
    {"BenefitCode2", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[2]; }},
    {"BenefitCode3", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[3]; }},
    {"BenefitCode4", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[4]; }},
    {"BenefitCode5", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[5]; }},
    {"BenefitCode6", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[6]; }},
    {"BenefitCode7", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[7]; }},
    {"BenefitCode8", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[8]; }},
    {"BenefitCode9", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[9]; }},
    {"BenefitCode10", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[10]; }},
    {"BenefitCode11", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[11]; }},
    {"BenefitCode12", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[12]; }},
    {"BenefitCode13", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[13]; }},
    {"BenefitCode14", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[14]; }},
    {"BenefitCode15", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[15]; }},
    {"BenefitCode16", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[16]; }},
    {"BenefitCode17", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[17]; }},
    {"BenefitCode18", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[18]; }},
    {"BenefitCode19", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[19]; }},
    {"BenefitCode20", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[20]; }},
    {"BenefitCode21", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[21]; }},
    {"BenefitCode22", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[22]; }},
    {"BenefitCode23", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[23]; }},
    {"BenefitCode24", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[24]; }},
    {"BenefitCode25", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[25]; }},
    {"BenefitCode26", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[26]; }},
    {"BenefitCode27", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[27]; }},
    {"BenefitCode28", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[28]; }},
    {"BenefitCode29", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[29]; }},
    {"BenefitCode30", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[30]; }},
    {"BenefitCode31", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[31]; }},
    {"BenefitCode32", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[32]; }},
    {"BenefitCode33", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[33]; }},
    {"BenefitCode34", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[34]; }},
    {"BenefitCode35", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[35]; }},
    {"BenefitCode36", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[36]; }},
    {"BenefitCode37", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[37]; }},
    {"BenefitCode38", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[38]; }},
    {"BenefitCode39", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[39]; }},
    {"BenefitCode40", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[40]; }},
    {"BenefitCode41", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[41]; }},
    {"BenefitCode42", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[42]; }},
    {"BenefitCode43", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[43]; }},
    {"BenefitCode44", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[44]; }},
    {"BenefitCode45", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[45]; }},
    {"BenefitCode46", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[46]; }},
    {"BenefitCode47", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[47]; }},
    {"BenefitCode48", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[48]; }},
    {"BenefitCode49", [](BaseTRJMCPLAN& r) -> DBVar* { return &r.BenefitCode[49]; }},
    TEKRA_MEMBER(BaseTRJMCPLAN, HXPlanId),
    TEKRA_MEMBER(BaseTRJMCPLAN, Tagged),
    TEKRA_MEMBER(BaseTRJMCPLAN, LastTrjUpdate),
};

// Only plain members, so every row is a macro row.
const NamedMember<BaseTRJMCFEE> kBaseTRJMCFEEMembers[] = {
    TEKRA_MEMBER(BaseTRJMCFEE, DateCreated), TEKRA_MEMBER(BaseTRJMCFEE, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJMCFEE, LastUpdate),  TEKRA_MEMBER(BaseTRJMCFEE, PlanId),
    TEKRA_MEMBER(BaseTRJMCFEE, Code),        TEKRA_MEMBER(BaseTRJMCFEE, Modifier),
    TEKRA_MEMBER(BaseTRJMCFEE, Copay),       TEKRA_MEMBER(BaseTRJMCFEE, LabPayment),
    TEKRA_MEMBER(BaseTRJMCFEE, LabPaidBy),   TEKRA_MEMBER(BaseTRJMCFEE, SupPayment),
};

// Description is qualified by TrjModCodeFields for the same reason as in the ADA code table.
const NamedMember<BaseTRJMODCODE> kBaseTRJMODCODEMembers[] = {
    TEKRA_MEMBER(BaseTRJMODCODE, DateCreated),
    TEKRA_MEMBER(BaseTRJMODCODE, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJMODCODE, LastUpdate),
    TEKRA_MEMBER(BaseTRJMODCODE, ModifierCode),
    {"Description", [](BaseTRJMODCODE& r) -> DBVar* { return &r.TrjModCodeFields::Description; }},
    TEKRA_MEMBER(BaseTRJMODCODE, LastTrjUpdate),
};

// File is qualified with TrjNotesFields because the record base has a File() accessor, which
// BaseADACASE_DETAILS::Reset calls; without the qualifier the bare name would be ambiguous.
const NamedMember<BaseTRJNOTES> kBaseTRJNOTESMembers[] = {
    TEKRA_MEMBER(BaseTRJNOTES, DateCreated),
    TEKRA_MEMBER(BaseTRJNOTES, LastUpdateTime),
    TEKRA_MEMBER(BaseTRJNOTES, LastUpdate),
    {"File", [](BaseTRJNOTES& r) -> DBVar* { return &r.TrjNotesFields::File; }},
    TEKRA_MEMBER(BaseTRJNOTES, CarrierId),
    TEKRA_MEMBER(BaseTRJNOTES, Sequence),
    TEKRA_MEMBER(BaseTRJNOTES, Notes),
};

}  // namespace

// Function-local statics are initialised once, even when first calls happen at the same time, so
// every call returns the same table built from the array above.
MemberTable<BaseTRJADACODE>& BaseTRJADACODE::Members() {
    static MemberTable<BaseTRJADACODE> table{kBaseTRJADACODEMembers};
    return table;
}

// Built on the first call from the benefit-code rows; later calls return that table.
MemberTable<BaseTRJBENCODE>& BaseTRJBENCODE::Members() {
    static MemberTable<BaseTRJBENCODE> table{kBaseTRJBENCODEMembers};
    return table;
}

// Built on the first call from the fee rows; later calls return that table.
MemberTable<BaseTRJFEES>& BaseTRJFEES::Members() {
    static MemberTable<BaseTRJFEES> table{kBaseTRJFEESMembers};
    return table;
}

// Besides its named members, this table carries the fifty hand-written benefit-code rows, so its
// size follows the array's length.
MemberTable<BaseTRJMCPLAN>& BaseTRJMCPLAN::Members() {
    static MemberTable<BaseTRJMCPLAN> table{kBaseTRJMCPLANMembers};
    return table;
}

// Built on the first call from the managed-care fee rows; later calls return that table.
MemberTable<BaseTRJMCFEE>& BaseTRJMCFEE::Members() {
    static MemberTable<BaseTRJMCFEE> table{kBaseTRJMCFEEMembers};
    return table;
}

// Built on the first call from the modifier-code rows, whose Description row is qualified.
MemberTable<BaseTRJMODCODE>& BaseTRJMODCODE::Members() {
    static MemberTable<BaseTRJMODCODE> table{kBaseTRJMODCODEMembers};
    return table;
}

// Built on the first call from the notes rows, whose File row is qualified.
MemberTable<BaseTRJNOTES>& BaseTRJNOTES::Members() {
    static MemberTable<BaseTRJNOTES> table{kBaseTRJNOTESMembers};
    return table;
}

}  // namespace tekra
