// Patients (with their phone records), accounts (with their opening
// transactions) and appointments written by one process and read by another,
// and two processes adding patients and accounts at once.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "QN_TEKRA/records/host/Account.h"
#include "QN_TEKRA/records/host/Patient.h"
#include "QN_TEKRA/records/host/PhoneRec.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/host/Transaction.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;
using testsupport::ChildProcess;

// Each helper adds one record through a fresh record object and returns it as an entry, or an
// empty string on failure. An entry is 4 bytes of the record's position from PutU32 followed by
// its packed image, so Check must read entries back with GetU32 at the same width.
class PersonProcessesTest : public recordstest::HostFilesTest {
  protected:
    // Each side needs an engine and a counter file of its own: the parent's
    // end before the fork and start again after it.
    static void CloseFiles() {
        CloseDatabaseAtExit();
        SystemData().Close();
    }
    static bool OpenFiles() {
        return Database().Open(DBManager::kLibraryFiles) == 1 &&
               recordstest::OpenSystemCounters() == 1;
    }
    // For an entry of record length L, the result is 4 + L bytes. Check steps through a string of
    // entries by that size, so every entry in one string must come from the same record kind.
    static std::string Entry(DBRec& record) {
        const DBRec::Image image = record.GetPackedBuffer();
        std::string entry(4, '\0');
        PutU32(reinterpret_cast<unsigned char*>(entry.data()),
               static_cast<std::uint32_t>(record.Position()));
        return entry + std::string(image.begin(), image.end());
    }
    // The number n varies the last name and the home phone: n = 2 gives "Lee2" and "3035551002". A
    // zero id or a failed Add gives an empty string, which the child turns into exit code 2.
    static std::string AddPatient(int n) {
        BasePATIENT patient(1);
        patient.AssignNewId();
        patient.Firstname = "Ann";
        patient.Lastname = ("Lee" + std::to_string(n)).c_str();
        patient.HomePhone.Parse(("303555" + std::to_string(1000 + n)).c_str());
        if (patient.Id.Value() == 0 || patient.Add() != 1) return "";
        patient.UnlockRecord();
        return Entry(patient);
    }
    // The balance is -100 * (n + 1) cents, so n = 0, 1, 2 give -100, -200 and -300. The parent
    // later expects opening transactions of 100, 200 and 300 cents. InitNewRecord runs before Add,
    // and either failing gives an empty string.
    static std::string AddAccount(int n) {
        BaseACCOUNT account;
        account.AssignNewId();
        account.Payor[0].Lastname = ("Lee" + std::to_string(n)).c_str();
        account.Balance.SetCents(-100 * (n + 1));
        if (account.InitNewRecord() != 1 || account.Add() != 1) return "";
        account.UnlockRecord();
        return Entry(account);
    }
    // The id is n + 1 and the time is 900 + 100n, so the three appointments fall at 0900, 1000 and
    // 1100. Only Proc[n] gets a fee of 1000 + n cents, so the third appointment carries 1002 in
    // Proc[2].
    static std::string AddAppointment(int n) {
        BaseAPPOINTMENT appointment;
        appointment.Id.SetValue(static_cast<std::uint32_t>(n + 1));
        appointment.Date.SetDate(SYSDATE::Today());
        appointment.Time.SetHHMM(static_cast<std::uint16_t>(900 + 100 * n));
        appointment.Proc[n].Fee.SetCents(1000 + n);
        if (appointment.Add() != 1) return "";
        appointment.UnlockRecord();
        return Entry(appointment);
    }
    // Reads each entry's position and compares the packed image.
    static void Check(const std::string& entries, DBRec& record) {
        // The string must hold exactly three entries, one for each pass of the child's loop. After
        // the loop, `record` holds the last entry read, and the caller's later checks depend on
        // that.
        const std::size_t size = 4 + static_cast<std::size_t>(record.RecordLength());
        ASSERT_EQ(entries.size(), 3 * size);
        for (std::size_t at = 0; at < entries.size(); at += size) {
            const auto position = static_cast<std::int32_t>(
                GetU32(reinterpret_cast<const unsigned char*>(entries.data() + at)));
            // ReadAt must return 0, as asserted here, before the packed image is compared.
            ASSERT_EQ(record.ReadAt(position), 0);
            const DBRec::Image image = record.GetPackedBuffer();
            EXPECT_EQ(std::string(image.begin(), image.end()), entries.substr(at + 4, size - 4));
        }
    }
};

