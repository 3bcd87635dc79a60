#pragma once
// The engine session of the process and the opening, creation and closing of
// registered data and index files.
//
// The session starts the engine once (`DBManager::Open`, 650 files at library
// start); record objects open their files on first use (`OpenDBFile`). At the
// library's exit `CloseDatabaseAtExit` closes every open registered file and
// stops the engine; at unload `DBManager::Unload` tears down the engine's
// thread layer.
//
// Process-wide and unguarded: one thread uses the data layer at a time.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/LibraryContext.h"

namespace tekra {

constexpr std::uint32_t kMsgSessionNotOpen = 8001;
constexpr std::uint32_t kMsgFileNotRegistered = 8003;

// Index-definition checks (system-error message file).
constexpr std::uint32_t kSysErrBadKeyShape = 41801;   // (index, key length, segments)
constexpr std::uint32_t kSysErrBadSegment = 41802;    // (index, segment, length, type)
constexpr std::uint32_t kSysErrKeyLengthSum = 41803;  // (index, sum, key length)

EngineLogon& EngineLogonSetting();

// The wait of one open for another workstation's check of a file left open
// by a workstation that stopped (FileRecovery.h): the box is shown once, and
// the wait lasts up to the context's `recoveryWait`.
class RecoveryWait {
  public:
    RecoveryWait();
    // Shows the box (once) naming `path`, pauses, and answers true while
    // time is left. With `writersOpen` the box also says that the check
    // waits for the other workstations to close the file.
    bool Again(const std::string& path, bool writersOpen = false);
    bool Shown() const { return shown_; }

  private:
    std::int64_t start_;
    bool shown_ = false;
};

class DBManager {
  public:
    static constexpr int kLibraryFiles = 650;
    static constexpr int kExtraFiles = 5;
    static constexpr int kBuffers = 16;
    static constexpr int kNodeSectors = 16;

    // Starts the session with room for `files` + 5 engine files: sets up the
    // engine's thread layer (2 threads, mode 0), starts the engine (with the
    // logon setting when `serverName` is given) and names the session
    // "<computer>/<process id>". 1 when started or already open; 0 when the
    // start failed (its code shown from the system-error file), and the
    // session stays closed.
    int Open(int files, const char* serverName = nullptr);
    // 1 when open; 0 after showing message 8001.
    int IsOpen() const;
    bool Opened() const { return opened_; }
    int FileCount() const { return files_; }
    const std::string& NodeName() const { return nodeName_; }

    // Opens the data file, creating it (record length from the descriptor)
    // when no file of its path exists. Unless `fullPath`, the name is taken
    // in the data folder and the descriptor's mode gets the shared bit. 1 on
    // success; 0 with 8001 when closed, or after a report (40180 create,
    // 40190 close, 40200 open; an existing file that cannot be opened is
    // never replaced; one whose records are not the descriptor's length is
    // closed again and reported as isam::kBadHeader).
    //
    // Several workstations may start on a fresh data folder at once. While
    // another process holds the file unshared (it is making it, between its
    // create and its close) or made it first (this create then fails), the
    // open is tried again, quietly, every `heldFilePause` for up to
    // `heldFileWait` of the platform clock (LibraryContext.h); only the
    // last failure is reported.
    //
    // With `recovery` given, a file another workstation is checking after a
    // workstation stopped is waited for with a box (RecoveryWait), and a file
    // the engine refuses as not closed cleanly is not reported: 0 with the
    // last ISAM error isam::kNotClosedCleanly, for the caller's check.
    int OpenDataFile(FileDescriptor& descriptor, bool fullPath, RecoveryWait* recovery = nullptr);
    // 1, or 0 after reporting 40190.
    int CloseDataFile(FileDescriptor& descriptor);
    // Checks the index definitions (41801-41803, shown; the open goes on),
    // then opens the index file, creating it with every member when no file
    // of its path exists. 0 on success; isam::kNotStarted when the session is
    // closed; else the engine error after its reports (40210, 40220, 40230).
    // A file another process holds or made first is waited for as above.
    // `recovery` as for the data file (the error isam::kNotClosedCleanly is
    // answered without a report).
    int OpenIndexFile(FileDescriptor& descriptor, IndexDefinition* indexes, bool fullPath,
                      RecoveryWait* recovery = nullptr);
    // 0; isam::kNotStarted when the session is closed; else the engine error
    // after 220.
    int CloseIndexFile(IndexDefinition* indexes);

    // Stops the engine (its answer) and closes the session.
    int Stop();
    // The unload step: tears down the engine's thread layer when this
    // session set it up.
    void Unload();

  private:
    bool opened_ = false;
    bool threadsSetUp_ = false;
    int files_ = 0;
    std::string nodeName_;
};

// The process's session.
DBManager& Database();

// Opens the data file and, when the file has indexes, its index file. 1 on
// success or when already open; 0 with 8001 when the session is closed, 8003
// for a file without numbers, or when either open fails (a failed index open
// closes the data file again and leaves the file closed).
//
// A file left open for changes by a workstation that stopped (the engine
// answers isam::kNotClosedCleanly) is checked and mended first
// (`RecoverUncleanFile`), then opened; while another workstation checks it,
// or still holds it, the open waits with the box "The card file is being
// checked after a workstation stopped". A file that cannot be mended stays
// closed (the check's box names it).
int OpenDBFile(DBFile& file, bool fullPath = false);
// Closes an open file's data and index files. 1 on success or when not
// open; 0 with 8001 when the session is closed (nothing is closed) or after
// a close report.
int CloseDBFile(DBFile& file);
// Closes every open registered file, going on past a failing one.
void CloseAllDBFiles();
// The same without that protection.
void CloseOpenDBFiles();
// The library's exit: CloseAllDBFiles, then stops the engine.
void CloseDatabaseAtExit();

}  // namespace tekra
