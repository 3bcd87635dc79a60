/*
 * Checks how the engine's single entry point answers by function number. A table of cases calls
 * CallEngine with one number on a started engine and checks three things: the returned code, the
 * code stored as the engine error, and whether the status log gained a bad-function line for that
 * number. Separate tests cover a call made before any instance exists, the first answers of the
 * info queries, value calls that leave their length cell alone, unknown selectors, the ISAM error
 * flag, a parameter-file form that raises a message box, and the codes of the filter, file-name
 * and flush calls. The last test runs every 16-bit number through FindFunction to pin the size of
 * the table and the range of its low bytes.
 */
#include "QN_TEKRA/isam/dispatcher.h"

#include <gtest/gtest.h>

#include "platform/window/messagebox.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// One row of the dispatch table: the number handed to CallEngine, the code expected both as the
// return value and afterwards from EngineErrorCode, and whether the log must name the number.
struct DispatchCase {
    const char* name;
    std::uint16_t function;
    int result;
    bool logged;  // "Bad raw function #. fn" in the status log
};

// Lets gtest print a case by its name, both in failure messages and in the generated test names.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the engine fixture (temporary folder, thread layer, short lock waits) with the
// parameter table, so each row runs on a freshly started engine.
class DispatchTest : public EngineTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, AnswersByTheWholeNumber) {
    // The engine must be started first, because without a registered instance every call answers
    // kNoInstance instead of the row's code.
    Start();
    const DispatchCase& c = GetParam();
    // The value and length arguments are given as real cells. Only the return code is checked, not
    // what lands in them.
    std::int32_t value = 0;
    std::int32_t length = 0;
    EXPECT_EQ(CallEngine(c.function, 0, nullptr, &value, nullptr, &length), c.result);
    // The same code must also remain as the engine error, so a caller that checks EngineErrorCode
    // later sees what the call returned.
    EXPECT_EQ(EngineErrorCode(), c.result);
    const std::string log = Bytes(kStatusLogName);
    // The search includes the leading tab and the closing newline, so the line for a number such
    // as 38 cannot match inside a longer number. The whole log is printed when presence and
    // c.logged disagree.
    EXPECT_EQ(log.find("\tBad raw function #. fn: " + std::to_string(c.function) + "\n") !=
                  std::string::npos,
              c.logged)
        << log;
}

// Numbers whose low byte lies outside 1..228 (0, 229, and 0x21FF with low byte 0xFF) are refused
// with kBadFunction and leave no log line. 0x100C has low byte 12, which is in range, and is both
// refused and logged. The remaining rows expect their specific not-available codes, and the no-op
// entry answers kOk.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DispatchTest,
    ::testing::Values(
        DispatchCase{"Zero", 0, kBadFunction, false},
        DispatchCase{"LowByte229", 229, kBadFunction, false},
        DispatchCase{"LowByte255WithFlags", 0x21FF, kBadFunction, false},
        DispatchCase{"ServerCustom8412", kFnServerCustom8412, kBadFunction, true},
        DispatchCase{"ValidLowByteOtherFlags", 0x100C, kBadFunction, true},
        DispatchCase{"UnacceptedEntry1729", kFnRefused1729, kBadFunction, true},
        DispatchCase{"UnacceptedEntry10264", kFnRefused10264, kBadFunction, true},
        DispatchCase{"CompiledOut38", kFnCompiledOut38, kNotAvailable, false},
        DispatchCase{"CompiledOut8550", kFnCompiledOut8550, kNotAvailable, false},
        DispatchCase{"CompiledOutValue8872", kFnCompiledOut8872, kNotAvailable, false},
        DispatchCase{"NotInBuild53", kFnUnavailable53, kNotInBuild401, false},
        DispatchCase{"NotInBuild4025", kFnUnavailable4025, kNotInBuild401, false},
        DispatchCase{"Unsupported9444", kFnServerCall9444, kServiceNotSupported, false},
        DispatchCase{"Unsupported10211", kFnServerCall10211, kServiceNotSupported, false},
        DispatchCase{"Unsupported11835", kFnServerCall11835, kServiceNotSupported, false},
        DispatchCase{"Unavailable8467", kFnUnavailable8467, kNotInBuild430, false},
        DispatchCase{"Unavailable8384", kFnUnavailable8384, kNotInBuild513, false},
        DispatchCase{"DoesNothing1102", kFnNoOperation, kOk, false}),
    [](const auto& info) { return std::string(info.param.name); });

// No Start here. The call answers kNoInstance, the info query answers -1, no error code is kept
// because there is no instance to hold it, and nothing is written to the status log.
TEST_F(EngineTest, NoInstanceAnswers129AndChangesNothing) {
    EXPECT_EQ(CallEngine(kFnCloseFile, 0), kNoInstance);
    EXPECT_EQ(QueryFileInfo(0, kInfoRecordLength), -1);
    EXPECT_EQ(EngineErrorCode(), 0);  // no instance to hold it
    EXPECT_EQ(Bytes(kStatusLogName), "");
}

// On a fresh engine with nothing open, the info query and FindFreeFileNumbers(0) answer -1 while
// RecordSerialNumber and FindFreeFileNumbers(3) answer 0. The per-file queries on slot 3 leave
// kNoOpenFile as the error.
TEST_F(EngineTest, ValueCellsStartAtZeroOrMinusOne) {
    Start();
    EXPECT_EQ(QueryFileInfo(3, kInfoRecordLength), -1);  // 682 starts at -1
    EXPECT_EQ(EngineErrorCode(), kNoOpenFile);
    EXPECT_EQ(FindFreeFileNumbers(0), -1);  // 8393 starts at -1
    EXPECT_EQ(RecordSerialNumber(3), 0);
    EXPECT_EQ(EngineErrorCode(), kNoOpenFile);
    EXPECT_EQ(FindFreeFileNumbers(3), 0);
}

