// The journal layer's chain: a journal cut, reordered, put back from an
// older copy or carried in from another data folder of the same workstation
// is not read and stops the run before anything is sent; a workstation
// without the keys reads no journal; lines from before the chain, or not
// sealed in it, hold their records for the operator's check and move no
// money, even on a workstation that never read the journal before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/payments/SettlementLedger.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "platform/os/registry.h"
#include "tests/cards/settlement_fixture.h"

namespace settlementtest {
namespace {

std::vector<std::string> LinesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string BytesOf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    return bytes;
}

class SettlementJournalTest : public SettlementFixture {
  protected:
    void SetUp() override {
        SettlementFixture::SetUp();
        AddAll(kTwoProviders);
        day_ = std::to_string(Today());
        training_ = Dir() + "/training";
        std::filesystem::create_directories(training_);
    }
    std::string Path(const std::string& folder = std::string()) {
        return (folder.empty() ? Dir() : folder) + "/" + kSettlementJournal;
    }
    // Writes `lines` as the journal of `folder` through the layer.
    void Write(const std::vector<std::string>& lines, const std::string& folder = std::string()) {
        ASSERT_TRUE(ChangeJournalLines(folder.empty() ? GetDataDir() : folder, kSettlementJournal,
                                       [&](std::vector<std::string>& now) {
                                           now = lines;
                                           return true;
                                       }));
    }
    // The run's first step on this folder's journal: empty, with its reason,
    // when the journal fails its check.
    std::string RunProblem() {
        SettlementLedger ledger(Country::Us, Dir());
        const bool none = ledger.Collect({kDefaultMerchantId, kSecond}).empty();
        EXPECT_EQ(none, !ledger.Problem().empty()) << ledger.Problem();
        return ledger.Problem();
    }
    void ForgetWhatThisWorkstationSaw() {
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                "Software\\Calvora\\TEKRA\\SealedJournals");
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                "Software\\Calvora\\TEKRA\\SealedRecords");
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                "Software\\Calvora\\TEKRA\\DataFolders");
    }
    // A data folder as new: no journal, no record of one, no identity, and
    // nothing of it in this workstation's hive.
    void StartAfresh(const std::string& folder) {
        for (const char* name :
             {kSettlementJournal, "CCAuthorized.jnl", kDataFolderSeenFile, kDataFolderIdFile})
            std::filesystem::remove(folder + "/" + name);
        ForgetWhatThisWorkstationSaw();
    }

    std::string day_;
    std::string training_;
};

