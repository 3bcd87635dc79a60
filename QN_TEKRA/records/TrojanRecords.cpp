/*
 * Builds the member lists of the three Trojan record classes. Each list names the three stamps and
 * then the class's own members. Each `Members()` wraps its list in a table that is built on the
 * first call and returned again on every later call.
 */
#include "QN_TEKRA/records/host/TrojanRecords.h"

namespace tekra {
namespace {

// The entries follow the field struct's order, and `Others` is left out of the list.
const NamedMember<BaseTRJINSCO> kInsCoMembers[] = {
    TEKRA_MEMBER(BaseTRJINSCO, DateCreated),    TEKRA_MEMBER(BaseTRJINSCO, LastUpdate),
    TEKRA_MEMBER(BaseTRJINSCO, LastUpdateTime), TEKRA_MEMBER(BaseTRJINSCO, CarrierCode),
    TEKRA_MEMBER(BaseTRJINSCO, HXInscoId),      TEKRA_MEMBER(BaseTRJINSCO, Name),
    TEKRA_MEMBER(BaseTRJINSCO, PayorId),
};

const NamedMember<BaseTRJADMIN> kAdminMembers[] = {
    TEKRA_MEMBER(BaseTRJADMIN, DateCreated),    TEKRA_MEMBER(BaseTRJADMIN, LastUpdate),
    TEKRA_MEMBER(BaseTRJADMIN, LastUpdateTime), TEKRA_MEMBER(BaseTRJADMIN, AdminId),
    TEKRA_MEMBER(BaseTRJADMIN, HXInscoId),      TEKRA_MEMBER(BaseTRJADMIN, Name),
    TEKRA_MEMBER(BaseTRJADMIN, Addr1),          TEKRA_MEMBER(BaseTRJADMIN, Zip),
};

const NamedMember<BaseTRJPLAN> kPlanMembers[] = {
    TEKRA_MEMBER(BaseTRJPLAN, DateCreated),    TEKRA_MEMBER(BaseTRJPLAN, LastUpdate),
    TEKRA_MEMBER(BaseTRJPLAN, LastUpdateTime), TEKRA_MEMBER(BaseTRJPLAN, TrojanId),
    TEKRA_MEMBER(BaseTRJPLAN, CarrierCode),    TEKRA_MEMBER(BaseTRJPLAN, HXPlanId),
    TEKRA_MEMBER(BaseTRJPLAN, Name),
};

}  // namespace

MemberTable<BaseTRJINSCO>& BaseTRJINSCO::Members() {
    // As a function-local static, C++ builds this only once, even when callers arrive at the same
    // time, so every caller shares one table.
    static MemberTable<BaseTRJINSCO> table{kInsCoMembers};
    return table;
}

MemberTable<BaseTRJADMIN>& BaseTRJADMIN::Members() {
    static MemberTable<BaseTRJADMIN> table{kAdminMembers};
    return table;
}

MemberTable<BaseTRJPLAN>& BaseTRJPLAN::Members() {
    static MemberTable<BaseTRJPLAN> table{kPlanMembers};
    return table;
}

}  // namespace tekra
