/*
 * Builds the registration tables of the credit-card, transport and merchant files and wraps each
 * table in a DBFile. PaymentFileTest points the data folder at a temporary directory, opens the
 * engine and only then builds the tables; TearDown undoes these steps in reverse order and also
 * clears record locks and headless message state. Raw helpers read and write stored records by a
 * file's data number, so tests can compare or tamper with images without going through a record
 * class.
 */
#pragma once
// The three payment files on real engine files in a temporary data folder,
// with a registry store of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/records/GlobalTransLib.h"
#include "QN_TEKRA/records/Merchant.h"
#include "QN_TEKRA/records/VisanetTransLib.h"
#include "platform/messagebox.h"
#include "tests/support/testsupport.h"

namespace paymenttest {

using namespace tekra;

// The registration tables of the three files.
struct PaymentTables {
    // The data file number starts at 0; the seven here must match the length of ccIndexes.
    FileDescriptor cc{
        0, 0, "CCtrans.dat", "CCtrans.idx", "CREDITCARD TRANSACTION", 505, {0, 0, 0, 0}, 7, 0, {}};
    IndexDefinition ccIndexes[7] = {
        {"LINKED TRANS ID", 0, 0, 4, 1, 0, {{{3, 0, 4, 11}}}},
        {"CC BY ACCOUNT", 0, 1, 38, 3, 0, {{{4, 0, 30, 151}, {0, 0, 2, 5}, {0, 0, 2, 7}}}},
        {"BY PROVIDER NOT SETTLED",
         0,
         0,
         12,
         5,
         0,
         {{{0, 0, 2, 141}, {3, 0, 4, 11}, {0, 2, 2, 145}, {0, 2, 2, 147}, {0, 1, 2, 149}}}},
        {"BY DATE-PROVIDER SETTLED",
         0,
         0,
         10,
         4,
         0,
         {{{0, 1, 2, 145}, {0, 0, 2, 141}, {3, 0, 4, 11}, {0, 1, 2, 149}}}},
        {"BY BATCH-NUMBER", 0, 1, 8, 2, 0, {{{0, 0, 2, 145}, {0, 1, 2, 147}}}},
        {"NOT SETTLED", 0, 0, 8, 3, 0, {{{3, 0, 4, 11}, {0, 2, 2, 145}, {0, 1, 2, 149}}}},
        {"BY PROVIDER NOT SETTLED",
         0,
         0,
         12,
         5,
         0,
         {{{0, 0, 2, 141}, {3, 0, 4, 11}, {0, 2, 2, 145}, {0, 2, 2, 147}, {0, 2, 2, 149}}}},
    };
    // Left default here and filled in by the constructor from the ccl rows.
    FieldDefinition ccFields[38];
    FileDescriptor gt{
        0, 0, "GTtrans.dat", "GTtrans.idx", "GLOBALTRANSPORT TRANSACTION", 844, {0, 0, 0, 0}, 7,
        0, {}};
    IndexDefinition gtIndexes[7] = {
        {"LINKED TRANS ID", 0, 0, 4, 1, 0, {{{3, 0, 4, 41}}}},
        {"CC BY ACCOUNT", 0, 1, 38, 3, 0, {{{4, 0, 30, 266}, {0, 0, 2, 5}, {0, 0, 2, 7}}}},
        {"BY PROVIDER NOT SETTLED",
         0,
         0,
         12,
         5,
         0,
         {{{0, 0, 2, 258}, {3, 0, 4, 41}, {0, 2, 2, 262}, {0, 2, 2, 264}, {0, 1, 2, 326}}}},
        {"BY DATE-PROVIDER SETTLED",
         0,
         0,
         10,
         4,
         0,
         {{{0, 1, 2, 262}, {0, 0, 2, 258}, {3, 0, 4, 41}, {0, 1, 2, 326}}}},
        {"BY BATCH-NUMBER", 0, 1, 8, 2, 0, {{{0, 0, 2, 262}, {0, 1, 2, 264}}}},
        {"NOT SETTLED", 0, 0, 8, 3, 0, {{{3, 0, 4, 41}, {0, 2, 2, 262}, {0, 1, 2, 326}}}},
        {"BY PROVIDER NOT SETTLED",
         0,
         0,
         12,
         5,
         0,
         {{{0, 0, 2, 258}, {3, 0, 4, 41}, {0, 2, 2, 262}, {0, 2, 2, 264}, {0, 2, 2, 326}}}},
    };
    FieldDefinition gtFields[42];
    FileDescriptor merchant{0, 0, "merchant.dat", "merchant.idx", "MERCHANT", 569, {0, 0, 0, 0}, 1,
                            0, {}};
    IndexDefinition merchantIndexes[1] = {
        {"PLACEHOLDER DATA NAME", 0, 0, 4, 1, 0, {{{3, 0, 4, 5}}}},
    };
    // Offsets follow from widths: 5 + 4 = 9, 9 + 255 = 264, 264 + 255 = 519, and 519 + 40 = 559,
    // which fits in the record length of 569.
    FieldDefinition merchantFields[4] = {
        {43000, 5, 4, nullptr, "_Id", 1, 0, 0, "ID", "ID", nullptr, 0, nullptr},
        {43001, 9, 255, nullptr, "_strPracticeINI", 7, 0, 0, "PracticeFileName", "PracticeFileName",
         nullptr, 0, nullptr},
        {43002, 264, 255, nullptr, "_strMerchantINI", 7, 0, 0, "MerchantFileName",
         "MerchantFileName", nullptr, 0, nullptr},
        {43003, 519, 40, nullptr, "_strMerchantName", 7, 0, 0, "MerchantName", "MerchantName",
         nullptr, 0, nullptr},
    };