// Each way of cutting or carrying sealed lines fails the check: the run
// stops with a box saying so, nothing is marked, and the journal is kept.
TEST_F(SettlementJournalTest, ACutReorderedOrCarriedJournalStopsTheRun) {
    const std::vector<std::string> lines = {"D 0 98 7 1 0 0 -", "A 0 1 7 " + day_ + " 0 2500 -",
                                            "D 0 99 7 1 0 0 -"};
    struct Case {
        const char* name;
        std::function<void()> tamper;  // on the journal just written with `lines`
        const char* why;               // nullptr: the journal is sound
    };
    const Case cases[] = {
        {"a line removed",
         [&] {
             auto file = LinesOf(testsupport::ReadFileBytes(Path()));
             file.erase(file.begin() + 2);
             testsupport::WriteFileBytes(Path(), BytesOf(file));
         },
         "does not follow"},
        {"lines reordered",
         [&] {
             auto file = LinesOf(testsupport::ReadFileBytes(Path()));
             std::swap(file[1], file[2]);
             testsupport::WriteFileBytes(Path(), BytesOf(file));
         },
         "does not follow"},
        {"its end cut",
         [&] {
             auto file = LinesOf(testsupport::ReadFileBytes(Path()));
             file.pop_back();
             testsupport::WriteFileBytes(Path(), BytesOf(file));
         },
         "its last line is missing"},
        {"a line copied back from an older copy",
         [&] {
             const auto older = LinesOf(testsupport::ReadFileBytes(Path()));
             Write({lines[0], lines[2]});
             auto file = LinesOf(testsupport::ReadFileBytes(Path()));
             file.insert(file.begin() + 2, older[2]);
             testsupport::WriteFileBytes(Path(), BytesOf(file));
         },
         "does not follow"},
        {"an older copy put back",
         [&] {
             const std::string older = testsupport::ReadFileBytes(Path());
             Write({lines[0], lines[2]});
             ASSERT_TRUE(ReadJournalLines(GetDataDir(), kSettlementJournal).size() == 2u);
             testsupport::WriteFileBytes(Path(), older);
         },
         "an older copy"},
        {"removed", [&] { std::filesystem::remove(Path()); }, "it is gone"},
        {"the journal of another data folder",
         [&] {
             Write(lines, training_);
             std::filesystem::copy_file(Path(training_), Path(),
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "does not follow"},
        {"a line of another data folder",
         [&] {
             Write(lines, training_);
             auto file = LinesOf(testsupport::ReadFileBytes(Path()));
             file[2] = LinesOf(testsupport::ReadFileBytes(Path(training_)))[2];
             testsupport::WriteFileBytes(Path(), BytesOf(file));
         },
         "does not follow"},
        // What this process checked before is never taken for other bytes,
        // nor for the same bytes put back in place of a later journal.
        {"a figure of an earlier line changed after a read",
         [&] {
             ASSERT_EQ(ReadJournalLines(GetDataDir(), kSettlementJournal), lines);
             std::string bytes = testsupport::ReadFileBytes(Path());
             bytes.replace(bytes.find(" 2500 "), 6, " 2600 ");
             testsupport::WriteFileBytes(Path(), bytes);
         },
         "does not follow"},
        {"cut short after a read",
         [&] {
             ASSERT_EQ(ReadJournalLines(GetDataDir(), kSettlementJournal), lines);
             const std::string bytes = testsupport::ReadFileBytes(Path());
             testsupport::WriteFileBytes(Path(), bytes.substr(0, bytes.size() - 10));
         },
         "its last line is missing"},
        {"an older copy of the same length put back, both read before",
         [&] {
             ASSERT_EQ(ReadJournalLines(GetDataDir(), kSettlementJournal), lines);
             const std::string older = testsupport::ReadFileBytes(Path());
             // Its numbers run on to 10: one figure shorter keeps the length.
             std::vector<std::string> later = lines;
             later[1].replace(later[1].find(" 2500 "), 6, " 250 ");
             Write(later);
             ASSERT_EQ(ReadJournalLines(GetDataDir(), kSettlementJournal), later);
             ASSERT_EQ(testsupport::ReadFileBytes(Path()).size(), older.size());
             testsupport::WriteFileBytes(Path(), older);
         },
         "an older copy"},
        {"the copy this process checked last put back over a later one",
         [&] {
             ASSERT_EQ(ReadJournalLines(GetDataDir(), kSettlementJournal), lines);
             const std::string older = testsupport::ReadFileBytes(Path());
             Write({lines[0], lines[2]});
             testsupport::WriteFileBytes(Path(), older);
         },
         "an older copy"},
        {"the journal of another data folder, read there first",
         [&] {
             Write(lines, training_);
             ASSERT_EQ(ReadJournalLines(training_, kSettlementJournal), lines);
             std::filesystem::copy_file(Path(training_), Path(),
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "does not follow"},
        {"untouched (last: it settles record 1)", [] {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(Dir());
        StartAfresh(training_);
        Write(lines);
        c.tamper();
        const std::string before = Log();
        std::vector<std::string> read;
        std::string problem;
        const bool ok = ReadJournalLines(GetDataDir(), kSettlementJournal, &read, &problem);
        EXPECT_EQ(ok, c.why == nullptr) << problem;
        if (c.why == nullptr) {
            EXPECT_EQ(read, lines);
            EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), 1);
            continue;
        }
        EXPECT_TRUE(read.empty());
        EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
        EXPECT_NE(problem.find("Nothing was changed or sent"), std::string::npos);
        EXPECT_NE(Log().substr(before.size()).find("CCSettle.jnl fails its check"),
                  std::string::npos);
        EXPECT_NE(RunProblem().find("fails its check"), std::string::npos);
        EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
        // Nothing is written over it.
        EXPECT_FALSE(ChangeJournalLines(GetDataDir(), kSettlementJournal,
                                        [](std::vector<std::string>&) { return true; }));
    }
}

// A journal whose folder identity is gone or not this installation's is
// not read either: a new identity would not make its lines match.
TEST_F(SettlementJournalTest, TheFolderIdentityIsMadeOnceAndAPlantedOneIsRefused) {
    const std::string id = DataFolderId(Dir());
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(DataFolderId(Dir()), id);
    const std::string other = DataFolderId(training_);
    ASSERT_EQ(other.size(), 32u);
    EXPECT_NE(other, id);
    Write({"D 0 98 7 1 0 0 -"});
    const std::string idPath = Dir() + "/" + kDataFolderIdFile;
    for (const char* planted : {"", "0123456789abcdef0123456789abcdef\n"}) {
        SCOPED_TRACE(planted);
        testsupport::WriteFileBytes(idPath, planted);
        std::string problem;
        EXPECT_EQ(DataFolderId(Dir(), &problem), "");
        EXPECT_NE(problem.find("is not one this installation made"), std::string::npos);
        EXPECT_NE(RunProblem().find("not one this installation made"), std::string::npos);
        EXPECT_EQ(testsupport::ReadFileBytes(idPath), planted);  // never replaced
    }
    // The training folder's identity copied in: made for another folder.
    std::filesystem::copy_file(training_ + "/" + kDataFolderIdFile, idPath,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_NE(RunProblem().find("was made for another folder"), std::string::npos);
}

// No file operation in the folder, and no reset of a workstation's hive,
// makes the folder start again: the settlement batch sent without an
// answer (record 1, batch 7) never goes out again on the word of a journal
// that was deleted, put back from an older copy or begun anew under a new
// identity; the run stops and says why.
TEST_F(SettlementJournalTest, NoDeletionCopyOrHiveResetMakesTheFolderStartAgain) {
    const std::string sent = "S 0 1 7 " + day_ + " 0 2500 -";
    const std::string idPath = Dir() + "/" + kDataFolderIdFile;
    const std::string seenPath = Dir() + "/" + kDataFolderSeenFile;
    std::string older, olderSeen;
    const auto removeHive = [&] { ForgetWhatThisWorkstationSaw(); };
    struct Case {
        const char* name;
        std::function<void()> tamper;
        const char* why;
    };
    const Case cases[] = {
        {"the identity and the journal deleted",
         [&] {
             std::filesystem::remove(idPath);
             std::filesystem::remove(Path());
         },
         "is gone, though this workstation saw it"},
        {"the identity, the journal and the folder's record deleted",
         [&] {
             for (const std::string& p : {idPath, Path(), seenPath}) std::filesystem::remove(p);
         },
         "is gone, though this workstation saw it"},
        {"the identity and the journal deleted, the hive reset",
         [&] {
             std::filesystem::remove(idPath);
             std::filesystem::remove(Path());
             removeHive();
         },
         "is gone, though the folder holds journals"},
        {"the journal deleted, the hive reset",
         [&] {
             std::filesystem::remove(Path());
             removeHive();
         },
         "it is gone"},
        {"an older journal put back, the hive reset",
         [&] {
             testsupport::WriteFileBytes(Path(), older);
             removeHive();
         },
         "an older copy"},
        {"an older journal and the folder's record put back together",
         [&] {
             testsupport::WriteFileBytes(Path(), older);
             testsupport::WriteFileBytes(seenPath, olderSeen);
         },
         "an older copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(Dir());
        Write({"D 0 98 7 1 0 0 -"});
        older = testsupport::ReadFileBytes(Path());
        olderSeen = testsupport::ReadFileBytes(seenPath);
        Write({"D 0 98 7 1 0 0 -", sent});
        ASSERT_EQ(UnansweredIds(Dir(), Country::Us),
                  (std::map<std::uint32_t, std::uint16_t>{{1, 7}}));
        c.tamper();
        const std::string problem = RunProblem();
        EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
        EXPECT_NE(problem.find("Nothing was changed or sent"), std::string::npos) << problem;
        EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
        // Nothing is begun anew in its place.
        EXPECT_FALSE(ChangeJournalLines(GetDataDir(), kSettlementJournal,
                                        [](std::vector<std::string>&) { return true; }));
    }
}

// A copy of the whole data folder (a training copy) is another folder: the
// identity it carries is refused there, so nothing is sealed in it under the
// live folder's identity; once support has given it one of its own, a
// journal carried from it into the live folder marks nothing.
TEST_F(SettlementJournalTest, ACopyOfTheFolderIsAnotherFolder) {
    Write({"D 0 98 7 1 0 0 -"});
    for (const char* name : {kDataFolderIdFile, kDataFolderSeenFile, kSettlementJournal})
        std::filesystem::copy_file(Dir() + "/" + name, training_ + "/" + name);
    std::vector<std::string> lines;
    std::string problem;
    EXPECT_FALSE(ReadJournalLines(training_, kSettlementJournal, &lines, &problem));
    EXPECT_NE(problem.find("was made for another folder"), std::string::npos) << problem;
    EXPECT_FALSE(
        ChangeJournalLines(training_, kSettlementJournal, [&](std::vector<std::string>& l) {
            l.push_back("A 0 1 7 " + day_ + " 0 2500 -");
            return true;
        }));

    // Support's reset gives the copy its own identity; its lines are held.
    std::string report;
    ASSERT_TRUE(ResetJournals(training_, &report)) << report;
    EXPECT_NE(report.find("new identity"), std::string::npos) << report;
    EXPECT_NE(DataFolderId(training_), DataFolderId(Dir()));
    Write({"A 0 1 7 " + day_ + " 0 2500 -"}, training_);
    std::filesystem::copy_file(Path(training_), Path(),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), -1);
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
}

// Support's reset takes a refused folder back: a new identity where the
// old one is gone, each journal kept beside itself as it was and written
// again with every line held for the operator (nothing marked or sent on
// its word), logged; the folder then works again.
TEST_F(SettlementJournalTest, SupportsResetHoldsEveryLineAndKeepsWhatWasThere) {
    const std::vector<std::string> lines = {"A 0 1 7 " + day_ + " 0 2500 -",
                                            "S 0 2 9 " + day_ + " 0 1000 -"};
    Write(lines);
    OutboxEntry sale;
    sale.linkedId = 7;
    sale.cents = 2500;
    ASSERT_TRUE(OutboxSending(GetDataDir(), sale));
    const std::string before = testsupport::ReadFileBytes(Path());
    const std::string oldId = DataFolderId(Dir());
    std::filesystem::remove(Dir() + "/" + kDataFolderIdFile);
    EXPECT_FALSE(RunProblem().empty());
    std::string report;
    ASSERT_TRUE(ResetJournals(GetDataDir(), &report)) << report;
    EXPECT_NE(DataFolderId(Dir()), oldId);
    EXPECT_NE(Log().find("Support's reset of the journals"), std::string::npos);
    std::vector<std::string> read;
    ASSERT_TRUE(ReadJournalLines(GetDataDir(), kSettlementJournal, &read));
    EXPECT_EQ(read, (std::vector<std::string>{"D" + lines[0].substr(1), "D" + lines[1].substr(1)}));
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), 0);
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
    EXPECT_EQ(DuplicateHeldIds(Dir(), Country::Us), (std::set<std::uint32_t>{1, 2}));
    SettlementLedger ledger(Country::Us, Dir());
    EXPECT_TRUE(ledger.Collect({kDefaultMerchantId}).empty());
    EXPECT_EQ(ledger.Problem(), "");
    // The outbox's request sent without an answer waits for the operator.
    bool outboxRead = false;
    const std::vector<OutboxEntry> entries = OutboxEntries(GetDataDir(), &outboxRead);
    ASSERT_TRUE(outboxRead);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].linkedId, 7u);
    EXPECT_EQ(entries[0].state, OutboxState::Unknown);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string(kSettlementJournal) + ".", 0) == 0 && name.size() > 6 &&
            name.compare(name.size() - 6, 6, ".reset") == 0) {
            EXPECT_EQ(testsupport::ReadFileBytes(entry.path().string()), before);
            ++kept;
        }
    }
    EXPECT_EQ(kept, 1);
}

