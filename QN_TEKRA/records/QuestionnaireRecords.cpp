/*
 * Builds the name-to-member tables of the six questionnaire record classes and holds the two
 * questionnaire methods that the header's template does not cover: region index mapping for test
 * descriptions and the question-group id for questions. Each table lists the three stamps
 * DateCreated, LastUpdate and LastUpdateTime first, then the record's stored members. Each
 * Members() builds its table once, on first use.
 */
#include "QN_TEKRA/records/host/QuestionnaireRecords.h"

namespace tekra {
namespace {

// Index pairs by place, 0 with 1 and 2 with 3. MapIndexForRegion picks one index of a pair
// according to the region.
constexpr RegionPair kTestDescriptPairs[] = {{0, 1}, {2, 3}};

// Description is spelled out with a lambda because the class's Description() method hides the
// field of that name. Qualifying with PmhTestDescriptFields:: reaches the StringVar, while the
// plain name would reach the method.
const NamedMember<BasePMHTESTDESCRIPT> kTestDescriptMembers[] = {
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, DateCreated),
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, LastUpdate),
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, LastUpdateTime),
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, Id),
    {"Description",
     [](BasePMHTESTDESCRIPT& r) -> DBVar* { return &r.PmhTestDescriptFields::Description; }},
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, Office),
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, Region),
    TEKRA_MEMBER(BasePMHTESTDESCRIPT, UserId),
};

// Spare and Pair are not listed, so lookups through this table never reach them; they move only
// when the whole record is copied.
const NamedMember<BasePMHQUESTION> kQuestionMembers[] = {
    TEKRA_MEMBER(BasePMHQUESTION, DateCreated),
    TEKRA_MEMBER(BasePMHQUESTION, LastUpdate),
    TEKRA_MEMBER(BasePMHQUESTION, LastUpdateTime),
    TEKRA_MEMBER(BasePMHQUESTION, Id),
    TEKRA_MEMBER(BasePMHQUESTION, Text),
    TEKRA_MEMBER(BasePMHQUESTION, AnswerType),
    TEKRA_MEMBER(BasePMHQUESTION, Inactive),
    TEKRA_MEMBER(BasePMHQUESTION, Category),
    TEKRA_MEMBER(BasePMHQUESTION, UserId),
    TEKRA_MEMBER(BasePMHQUESTION, OldQuestionId),
    TEKRA_MEMBER(BasePMHQUESTION, QuestionGroupId),
};

const NamedMember<BasePMHTEST> kTestMembers[] = {
    TEKRA_MEMBER(BasePMHTEST, DateCreated),
    TEKRA_MEMBER(BasePMHTEST, LastUpdate),
    TEKRA_MEMBER(BasePMHTEST, LastUpdateTime),
    TEKRA_MEMBER(BasePMHTEST, Id),
    TEKRA_MEMBER(BasePMHTEST, DescriptionId),
    TEKRA_MEMBER(BasePMHTEST, QuestionId),
    TEKRA_MEMBER(BasePMHTEST, Sequence),
    TEKRA_MEMBER(BasePMHTEST, Dependency),
    TEKRA_MEMBER(BasePMHTEST, DependencyAnswerType),
    TEKRA_MEMBER(BasePMHTEST, DependencyTrigger),
    TEKRA_MEMBER(BasePMHTEST, DependencyTriggerValue),
};

const NamedMember<BasePMHPATTEST> kPatTestMembers[] = {
    TEKRA_MEMBER(BasePMHPATTEST, DateCreated),    TEKRA_MEMBER(BasePMHPATTEST, LastUpdate),
    TEKRA_MEMBER(BasePMHPATTEST, LastUpdateTime), TEKRA_MEMBER(BasePMHPATTEST, Id),
    TEKRA_MEMBER(BasePMHPATTEST, PatientId),      TEKRA_MEMBER(BasePMHPATTEST, TestId),
    TEKRA_MEMBER(BasePMHPATTEST, TestDate),       TEKRA_MEMBER(BasePMHPATTEST, TestDescription),
    TEKRA_MEMBER(BasePMHPATTEST, Incomplete),     TEKRA_MEMBER(BasePMHPATTEST, StoppedAt),
};

