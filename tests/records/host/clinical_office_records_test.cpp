// What the clinical, imaging, office, questionnaire, note, scheduler-note and
// insurance-data record classes add to the record pattern: their ids and
// counters, defaults, descriptions, index choices and own record images,
// and the notes, contacts and memos one process adds and another reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/records/host/ClinicalRecords.h"
#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/ImagingRecords.h"
#include "QN_TEKRA/records/host/InsuranceDataRecords.h"
#include "QN_TEKRA/records/host/NoteRecords.h"
#include "QN_TEKRA/records/host/OfficeRecords.h"
#include "QN_TEKRA/records/host/QuestionnaireRecords.h"
#include "QN_TEKRA/records/host/SlotNoteRecords.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/clock.h"
#include "tests/records/host/host_files_fixture.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;
using Image = std::vector<unsigned char>;

// Every test starts with office 1 and group-index setting 0, and TearDown restores both. TearDown
// also removes the fake clock from the platform before clock_, which owns it, is destroyed with
// the fixture.
class ClinicalOfficeRecordsTest : public recordstest::HostFilesTest {
  protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        CurrentOffice() = 1;
        GroupIndexSetting() = 0;
    }
    void TearDown() override {
        platform::SetClock(nullptr);
        CurrentOffice() = 1;
        GroupIndexSetting() = 0;
        HostFilesTest::TearDown();
    }
    // Looks up an index of a host file by its name.
    static const IndexDefinition& Index(HostFile file, const char* name) {
        return *IndexNamed(*HostDBFile(file), name);
    }
    // Picks an index by its place in the host file's index array, for cases identified by position
    // rather than name.
    static const IndexDefinition& IndexAt(HostFile file, int place) {
        return HostDBFile(file)->Indexes()[place];
    }
    // Counts the keys stored in the key file behind the record file's named index. The tests use
    // it to see how many adds really reached the file.
    static std::uint32_t Keys(DBRec& record, const char* index) {
        return IndexKeyCount(IndexNamed(*record.File(), index)->keyFileNumber);
    }
    // The local time of `year`-`month`-`day` `hour`:`minute` on a fake clock.
    void ClockAt(int year, int month, int day, int hour, int minute) {
        // Each call replaces the previous fake clock. The new clock stays alive in clock_ for as
        // long as it is installed.
        clock_ = std::make_unique<platform::FakeClock>(
            platform::MakeLocalTime(year, month, day, hour, minute, 0));
        platform::SetClock(clock_.get());
    }

  private:
    std::unique_ptr<platform::FakeClock> clock_;
};

// With the counter at 0 the first id is 100 and the counter moves to 1. ReleaseId hands the
// counter back to 0 but leaves ConditionId at 100.
TEST_F(ClinicalOfficeRecordsTest, ChartConditionIdsLieAHundredAboveTheirCounter) {
    SystemData().ChartConditionsId.SetValue(0);
    ASSERT_EQ(SystemData().Write(), 1);
    BaseCHARTCONDITIONS condition;
    condition.AssignNewId();
    EXPECT_EQ(condition.ConditionId.Value(), 100u);
    EXPECT_EQ(GetU32(SystemData().CounterAt(kChartConditionsCounter)), 1u);
    condition.ReleaseId();
    EXPECT_EQ(GetU32(SystemData().CounterAt(kChartConditionsCounter)), 0u);
    EXPECT_EQ(condition.ConditionId.Value(), 100u);
    EXPECT_EQ(condition.RecordType(), 88);
    EXPECT_EQ(condition.DateCreated.Serial(), SYSDATE::Today().Serial());

    // Without its counter the condition gets no id and is not stored.
    SystemData().Close();
    // With the counter file closed, AssignNewId gives 0, Add returns 0 without a position, and the
    // file stays empty. The later ReleaseId does not push the counter below 0, which is seen after
    // reopening.
    BaseCHARTCONDITIONS orphan;
    orphan.AssignNewId();
    EXPECT_EQ(orphan.ConditionId.Value(), 0u);
    EXPECT_EQ(orphan.Add(), 0);
    EXPECT_EQ(orphan.Position(), 0);
    EXPECT_EQ(orphan.IsFileEmpty(), 1);
    orphan.ReleaseId();
    ASSERT_EQ(recordstest::OpenSystemCounters(), 1);
    EXPECT_EQ(GetU32(SystemData().CounterAt(kChartConditionsCounter)), 0u);
}

