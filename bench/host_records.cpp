// The host record classes on the engine against SQLite with the same rows
// and indexes: adding 10,000 providers (each with its phone record) and
// 10,000 practices (each with its phone record), then walking them in id
// order with every phone record read; beside them the generic field record
// (one field object per field-table entry) adding and walking the same
// providers without phone records. Terms as bench/README.md gives them: the
// files opened shared as the library opens them, every change written
// through and never synced; SQLite in WAL mode with synchronous=OFF, a
// 2 MiB page cache, each row its own transaction.
//
// Beside them the same for 10,000 clinical notes (2891-byte records, 14
// indexes), narratives (2220 bytes, 2 indexes) and contacts (654 bytes, 18
// indexes): added under new ids, walked in id order, against the generic
// field record on the clinical notes and SQLite tables with the same rows
// (the record image besides one column a key) and one index a key.
// The same for 10,000 patients (with and without their phone records),
// 10,000 accounts (each with its phone record) and 10,000 appointments,
// walked by their first index; the generic field record adds and walks the
// patients without phone records.
//
//     bash tools/bench.sh --benchmark_filter=HostRecords
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/records/host/Account.h"
#include "QN_TEKRA/records/host/Dentist.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/ImagingRecords.h"
#include "QN_TEKRA/records/host/NoteRecords.h"
#include "QN_TEKRA/records/host/OfficeRecords.h"
#include "QN_TEKRA/records/host/Patient.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "bench/library_folder.h"