// Two merchants of one data folder share its journals: what one merchant's
// lines say is honoured only for the records they name. The second
// merchant's run is not asked about the first one's batch sent without an
// answer, holds none of its own records on those lines, and sends its own.
TEST_F(SettlementJournalTest, OneMerchantsLinesAreNotHonouredForAnother) {
    // The second merchant's sale in a batch of the same number.
    ASSERT_NO_FATAL_FAILURE(AddUs({30, "54", 3000, kSecond, 7, kVisa, 'D'}));
    Write({"S 0 1 7 " + day_ + " 0 2500 -", "D 0 2 9 " + day_ + " 0 1000 -"});
    SettlementLedger second(Country::Us, Dir());
    const std::vector<LedgerBatch>& batches = second.Collect({kSecond});
    ASSERT_EQ(batches.size(), 1u) << second.Problem();
    EXPECT_EQ(batches[0].prepared.provider, kSecond);
    EXPECT_EQ(batches[0].prepared.linkedIds, (std::vector<std::uint32_t>{30}));
    EXPECT_FALSE(batches[0].unanswered);
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(2), (Stored{9, 0}));
    // The first merchant's run still finds its own batch unanswered and
    // its held record out of every batch.
    SettlementLedger first(Country::Us, Dir());
    const std::vector<LedgerBatch>& own = first.Collect({kDefaultMerchantId});
    ASSERT_EQ(own.size(), 1u) << first.Problem();
    EXPECT_EQ(own[0].prepared.linkedIds, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(own[0].unanswered);
}