// Add takes each id from the counter, overwriting whatever the caller set. A copied record
// therefore gets the next id, id + 1, rather than a duplicate.
TEST_F(ClinicalOfficeRecordsTest, ChartedConditionsTakeANewIdOnEveryAddOrAreNotAdded) {
    BaseCHARTEDCONDITION first;
    first.PatientId.SetValue(7);
    first.SystemId.SetValue(555);  // the caller's id is never kept
    ASSERT_EQ(first.Add(), 1);
    first.UnlockRecord();
    const std::uint32_t id = first.SystemId.Value();
    EXPECT_NE(id, 555u);
    EXPECT_NE(id, 0u);
    BaseCHARTEDCONDITION second;
    second.CopyFieldsFrom(first);
    ASSERT_EQ(second.Add(), 1);
    second.UnlockRecord();
    EXPECT_EQ(second.SystemId.Value(), id + 1);
    EXPECT_EQ(second.ChartedDate.Serial(), SYSDATE::Today().Serial());

    // Without its counter no id can be taken: nothing is added.
    SystemData().Close();
    BaseCHARTEDCONDITION orphan;
    orphan.SystemId.SetValue(9);
    // The failed add also zeroes SystemId. The key count of 2 below confirms that only the first
    // two adds reached the file.
    EXPECT_EQ(orphan.Add(), 0);
    EXPECT_EQ(orphan.SystemId.Value(), 0u);
    EXPECT_EQ(orphan.Position(), 0);
    ASSERT_EQ(recordstest::OpenSystemCounters(), 1);
    EXPECT_EQ(Keys(first, "CHARTED PATIENT"), 2u);
}

// The patient id is stored at 15. Region and office are not stored, so bytes 11 and 13 stay zero.
// A number answer puts the number at 23 and its comment at 27.
TEST_F(ClinicalOfficeRecordsTest, MedicalHistoryAnswersShareOneAreaByResponseType) {
    BaseMEDHIST history;
    history.Region.SetValue(7);
    history.Office.SetValue(3);
    history.PatId.SetValue(0x01020304);
    history.ResponseType.SetValue(1);
    history.NumberAnswer.SetValue(42);
    history.NumberComment = "since 2019";
    Image image(static_cast<std::size_t>(history.RecordLength()), 0);
    history.Pack(image.data());
    EXPECT_EQ(GetU32(image.data() + 15), 0x01020304u);
    EXPECT_EQ(GetU32(image.data() + 23), 42u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 27)).substr(0, 10),
              "since 2019");
    EXPECT_EQ(GetU16(image.data() + 11), 0u);  // region and office are not stored
    EXPECT_EQ(GetU16(image.data() + 13), 0u);

    // The same record as a text answer: the text covers number and comment.
    history.ResponseType.SetValue(0);
    history.TextAnswer = "no allergies";
    history.Pack(image.data());
    EXPECT_EQ(std::memcmp(image.data() + 23, "no allergies ", 13), 0);
    EXPECT_EQ(image[122], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 27)).find("2019"),
              std::string::npos);

    // Read back by the type just read; other answers are left alone.
    BaseMEDHIST read;
    // Unpacking a text answer leaves NumberAnswer at -5. Region comes back as 100 whatever the
    // image held, and the created date comes back as 0.
    read.NumberAnswer.SetValue(-5);
    read.Unpack(image.data());
    EXPECT_EQ(read.TextAnswer.ToStd(), "no allergies");
    EXPECT_EQ(read.NumberAnswer.Value(), -5);
    EXPECT_EQ(read.Region.Value(), 100);
    // Byte 21 holds the response type. Setting it to 2 makes Unpack read a 16-bit choice from
    // offset 23.
    image[21] = 2;  // a choice
    PutU16(image.data() + 23, 3);
    read.Unpack(image.data());
    EXPECT_EQ(read.ChoiceAnswer.Value(), 3);
    EXPECT_EQ(read.DateMedHistCreated.Serial(), 0);
}

// Five conditions are added under offices 1, 1, 2, 1 and 3. Office 1 therefore counts 3 and office
// 4 counts 0.
TEST_F(ClinicalOfficeRecordsTest, MedicalConditionsCountOnlyTheCurrentOffice) {
    const std::uint16_t offices[] = {1, 1, 2, 1, 3};
    for (std::uint16_t office : offices) {
        CurrentOffice() = office;
        BaseMEDHISTCONDITIONS condition;
        condition.AssignNewId();
        condition.Text = "Diabetes";
        ASSERT_EQ(condition.Add(), 1);
        condition.UnlockRecord();
    }
    BaseMEDHISTCONDITIONS counter;
    struct Case {
        std::uint16_t office;
        std::uint16_t low, high;
        std::uint32_t count;
    };
    // The low and high arguments (5–9 or 0xFFFF) do not change the count, and all three indexes
    // agree. Only the current office decides the result.
    for (const Case& c : {Case{1, 0, 0, 3}, Case{1, 5, 9, 3}, Case{2, 0xFFFF, 0xFFFF, 1},
                          Case{3, 0, 0, 1}, Case{4, 0, 0, 0}}) {
        CurrentOffice() = c.office;
        for (const char* index : {"CONDITION ID", "CONDITION TEXT", "CONDITION ORDER"})
            EXPECT_EQ(counter.CountKeys(Index(HostFile::MedicalConditions, index), c.low, c.high),
                      c.count)
                << c.office << " " << index;
    }
}