const NamedMember<BasePMHRESPONSE> kResponseMembers[] = {
    TEKRA_MEMBER(BasePMHRESPONSE, DateCreated),    TEKRA_MEMBER(BasePMHRESPONSE, LastUpdate),
    TEKRA_MEMBER(BasePMHRESPONSE, LastUpdateTime), TEKRA_MEMBER(BasePMHRESPONSE, Id),
    TEKRA_MEMBER(BasePMHRESPONSE, QuestionId),     TEKRA_MEMBER(BasePMHRESPONSE, Text),
    TEKRA_MEMBER(BasePMHRESPONSE, Sequence),       TEKRA_MEMBER(BasePMHRESPONSE, UserId),
};

const NamedMember<BasePMHPATRESPONSE> kPatResponseMembers[] = {
    TEKRA_MEMBER(BasePMHPATRESPONSE, DateCreated),
    TEKRA_MEMBER(BasePMHPATRESPONSE, LastUpdate),
    TEKRA_MEMBER(BasePMHPATRESPONSE, LastUpdateTime),
    TEKRA_MEMBER(BasePMHPATRESPONSE, Id),
    TEKRA_MEMBER(BasePMHPATRESPONSE, PatientId),
    TEKRA_MEMBER(BasePMHPATRESPONSE, TestId),
    TEKRA_MEMBER(BasePMHPATRESPONSE, QuestionId),
    TEKRA_MEMBER(BasePMHPATRESPONSE, Sequence),
    TEKRA_MEMBER(BasePMHPATRESPONSE, ResponseId),
    TEKRA_MEMBER(BasePMHPATRESPONSE, ResponseText),
    TEKRA_MEMBER(BasePMHPATRESPONSE, QuestionGroupId),
    TEKRA_MEMBER(BasePMHPATRESPONSE, ResponseGroupId),
};

}  // namespace

// Function-local static: it is built from the array on the first call and shared by every later
// caller, and C++11 makes that first construction thread-safe.
MemberTable<BasePMHTESTDESCRIPT>& BasePMHTESTDESCRIPT::Members() {
    static MemberTable<BasePMHTESTDESCRIPT> table{kTestDescriptMembers};
    return table;
}

// Hands this record's file, the requested index, the region and the two pairs to the shared
// mapper. The one-argument override calls this with kCurrentRegion and keeps only the index.
RegionIndex BasePMHTESTDESCRIPT::MapIndexForRegion(const IndexDefinition& index,
                                                   std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kTestDescriptPairs);
}

MemberTable<BasePMHQUESTION>& BasePMHQUESTION::Members() {
    static MemberTable<BasePMHQUESTION> table{kQuestionMembers};
    return table;
}

// Draws from the 32-bit question-group counter, passing the member's current value along. It
// stores the result with status 0 and returns it; Id is left untouched.
std::uint32_t BasePMHQUESTION::AssignNewQuestionGroupId() {
    SYSTEMDATA& system = SystemData();
    const std::uint32_t id =
        TakeId(system, {CounterKind::kUint32, system.CounterAt(kPMHQuestionGroupCounter)},
               QuestionGroupId.Value());
    QuestionGroupId.SetValue(id);
    QuestionGroupId.SetStatus(0);
    return id;
}

MemberTable<BasePMHTEST>& BasePMHTEST::Members() {
    static MemberTable<BasePMHTEST> table{kTestMembers};
    return table;
}

MemberTable<BasePMHPATTEST>& BasePMHPATTEST::Members() {
    static MemberTable<BasePMHPATTEST> table{kPatTestMembers};
    return table;
}

MemberTable<BasePMHRESPONSE>& BasePMHRESPONSE::Members() {
    static MemberTable<BasePMHRESPONSE> table{kResponseMembers};
    return table;
}

MemberTable<BasePMHPATRESPONSE>& BasePMHPATRESPONSE::Members() {
    static MemberTable<BasePMHPATRESPONSE> table{kPatResponseMembers};
    return table;
}

}  // namespace tekra