// A workstation without the installation's keys reads no journal, whatever
// it holds, and says so: nothing is marked, held or sent on its word.
TEST_F(SettlementJournalTest, AWorkstationWithoutTheKeysReadsNoJournal) {
    ASSERT_NE(CardDataKeys(), nullptr);
    testsupport::WriteFileBytes(Path(), "A 0 1 7 " + day_ + " 0 2500 -\n");
    testsupport::EnvValue store("TEKRA_REGISTRY_ROOT", PathOf("keyless"));
    testsupport::EnvValue machine("TEKRA_MACHINE_REGISTRY_ROOT", PathOf("keyless.machine"));
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    std::vector<std::string> lines;
    std::string problem;
    EXPECT_FALSE(ReadJournalLines(GetDataDir(), kSettlementJournal, &lines, &problem));
    EXPECT_TRUE(lines.empty());
    EXPECT_NE(problem.find("lacks the installation's keys"), std::string::npos) << problem;
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), -1);
    EXPECT_NE(RunProblem().find("lacks the installation's keys"), std::string::npos);
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
    EXPECT_EQ(testsupport::ReadFileBytes(Path()), "A 0 1 7 " + day_ + " 0 2500 -\n");
}

// On a workstation that has the keys but never read the journal since the
// chain came, lines from before (unsealed, or sealed the earlier way) settle
// nothing: each holds its record for the operator, with a box and a log
// line, and the journal is chained at once.
TEST_F(SettlementJournalTest, LinesFromBeforeTheChainHoldTheirRecordsAndSettleNothing) {
    const std::string plain = "A 0 1 7 " + day_ + " 0 2500 -";
    const std::string earlier = "A 0 2 9 " + day_ + " 0";  // without its record's figures
    const std::string mark = "TEKRA sealed journal";
    StartAfresh(Dir());
    testsupport::WriteFileBytes(Path(), mark + " #" + RecordMac(kSettlementJournal, mark) + "\n" +
                                            plain + "\n" + earlier + " #" +
                                            RecordMac(kSettlementJournal, earlier) + "\n");
    std::vector<std::string> lines;
    std::string problem;
    ASSERT_TRUE(ReadJournalLines(GetDataDir(), kSettlementJournal, &lines, &problem));
    EXPECT_EQ(lines, (std::vector<std::string>{"D" + plain.substr(1), "D" + earlier.substr(1)}));
    EXPECT_NE(problem.find("cannot trust"), std::string::npos) << problem;
    EXPECT_NE(Log().find("held for the operator's check"), std::string::npos);
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), 0);
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(2), (Stored{9, 0}));
    EXPECT_EQ(DuplicateHeldIds(Dir(), Country::Us), (std::set<std::uint32_t>{1, 2}));
    const std::string chained = testsupport::ReadFileBytes(Path());
    EXPECT_EQ(chained.rfind("TEKRA chained journal #1 ", 0), 0u) << chained;
    // Read again: nothing more to hold, nothing to say.
    problem.clear();
    ASSERT_TRUE(ReadJournalLines(GetDataDir(), kSettlementJournal, &lines, &problem));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(problem, "");
    // An unsealed line added to the chained journal holds its record too.
    testsupport::WriteFileBytes(Path(), chained + "A 0 3 " + day_ + " " + day_ + " 0\n");
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), 0);
    EXPECT_TRUE(DuplicateHeldIds(Dir(), Country::Us).count(3));
}

