// The outbox's lines: every request and state written and read back as it
// was; the batch run's 'P' line read as a post still sending; lines of
// another form never read as an entry.
#include "QN_TEKRA/payments/Outbox.h"

#include <gtest/gtest.h>

#include <string>

namespace tekra {
namespace {

TEST(OutboxTest, EachRequestAndStateIsReadBackAsWritten) {
    const OutboxRequest requests[] = {OutboxRequest::Sale,       OutboxRequest::Refund,
                                      OutboxRequest::ForcedSale, OutboxRequest::Void,
                                      OutboxRequest::Reversal,   OutboxRequest::BatchPost,
                                      OutboxRequest::SilentSale, OutboxRequest::Settlement,
                                      OutboxRequest::CaptureAll, OutboxRequest::RefundOf};
    const OutboxState states[] = {OutboxState::Sending, OutboxState::Unknown, OutboxState::Owed};
    for (OutboxRequest request : requests) {
        for (OutboxState state : states) {
            OutboxEntry written;
            written.request = request;
            written.state = state;
            written.country = request == OutboxRequest::CaptureAll ? Country::Canada : Country::Us;
            written.linkedId = 4294967295u;
            written.cents = -1250;
            written.invoice = "INV 7\x01";
            written.batch = 65535;
            OutboxEntry read;
            const std::string line = OutboxLine(written);
            ASSERT_TRUE(ReadOutboxLine(line, read)) << line;
            EXPECT_EQ(read, written) << line;
            EXPECT_EQ(OutboxRequestNamed(OutboxWord(request)), request);
        }
    }
}

TEST(OutboxTest, TheBatchRunsPostLineIsAPostStillSendingAndOtherLinesAreNone) {
    OutboxEntry read;
    ASSERT_TRUE(ReadOutboxLine("P 1 63 1063 494e563633 0", read));
    EXPECT_EQ(read.request, OutboxRequest::BatchPost);
    EXPECT_EQ(read.state, OutboxState::Sending);
    EXPECT_EQ(read.country, Country::Canada);
    EXPECT_EQ(read.linkedId, 63u);
    EXPECT_EQ(read.cents, 1063);
    EXPECT_EQ(read.invoice, "INV63");
    for (const char* line : {
             "K 0 5 100 - 0 RC=3030",     // an approval kept: not a request
             "0 5 RC=3030",               // the earlier form
             "O 2 5 100 - 0 sale S",      // no such country
             "O 0 0 100 - 0 sale S",      // no transaction
             "O 0 5 100 - 70000 sale S",  // no such batch
             "O 0 5 100 zz 0 sale S",     // an invoice that does not read
             "O 0 5 100 - 0 gift S",      // no such request
             "O 0 5 100 - 0 sale X",      // no such state
             "O 0 5 100 - 0 sale",        // no state
             "P 0 5 100 - 0 extra",       // a post line with more
         })
        EXPECT_FALSE(ReadOutboxLine(line, read)) << line;
}

TEST(OutboxTest, SalesAndRefundsHoldTheirRecordOutOfBatchRuns) {
    EXPECT_TRUE(OutboxHoldsRecord(OutboxRequest::Sale));
    EXPECT_TRUE(OutboxHoldsRecord(OutboxRequest::Refund));
    EXPECT_TRUE(OutboxHoldsRecord(OutboxRequest::SilentSale));
    EXPECT_FALSE(OutboxHoldsRecord(OutboxRequest::Reversal));
    EXPECT_FALSE(OutboxHoldsRecord(OutboxRequest::Settlement));
    EXPECT_FALSE(OutboxCharges(OutboxRequest::Refund));
    // A refund's entry on its charge: the charge is authorized already, and
    // no batch run's line check may take the entry for a post of it.
    EXPECT_FALSE(OutboxHoldsRecord(OutboxRequest::RefundOf));
    EXPECT_FALSE(OutboxCharges(OutboxRequest::RefundOf));
}

}  // namespace
}  // namespace tekra