    PaymentTables() {
        // id, offset, width in catalogue order.
        const int ccl[38][3] = {
            {40200, 5, 2},    {40202, 7, 2},   {40201, 9, 2},    {40203, 11, 4},   {40205, 15, 3},
            {40206, 18, 1},   {40207, 19, 1},  {40208, 20, 23},  {40209, 43, 1},   {40210, 44, 1},
            {40211, 45, 3},   {40212, 48, 7},  {40213, 55, 2},   {40214, 57, 4},   {40215, 61, 1},
            {40216, 62, 17},  {40217, 79, 6},  {40218, 85, 4},   {40219, 89, 4},   {40220, 93, 16},
            {40221, 109, 16}, {40222, 125, 5}, {40223, 130, 10}, {40224, 140, 1},  {40225, 141, 2},
            {40226, 143, 2},  {40227, 145, 2}, {40228, 147, 2},  {40231, 149, 2},  {40229, 151, 30},
            {40230, 181, 30}, {40236, 305, 1}, {40234, 228, 60}, {40235, 288, 13}, {40237, 301, 1},
            {40238, 396, 3},  {40239, 399, 2}, {40240, 401, 1}};
        // Each row sets only the id, offset and width; every other FieldDefinition member keeps
        // its default.
        for (int i = 0; i < 38; ++i) ccFields[i] = Field(ccl[i]);
        const int gtl[42][3] = {
            {40300, 5, 2},    {40302, 7, 2},    {40301, 9, 2},    {40303, 11, 30},  {40304, 41, 4},
            {40305, 45, 21},  {40306, 66, 1},   {40307, 67, 20},  {40308, 87, 23},  {40309, 110, 4},
            {40310, 114, 4},  {40311, 118, 4},  {40312, 122, 50}, {40313, 172, 2},  {40314, 174, 4},
            {40315, 178, 1},  {40316, 179, 17}, {40317, 196, 6},  {40318, 202, 4},  {40319, 206, 4},
            {40320, 210, 16}, {40321, 226, 16}, {40322, 242, 5},  {40323, 247, 10}, {40324, 257, 1},
            {40325, 258, 2},  {40326, 260, 2},  {40327, 262, 2},  {40328, 264, 2},  {40329, 326, 2},
            {40330, 266, 30}, {40331, 296, 30}, {40333, 405, 11}, {40334, 466, 26}, {40335, 492, 1},
            {40336, 493, 26}, {40337, 519, 4},  {40338, 523, 4},  {40339, 527, 15}, {40340, 542, 1},
            {40341, 543, 1},  {40341, 328, 60}};
        for (int i = 0; i < 42; ++i) gtFields[i] = Field(gtl[i]);
        // The DBFile objects are made last, after the field arrays they are given have been
        // filled, and the field counts passed must match the array sizes, 38 and 42.
        ccFile = std::make_unique<DBFile>(cc, ccIndexes, ccFields, 38, 101);
        gtFile = std::make_unique<DBFile>(gt, gtIndexes, gtFields, 42, 101);
        merchantFile = std::make_unique<DBFile>(merchant, merchantIndexes, merchantFields, 4, 100);
    }
    // Builds a field from one {id, offset, width} row.
    static FieldDefinition Field(const int (&row)[3]) {
        FieldDefinition field;
        field.fieldId = static_cast<std::uint32_t>(row[0]);
        field.recordOffset = row[1];
        field.width = row[2];
        return field;
    }
    PaymentTables(const PaymentTables&) = delete;
    PaymentTables& operator=(const PaymentTables&) = delete;