// A request is never sent on a "sending" line that may not be there: the
// folder's change lock that cannot be taken, or a folder that cannot be
// synced after the new journal's rename, fails the write, and the outbox
// says so (the caller sends nothing). A lock refused changes nothing.
TEST_F(SettlementJournalTest, AJournalChangeThatCannotBeLockedOrSyncedIsNotTakenAsWritten) {
    OutboxEntry sale;
    sale.linkedId = 7;
    sale.cents = 2500;
    ASSERT_TRUE(OutboxSending(GetDataDir(), sale));
    const std::string before = testsupport::ReadFileBytes(Dir() + "/CCAuthorized.jnl");
    struct Case {
        const char* fault;
        const char* logged;
        bool fileChanged;
    };
    const Case cases[] = {
        {"folder-lock", "Could not lock the data folder to change CCAuthorized.jnl", false},
        {"folder-sync", "Could not write CCAuthorized.jnl", true},
    };
    std::uint32_t id = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string now = testsupport::ReadFileBytes(Dir() + "/CCAuthorized.jnl");
        {
            testsupport::EnvValue fault("TEKRA_TEST_FAULT", c.fault);
            OutboxEntry next = sale;
            next.linkedId = id++;
            EXPECT_FALSE(OutboxSending(GetDataDir(), next));
        }
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_EQ(testsupport::ReadFileBytes(Dir() + "/CCAuthorized.jnl") != now, c.fileChanged);
    }
    // Every entry read back is one the journal holds: the first, and the one
    // whose write was refused only at the folder's sync (kept: it may be out).
    bool read = false;
    const std::vector<OutboxEntry> entries = OutboxEntries(GetDataDir(), &read);
    ASSERT_TRUE(read);
    std::set<std::uint32_t> ids;
    for (const OutboxEntry& e : entries) ids.insert(e.linkedId);
    EXPECT_EQ(ids, (std::set<std::uint32_t>{7, 9}));
    EXPECT_FALSE(before.empty());
}

}  // namespace
}  // namespace settlementtest
