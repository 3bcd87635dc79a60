/*
 * Checks how an answer is tied to its request. A table of request and answer names is run through
 * AnswerIsFor, one named test per row. A second test fills a CResponseMessage and checks what
 * AnswerNames reads from it for each country: the sequence number for the United States and the
 * invoice for Canada.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QN_TEKRA/links/ResponseMessage.h"
#include "QN_TEKRA/payments/AnswerMatch.h"

namespace tekra {
namespace {

// These helpers each set a single name and leave the rest at RequestNames' defaults, so a row
// compares only the name it gives.
RequestNames Sequence(int n) {
    RequestNames names;
    names.sequence = n;
    return names;
}
RequestNames Invoice(const char* text) {
    RequestNames names;
    names.invoice = text;
    return names;
}
RequestNames Batch(int n) {
    RequestNames names;
    names.batch = n;
    return names;
}

// name becomes the test's suffix, and isFor is the result AnswerIsFor must give for request
// against answer.
struct MatchCase {
    const char* name;
    RequestNames request;
    RequestNames answer;
    bool isFor;
};

// An answer is taken only when every name both carry agrees; a name the
// answer does not carry is not compared.
const MatchCase kMatchCases[] = {
    {"SameSequence", Sequence(42), Sequence(42), true},
    {"OtherSequence", Sequence(42), Sequence(43), false},
    {"SequenceNotCarried", Sequence(42), RequestNames{}, true},
    {"SameInvoice", Invoice("INV61"), Invoice("INV61"), true},
    {"OtherInvoice", Invoice("INV61"), Invoice("INV62"), false},
    {"InvoiceNotCarried", Invoice("INV61"), RequestNames{}, true},
    {"SameBatch", Batch(7), Batch(7), true},
    {"OtherBatch", Batch(7), Batch(123), false},
    {"NothingNamed", RequestNames{}, Sequence(9), true},
};

class AnswerMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(AnswerMatchTest, TakesOnlyTheAnswerThatNamesTheRequest) {
    const MatchCase& c = GetParam();
    // Every row passes the same label text. On a failure, NamesText prints both sides so the
    // mismatched name shows.
    EXPECT_EQ(AnswerIsFor(c.request, c.answer, "the sale of LinkedTrans- 500"), c.isFor)
        << NamesText(c.request) << " / " << NamesText(c.answer);
}

// The generator turns each row's name into its test name, so row names must stay unique and
// contain only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerMatchTest, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(AnswerNamesTest, ReadsWhatEachProtocolCarries) {
    CResponseMessage answer;
    // snprintf is bounded by the field's size, so the copied text is cut to fit and always ends in
    // a terminator.
    std::snprintf(answer.SequenceNumber, sizeof answer.SequenceNumber, "%s", "0042");
    answer.Gateway.InvNum = " INV61 ";
    // "0042" reads as 42 under the United States, which reads no invoice. Canada reads " INV61 "
    // trimmed to "INV61" and no sequence, giving -1.
    EXPECT_EQ(AnswerNames(answer, Country::Us).sequence, 42);
    EXPECT_TRUE(AnswerNames(answer, Country::Us).invoice.empty());
    EXPECT_EQ(AnswerNames(answer, Country::Canada).invoice, "INV61");
    EXPECT_EQ(AnswerNames(answer, Country::Canada).sequence, -1);
    // A blank or damaged sequence names nothing.
    for (const char* text : {"", "    ", "00A2", "042"}) {
        std::snprintf(answer.SequenceNumber, sizeof answer.SequenceNumber, "%s", text);
        EXPECT_EQ(AnswerNames(answer, Country::Us).sequence, -1) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace tekra