TEST_F(ClinicalOfficeRecordsTest, DrugsLabCasesAndCodeLinks) {
    BaseDRUG drug;
    EXPECT_TRUE(drug.Prescribed.Value());
    EXPECT_TRUE(drug.DEAPrint.Value());
    EXPECT_FALSE(drug.TriggerMedAlert.Value());
    EXPECT_EQ(drug.IsDescriptionBlank(), 1);
    drug.Name = "Amoxicillin";
    EXPECT_EQ(drug.Description().ToStd(), "Amoxicillin");
    // SetDefaultOffice stores its first argument as the record's id: Id for a drug, LabId for a
    // lab case. The lab case also takes region 100 and the current office.
    drug.SetDefaultOffice(12, 0);
    EXPECT_EQ(drug.Id.Value(), 12);

    BaseLABWORK lab;
    CurrentOffice() = 4;
    lab.SetDefaultOffice(9, 0);
    EXPECT_EQ(lab.LabId.Value(), 9);
    EXPECT_EQ(lab.Region.Value(), 100);
    EXPECT_EQ(lab.Office.Value(), 4);
    const IndexDefinition& byLab = Index(HostFile::LabCase, "LAB CASE BY LAB");
    const IndexDefinition& grouped = Index(HostFile::LabCase, "LAB CASE BY LAB-GROUP");
    const IndexDefinition& byPatient = Index(HostFile::LabCase, "LAB CASE BY PATIENT");
    // Only the grouped index is remapped, and only when the region is 0, in which case it becomes
    // the by-lab index. The one-argument overload decides from GroupIndexSetting instead: 100
    // keeps the grouped index and 0 maps it to by-lab.
    EXPECT_EQ(lab.MapIndexForRegion(grouped, 0).index, &byLab);
    EXPECT_EQ(lab.MapIndexForRegion(grouped, 5).index, &grouped);
    EXPECT_EQ(lab.MapIndexForRegion(byLab, 5).index, &byLab);  // only the grouped one maps
    EXPECT_EQ(lab.MapIndexForRegion(byPatient, 5).index, &byPatient);
    GroupIndexSetting() = 100;
    EXPECT_EQ(&lab.MapIndexForRegion(grouped), &grouped);
    GroupIndexSetting() = 0;
    EXPECT_EQ(&lab.MapIndexForRegion(grouped), &byLab);

    BaseCPT2DIAGLINK link;
    link.CptCode.SetValue(2150);
    // A diagnosis link has no text of its own, so its description is the formatted procedure code.
    EXPECT_EQ(link.Description().ToStd(), link.CptCode.Format().ToStd());
    EXPECT_EQ(link.RecordType(), 28);
}

TEST_F(ClinicalOfficeRecordsTest, CaseTemplatesKeepTheirNameAndComeBackUnderTheTemplateFolder) {
    struct Case {
        const char* given;
        const char* stored;
        bool has;
        const char* read;
    };
    // The file keeps only the name after the last \, / or drive colon. Reading prefixes that name
    // with \ADA_Templates\. Blank input stores nothing, clears the flag and reads back as empty.
    const Case cases[] = {
        {"C:\\Cases\\Crowns\\Crown.pdf", "Crown.pdf", true, "\\ADA_Templates\\Crown.pdf"},
        {"D:Bridge.doc", "Bridge.doc", true, "\\ADA_Templates\\Bridge.doc"},
        {"\\\\server/share/x/Implant", "Implant", true, "\\ADA_Templates\\Implant"},
        {"Plain.txt", "Plain.txt", true, "\\ADA_Templates\\Plain.txt"},
        {"   ", "", false, ""},
        {"", "", false, ""},
    };
    // Field 4's record offset locates the stored template name inside the raw record, and trailing
    // pad spaces are trimmed before comparing.
    const int offset = HostDBFile(HostFile::AdaCaseDetails)->Fields()[4].recordOffset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        BaseADACASE_DETAILS details;
        details.AssignNewId();
        details.PresentationTemplateFile = c.given;
        details.AviFile = "C:\\Media\\clip.avi";
        ASSERT_EQ(details.Add(), 1);
        details.UnlockRecord();
        // Add leaves the in-memory path exactly as the caller gave it. Only the stored bytes are
        // cut down to the name.
        EXPECT_EQ(details.PresentationTemplateFile.ToStd(), c.given);
        EXPECT_EQ(details.HasPresentationTemplate.Value(), c.has);
        Image stored(static_cast<std::size_t>(details.RecordLength()));
        ASSERT_EQ(details.ReadRawAt(details.Position(), stored.data()), 0);
        std::string text(reinterpret_cast<const char*>(stored.data() + offset));
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(text, c.stored);

        BaseADACASE_DETAILS read;
        ASSERT_EQ(read.ReadAt(details.Position()), 0);
        EXPECT_EQ(read.PresentationTemplateFile.ToStd(), c.read);
        EXPECT_EQ(read.AviFile.ToStd(), "C:\\Media\\clip.avi");  // the others as they are
    }
    // Reset clears the registered fields only.
    BaseADACASE_DETAILS details;
    // DateCreated is set to 77 to show that Reset leaves it alone while clearing Id and VoiceFile.
    details.Id.SetValue(4);
    details.VoiceFile = "v.wav";
    details.DateCreated.SetSerial(77);
    details.Reset();
    EXPECT_EQ(details.Id.Value(), 0u);
    EXPECT_TRUE(details.VoiceFile.IsBlank());
    EXPECT_EQ(details.DateCreated.Serial(), 77);
}

