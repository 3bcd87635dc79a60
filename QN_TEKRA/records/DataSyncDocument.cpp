/*
 * Gives the data-sync document record its name-to-member table and its id handling. Ids are drawn
 * from and returned to a 32-bit counter slot in the system data record. Both go through one
 * helper, so AssignNewId and ReleaseId use the same slot.
 */
#include "QN_TEKRA/records/host/DataSyncDocument.h"

#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Description needs an explicit lambda. Inside BaseDATASYNCDOCUMENT that name means the overriding
// method, so the StringVar is reached by qualifying it with DataSyncDocumentFields.
const NamedMember<BaseDATASYNCDOCUMENT> kDocumentMembers[] = {
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, DateCreated),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, LastUpdate),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, LastUpdateTime),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, Id),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, Name),
    // The member, not the record's description text.
    {"Description",
     [](BaseDATASYNCDOCUMENT& r) -> DBVar* { return &r.DataSyncDocumentFields::Description; }},
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, FileName),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, ulPrimRecType),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, ulBatchedItems),
    TEKRA_MEMBER(BaseDATASYNCDOCUMENT, _bAutomatic),
};

IdCounter DocumentCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kDataSyncDocumentCounter)};
}

}  // namespace

MemberTable<BaseDATASYNCDOCUMENT>& BaseDATASYNCDOCUMENT::Members() {
    static MemberTable<BaseDATASYNCDOCUMENT> table{kDocumentMembers};
    return table;
}

void BaseDATASYNCDOCUMENT::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(TakeId(system, DocumentCounter(system), Id.Value()));
    // Only taking a new id resets the status; ReleaseId leaves it as it is.
    Id.SetStatus(0);
}

void BaseDATASYNCDOCUMENT::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, DocumentCounter(system), Id.Value());
}

}  // namespace tekra