TEST_F(PersonProcessesTest, WhatAChildAddsTheParentReadsByteForByte) {
    // The parent's files are closed before the fork and reopened only after Wait. This way the two
    // processes are never open on the files together in this test.
    CloseFiles();
    // The child's return value comes back through Wait: 1 means its files did not open, 2 means an
    // add failed, and 0 means success.
    ChildProcess child([this](ChildProcess&) {
        if (!OpenFiles()) return 1;
        std::string patients, accounts, appointments;
        for (int n = 0; n < 3; ++n) {
            const std::string patient = AddPatient(n);
            const std::string account = AddAccount(n);
            const std::string appointment = AddAppointment(n);
            if (patient.empty() || account.empty() || appointment.empty()) return 2;
            patients += patient;
            accounts += account;
            appointments += appointment;
        }
        // The child's memory is its own, so it passes its entries to the parent through files
        // under PathOf.
        testsupport::WriteFileBytes(PathOf("patients.bin"), patients);
        testsupport::WriteFileBytes(PathOf("accounts.bin"), accounts);
        testsupport::WriteFileBytes(PathOf("appointments.bin"), appointments);
        CloseFiles();
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    ASSERT_TRUE(OpenFiles());

    BasePATIENT patient(1);  // reading the phone record adds none: it is there
    Check(testsupport::ReadFileBytes(PathOf("patients.bin")), patient);
    // After Check, `patient` holds the third patient read. Its phone record must point back at it
    // and carry its home phone.
    EXPECT_EQ(patient.PhoneRec.Id.Value(), patient.PhoneLink.Value());
    EXPECT_EQ(patient.PhoneRec.LinkedRec.Value(), patient.Id.Value());
    EXPECT_EQ(patient.PhoneRec.Phone1.Equals(patient.HomePhone), 1);
    BaseACCOUNT account;
    Check(testsupport::ReadFileBytes(PathOf("accounts.bin")), account);
    BaseAPPOINTMENT appointment;
    Check(testsupport::ReadFileBytes(PathOf("appointments.bin")), appointment);
    EXPECT_EQ(appointment.Proc[2].Fee.Cents(), 1002);

    // Each account's opening transaction.
    BaseTRANS trans;
    // Transaction ids 1 to 3 are expected in the order the accounts were added. So transaction id
    // carries 100 * id cents with the credit code, matching AddAccount's balance for n = id - 1.
    const IndexDefinition& byTransId = *IndexNamed(*trans.File(), "TRANS ID");
    std::set<std::uint32_t> accountIds;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        trans.TransId.SetValue(id);
        ASSERT_EQ(trans.FindUnlocked(byTransId), 1) << id;
        EXPECT_EQ(trans.Code.Value(), BaseACCOUNT::kCreditCode);
        EXPECT_EQ(trans.Amount.Cents(), 100 * static_cast<std::int32_t>(id));
        accountIds.insert(trans.Id.Value());
    }
    // Three different account ids mean each opening transaction belongs to its own account.
    EXPECT_EQ(accountIds.size(), 3u);
    // A phone record for each patient and each account.
    BasePHONEREC phones;
    EXPECT_EQ(phones.CountKeys(*IndexNamed(*phones.File(), "ID"), 0xFFFF, 0xFFFF), 6u);
}

TEST_F(PersonProcessesTest, TwoProcessesAddingAtOnceTakeDistinctIds) {
    constexpr int kEach = 10;
    CloseFiles();
    // Both processes add the same names and phones, so only the ids can tell their records apart.
    // Each added pair writes one line, "patientId phoneLink accountId". The loop stops with false
    // at the first failed add.
    const auto addAll = [](std::ostringstream& ids) {
        for (int n = 0; n < kEach; ++n) {
            BasePATIENT patient(1);
            patient.AssignNewId();
            patient.Lastname = "Same";
            patient.HomePhone.Parse("3035551234");
            BaseACCOUNT account;
            account.AssignNewId();
            account.Payor[0].Lastname = "Same";
            account.Balance.SetCents(500);
            if (patient.Add() != 1 || account.InitNewRecord() != 1 || account.Add() != 1)
                return false;
            patient.UnlockRecord();
            account.UnlockRecord();
            ids << patient.Id.Value() << ' ' << patient.PhoneLink.Value() << ' '
                << account.Id.Value() << '\n';
        }
        return true;
    };
    // The child opens its files before signalling. The parent must hear 'x' before it opens its
    // own files and starts adding, so both processes add while both sets of files are open.
    ChildProcess child([&](ChildProcess& self) {
        if (!OpenFiles()) return 1;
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
    // The parent's adds run while the child may still be adding; Wait comes only afterwards.
    EXPECT_TRUE(addAll(mine));
    ASSERT_EQ(child.Wait(), 0);

    std::set<std::uint32_t> patients, phones, accounts;
    std::istringstream parentIds(mine.str()),
        childIds(testsupport::ReadFileBytes(PathOf("child.ids")));
    for (std::istringstream* in : {&parentIds, &childIds})
        for (std::uint32_t patient, link, account; *in >> patient >> link >> account;) {
            patients.insert(patient);
            phones.insert(link);
            accounts.insert(account);
            // Account ids come from a counter stepping by 100, so each one is a multiple of 100.
            EXPECT_EQ(account % 100, 0u);
        }
    // Twenty distinct values in each set mean no id was handed out to both processes.
    EXPECT_EQ(patients.size(), 2u * kEach);
    EXPECT_EQ(phones.size(), 2u * kEach);
    EXPECT_EQ(accounts.size(), 2u * kEach);
    BaseTRANS trans;
    // Every account has a nonzero balance of 500 cents, so each of the twenty gets one opening
    // transaction.
    EXPECT_EQ(trans.CountKeys(*IndexNamed(*trans.File(), "TRANS ID"), 0xFFFF, 0xFFFF), 2u * kEach);
}

}  // namespace