TEST_F(ClinicalOfficeRecordsTest, ImagesDocumentsAndNarratives) {
    // A document item's description stays empty even when DocDescription is set. An image item's
    // description is its annotation.
    BaseIMAGE_DOCUMENT_ITEM document;
    document.DocDescription = "X-ray";
    EXPECT_TRUE(document.Description().IsBlank());
    EXPECT_EQ(document.Description().GetLength(), 0);
    EXPECT_EQ(document.RecordType(), 0);
    BaseIMAGE_ITEM image;
    EXPECT_TRUE(image.Converted.Value());
    image.Annotation = "Tooth 3";
    EXPECT_EQ(image.Description().ToStd(), "Tooth 3");
    // Consecutive AssignNewId calls give consecutive ids.
    image.AssignNewId();
    BaseIMAGE_ITEM next;
    next.AssignNewId();
    EXPECT_EQ(next.Id.Value(), image.Id.Value() + 1);
    BaseNARRATIVE narrative;
    EXPECT_EQ(narrative.RecordType(), 0);
    EXPECT_EQ(narrative.LastUpdate.Serial(), SYSDATE::Today().Serial());
    // A 2000-character narrative survives Add and ReadAt at full length.
    narrative.Narrative = std::string(2000, 'n').c_str();
    ASSERT_EQ(narrative.Add(), 1);
    narrative.UnlockRecord();
    BaseNARRATIVE read;
    ASSERT_EQ(read.ReadAt(narrative.Position()), 0);
    EXPECT_EQ(read.Narrative.GetLength(), 2000);
}

TEST_F(ClinicalOfficeRecordsTest, AuditEntriesDescribeThemselvesByType) {
    BaseAUDITTRAIL audit;
    EXPECT_EQ(audit.IAE.Value(), ' ');
    // Types 1 and 2 map to 8044 and 8043, in that order, while the remaining types map upward.
    // Types without an entry give an empty description.
    const std::pair<int, std::uint32_t> described[] = {{1, 8044}, {2, 8043}, {3, 8045}, {4, 8046},
                                                       {5, 8047}, {8, 8048}, {9, 8049}};
    for (const auto& [type, message] : described) {
        audit.EntryType.SetValue(static_cast<std::uint16_t>(type));
        String expected;
        expected.LoadString(message);
        EXPECT_EQ(audit.Description().ToStd(), expected.ToStd()) << type;
    }
    for (int type : {0, 6, 7, 10, 255}) {
        audit.EntryType.SetValue(static_cast<std::uint16_t>(type));
        EXPECT_EQ(audit.Description().GetLength(), 0) << type;
    }
    // The typed indexes answer the file's own definition, whatever the region.
    const IndexDefinition& user = Index(HostFile::AuditTrail, "AUDIT TYPE USER DATE TIME");
    const IndexDefinition copy = user;
    EXPECT_EQ(&audit.MapIndexForRegion(copy, 5), &user);
    EXPECT_EQ(&audit.MapIndexForRegion(user, 0), &user);
    const IndexDefinition& plain = Index(HostFile::AuditTrail, "AUDIT DATE TIME");
    const IndexDefinition plainCopy = plain;
    EXPECT_EQ(&audit.MapIndexForRegion(plainCopy, 5), &plainCopy);
}

