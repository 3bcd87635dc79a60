// Providers (with their phone records) and practices written by one process
// and read by another, and two processes adding at once.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/records/host/Dentist.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;
using testsupport::ChildProcess;

// Each helper returns an entry made of a 4-byte record position followed by the packed record
// image, so one process can write records to a file and another can find and compare them.
class HostProcessesTest : public recordstest::HostFilesTest {
  protected:
    // Each side needs an engine and a counter file of its own: the parent's
    // end before the fork and start again after it.
    static void CloseFiles() {
        CloseDatabaseAtExit();
        SystemData().Close();
    }
    // True only when both calls report 1; because of the short-circuit, the counter file is not
    // opened when the engine fails to open.
    static bool OpenFiles() {
        return Database().Open(DBManager::kLibraryFiles) == 1 &&
               recordstest::OpenSystemCounters() == 1;
    }
    // Adds a provider with its phone record; its image after the position.
    static std::string AddProvider(int n) {
        // The last name and home phone vary with n so the three providers differ: n = 2 gives
        // "Lee2" and "3035551002".
        BaseDENTIST provider;
        provider.AssignNewId();
        provider.Firstname = "Ann";
        provider.Lastname = ("Lee" + std::to_string(n)).c_str();
        provider.Phone.Parse(("303555" + std::to_string(1000 + n)).c_str());
        provider.BusPhone.Parse("3035550000");
        provider.Merchant.MerchantNumber = "M123";
        // An empty string means failure: either no id was assigned or Add did not report 1, and
        // the child test turns that into exit code 2.
        if (provider.Id.Value() == 0 || provider.Add() != 1) return "";
        provider.UnlockRecord();
        return Entry(provider);
    }
    // Unlike AddProvider, this checks only the result of Add, not the assigned id.
    static std::string AddPractice(int n) {
        BasePRACTICE practice;
        practice.AssignNewId();
        practice.InitNewRecord();
        practice.Address = ("Street " + std::to_string(n)).c_str();
        practice.Phone.Parse("7205550100");
        if (practice.Add() != 1) return "";
        practice.UnlockRecord();
        return Entry(practice);
    }
    // Entry layout: bytes 0 to 3 hold the position written by PutU32, then the image; the check in
    // the first test reads it back with GetU32 and steps 4 + RecordLength bytes per entry.
    static std::string Entry(DBRec& record) {
        const DBRec::Image image = record.GetPackedBuffer();
        std::string entry(4, '\0');
        PutU32(reinterpret_cast<unsigned char*>(entry.data()),
               static_cast<std::uint32_t>(record.Position()));
        return entry + std::string(image.begin(), image.end());
    }
};

TEST_F(HostProcessesTest, WhatAChildAddsTheParentReadsByteForByte) {
    // The parent closes its files before the fork, and the child opens its own; the parent reopens
    // only after the child has exited and closed everything.
    CloseFiles();
    ChildProcess child([this](ChildProcess&) {
        // Exit codes: 1 if the files would not open, 2 if any add failed, 0 when all six records
        // were added and both entry files written.
        if (!OpenFiles()) return 1;
        std::string providers, practices;
        for (int n = 0; n < 3; ++n) {
            const std::string provider = AddProvider(n);
            const std::string practice = AddPractice(n);
            if (provider.empty() || practice.empty()) return 2;
            providers += provider;
            practices += practice;
        }
        testsupport::WriteFileBytes(PathOf("providers.bin"), providers);
        testsupport::WriteFileBytes(PathOf("practices.bin"), practices);
        CloseFiles();
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    ASSERT_TRUE(OpenFiles());

    const auto check = [](const std::string& entries, DBRec& record) {
        // Each entry is 4 position bytes plus one record image, so three records of length L make
        // 3 * (4 + L) bytes.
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
    BaseDENTIST provider;
    provider.UsePhoneRec = 1;  // reading the phone record adds none: it is there
    check(testsupport::ReadFileBytes(PathOf("providers.bin")), provider);
    // These checks see the record as left by the last ReadAt in check, which is the third
    // provider.
    EXPECT_EQ(provider.PhoneRec.Id.Value(), provider.PhoneLink.Value());
    EXPECT_EQ(provider.PhoneRec.Type.Value(), 4);
    EXPECT_EQ(provider.PhoneRec.Phone1.Equals(provider.Phone), 1);
    BasePRACTICE practice(1);
    check(testsupport::ReadFileBytes(PathOf("practices.bin")), practice);
    // This, too, is the state after reading the third practice.
    EXPECT_EQ(practice.PhoneRec.Type.Value(), 51);
    BasePHONEREC phones;
    // Three providers and three practices each carry a phone record, so the phone file's ID index
    // holds six keys.
    EXPECT_EQ(phones.CountKeys(*IndexNamed(*phones.File(), "ID"), 0xFFFF, 0xFFFF), 6u);
}

// Both processes add 15 providers with the same last name and phone, so only the ids can tell them
// apart.
TEST_F(HostProcessesTest, TwoProcessesAddingAtOnceTakeDistinctIds) {
    constexpr int kEach = 15;
    CloseFiles();
    const auto addAll = [](std::ostringstream& ids) {
        for (int n = 0; n < kEach; ++n) {
            BaseDENTIST provider;
            provider.AssignNewId();
            provider.Lastname = "Same";
            provider.Phone.Parse("3035551234");
            if (provider.Add() != 1) return false;
            provider.UnlockRecord();
            ids << provider.Id.Value() << ' ' << provider.PhoneLink.Value() << '\n';
        }
        return true;
    };
    ChildProcess child([&](ChildProcess& self) {
        if (!OpenFiles()) return 1;
        // The child signals only after its files are open, so the parent's adding loop starts
        // while the child's runs.
        self.TellParent();
        std::ostringstream ids;
        const bool ok = addAll(ids);
        testsupport::WriteFileBytes(PathOf("child.ids"), ids.str());
        CloseFiles();
        return ok ? 0 : 2;
    });
    ASSERT_EQ(child.Hear(), 'x');
    ASSERT_TRUE(OpenFiles());
    std::ostringstream mine;
    EXPECT_TRUE(addAll(mine));
    ASSERT_EQ(child.Wait(), 0);

    std::set<std::uint32_t> providers, phones;
    std::istringstream parentIds(mine.str()),
        childIds(testsupport::ReadFileBytes(PathOf("child.ids")));
    // Each line holds a provider id and its phone link; both processes' lines go into the same two
    // sets, so any duplicate shrinks a set.
    for (std::istringstream* in : {&parentIds, &childIds})
        for (std::uint32_t id, link; *in >> id >> link;) {
            providers.insert(id);
            phones.insert(link);
        }
    EXPECT_EQ(providers.size(), 2u * kEach);
    EXPECT_EQ(phones.size(), 2u * kEach);
    // No provider may end up with a zero phone link.
    EXPECT_EQ(phones.count(0), 0u);
    BaseDENTIST provider;
    // The ID index must hold one key per added provider, 30 in all.
    EXPECT_EQ(provider.CountKeys(*IndexNamed(*provider.File(), "ID"), 0xFFFF, 0xFFFF), 2u * kEach);
}

}  // namespace
