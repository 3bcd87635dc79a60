#pragma once
// The three payment files on real engine files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"

namespace paymenttest {

using namespace tekra;

// The stored image at `position` as the engine holds it.
inline std::vector<unsigned char> StoredImage(DBFile& file, std::int32_t position) {
    std::vector<unsigned char> image(static_cast<std::size_t>(file.Descriptor().recordLength));
    EXPECT_EQ(ReadRecord(file.Descriptor().dataFileNumber, static_cast<std::uint32_t>(position),
                         image.data(), true),
              0);
    return image;
}
inline void WriteImage(DBFile& file, std::int32_t position,
                       const std::vector<unsigned char>& image) {
    ASSERT_EQ(WriteRecord(file.Descriptor().dataFileNumber, static_cast<std::uint32_t>(position),
                          image.data()),
              0);
}

// The library's registered files (the load-time objects) in a temporary
// data folder, with a registry store of the test's own.
class PaymentFileTest : public recordstest::LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        // After the folder exists: the store lives in it.
        registry_.emplace("TEKRA_REGISTRY_ROOT", PathOf("reg"));
        // The machine hive beside it ("reg.machine"): a test that moves to
        // another store moves both hives.
        machine_.emplace("TEKRA_MACHINE_REGISTRY_ROOT", std::nullopt);
        SetDataDir(Dir());
        platform::Headless().Clear();
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    }
    void TearDown() override {
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        RecordLocks().Clear();
        SetDataDir("");
        platform::Headless().Clear();
        machine_.reset();
        registry_.reset();
        LoadedTest::TearDown();
    }

    DBFile& CCFile() { return *HostDBFile(HostFile::CreditcardTransaction); }
    DBFile& GTFile() { return *HostDBFile(HostFile::GlobaltransportTransaction); }
    DBFile& MerchantFile() { return *HostDBFile(HostFile::Merchant); }
    const IndexDefinition& CCIndex(int i) { return CCFile().Indexes()[i]; }
    const IndexDefinition& GTIndex(int i) { return GTFile().Indexes()[i]; }
    std::uint32_t KeyCount(const IndexDefinition& index) {
        return IndexKeyCount(index.keyFileNumber);
    }
    std::string FileBytes(const char* name) { return testsupport::ReadFileBytes(PathOf(name)); }

  private:
    std::optional<recordstest::EnvValue> registry_;
    std::optional<recordstest::EnvValue> machine_;
};

}  // namespace paymenttest