TEST_F(ClinicalOfficeRecordsTest, BatchReportsKeepTheirPromptBytesAsTheyAre) {
    BaseBATREP report;
    EXPECT_EQ(report.OutputMode.Value(), 1);
    EXPECT_EQ(report.Copies.Value(), 1);
    EXPECT_EQ(report.UserName.ToStd(), UserNameOfCurrentUser().ToStd());
    EXPECT_EQ(report.UserId.Value(), CurrentUser()->Id.Value());
    // A new report's prompt buffer is all zero. The pattern then puts a zero at every third byte
    // to show that embedded zeros do not cut the buffer short anywhere along its length.
    for (unsigned char b : report.Prompts) EXPECT_EQ(b, 0);
    for (std::size_t i = 0; i < report.Prompts.size(); ++i)
        report.Prompts[i] = i % 3 == 0 ? 0 : static_cast<unsigned char>(i * 7);
    report.AssignNewId();
    report.Descr = "Daily";
    ASSERT_EQ(report.Add(), 1);
    report.UnlockRecord();

    BaseBATREP read;
    ASSERT_EQ(read.ReadAt(report.Position()), 0);
    EXPECT_EQ(read.Prompts, report.Prompts);
    // After a lock, update and unlock, the raw stored bytes at kPromptOffset still equal the 500
    // prompt bytes written.
    ASSERT_EQ(read.LockRecord(), 1);
    ASSERT_EQ(read.Update(), 1);
    read.UnlockRecord();
    Image stored(static_cast<std::size_t>(read.RecordLength()));
    ASSERT_EQ(read.ReadRawAt(read.Position(), stored.data()), 0);
    EXPECT_EQ(std::memcmp(stored.data() + BaseBATREP::kPromptOffset, report.Prompts.data(), 500),
              0);

    // Index 2 becomes 3 for region 5, and index 5 becomes 4 for region 0. Index 6 is never
    // remapped.
    const IndexDefinition* indexes = report.File()->Indexes();
    EXPECT_EQ(report.MapIndexForRegion(indexes[2], 5).index, &indexes[3]);
    EXPECT_EQ(report.MapIndexForRegion(indexes[5], 0).index, &indexes[4]);
    EXPECT_EQ(report.MapIndexForRegion(indexes[6], 5).index, &indexes[6]);  // "Office Expert"
}