    std::unique_ptr<DBFile> ccFile, gtFile, merchantFile;
};

// The stored image at `position` as the engine holds it.
inline std::vector<unsigned char> StoredImage(DBFile& file, std::int32_t position) {
    // The buffer is exactly one record long; a failed read is reported through EXPECT without
    // stopping the test, and the buffer is still returned.
    std::vector<unsigned char> image(static_cast<std::size_t>(file.Descriptor().recordLength));
    EXPECT_EQ(ReadRecord(file.Descriptor().dataFileNumber, static_cast<std::uint32_t>(position),
                         image.data(), true),
              0);
    return image;
}
inline void WriteImage(DBFile& file, std::int32_t position,
                       const std::vector<unsigned char>& image) {
    // A failing ASSERT here returns only from this helper, so the calling test carries on unless
    // it checks HasFatalFailure.
    ASSERT_EQ(WriteRecord(file.Descriptor().dataFileNumber, static_cast<std::uint32_t>(position),
                          image.data()),
              0);
}

class PaymentFileTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        // The registry is emptied and the data folder set before the engine opens, and the tables
        // are built only after it has opened.
        RegisteredFiles().Reset();
        SetDataDir(Dir());
        platform::Headless().Clear();
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        tables = std::make_unique<PaymentTables>();
    }
    void TearDown() override {
        // The engine is closed only if it is still open, and Unload runs in either case.
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        // The tables are dropped before the registry is reset, and record locks are cleared so
        // that none carries over into the next test.
        tables.reset();
        RegisteredFiles().Reset();
        RecordLocks().Clear();
        SetDataDir("");
        platform::Headless().Clear();
        RegistryTempDirTest::TearDown();
    }

    DBFile& CCFile() { return *tables->ccFile; }
    DBFile& GTFile() { return *tables->gtFile; }
    DBFile& MerchantFile() { return *tables->merchantFile; }
    const IndexDefinition& CCIndex(int i) { return CCFile().Indexes()[i]; }
    const IndexDefinition& GTIndex(int i) { return GTFile().Indexes()[i]; }
    std::uint32_t KeyCount(const IndexDefinition& index) {
        // Counts the keys in an index's key file, looked up by its file number.
        return IndexKeyCount(index.keyFileNumber);
    }
    std::string FileBytes(const char* name) { return testsupport::ReadFileBytes(PathOf(name)); }
    std::unique_ptr<PaymentTables> tables;
};

}  // namespace paymenttest
