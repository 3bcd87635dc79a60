/*
 * Checks the host file schema tables against the rules the record layer relies on. Each spec's
 * descriptor, field list and index list must agree in sizes and offsets. Field ids must be unique
 * across all files, except for the listed repeats. Each key length must equal the sum of its
 * segments. A second group pins single irregular table entries, so any change to them fails here,
 * and the last test ties the zip code spec to the offsets and widths the zip module exports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "QN_TEKRA/data/Zip.h"
#include "QN_TEKRA/records/schema/HostSchema.h"

namespace {

using namespace tekra;

// Streaming a null member name would dereference null, so failure messages print an empty string
// instead.
const char* Text(const char* text) {
    return text ? text : "";
}

// The field ids that the schema carries more than once.
bool ListedRepeat(const std::string& record, std::uint32_t id) {
    // A repeat passes only when both the current record and the record that first used the id
    // return true here. For example, id 40320 seen first in TRANSACTION and again in
    // GLOBALTRANSPORT TRANSACTION is accepted, but the same id in PROVIDER is not.
    if (record == "TRANSACTION" && id == 0) return true;
    if (record == "GLOBALTRANSPORT TRANSACTION" && id == 40341) return true;
    if (record == "GLOBALTRANSPORT TRANSACTION" && id >= 40300 && id <= 40341) return true;
    if (record == "TRANSACTION" && id >= 40300 && id <= 40341) return true;
    // The merchant group of the VisaNet terminal settings.
    if ((record == "PROVIDER" || record == "PRACTICE") && id >= 35030 && id <= 35048) return true;
    return false;
}

TEST(HostSchemaTest, EveryFileFitsItsRegistration) {
    // Maps each field id to the first record that used it; emplace leaves that first owner in
    // place on later hits.
    std::map<std::uint32_t, std::string> owners;
    for (int i = 0; i < kHostFileCount; ++i) {
        const HostFileSpec& spec = kHostFiles[i];
        const FileDescriptor& d = *spec.descriptor;
        const std::string record = d.recordName;
        SCOPED_TRACE(record);
        EXPECT_EQ(d.dataFileNumber, 0);
        ASSERT_LE(d.indexCount, kMaxIndexes);
        EXPECT_EQ(spec.indexes == nullptr, d.indexCount == 0);
        // COMPLETED CLAIM carries no table of its own: it takes CLAIM's.
        if (spec.recordType == kSharedLayoutRecordType) continue;
        // The id block names the id field.
        if (d.idBlock[0] != 0) {
            // idBlock[0] holds a width and idBlock[1] an offset, and some field must match both; a
            // zero width means no id block and is skipped.
            bool found = false;
            for (int f = 0; f < spec.fieldCount; ++f) {
                found = found || (spec.fields[f].recordOffset == d.idBlock[1] &&
                                  spec.fields[f].width == d.idBlock[0]);
            }
            EXPECT_TRUE(found) << "no id field at " << d.idBlock[1];
        }
        // Three records lay their first field at offset 0 and all others at 5; any named field
        // with a width must also lie at 5 or beyond.
        const bool fromZero =
            record == "MEDICAL_CONDITIONS" || record == "SCHEDULE" || record == "SCHEDULE_HIST";
        EXPECT_EQ(spec.fields[0].recordOffset, fromZero ? 0 : 5);
        for (int f = 0; f < spec.fieldCount; ++f) {
            const FieldDefinition& field = spec.fields[f];
            EXPECT_EQ(field.member, nullptr);
            EXPECT_GE(field.recordOffset, 0);
            // Offset plus width may equal recordLength exactly: a 2-byte field at offset 98 fits a
            // 100-byte record.
            EXPECT_LE(field.recordOffset + field.width, d.recordLength) << Text(field.memberName);
            if (field.width > 0 && field.memberName != nullptr) {
                EXPECT_GE(field.recordOffset, 5) << Text(field.memberName);
            }
            // fresh is false when the id was already present, and it->second then names the
            // earlier owner.
            const auto [it, fresh] = owners.emplace(field.fieldId, record);
            if (!fresh &&
                !(ListedRepeat(record, field.fieldId) && ListedRepeat(it->second, field.fieldId))) {
                ADD_FAILURE() << "field id " << field.fieldId << " of " << Text(field.memberName)
                              << " already used in " << it->second;
            }
        }
    }
}

TEST(HostSchemaTest, EveryKeyIsTheSumOfItsSegments) {
    for (int i = 0; i < kHostFileCount; ++i) {
        const HostFileSpec& spec = kHostFiles[i];
        const FileDescriptor& d = *spec.descriptor;
        for (int k = 0; k < d.indexCount; ++k) {
            const IndexDefinition& index = spec.indexes[k];
            SCOPED_TRACE(std::string(d.recordName) + " / " + index.name);
            ASSERT_GE(index.segmentCount, 1);
            ASSERT_LE(index.segmentCount, kMaxSegments);
            // A key that allows duplicates carries 4 extra bytes, so segments of 4 and 2 bytes
            // give keyLength 10 with duplicates and 6 without.
            int sum = index.duplicates ? 4 : 0;
            for (int s = 0; s < index.segmentCount; ++s) {
                const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
                sum += segment.length;
                EXPECT_LE(segment.recordOffset + segment.length, d.recordLength);
                EXPECT_TRUE(segment.nullRule == 0 || segment.nullRule == 1 ||
                            segment.nullRule == 2 || segment.nullRule == 4);
            }
            EXPECT_EQ(index.keyLength, sum);
            EXPECT_LE(index.keyLength, kMaxKeyLength);
            // "SCHED BOOK TITLE- GROUP" is spelled with a blank.
            const bool group = std::strstr(index.name, "-GROUP") != nullptr ||
                               std::strstr(index.name, "- GROUP") != nullptr;
            // Only index names with a group marker, with or without the blank, use region mode 3;
            // every other index must use 0.
            EXPECT_EQ(index.regionMode, group ? 3 : 0);
        }
    }
}

// Pins entries that break the general pattern. These are a PRACTICE field fixed by id, offset,
// width and type between two named neighbours, and the two zero ids of TRANSACTION that
// ListedRepeat allows. Also pinned are the repeated last id of GLOBALTRANSPORT TRANSACTION and
// MERCHANT's first field and index name.
TEST(HostSchemaTest, GivenTablesKeepTheirPeculiarities) {
    const HostFileSpec& practice = HostFileSpecOf(HostFile::Practice);
    ASSERT_EQ(practice.fieldCount, 116);
    const FieldDefinition& hostValue = practice.fields[73];
    EXPECT_EQ(hostValue.fieldId, 37973u);
    EXPECT_EQ(hostValue.recordOffset, 869);
    EXPECT_EQ(hostValue.width, 2);
    EXPECT_EQ(hostValue.typeCode, 3);
    EXPECT_STREQ(practice.fields[72].memberName, "SocketNotificationPort");
    EXPECT_STREQ(practice.fields[74].memberName, "PhoneLink");

    const HostFileSpec& transaction = HostFileSpecOf(HostFile::Transaction);
    int zeros = 0;
    // Each comparison adds as 0 or 1, so zeros ends as the count of fields with id 0.
    for (int f = 0; f < transaction.fieldCount; ++f) zeros += transaction.fields[f].fieldId == 0;
    EXPECT_EQ(zeros, 2);
    EXPECT_EQ(transaction.indexes[13].segments[2].nullRule, 4);

    const HostFileSpec& global = HostFileSpecOf(HostFile::GlobaltransportTransaction);
    ASSERT_EQ(global.fieldCount, 42);
    EXPECT_STREQ(global.fields[3].memberName, "SubmitDate");
    EXPECT_EQ(global.fields[3].recordOffset, 11);
    EXPECT_EQ(global.fields[41].fieldId, 40341u);
    EXPECT_EQ(global.fields[40].fieldId, 40341u);
    EXPECT_EQ(global.indexes[4].segments[0].recordOffset, 262);  // SettleDate

    const HostFileSpec& card = HostFileSpecOf(HostFile::CreditcardTransaction);
    EXPECT_EQ(card.indexes[6].segments[4].nullRule, 2);
    EXPECT_EQ(card.indexes[2].segments[4].nullRule, 1);
    // Indexes 2 and 6 share a name yet differ in segment 4's null rule, 1 against 2.
    EXPECT_STREQ(card.indexes[2].name, card.indexes[6].name);

    const HostFileSpec& merchant = HostFileSpecOf(HostFile::Merchant);
    EXPECT_EQ(merchant.fields[3].recordOffset, 519);
    EXPECT_STREQ(merchant.indexes[0].name, "PLACEHOLDER DATA NAME");
}

TEST(HostSchemaTest, ZipCodeMatchesTheZipRecord) {
    // Walks the six fields in table order. First come three 2-byte date and time fields at 5, 7
    // and 9, then zip code, city and state at the offsets and widths the zip module exports.
    const HostFileSpec& zip = HostFileSpecOf(HostFile::ZipCode);
    ASSERT_EQ(zip.fieldCount, 6);
    const struct {
        const char* name;
        int offset;
        int width;
    } expected[] = {{"DateCreated", 5, 2},
                    {"LastUpdateTime", 7, 2},
                    {"LastUpdate", 9, 2},
                    {"ZipCode", kZipCodeOffset, kZipCodeWidth},
                    {"City", kZipCityOffset, kZipCityWidth},
                    {"State", kZipStateOffset, kZipStateWidth}};
    for (int f = 0; f < 6; ++f) {
        EXPECT_STREQ(zip.fields[f].memberName, expected[f].name);
        EXPECT_EQ(zip.fields[f].recordOffset, expected[f].offset);
        EXPECT_EQ(zip.fields[f].width, expected[f].width);
    }
    // The first index must key on the zip code offset, and the spec's record type must match the
    // zip module's.
    EXPECT_EQ(zip.indexes[0].segments[0].recordOffset, kZipCodeOffset);
    EXPECT_EQ(zip.recordType, kZipRecordType);
}

}  // namespace