namespace {

using namespace tekra;

// Rows each benchmark adds in every iteration. Each walk must read back exactly this many, or the
// benchmark is skipped with an error.
constexpr int kRows = 10000;

// A library folder with the system counter record open.
struct Session {
    // Every benchmark builds a Session inside its timed loop, so opening the folder and the system
    // record counts in each iteration's time.
    BenchLibraryFolder library{"tekra-bench-host-records"};
    bool ready = false;
    Session() {
        const auto fields = SystemDataFields();
        // Ready only when the folder opens and OpenSystemData returns 1. Every benchmark tests it
        // before adding anything.
        ready =
            library.Open() && SystemData().OpenSystemData("SYSDATA.DAT", fields.data(),
                                                          static_cast<std::int32_t>(fields.size()),
                                                          kSystemDataRecordLength, 0, 0) == 1;
    }
    // Runs at the end of each iteration, early returns through Fail included, so the system record
    // is closed before the next Session opens it.
    ~Session() { SystemData().Close(); }
};

// "303" followed by the seven digits of 1000000 + n. For example, n = 42 gives "3031000042": ten
// characters for every n up to 8,999,999.
std::string Digits(int n) {
    return "303" + std::to_string(1000000 + n);
}

// Stops at the first Add that does not return 1, and unlocks each added record before making the
// next. Last names cycle through 500 values, "Lee0" to "Lee499", so each is shared by 20 of the
// 10,000 providers.
bool AddProviders() {
    for (int n = 0; n < kRows; ++n) {
        BaseDENTIST provider;
        provider.AssignNewId();
        provider.Firstname = "Ann";
        provider.Lastname = ("Lee" + std::to_string(n % 500)).c_str();
        provider.Phone.Parse(Digits(n).c_str());
        provider.BusPhone.Parse(Digits(n + 1).c_str());
        if (provider.Add() != 1) return false;
        provider.UnlockRecord();
    }
    return true;
}

// A practice gets only a new id, its new-record defaults and one phone number.
bool AddPractices() {
    for (int n = 0; n < kRows; ++n) {
        BasePRACTICE practice;
        practice.AssignNewId();
        practice.InitNewRecord();
        practice.Phone.Parse(Digits(n).c_str());
        if (practice.Add() != 1) return false;
        practice.UnlockRecord();
    }
    return true;
}

bool AddPatients(bool phones) {
    for (int n = 0; n < kRows; ++n) {
        BasePATIENT patient;
        patient.AssignNewId();
        patient.Firstname = "Ann";
        patient.Lastname = ("Lee" + std::to_string(n % 500)).c_str();
        patient.HomePhone.Parse(Digits(n).c_str());
        patient.WorkPhone.Parse(Digits(n + 1).c_str());
        // With phones false, the qualified call runs CCacheRec's Add instead of BasePATIENT's own.
        // That is the variant the benchmark's 0 argument sets beside the full add.
        if ((phones ? patient.Add() : patient.CCacheRec::Add()) != 1) return false;
        patient.UnlockRecord();
    }
    return true;
}

bool AddAccounts() {
    for (int n = 0; n < kRows; ++n) {
        BaseACCOUNT account;
        account.AssignNewId();
        // The name and home phone go into the account's first payor.
        account.Payor[0].Firstname = "Ann";
        account.Payor[0].Lastname = ("Lee" + std::to_string(n % 500)).c_str();
        account.Payor[0].HomePhone.Parse(Digits(n).c_str());
        if (account.Add() != 1) return false;
        account.UnlockRecord();
    }
    return true;
}

// Appointments take no new id. Id cycles from 1 to 2000, so each id gets five of the 10,000 rows.
// The date steps once every 40 rows (rows 0 to 39 on 9000, rows 40 to 79 on 9001), the time steps
// by 15 within each run of 40, and the operatory cycles through 0 to 6.
bool AddAppointments() {
    for (int n = 0; n < kRows; ++n) {
        BaseAPPOINTMENT appointment;
        appointment.Id.SetValue(static_cast<std::uint32_t>(n % 2000 + 1));
        appointment.Date.SetDate(SYSDATE(static_cast<std::uint16_t>(9000 + n / 40)));
        appointment.Time.SetHHMM(static_cast<std::uint16_t>(800 + 15 * (n % 40)));
        appointment.Op.SetValue(static_cast<std::uint16_t>(n % 7));
        appointment.Lastname = ("Lee" + std::to_string(n % 500)).c_str();
        if (appointment.Add() != 1) return false;
        appointment.UnlockRecord();
    }
    return true;
}

// Walks `record` over its file's first index; the records read.
int Walk(DBRec& record) {
    // The file's index 0 decides the order. FindFirst and FindNext return a positive position
    // while a record is found. Only the count is kept, and callers compare it with kRows.
    const IndexDefinition& index = record.File()->Indexes()[0];
    int read = 0;
    for (std::int32_t at = record.FindFirst(index, nullptr, nullptr); at > 0;
         at = record.FindNext(index, false, nullptr, nullptr))
        ++read;
    return read;
}

// Returns void so a benchmark can `return Fail(...)`, leaving at the first failure with the reason
// recorded.
void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

void HostRecords_Providers(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        if (!AddProviders()) return Fail(state, "add failed");
        BaseDENTIST reader;
        // With phone records in use, the walk reads each provider's phone record as well. A
        // nonzero PhoneRec position afterwards shows that at least one was read.
        reader.UsePhoneRec = 1;
        if (Walk(reader) != kRows || reader.PhoneRec.Position() == 0)
            return Fail(state, "walk failed");
    }
    // Two items per row: the provider and its phone record.
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_Practices(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        if (!AddPractices()) return Fail(state, "add failed");
        BasePRACTICE reader(1);
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_Patients(benchmark::State& state) {
    // The registration's Arg(1) and Arg(0) run this once with phone records and once without.
    const bool phones = state.range(0) != 0;
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        if (!AddPatients(phones)) return Fail(state, "add failed");
        BasePATIENT reader(phones ? 1 : 0);
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_Accounts(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        if (!AddAccounts()) return Fail(state, "add failed");
        BaseACCOUNT reader(1);
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_Appointments(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        if (!AddAppointments()) return Fail(state, "add failed");
        BaseAPPOINTMENT reader;
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_GenericFieldPatients(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        DBFile& file = *HostDBFile(HostFile::Patient);
        // Fields are set by their place in the patient field table, each parsed from text. The id
        // is given as n + 1 rather than drawn by AssignNewId.
        for (int n = 0; n < kRows; ++n) {
            HostFieldRecord patient(file);
            patient.GetFieldVar(5)->Parse(std::to_string(n + 1).c_str());  // Id
            patient.GetFieldVar(7)->Parse("Ann");                          // Firstname
            patient.GetFieldVar(9)->Parse(("Lee" + std::to_string(n % 500)).c_str());
            patient.GetFieldVar(13)->Parse(Digits(n).c_str());  // HomePhone
            if (patient.Add() != 1) return Fail(state, "add failed");
            patient.UnlockRecord();
        }
        HostFieldRecord reader(file);
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_GenericFieldRecord(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        DBFile& file = *HostDBFile(HostFile::Provider);
        // The same as the patients' generic run, but on the provider file with that file's own
        // field places.
        for (int n = 0; n < kRows; ++n) {
            HostFieldRecord provider(file);
            provider.GetFieldVar(3)->Parse(std::to_string(n + 1).c_str());  // Id
            provider.GetFieldVar(4)->Parse("Ann");
            provider.GetFieldVar(5)->Parse(("Lee" + std::to_string(n % 500)).c_str());
            provider.GetFieldVar(12)->Parse(Digits(n).c_str());
            if (provider.Add() != 1) return Fail(state, "add failed");
            provider.UnlockRecord();
        }
        HostFieldRecord reader(file);
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

// SQLite with the engine's rows (the packed record image besides the key
// columns) and its indexes.
struct Sqlite {
    sqlite3* db = nullptr;
    std::string path;
    explicit Sqlite(const std::string& folder) : path(folder + "/host.db") {
        sqlite3_open(path.c_str(), &db);
        // A negative cache_size counts KiB, so -2048 asks for the 2 MiB page cache.
        Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-2048;");
        // One schema serves every SQLite benchmark here. The phone table carries eleven indexes:
        // one per phone, fax, cell, beeper and email column, and one over type and linked. Each
        // owner table has its name or key indexes beside the id.
        Exec(
            "CREATE TABLE phone(id INTEGER PRIMARY KEY, type INT, linked INT, phone1 TEXT,"
            " phone2 TEXT, phone3 TEXT, phone4 TEXT, phone5 TEXT, phone6 TEXT, fax1 TEXT,"
            " cell1 TEXT, beeper1 TEXT, email1 TEXT, image BLOB);"
            "CREATE INDEX p1 ON phone(phone1); CREATE INDEX p2 ON phone(phone2);"
            "CREATE INDEX p3 ON phone(phone3); CREATE INDEX p4 ON phone(phone4);"
            "CREATE INDEX p5 ON phone(phone5); CREATE INDEX p6 ON phone(phone6);"
            "CREATE INDEX f1 ON phone(fax1); CREATE INDEX c1 ON phone(cell1);"
            "CREATE INDEX b1 ON phone(beeper1); CREATE INDEX l1 ON phone(type, linked);"
            "CREATE INDEX e1 ON phone(email1);"
            "CREATE TABLE provider(id INTEGER PRIMARY KEY, lastname TEXT, firstname TEXT,"
            " phonelink INT, image BLOB); CREATE INDEX pn ON provider(lastname, firstname);"
            "CREATE TABLE practice(id INTEGER PRIMARY KEY, shortname TEXT UNIQUE,"
            " abbrv TEXT UNIQUE, phonelink INT, image BLOB);"
            // Patients and accounts: their name, zip, phone and other indexes
            // as one text each besides the id.
            "CREATE TABLE patient(id INTEGER PRIMARY KEY, lastname TEXT, firstname TEXT,"
            " phonelink INT, image BLOB); CREATE INDEX ptn ON patient(lastname, firstname);"
            "CREATE INDEX ptf ON patient(firstname, lastname);"
            "CREATE INDEX ptp ON patient(phonelink);"
            "CREATE TABLE account(id INTEGER PRIMARY KEY, lastname TEXT, firstname TEXT,"
            " phonelink INT, image BLOB); CREATE INDEX an ON account(lastname, firstname);"
            "CREATE INDEX ap ON account(phonelink);"
            "CREATE TABLE appointment(rowid INTEGER PRIMARY KEY, id INT, date INT, time INT,"
            " op INT, image BLOB); CREATE INDEX aid ON appointment(id, date, time);"
            "CREATE INDEX adt ON appointment(date, time, op);"
            "CREATE INDEX adti ON appointment(date, time, id);");
    }
    // The database is closed before its files are deleted, and the -wal and -shm files that WAL
    // mode keeps beside it go too.
    ~Sqlite() {
        sqlite3_close(db);
        std::remove(path.c_str());
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
    }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        return statement;
    }
};

// Resets after each step so the statement can be bound again for the next row; only SQLITE_DONE
// counts as success. With no transaction open, each step commits its own row.
bool Step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result == SQLITE_DONE;
}

// Rows as large as the engine's records.
void SqliteOwners(benchmark::State& state, const char* owners, int imageLength) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        Sqlite sql(session.library.Path().string());
        sqlite3_stmt* phone = sql.Prepare(
            "INSERT INTO phone VALUES(?1, 4, ?1, ?2, ?3, '', '', '', '', '', '', '', '', ?4)");
        const std::string insert =
            std::string("INSERT INTO ") + owners +
            (std::string(owners) == "practice" ? " VALUES(?1, ?2, ?1, ?1, ?3)"
                                               : " VALUES(?1, ?2, 'Ann', ?1, ?3)");
        sqlite3_stmt* owner = sql.Prepare(insert.c_str());
        const std::vector<unsigned char> image(static_cast<std::size_t>(imageLength), 0x20);
        const std::vector<unsigned char> phoneImage(837, 0x20);
        for (int n = 1; n <= kRows; ++n) {
            const std::string digits = Digits(n);
            // The "/n" suffix makes every name distinct, which practice's UNIQUE shortname needs.
            // For example, n = 7 gives "Lee7/7" and n = 507 gives "Lee7/507".
            const std::string name = "Lee" + std::to_string(n % 500) + "/" + std::to_string(n);
            sqlite3_bind_int(phone, 1, n);
            sqlite3_bind_text(phone, 2, digits.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(phone, 3, digits.c_str(), -1, SQLITE_TRANSIENT);
            // SQLITE_STATIC suits the image vectors, which outlive every step. The digits and name
            // strings change each row, so they are bound SQLITE_TRANSIENT for SQLite to copy.
            sqlite3_bind_blob(phone, 4, phoneImage.data(), static_cast<int>(phoneImage.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int(owner, 1, n);
            sqlite3_bind_text(owner, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(owner, 3, image.data(), static_cast<int>(image.size()),
                              SQLITE_STATIC);
            if (!Step(phone) || !Step(owner)) return Fail(state, "insert failed");
        }
        sqlite3_finalize(phone);
        sqlite3_finalize(owner);
        // The walk: owners in id order, each with its phone row.
        const std::string walk =
            std::string("SELECT id, phonelink, image FROM ") + owners + " ORDER BY id";
        sqlite3_stmt* rows = sql.Prepare(walk.c_str());
        sqlite3_stmt* find = sql.Prepare("SELECT image FROM phone WHERE id = ?1");
        int read = 0;
        // For each owner row in id order, its phonelink finds the phone row. A row counts only
        // when its phone image comes back at the full 837 bytes.
        while (sqlite3_step(rows) == SQLITE_ROW) {
            sqlite3_bind_int(find, 1, sqlite3_column_int(rows, 1));
            if (sqlite3_step(find) == SQLITE_ROW && sqlite3_column_bytes(find, 0) == 837) ++read;
            // Needed before find can be bound and stepped again for the next owner.
            sqlite3_reset(find);
        }
        sqlite3_finalize(rows);
        sqlite3_finalize(find);
        if (read != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

// Appointments: no phone rows; walked by patient, date and time.
void HostRecords_SqliteAppointments(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        Sqlite sql(session.library.Path().string());
        // A NULL rowid lets SQLite choose it, because appointment ids repeat across rows.
        sqlite3_stmt* insert =
            sql.Prepare("INSERT INTO appointment VALUES(NULL, ?1, ?2, ?3, ?4, ?5)");
        const std::vector<unsigned char> image(1551, 0x20);
        for (int n = 0; n < kRows; ++n) {
            sqlite3_bind_int(insert, 1, n % 2000 + 1);
            sqlite3_bind_int(insert, 2, 9000 + n / 40);
            sqlite3_bind_int(insert, 3, 800 + 15 * (n % 40));
            sqlite3_bind_int(insert, 4, n % 7);
            sqlite3_bind_blob(insert, 5, image.data(), static_cast<int>(image.size()),
                              SQLITE_STATIC);
            if (!Step(insert)) return Fail(state, "insert failed");
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* rows = sql.Prepare("SELECT image FROM appointment ORDER BY id, date, time");
        int read = 0;
        while (sqlite3_step(rows) == SQLITE_ROW)
            if (sqlite3_column_bytes(rows, 0) == 1551) ++read;
        sqlite3_finalize(rows);
        if (read != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void HostRecords_SqlitePatients(benchmark::State& state) {
    // Each owner's blob length is passed alongside its table: 1673 bytes a patient, 1862 an
    // account, 1143 a provider and 1131 a practice.
    SqliteOwners(state, "patient", 1673);
}

void HostRecords_SqliteAccounts(benchmark::State& state) {
    SqliteOwners(state, "account", 1862);
}

void HostRecords_SqliteProviders(benchmark::State& state) {
    SqliteOwners(state, "provider", 1143);
}

void HostRecords_SqlitePractices(benchmark::State& state) {
    SqliteOwners(state, "practice", 1131);
}

// Adds kRows records of `Record` under new ids, `fill` setting row n, then
// walks them by the file's first index.
template <class Record, class Fill>
void AddAndWalk(benchmark::State& state, Fill fill) {
    // `Record` needs a default constructor, AssignNewId, Add and UnlockRecord. Items are one per
    // row, since these files are added without phone records.
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        for (int n = 0; n < kRows; ++n) {
            Record record;
            record.AssignNewId();
            fill(record, n);
            if (record.Add() != 1) return Fail(state, "add failed");
            record.UnlockRecord();
        }
        Record reader;
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// 1500 characters of text, shared by the clinical note and narrative fills.
const std::string kNoteText(1500, 'n');

void HostRecords_ClinicalNotes(benchmark::State& state) {
    AddAndWalk<BasePROGNOTES>(state, [](BasePROGNOTES& note, int n) {
        // 700 patient ids across 10,000 notes: ids 0 to 199 get 15 notes each, and the other 500
        // get 14.
        note.PatientId.SetValue(static_cast<std::uint32_t>(n % 700));
        note.Reference = ("Visit " + std::to_string(n)).c_str();
        note.Note = kNoteText.c_str();
    });
}

void HostRecords_Narratives(benchmark::State& state) {
    AddAndWalk<BaseNARRATIVE>(state, [](BaseNARRATIVE& narrative, int n) {
        // Both image ids follow n, so every narrative has ids of its own.
        narrative.ImageDocId.SetValue(static_cast<std::uint32_t>(n));
        narrative.ImageId.SetValue(static_cast<std::uint32_t>(n));
        narrative.Narrative = kNoteText.c_str();
    });
}

void HostRecords_Contacts(benchmark::State& state) {
    AddAndWalk<BaseCONTACT>(state, [](BaseCONTACT& contact, int n) {
        // Contacts spread over 700 ids, 300 accounts and 12 types.
        contact.Id.SetValue(static_cast<std::uint32_t>(n % 700));
        contact.AccountId.SetValue(static_cast<std::uint32_t>(n % 300));
        contact.Title = "Recall letter";
        contact.ContactType.SetValue(static_cast<std::uint16_t>(n % 12));
    });
}

void HostRecords_GenericClinicalNotes(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        DBFile& file = *HostDBFile(HostFile::ClinicalNote);
        // The clinical note file through the generic field record, with field places 5, 6, 8 and
        // 19 set from text and the system id given as n + 1.
        for (int n = 0; n < kRows; ++n) {
            HostFieldRecord note(file);
            note.GetFieldVar(5)->Parse(std::to_string(n + 1).c_str());  // SystemId
            note.GetFieldVar(6)->Parse(std::to_string(n % 700).c_str());
            note.GetFieldVar(8)->Parse(("Visit " + std::to_string(n)).c_str());
            note.GetFieldVar(19)->Parse(kNoteText.c_str());  // Note
            if (note.Add() != 1) return Fail(state, "add failed");
            note.UnlockRecord();
        }
        HostFieldRecord reader(file);
        if (Walk(reader) != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A SQLite table of `keys` key columns, each with an index of its own, and
// the record image; kRows rows added one a transaction, then read in id
// order.
void SqliteRows(benchmark::State& state, int keys, int imageLength) {
    for (auto _ : state) {
        Session session;
        if (!session.ready) return Fail(state, "no library folder");
        Sqlite sql(session.library.Path().string());
        std::string create = "CREATE TABLE rec(id INTEGER PRIMARY KEY";
        std::string insert = "INSERT INTO rec VALUES(?1";
        // Every key column is bound to the same ?2 text. With keys = 2 the SQL is "CREATE TABLE
        // rec(id INTEGER PRIMARY KEY, k0 TEXT, k1 TEXT, image BLOB);CREATE INDEX i0 ON
        // rec(k0);CREATE INDEX i1 ON rec(k1);" and the insert is "INSERT INTO rec VALUES(?1, ?2,
        // ?2, ?3)".
        for (int k = 0; k < keys; ++k) {
            create += ", k" + std::to_string(k) + " TEXT";
            insert += ", ?2";
        }
        create += ", image BLOB);";
        insert += ", ?3)";
        for (int k = 0; k < keys; ++k)
            create += "CREATE INDEX i" + std::to_string(k) + " ON rec(k" + std::to_string(k) + ");";
        sql.Exec(create.c_str());
        sqlite3_stmt* add = sql.Prepare(insert.c_str());
        const std::vector<unsigned char> image(static_cast<std::size_t>(imageLength), 0x20);
        for (int n = 1; n <= kRows; ++n) {
            // The key repeats every 700 rows, as the notes' patient ids do.
            const std::string key = "Visit " + std::to_string(n % 700);
            sqlite3_bind_int(add, 1, n);
            sqlite3_bind_text(add, 2, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(add, 3, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
            if (!Step(add)) return Fail(state, "insert failed");
        }
        sqlite3_finalize(add);
        sqlite3_stmt* rows = sql.Prepare("SELECT id, image FROM rec ORDER BY id");
        int read = 0;
        while (sqlite3_step(rows) == SQLITE_ROW)
            if (sqlite3_column_bytes(rows, 1) == imageLength) ++read;
        sqlite3_finalize(rows);
        if (read != kRows) return Fail(state, "walk failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void HostRecords_SqliteClinicalNotes(benchmark::State& state) {
    // 13 key columns plus the id make 14 indexed columns, one per clinical note index.
    SqliteRows(state, 13, 2891);
}

void HostRecords_SqliteNarratives(benchmark::State& state) {
    SqliteRows(state, 2, 2220);
}

void HostRecords_SqliteContacts(benchmark::State& state) {
    // 17 key columns plus the id make 18 indexed columns, one per contact index.
    SqliteRows(state, 17, 654);
}

}  // namespace

// Each benchmark runs exactly three iterations, each a full add and walk under its own Session. A
// file's engine, SQLite and generic runs are listed together.
BENCHMARK(HostRecords_ClinicalNotes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqliteClinicalNotes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_GenericClinicalNotes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Narratives)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqliteNarratives)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Contacts)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqliteContacts)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Providers)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqliteProviders)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Practices)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqlitePractices)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_GenericFieldRecord)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Patients)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqlitePatients)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_GenericFieldPatients)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Accounts)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqliteAccounts)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_Appointments)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HostRecords_SqliteAppointments)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