TEST_F(ClinicalOfficeRecordsTest, FeeHistoryFacilitiesAndContacts) {
    BaseBLUEBOOK fee;
    // An empty fee entry describes itself as a single space. Its PLAN and PLAN-GROUP indexes map
    // to each other according to the region: region 0 gives PLAN and a non-zero region gives
    // PLAN-GROUP.
    EXPECT_EQ(fee.Description().ToStd(), " ");
    EXPECT_EQ(fee.MapIndexForRegion(Index(HostFile::BluebookEntry, "PLAN-GROUP"), 0).index,
              &Index(HostFile::BluebookEntry, "PLAN"));
    EXPECT_EQ(fee.MapIndexForRegion(Index(HostFile::BluebookEntry, "PLAN"), 3).index,
              &Index(HostFile::BluebookEntry, "PLAN-GROUP"));

    // FillPhoneRec(1) gives phone type 32, links the facility id 7 and copies the fax number,
    // while FillPhoneRec(0) gives type 0. Reset keeps UsePhoneRec as the constructor set it: 1
    // here and 0 for the default-constructed facility.
    BaseOTHERFACILITY facility(1);
    facility.Id.SetValue(7);
    facility.Phone1.Parse("3035550100");
    facility.FAX1.Parse("3035550101");
    facility.FillPhoneRec(0);
    EXPECT_EQ(facility.PhoneRec.Type.Value(), 0);
    facility.FillPhoneRec(1);
    EXPECT_EQ(facility.PhoneRec.Type.Value(), 32);
    EXPECT_EQ(facility.PhoneRec.LinkedRec.Value(), 7u);
    EXPECT_EQ(facility.PhoneRec.Fax1.Equals(facility.FAX1), 1);
    facility.Reset();
    EXPECT_EQ(facility.UsePhoneRec, 1);
    EXPECT_EQ(facility.Id.Value(), 0);
    BaseOTHERFACILITY plain;
    plain.Reset();
    EXPECT_EQ(plain.UsePhoneRec, 0);

    ClockAt(2026, 6, 9, 14, 37);
    BaseCONTACT contact;
    // Time is the clock's hour times 100 plus its minutes, so 14:37 gives 1437. The date is the
    // clock's day, built with DateVar as month, day, year.
    EXPECT_EQ(contact.Time.Value(), 1437);
    EXPECT_EQ(contact.Region.Value(), 100);
    EXPECT_EQ(contact.Office.Value(), 0);
    EXPECT_EQ(contact.By.ToStd(), UserNameOfCurrentUser().ToStd());
    EXPECT_EQ(contact.Date.Serial(), DateVar(6, 9, 2026, 0).Serial());
    struct Case {
        int index;
        std::uint16_t region;
        int picked;
    };
    // Each case maps index → picked index for the given region. Indexes 1, 3 and 17 stay the same,
    // while 0→9, 5→10, 6→11 and 12→13 at region 5. At region 0, 9→0 and 15→14.
    const Case cases[] = {{1, 0, 1},  {1, 5, 1},   {0, 5, 9},   {9, 0, 0},   {5, 5, 10},
                          {6, 5, 11}, {12, 5, 13}, {15, 0, 14}, {17, 5, 17}, {3, 5, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(contact.MapIndexForRegion(IndexAt(HostFile::Contact, c.index), c.region).index,
                  &IndexAt(HostFile::Contact, c.picked))
            << c.index << "/" << c.region;
}

TEST_F(ClinicalOfficeRecordsTest, QuestionnaireTextsIndexesAndIds) {
    BasePMHTEST line;
    line.DependencyTriggerValue = "Yes";
    // A question line always describes itself as "Question", whatever its trigger value. A patient
    // response has no description.
    EXPECT_EQ(line.Description().ToStd(), "Question");
    BasePMHPATRESPONSE response;
    response.ResponseText = "Yes";
    EXPECT_EQ(response.Description().GetLength(), 0);
    BasePMHTESTDESCRIPT test;
    // The qualified name is needed because the data field is hidden by the Description() method.
    test.PmhTestDescriptFields::Description = "Adult history";
    EXPECT_EQ(test.Description().ToStd(), "Adult history");
    EXPECT_EQ(test.DateCreated.Serial(), 0);
    GroupIndexSetting() = 100;
    const IndexDefinition& text = Index(HostFile::QuestionnaireTestDescript, "TEST DESCR TEXT");
    EXPECT_EQ(&test.MapIndexForRegion(text),
              &Index(HostFile::QuestionnaireTestDescript, "TEST DESCR TEXT-OFFICE"));
    GroupIndexSetting() = 0;
    EXPECT_EQ(&test.MapIndexForRegion(text), &text);

    BasePMHQUESTION question;
    question.Text = "Smoker?";
    EXPECT_EQ(question.Description().ToStd(), "Smoker?");
    // ReleaseId winds the counter back only when the id is the most recently issued one. After id
    // and id + 1 are issued again, releasing id leaves the counter at id + 2.
    question.AssignNewId();
    const std::uint32_t id = question.Id.Value();
    question.ReleaseId();  // the last one: handed out again
    EXPECT_EQ(question.Id.Value(), id);
    BasePMHQUESTION again;
    again.AssignNewId();
    EXPECT_EQ(again.Id.Value(), id);
    BasePMHQUESTION later;
    later.AssignNewId();
    question.ReleaseId();  // not the last one: nothing changes
    EXPECT_EQ(GetU32(SystemData().CounterAt(kPMHQuestionCounter)), id + 2);
    // Question-group ids come from a counter of their own and go up by one per call.
    const std::uint32_t group = question.AssignNewQuestionGroupId();
    EXPECT_EQ(question.QuestionGroupId.Value(), group);
    EXPECT_EQ(later.AssignNewQuestionGroupId(), group + 1);
    EXPECT_EQ(GetU32(SystemData().CounterAt(kPMHQuestionGroupCounter)), group + 2);
    EXPECT_EQ(later.Pair[0], 0u);
    EXPECT_EQ(later.Pair[1], 1u);
}

TEST_F(ClinicalOfficeRecordsTest, ReportManagerRecordsStoreOneViewByRecordType) {
    BaseRPTMGR child;
    EXPECT_EQ(child.UserName.ToStd(), UserNameOfCurrentUser().ToStd());
    // Byte 17 holds the record type. The child view stores a 16-bit id at 18, its description at
    // 22, and the user id at 84.
    child.RecType.SetValue(1);
    child.Child_Id.SetValue(0x1234);
    child.Child_Descr = "Aging";
    child.Parent_Freq.SetValue(9);
    child.Parent_Descr = "Month end";
    child.UserId.SetValue(0x0A0B0C0D);
    Image image(static_cast<std::size_t>(child.RecordLength()), 0);
    child.Pack(image.data());
    EXPECT_EQ(image[17], 1);
    EXPECT_EQ(GetU16(image.data() + 18), 0x1234);
    EXPECT_EQ(std::memcmp(image.data() + 22, "Aging", 5), 0);
    // With type 1 the parent's fields are not packed: byte 61 does not hold the frequency, and
    // "Month" appears nowhere in bytes 20–59.
    EXPECT_NE(image[61], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 20), 40).find("Month"),
              std::string::npos);
    EXPECT_EQ(GetU32(image.data() + 84), 0x0A0B0C0Du);

    BaseRPTMGR read;
    // Unpacking the child view leaves Parent_Freq at 4 and Parent_Descr blank. Only the fields of
    // the stored view are read.
    read.Parent_Freq.SetValue(4);
    read.Unpack(image.data());
    EXPECT_EQ(read.Child_Id.Value(), 0x1234);
    EXPECT_EQ(read.Child_Descr.ToStd(), "Aging");
    EXPECT_EQ(read.Parent_Freq.Value(), 4);
    EXPECT_TRUE(read.Parent_Descr.IsBlank());

    BaseRPTMGR parent;
    // The parent view reuses offset 18 for its next-run date, and puts the frequency at 61 and the
    // last sequence number at 62.
    parent.RecType.SetValue(0);
    parent.Parent_NextRun.SetSerial(0x0506);
    parent.Parent_Freq.SetValue(3);
    parent.Parent_LastSeqNo.SetValue(0x0708);
    Image other(image.size(), 0);
    parent.Pack(other.data());
    EXPECT_EQ(GetU16(other.data() + 18), 0x0506);
    EXPECT_EQ(other[61], 3);
    EXPECT_EQ(GetU16(other.data() + 62), 0x0708);
}

