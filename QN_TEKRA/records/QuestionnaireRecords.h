#pragma once
// Record classes of the host's patient questionnaires: test descriptions,
// questions, the lines that put questions into a test, the responses a
// question offers, the tests a patient took and the patient's responses.
//
// clang-format off
// | class                | record                         | type | `Id` counter (4 bytes) | description        |
// |----------------------|--------------------------------|------|------------------------|--------------------|
// | `BasePMHTESTDESCRIPT`| QUESTIONNAIRE TEST DESCRIPT    | 47   | at 46                  | `Description`      |
// | `BasePMHQUESTION`    | QUESTIONNAIRE_QUESTIONS        | 45   | at 38                  | `Text`             |
// | `BasePMHTEST`        | QUESTIONNAIRE_TEST_INFO        | 48   | at 50                  | "Question"         |
// | `BasePMHPATTEST`     | QUESTIONNAIRE_PATIENT_TEST     | 50   | at 58                  | `TestDescription`  |
// | `BasePMHRESPONSE`    | QUESTIONNAIRE_RESPONSES        | 46   | at 42                  | `Text`             |
// | `BasePMHPATRESPONSE` | QUESTIONNAIRE_PATIENT_RESPONSE | 49   | at 54                  | empty              |
// clang-format on
//
// Every member starts at 0, empty, no date or false (`Office`, `Region` at
// their kinds' defaults); nothing is stamped. A question's
// `QuestionGroupId` comes from the question-group counter (4 bytes at 220,
// SystemData.h). `ReleaseId` gives the id back to its counter (taken back
// only when it is the last one handed out) and leaves the member as it is.
// Test descriptions pick their index by region: ("TEST DESCR ID",
// "TEST DESCR ID-OFFICE") and ("TEST DESCR TEXT", "TEST DESCR TEXT-OFFICE").
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"
#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {

// `AssignNewId` / `ReleaseId` on the 32-bit counter at `Counter` for the
// member `Id`.
template <class Self, class Fields, SystemCounter Counter>
class QuestionnaireRecord : public HostRecordBase<Self, Fields> {
  public:
    using HostRecordBase<Self, Fields>::HostRecordBase;
    void AssignNewId() override {
        SYSTEMDATA& system = SystemData();
        this->Id.SetValue(
            TakeId(system, {CounterKind::kUint32, system.CounterAt(Counter)}, this->Id.Value()));
        this->Id.SetStatus(0);
    }
    void ReleaseId() override {
        SYSTEMDATA& system = SystemData();
        GiveIdBack(system, {CounterKind::kUint32, system.CounterAt(Counter)}, this->Id.Value());
    }
};

struct PmhTestDescriptFields {
    UlongVar Id;
    StringVar Description;
    OfficeVar Office;
    RegionVar Region;
    UlongVar UserId;
    OtherFields Others;
};

class BasePMHTESTDESCRIPT : public QuestionnaireRecord<BasePMHTESTDESCRIPT, PmhTestDescriptFields,
                                                       kPMHTestDescriptCounter> {
  public:
    static constexpr int kRecordType = 47;

    BasePMHTESTDESCRIPT() : QuestionnaireRecord(HostFile::QuestionnaireTestDescript) {}
    explicit BasePMHTESTDESCRIPT(DBFile& file) : QuestionnaireRecord(file) {}
    static MemberTable<BasePMHTESTDESCRIPT>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return PmhTestDescriptFields::Description; }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
};

struct PmhQuestionFields {
    UlongVar Id;
    StringVar Text;
    UintVar AnswerType;
    BoolVar Inactive;
    StringVar Category;
    UlongVar UserId, OldQuestionId, QuestionGroupId;
    // Not stored; copied with the record.
    UlongVar Spare;
    std::uint32_t Pair[2] = {0, 1};
    OtherFields Others;
};

class BasePMHQUESTION
    : public QuestionnaireRecord<BasePMHQUESTION, PmhQuestionFields, kPMHQuestionCounter> {
  public:
    static constexpr int kRecordType = 45;

    BasePMHQUESTION() : QuestionnaireRecord(HostFile::QuestionnaireQuestions) {}
    explicit BasePMHQUESTION(DBFile& file) : QuestionnaireRecord(file) {}
    static MemberTable<BasePMHQUESTION>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return Text; }
    // `QuestionGroupId` (status 0) := the next value of the question-group
    // counter; that value.
    std::uint32_t AssignNewQuestionGroupId();
};

struct PmhTestFields {
    UlongVar Id, DescriptionId, QuestionId;
    UintVar Sequence, Dependency, DependencyAnswerType, DependencyTrigger;
    StringVar DependencyTriggerValue;
    OtherFields Others;
};

class BasePMHTEST : public QuestionnaireRecord<BasePMHTEST, PmhTestFields, kPMHTestCounter> {
  public:
    static constexpr int kRecordType = 48;

    BasePMHTEST() : QuestionnaireRecord(HostFile::QuestionnaireTestInfo) {}
    explicit BasePMHTEST(DBFile& file) : QuestionnaireRecord(file) {}
    static MemberTable<BasePMHTEST>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return String("Question"); }
};

struct PmhPatTestFields {
    UlongVar Id, PatientId, TestId;
    DateVar TestDate;
    StringVar TestDescription;
    BoolVar Incomplete;
    UintVar StoppedAt;
    OtherFields Others;
};

class BasePMHPATTEST
    : public QuestionnaireRecord<BasePMHPATTEST, PmhPatTestFields, kPMHPatTestCounter> {
  public:
    static constexpr int kRecordType = 50;

    BasePMHPATTEST() : QuestionnaireRecord(HostFile::QuestionnairePatientTest) {}
    explicit BasePMHPATTEST(DBFile& file) : QuestionnaireRecord(file) {}
    static MemberTable<BasePMHPATTEST>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return TestDescription; }
};

struct PmhResponseFields {
    UlongVar Id, QuestionId;
    StringVar Text;
    UintVar Sequence;
    UlongVar UserId;
    OtherFields Others;
};

class BasePMHRESPONSE
    : public QuestionnaireRecord<BasePMHRESPONSE, PmhResponseFields, kPMHResponseCounter> {
  public:
    static constexpr int kRecordType = 46;

    BasePMHRESPONSE() : QuestionnaireRecord(HostFile::QuestionnaireResponses) {}
    explicit BasePMHRESPONSE(DBFile& file) : QuestionnaireRecord(file) {}
    static MemberTable<BasePMHRESPONSE>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return Text; }
};

struct PmhPatResponseFields {
    UlongVar Id, PatientId, TestId, QuestionId;
    UintVar Sequence;
    UlongVar ResponseId;
    StringVar ResponseText;
    UlongVar QuestionGroupId, ResponseGroupId;
    OtherFields Others;
};

class BasePMHPATRESPONSE
    : public QuestionnaireRecord<BasePMHPATRESPONSE, PmhPatResponseFields, kPMHPatResponseCounter> {
  public:
    static constexpr int kRecordType = 49;

    BasePMHPATRESPONSE() : QuestionnaireRecord(HostFile::QuestionnairePatientResponse) {}
    explicit BasePMHPATRESPONSE(DBFile& file) : QuestionnaireRecord(file) {}
    static MemberTable<BasePMHPATRESPONSE>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return String(); }
};

}  // namespace tekra