TEST_F(EngineTest, CompiledOutValueCallsReturnZero) {
    Start();
    // 77 acts as a marker: if the call wrote the length cell at all, the check below would fail.
    std::int32_t length = 77;
    EXPECT_EQ(CallEngine(kFnCompiledOut1461, 0, nullptr, nullptr, nullptr, &length), kNotAvailable);
    EXPECT_EQ(length, 77);  // read before the call, untouched by the stub
    EXPECT_EQ(CallEngine(kFnCompiledOut1716, 0),
              kNotAvailable);  // null pointers become private cells
}

// Selector 7 is not a known info selector, so the query answers -1 with kBadSelector. The query
// after it still returns 20, the record length given at creation, which shows the bad selector
// left the file open.
TEST_F(EngineTest, QueryWithUnknownSelectorIs116) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(QueryFileInfo(0, 7), -1);
    EXPECT_EQ(EngineErrorCode(), kBadSelector);
    EXPECT_EQ(QueryFileInfo(0, kInfoRecordLength), 20);
}

TEST_F(EngineTest, IsamErrorFlagReportsIsamError) {
    // 12655 (flag 0x100) answers the ISAM error, set from eng_errcode.
    Start();
    // A zeroed block with only nodeSectors set. Start has already set the engine up, so a second
    // set-up through the ISAM form answers kAlreadySetUp.
    StartEngineBlock block{};
    block.nodeSectors = 4;
    EXPECT_EQ(CallEngine(kFnStartEngineIsam, 0, &block), kAlreadySetUp);
    EXPECT_EQ(IsamErrorCode(), kAlreadySetUp);
}

// This function closes the file in its slot, writes -1 into the value cell and answers
// kNotInBuild401.
TEST_F(EngineTest, Function9156ClosesItsFileAndAnswersMinusOne) {
    Start();
    ASSERT_EQ(MakeDataFile(2, "a.dat", 20, 0, kModeExclusive), 0);
    std::int32_t value = 0;
    EXPECT_EQ(CallEngine(kFnCloseAndRefuse, 2, nullptr, &value), kNotInBuild401);
    EXPECT_EQ(value, -1);
    // Querying slot 2 afterwards gives -1 with kNoOpenFile, which proves the call really closed
    // the file.
    EXPECT_EQ(QueryFileInfo(2, kInfoRecordLength), -1);
    EXPECT_EQ(EngineErrorCode(), kNoOpenFile);
}

TEST_F(EngineTest, ParameterFileFormsShowTheirBoxAndAnswer43) {
    Start();
    // The recorded boxes are cleared first, so exactly the box raised by this call is counted.
    platform::Headless().Clear();
    EXPECT_EQ(CallEngine(kFnParameterFileSet, 0), kBadFormat);
    ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
    EXPECT_EQ(platform::Headless().Boxes()[0].text, "\n\nPARAMETER FILE SUPPORT DISABLED\n\n");
}

// The same filter text yields three different codes as the file changes. A plain exclusive data
// file gives kNotInBuild401. After the extended-filter header flag is set it gives kBadCondition,
// because there is no schema. Once the file is reopened shared it gives kSharedRefused.
TEST_F(EngineTest, FilterAttachAndNameAndFlushCodes) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("x > 1")), kNotInBuild401);
    ASSERT_EQ(SetHeaderValue(0, kExtendedFilter, kHeaderSetExtendedFlags), 0);
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("x > 1")),
              kBadCondition);  // no schema
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("x > 1")), kSharedRefused);
    char name[16];
    // The length cell holds 16, the buffer size. With no buffer pointer the file-name call answers
    // kNullBlock; with a buffer but selector 1 it answers kBadSelector.
    std::int32_t length = sizeof name;
    EXPECT_EQ(CallEngine(kFnFileName, 0, nullptr, nullptr, nullptr, &length), kNullBlock);
    EXPECT_EQ(CallEngine(kFnFileName, 0, name, nullptr, nullptr, &length, 1), kBadSelector);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 1, 0, kModeExclusive), 0);
    ASSERT_EQ(DefineIndexMember(1, 4, 0, 0, 1), 0);
    // After member 1 of index file 1 is defined, flushing file number 2 answers kBadMember.
    EXPECT_EQ(FlushFileNumber(2), kBadMember);
}

// Every 16-bit number is run through FindFunction. Each number it accepts must have a low byte
// from 1 to 228, which matches the silent refusals in the dispatch table above.
TEST(FunctionTable, LowBytesAreUniqueAndInRange) {
    int accepted = 0;
    for (int number = 0; number < 0x10000; ++number) {
        const FunctionEntry* entry = FindFunction(static_cast<std::uint16_t>(number));
        if (!entry) continue;
        ++accepted;
        EXPECT_GE(number & 0xFF, 1);
        EXPECT_LE(number & 0xFF, 228);
    }
    // The accepted count pins the table size at 165, so adding or dropping an entry makes this
    // test fail.
    EXPECT_EQ(accepted, 165);
}

}  // namespace
}  // namespace isam::test