TEST_F(ClinicalOfficeRecordsTest, NotesPrescriptionsMemosAndUserReports) {
    // With the fake clock at 9:15, a memo's appear dates fall one day after its creation date. The
    // memo's logged time and the note's time both read 915.
    ClockAt(2026, 3, 5, 9, 15);
    BaseREMINDER memo;
    EXPECT_EQ(memo.AppearDate.Serial(), DateVar(3, 6, 2026, 0).Serial());
    EXPECT_EQ(memo.NextAppear.Serial(), DateVar(3, 6, 2026, 0).Serial());
    EXPECT_EQ(memo.DateCreated.Serial(), DateVar(3, 5, 2026, 0).Serial());
    EXPECT_EQ(memo.TimeLogged.Value(), 915);
    EXPECT_EQ(memo.LoggedBy.ToStd(), UserNameOfCurrentUser().ToStd());
    EXPECT_FALSE(memo._bFromHandHeld.Value());
    EXPECT_EQ(memo.RecordType(), 17);

    BasePROGNOTES note;
    EXPECT_EQ(note.RecordType(), 0);
    // A note reports record type 0, while its file reports 33.
    EXPECT_EQ(note.File()->RecordType(), 33);
    EXPECT_EQ(note.Mode.Value(), 1);
    EXPECT_EQ(note.Time.Value(), 915);
    note.Reference = "Crown prep";
    EXPECT_EQ(note.Description().ToStd(), "Crown prep");
    BaseRX rx;
    rx.DrugName = "Ibuprofen";
    EXPECT_EQ(rx.Description().ToStd(), "Ibuprofen");
    EXPECT_EQ(rx.Date.Serial(), DateVar(3, 5, 2026, 0).Serial());

    BaseUSELECT report;
    report.ReportTitle = "Aging";
    EXPECT_EQ(report.Description().ToStd(), "Aging");
    // Report ids come from two counters. AssignNewReportId0 returns the new id and stores it,
    // while the second counter starts at 0.
    const std::uint16_t first = report.AssignNewReportId0();
    EXPECT_EQ(report.ReportId.Value(), first);
    EXPECT_EQ(report.AssignNewReportId1(), 0);  // the second counter starts apart
    EXPECT_EQ(report.AssignNewReportId0(), first + 1);
    // ReleaseReportId0 returns the counter as it was before the release, first + 2. The next
    // assignment then hands out first + 1 again.
    EXPECT_EQ(report.ReleaseReportId0(), first + 2);  // the counter's earlier value
    EXPECT_EQ(report.AssignNewReportId0(), first + 1);
}

TEST_F(ClinicalOfficeRecordsTest, SchedulerNotesAndInsuranceData) {
    BaseSCHEDULERBOOKDEF room;
    EXPECT_EQ(room.RecordType(), 0);
    EXPECT_EQ(room.Description().GetLength(), 0);
    // For region 5, room index 0 maps to index 1.
    EXPECT_EQ(room.MapIndexForRegion(IndexAt(HostFile::SchedulerBookRooms, 0), 5).index,
              &IndexAt(HostFile::SchedulerBookRooms, 1));

    for (int n = 0; n < 2; ++n) {
        BaseSLOTNOTE note;
        // With quiet duplicates on, a second note for the same date, room and slot is refused with
        // 0, and the index holds one key.
        note.SetQuietDuplicate(true);
        note.Date.SetSerial(60000);
        note.Room.SetValue(2);
        note.Slot.SetValue(5);
        note.Note = n == 0 ? "Lunch" : "Meeting";
        EXPECT_EQ(note.Add(), n == 0 ? 1 : 0) << n;
        note.UnlockRecord();
    }
    BaseSLOTNOTE found;
    EXPECT_EQ(Keys(found, "Room-Day-Slot"), 1u);

    BaseTRJMCFEE fee;
    fee.PlanId = "P1";
    fee.Code = "D0120";
    // A fee's description joins the plan and the code with one space. The other insurance-data
    // records describe themselves as empty.
    EXPECT_EQ(fee.Description().ToStd(), "P1 D0120");
    EXPECT_EQ(fee.LabPaidBy.Value(), ' ');
    BaseTRJFEES fees;
    fees.PlanId = "P1";
    EXPECT_EQ(fees.Description().GetLength(), 0);
    BaseTRJNOTES notes;
    notes.Notes = "Call first";
    EXPECT_EQ(notes.Description().GetLength(), 0);
    EXPECT_EQ(notes.RecordType(), 63);
    BaseTRJADACODE code;
    EXPECT_EQ(code.Standard.Value(), ' ');
    EXPECT_EQ(code.DateCreated.Serial(), 0);
}

