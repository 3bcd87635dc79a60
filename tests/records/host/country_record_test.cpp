/*
 * Tests CountryRecord, which holds the record of one country chosen by a mode (0 for Country::Us,
 * 1 for Country::Canada) and hands it to a generic visitor. The first test writes each case
 * through a record built from the mode. It reads the case back through one built from the Country
 * value, checks the derived pending, refund and stored-card flags, and checks that the linked id
 * exists only in that country's file. It then counts the keys of the "not settled" index in both
 * files. The second test checks that other modes give a record that finds and visits nothing, and
 * it pins the place of each named index, including the authorization queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "QN_TEKRA/records/host/CountryRecord.h"
#include "tests/support/payment_fixture.h"

namespace paymenttest {
namespace {

// The kind text of either record (`Code` / `TransType`), which the adapter
// leaves to the country's own code.
template <class Record>
auto& KindOf(Record& r) {
    // remove_const_t lets the const visit in the read-back match as well. The auto& return lets
    // the same helper be assigned a kind text when writing and give GetText when reading.
    if constexpr (std::is_same_v<std::remove_const_t<Record>, BaseVISANETTRANS_LIB>)
        return r.Code;
    else
        return r.TransType;
}

// Each country gets the same five cases: authorized and unsettled, a refund kind, settled (nonzero
// serial), unauthorized with batch 0, and a stored-card record. Only the first two of each are
// pending, which is why the index check at the end expects two keys per file.
TEST_F(PaymentFileTest, BothCountriesAreWrittenAndReadThroughTheAdapter) {
    struct Case {
        int mode;
        std::uint32_t linkedId;
        const char* kind;
        std::int32_t cents;
        bool authorized;
        std::uint16_t settledSerial;  // 0: not settled
        std::uint16_t batch;
        bool pending, refund, stored;
    };
    const Case cases[] = {
        {0, 11, "54", 2500, true, 0, 7, true, false, false},
        {0, 12, "CR", 1000, true, 0, 7, true, true, false},
        {0, 13, "54", 700, true, 0x5A00, 7, false, false, false},
        {0, 14, "54", 900, false, 0, 0, false, false, false},
        {0, 15, kStoredCardCode, 0, true, 1, 2000, false, false, true},
        {1, 21, "Sale", 2500, true, 0, 3, true, false, false},
        {1, 22, "Return", 1000, true, 0, 3, true, true, false},
        {1, 23, "Sale", 700, true, 0x5A00, 3, false, false, false},
        {1, 24, "Force", 900, false, 0, 0, false, false, false},
        {1, 25, kStoredCardTransType, 0, true, 1, 2000, false, false, true},
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the linked id, so a failing case can be told
        // apart.
        SCOPED_TRACE(c.linkedId);
        CountryRecord made(c.mode);
        ASSERT_TRUE(made.Usable());
        // The mode alone decides which country pointer is set: Us() only for mode 0, Ca() only for
        // mode 1.
        EXPECT_EQ(made.Us() != nullptr, c.mode == 0);
        EXPECT_EQ(made.Ca() != nullptr, c.mode == 1);
        // The record is reset before the visitor fills it, so each case starts from cleared
        // fields.
        made.Record().Reset();
        // Visit calls the lambda with the concrete record type, so a generic lambda serves both
        // countries; KindOf, AuthorizedAmountOf and SettledDateOf pick the member of that type.
        made.Visit([&](auto& r) {
            r.LinkedTransId.SetValue(c.linkedId);
            KindOf(r) = c.kind;
            AuthorizedAmountOf(r).SetCents(c.cents);
            r.bAuthorized.SetValue(c.authorized);
            SettledDateOf(r).SetSerial(c.settledSerial);
            r.wBatchNum.SetValue(c.batch);
            r.ProviderId.SetValue(300);
        });
        // Add gives 1 on success; the record is then unlocked before a second CountryRecord reads
        // the same file.
        ASSERT_EQ(made.Record().Add(), 1);
        made.Record().UnlockRecord();

        // Read back through the country's own name of the record.
        const Country country = c.mode == 0 ? Country::Us : Country::Canada;
        // The mode and Country mappings are checked both ways, so the reader built from the
        // Country reaches the file the writer used.
        EXPECT_EQ(CountryOfMode(c.mode), country);
        EXPECT_EQ(ModeOf(country), c.mode);
        CountryRecord read(country);
        // FindLinked positions the reader on the record with this linked id and is asserted true
        // before any field is compared.
        ASSERT_TRUE(read.FindLinked(c.linkedId));
        int visits = 0;
        read.Visit([&](const auto& r) {
            ++visits;
            EXPECT_EQ(r.LinkedTransId.Value(), c.linkedId);
            EXPECT_EQ(std::string(KindOf(r).GetText()), c.kind);
            EXPECT_EQ(AuthorizedAmountOf(r).Cents(), c.cents);
            EXPECT_EQ(SettledDateOf(r).Serial(), c.settledSerial);
            EXPECT_EQ(r.wBatchNum.Value(), c.batch);
            EXPECT_EQ(r.ProviderId.Value(), 300u);
            EXPECT_EQ(IsPending(r), c.pending);
            EXPECT_EQ(IsRefund(r), c.refund);
            EXPECT_EQ(IsStoredCard(r), c.stored);
        });
        // A usable record is visited exactly once; a count of 0 would mean the field checks above
        // never ran.
        EXPECT_EQ(visits, 1);
        EXPECT_TRUE(LinkedIdExists(c.mode, c.linkedId));
        EXPECT_TRUE(LinkedIdExists(country, c.linkedId));
        // Each country keeps its own file.
        EXPECT_FALSE(LinkedIdExists(1 - c.mode, c.linkedId));
        // The same check through the Country overload, with the other country picked by hand.
        EXPECT_FALSE(
            LinkedIdExists(country == Country::Us ? Country::Canada : Country::Us, c.linkedId));
    }
    // Pending records are those of "NOT SETTLED" (two of each country).
    for (DBFile* file : {&CCFile(), &GTFile()}) {
        // IndexNamed gives null when no index of the file has the name, hence the assert before
        // counting.
        const IndexDefinition* notSettled = IndexNamed(*file, kNotSettledIndex);
        ASSERT_NE(notSettled, nullptr);
        EXPECT_EQ(KeyCount(*notSettled), 2u);
    }
}

// Modes -1 and 2 lie outside 0 and 1. For them the record is unusable, the lookup fails, the
// visitor is never called and no Country is mapped.
TEST_F(PaymentFileTest, AnotherModeHasNoRecordAndTheQueueIsTheSecondIndexOfItsName) {
    for (int mode : {-1, 2}) {
        CountryRecord none(mode);
        EXPECT_FALSE(none.Usable());
        EXPECT_FALSE(none.FindLinked(1));
        int visits = 0;
        none.Visit([&](auto&) { ++visits; });
        EXPECT_EQ(visits, 0);
        EXPECT_FALSE(LinkedIdExists(mode, 1));
        EXPECT_FALSE(CountryOfMode(mode).has_value());
    }
    for (DBFile* file : {&CCFile(), &GTFile()}) {
        // The queue is the second index named kByProviderNotSettledIndex: NthIndexNamed counts
        // from 0, index 2 is the first of that name, index 6 the second, and asking for n = 2
        // gives null, so there are exactly two.
        EXPECT_EQ(AuthorizationQueueIndex(*file), &file->Indexes()[6]);
        EXPECT_EQ(NthIndexNamed(*file, kByProviderNotSettledIndex, 0), &file->Indexes()[2]);
        EXPECT_EQ(NthIndexNamed(*file, kByProviderNotSettledIndex, 2), nullptr);
        EXPECT_EQ(NthIndexNamed(*file, kLinkedTransIdIndex, 0), &file->Indexes()[0]);
        EXPECT_EQ(NthIndexNamed(*file, kSettledByDateIndex, 0), &file->Indexes()[3]);
        EXPECT_EQ(NthIndexNamed(*file, kNotSettledIndex, 0), &file->Indexes()[5]);
    }
}

}  // namespace
}  // namespace paymenttest