// Each side of a fork needs an engine and a counter file of its own.
class ClinicalOfficeProcessesTest : public recordstest::HostFilesTest {
  protected:
    // The engine is closed first, then the counter file. Both belong to the current process.
    static void CloseFiles() {
        CloseDatabaseAtExit();
        SystemData().Close();
    }
    static bool OpenFiles() {
        // Succeeds only if the engine and the counters both open. The counters are not opened when
        // the engine fails.
        return Database().Open(DBManager::kLibraryFiles) == 1 &&
               recordstest::OpenSystemCounters() == 1;
    }
    // Adds `record` under a new id; its position and packed image.
    static std::string Added(DBRec& record) {
        // Each entry is four bytes of position written by PutU32, followed by the packed image of
        // the record just added. An empty string means the add failed.
        record.AssignNewId();
        if (record.Add() != 1) return "";
        record.UnlockRecord();
        const DBRec::Image image = record.GetPackedBuffer();
        std::string entry(4, '\0');
        PutU32(reinterpret_cast<unsigned char*>(entry.data()),
               static_cast<std::uint32_t>(record.Position()));
        return entry + std::string(image.begin(), image.end());
    }
};

TEST_F(ClinicalOfficeProcessesTest, NotesContactsAndMemosAChildAddsTheParentReadsByteForByte) {
    // The parent closes its files before forking so that the child opens both of its own. Return
    // codes 1 and 2 tell apart a failed open and a failed add.
    CloseFiles();
    testsupport::ChildProcess child([this](testsupport::ChildProcess&) {
        if (!OpenFiles()) return 1;
        std::string notes, contacts, memos;
        for (int n = 0; n < 3; ++n) {
            BasePROGNOTES note;
            note.PatientId.SetValue(static_cast<std::uint32_t>(40 + n));
            // The 1500-character note body makes each note a long record. Note 1 has images and
            // the others do not.
            note.Note = ("Note " + std::to_string(n) + std::string(1500, 'x')).c_str();
            note.HasImages.SetValue(n == 1);
            BaseCONTACT contact;
            contact.Id.SetValue(static_cast<std::uint32_t>(40 + n));
            contact.Title = "Recall letter";
            contact.HIPAATypeContact.SetValue(true);
            contact.ContactType.SetValue(static_cast<std::uint16_t>(n));
            BaseREMINDER memo;
            memo.Topic = "Call back";
            memo.To = "FRONT";
            const std::string a = Added(note), b = Added(contact), c = Added(memo);
            if (a.empty() || b.empty() || c.empty()) return 2;
            notes += a;
            contacts += b;
            memos += c;
        }
        testsupport::WriteFileBytes(PathOf("notes.bin"), notes);
        testsupport::WriteFileBytes(PathOf("contacts.bin"), contacts);
        testsupport::WriteFileBytes(PathOf("memos.bin"), memos);
        CloseFiles();
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    // The files are reopened only after the child has exited, so every record it added has been
    // written.
    ASSERT_TRUE(OpenFiles());

    const auto check = [](const std::string& entries, DBRec& record) {
        // Each entry is 4 + RecordLength bytes and each file holds three. The record read at each
        // stored position must pack to the same bytes.
        const std::size_t size = 4 + static_cast<std::size_t>(record.RecordLength());
        ASSERT_EQ(entries.size(), 3 * size);
        for (std::size_t at = 0; at < entries.size(); at += size) {
            const auto position = static_cast<std::int32_t>(
                GetU32(reinterpret_cast<const unsigned char*>(entries.data() + at)));
            ASSERT_EQ(record.ReadAt(position), 0);
            const DBRec::Image image = record.GetPackedBuffer();
            EXPECT_EQ(std::string(image.begin(), image.end()), entries.substr(at + 4, size - 4));
        }
    };
    BasePROGNOTES note;
    check(testsupport::ReadFileBytes(PathOf("notes.bin")), note);
    // After the check the record holds the last entry read, the third note, with patient 40 + 2 =
    // 42.
    EXPECT_EQ(note.PatientId.Value(), 42u);
    BaseCONTACT contact;
    check(testsupport::ReadFileBytes(PathOf("contacts.bin")), contact);
    EXPECT_TRUE(contact.HIPAATypeContact.Value());
    BaseREMINDER memo;
    check(testsupport::ReadFileBytes(PathOf("memos.bin")), memo);
    EXPECT_EQ(memo.Topic.ToStd(), "Call back");
}

}  // namespace
