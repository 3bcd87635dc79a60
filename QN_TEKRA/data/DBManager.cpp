#include "QN_TEKRA/data/DBManager.h"

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/FileErrors.h"
#include "QN_TEKRA/data/FileRecovery.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Prompts.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/isam/engine.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

constexpr int kEngineThreads = 2;
constexpr int kComputerNameLength = 24;
constexpr int kFileExists = 8;
// The engine's "file header not valid": the file's records are not the
// length its definition gives.
constexpr int kOtherRecordLength = isam::kBadHeader;
using isam::kCannotOpen;
using isam::kNotClosedCleanly;
using isam::kNotStarted;
// Opens of a file that a check mended and that is refused again all the same.
constexpr int kMostRecoveryRounds = 3;

std::string SessionNodeName() {
    return platform::ComputerName(kComputerNameLength) + "/" +
           std::to_string(static_cast<unsigned>(platform::ProcessId()));
}

// The file's path and whether it lies in the data folder.
std::string FilePath(const char* name, bool fullPath) {
    return fullPath ? std::string(name) : MakeDataPath(name);
}

// Shows the index-definition checks; they never stop the open.
void CheckIndexDefinitions(const IndexDefinition* indexes, int count) {
    for (int i = 0; i < count; ++i) {
        const IndexDefinition& index = indexes[i];
        const char* name = index.name ? index.name : "";
        if (index.keyLength == 0 || index.keyLength > kMaxKeyLength || index.segmentCount == 0 ||
            index.segmentCount > kMaxSegments)
            ShowSysErrMessage(kSysErrBadKeyShape, name, static_cast<int>(index.keyLength),
                              static_cast<int>(index.segmentCount));
        int segments = index.segmentCount > kMaxSegments ? kMaxSegments : index.segmentCount;
        int sum = 0;
        for (int s = 0; s < segments; ++s) {
            const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
            if (segment.length == 0 || segment.length > kMaxKeyLength || segment.type > 9 ||
                segment.type < 0 || segment.recordOffset >= 4000)
                ShowSysErrMessage(kSysErrBadSegment, name, s + 1, static_cast<int>(segment.length),
                                  segment.type);
            sum += segment.length;
        }
        if (index.duplicates == 1) sum += 4;
        if (sum != index.keyLength || sum > kMaxKeyLength)
            ShowSysErrMessage(kSysErrKeyLengthSum, name, sum, static_cast<int>(index.keyLength));
    }
}

int IndexCount(const FileDescriptor& descriptor) {
    int count = descriptor.indexCount;
    return count < 0 ? 0 : (count > kMaxIndexes ? kMaxIndexes : count);
}

// What a create of an index file came to: the engine error and the step
// that gave it.
struct IndexCreate {
    enum Step { Done, File, Member, Close };
    int error = 0;
    Step step = Done;
};

// Makes the index file and its members, reporting nothing yet.
IndexCreate CreateIndexes(const std::string& path, const IndexDefinition* indexes, int count) {
    const IndexDefinition& host = indexes[0];
    IndexCreate made;
    made.error =
        CreateIndexFile(host.keyFileNumber, path, host.keyLength, host.duplicates, count - 1);
    if (made.error != 0) made.step = IndexCreate::File;
    for (int member = 1; made.error == 0 && member < count; ++member) {
        made.error = CreateIndexMember(host.keyFileNumber, indexes[member].keyLength,
                                       indexes[member].duplicates, member);
        if (made.error != 0) made.step = IndexCreate::Member;
    }
    if (made.error != 0) return made;
    made.error = CloseFile(host.keyFileNumber);
    if (made.error != 0) made.step = IndexCreate::Close;
    return made;
}

void ReportIndexCreate(const IndexDefinition& host, const IndexCreate& made) {
    if (made.step == IndexCreate::Close) {
        ReportFileError(host, made.error, kContextCloseNewIndexFile);
        return;
    }
    ReportFileError(host, made.error, kContextCreateIndexFile);
    ReportFileError(host, made.error, kContextOpenIndexFile);
}

// An open that failed on an existing file may succeed in a moment: another
// process holds the file unshared (typically the workstation that is making
// it, between its create and its close), or held it until just now. Not so
// for a file our permissions refuse or a folder in its place.
bool MayOpenSoon(const std::string& path) {
    using platform::FileStatus;
    const FileStatus status =
        platform::ProbeOpen(path, platform::Access::ReadWrite, platform::ShareMode::None());
    return status == FileStatus::SharingViolation || status == FileStatus::Ok ||
           status == FileStatus::NotFound;
}

// The bounded wait of an open that meets a file another process is making
// or holds: `Again` pauses and answers true while time is left.
class HeldFileWait {
  public:
    HeldFileWait() : start_(platform::ActiveClock().SteadyMs()) {}
    bool Again() {
        platform::Clock& clock = platform::ActiveClock();
        if (clock.SteadyMs() - start_ >= Context().heldFileWait.count()) return false;
        clock.SleepMs(Context().heldFilePause.count());
        return true;
    }

  private:
    std::int64_t start_;
};

// A file refused now that another workstation's check holds: waited for with
// the box instead of quietly, for as long as the check takes.
bool WaitForCheck(const std::string& path, RecoveryWait* recovery) {
    return recovery && FileBeingChecked(path) && recovery->Again(path);
}

}  // namespace

RecoveryWait::RecoveryWait() : start_(platform::ActiveClock().SteadyMs()) {}

bool RecoveryWait::Again(const std::string& path, bool writersOpen) {
    platform::Clock& clock = platform::ActiveClock();
    if (!shown_) {
        shown_ = true;
        WriteVitalLog("Waiting for the check of " + path + " after a workstation stopped" +
                      (writersOpen ? " (other workstations have it open)\n" : "\n"));
        std::string text = std::string(kFileBeingCheckedText) + ".\n\n";
        if (writersOpen) text += std::string(kCheckWaitsForWritersText) + ".\n\n";
        platform::MessageBox(text + path, CaptionText(),
                             platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    if (clock.SteadyMs() - start_ >= Context().recoveryWait.count()) return false;
    clock.SleepMs(Context().heldFilePause.count());
    return true;
}

EngineLogon& EngineLogonSetting() {
    return Context().engineLogon;
}

DBManager& Database() {
    // Never destroyed: the unload step is explicit (Unload), so no static of
    // the engine is used after its own destruction.
    static DBManager* manager = new DBManager;
    return *manager;
}

int DBManager::Open(int files, const char* serverName) {
    if (opened_) return 1;
    files_ = files;
    if (isam::InitEngineThreads(kEngineThreads, 0) == 0) threadsSetUp_ = true;
    nodeName_ = SessionNodeName();
    const int engineFiles = files + kExtraFiles;
    LastIsamError() = 0;
    int error;
    if (serverName) {
        const EngineLogon& logon = EngineLogonSetting();
        error =
            isam::StartEngineWithLogon(kBuffers, engineFiles, kNodeSectors, kBuffers, 0,
                                       logon.userId.c_str(), logon.password.c_str(), serverName);
    } else {
        error = isam::StartEngine(kBuffers, engineFiles, kNodeSectors);
    }
    if (error == 0) error = isam::SetSessionNodeName(nodeName_.c_str());
    LastIsamError() = static_cast<std::int16_t>(error);
    if (error != 0) {
        ShowSysErrMessage(static_cast<std::uint32_t>(error));
        return 0;
    }
    opened_ = true;
    return 1;
}

int DBManager::IsOpen() const {
    if (!opened_) ShowResourceMessage(kMsgSessionNotOpen);
    return opened_ ? 1 : 0;
}

int DBManager::OpenDataFile(FileDescriptor& descriptor, bool fullPath, RecoveryWait* recovery) {
    if (!IsOpen()) return 0;
    if (!descriptor.dataFileName) {
        ReportFileError(descriptor, kCannotOpen, kContextOpenDataFile);
        return 0;
    }
    if (!fullPath) descriptor.fileMode |= isam::kModeShared;
    const std::string path = FilePath(descriptor.dataFileName, fullPath);
    const int number = descriptor.dataFileNumber;
    HeldFileWait wait;
    int error = 0;
    int context = kContextOpenDataFile;
    for (;;) {
        context = kContextOpenDataFile;
        error = OpenFile(number, path, descriptor.fileMode);
        if (error == kCannotOpen && !FileAccessible(path, kFileExists)) {
            error =
                CreateDataFile(number, path, static_cast<std::uint16_t>(descriptor.recordLength));
            if (error != 0) {
                context = kContextCreateDataFile;
                // Another process made the file first: open that one.
                if (FileAccessible(path, kFileExists) && wait.Again()) continue;
                break;
            }
            error = CloseFile(number);
            if (error != 0) {
                context = kContextCloseDataFile;
                break;
            }
            error = OpenFile(number, path, descriptor.fileMode);
        }
        // A file that another process is making, or holds unshared for a
        // moment, is waited for without a report; an existing file that
        // cannot be opened is never replaced.
        if (error == kCannotOpen && MayOpenSoon(path) &&
            (WaitForCheck(path, recovery) || wait.Again()))
            continue;
        break;
    }
    if (error == kNotClosedCleanly && recovery) return 0;
    if (error == 0 && StoredRecordLength(number) != descriptor.recordLength) {
        // Records of another length would be read past the end of the
        // record's image or written short: the file stays closed, untouched.
        CloseFile(number);
        error = kOtherRecordLength;
        LastIsamError() = static_cast<std::int16_t>(error);
    }
    if (error != 0) {
        ReportFileError(descriptor, error, context);
        return 0;
    }
    return 1;
}

int DBManager::CloseDataFile(FileDescriptor& descriptor) {
    int error = CloseFile(descriptor.dataFileNumber);
    if (error != 0) {
        ReportFileError(descriptor, error, kContextCloseDataFile);
        return 0;
    }
    return 1;
}

int DBManager::OpenIndexFile(FileDescriptor& descriptor, IndexDefinition* indexes, bool fullPath,
                             RecoveryWait* recovery) {
    if (!IsOpen()) return kNotStarted;
    const int count = IndexCount(descriptor);
    if (count == 0 || !indexes) return 0;
    CheckIndexDefinitions(indexes, count);
    const IndexDefinition& host = indexes[0];
    if (!descriptor.indexFileName) {
        ReportFileError(host, kCannotOpen, kContextOpenIndexFile);
        return kCannotOpen;
    }
    const std::string path = FilePath(descriptor.indexFileName, fullPath);
    HeldFileWait wait;
    int error = 0;
    for (;;) {
        error = OpenFile(host.keyFileNumber, path, descriptor.fileMode);
        if (error == kCannotOpen && !FileAccessible(path, kFileExists)) {
            const IndexCreate made = CreateIndexes(path, indexes, count);
            if (made.error != 0) {
                // Another process made the file first: open that one.
                if (made.step == IndexCreate::File && FileAccessible(path, kFileExists) &&
                    wait.Again())
                    continue;
                ReportIndexCreate(host, made);
                return made.error;
            }
            error = OpenFile(host.keyFileNumber, path, descriptor.fileMode);
        }
        if (error == kCannotOpen && MayOpenSoon(path) && wait.Again()) continue;
        break;
    }
    if (error != 0 && !(error == kNotClosedCleanly && recovery))
        ReportFileError(host, error, kContextOpenIndexFile);
    return error;
}

int DBManager::CloseIndexFile(IndexDefinition* indexes) {
    if (!opened_) return kNotStarted;
    int error = CloseFile(indexes[0].keyFileNumber);
    if (error != 0) ReportFileError(indexes[0], error, kContextCloseIndexFile);
    return error;
}

int DBManager::Stop() {
    LastIsamError() = 0;
    int error = isam::StopEngine();
    LastIsamError() = static_cast<std::int16_t>(error);
    opened_ = false;
    return error;
}

void DBManager::Unload() {
    if (!threadsSetUp_) return;
    isam::TermEngineThreads();
    threadsSetUp_ = false;
    opened_ = false;
}

// ---- registered files ------------------------------------------------------------

namespace {

// The files whose every change reaches the disk before its call answers:
// card transactions and cards on file (a power cut loses no payment the
// library reported done). The others are kept whole against a killed
// workstation; a power cut may lose their last changes.
constexpr const char* kDurableFiles[] = {"CCtrans.dat", "GTtrans.dat"};

// Every record change of the library is one change of its data and index
// files (`RecordChange`): a dead workstation's half-made change is undone
// by the next, and the file needs no check.
void KeepChangesWhole(DBFile& file) {
    const FileDescriptor& descriptor = file.Descriptor();
    bool durable = false;
    const std::string name = descriptor.dataFileName ? descriptor.dataFileName : "";
    for (const char* durableName : kDurableFiles) durable = durable || name == durableName;
    const isam::ChangeMode mode = durable ? isam::ChangeMode::Durable : isam::ChangeMode::Whole;
    isam::SetChangeMode(descriptor.dataFileNumber, mode);
    if (IndexCount(descriptor) > 0 && file.Indexes())
        isam::SetChangeMode(file.Indexes()[0].keyFileNumber, mode);
}

}  // namespace

int OpenDBFile(DBFile& file, bool fullPath) {
    DBManager& session = Database();
    if (!session.IsOpen()) return 0;
    FileDescriptor& descriptor = file.Descriptor();
    if (descriptor.openFlag) return 1;
    if (descriptor.dataFileNumber == 0) {
        ShowResourceMessage(kMsgFileNotRegistered, file.RecordName());
        return 0;
    }
    RecoveryWait recovery;
    for (int round = 0;; ++round) {
        // The last round reports a refusal as any other failure.
        RecoveryWait* check = round < kMostRecoveryRounds ? &recovery : nullptr;
        if (!session.OpenDataFile(descriptor, fullPath, check)) {
            if (!check || LastIsamError() != kNotClosedCleanly) return 0;
        } else {
            descriptor.openFlag = 1;
            KeepChangesWhole(file);
            if (IndexCount(descriptor) == 0) return 1;
            const int error = session.OpenIndexFile(descriptor, file.Indexes(), fullPath, check);
            if (error == 0) {
                KeepChangesWhole(file);
                return 1;
            }
            // Leave nothing half open: the file is usable only with its indexes.
            session.CloseDataFile(descriptor);
            descriptor.openFlag = 0;
            if (!check || error != kNotClosedCleanly) return 0;
        }
        // Left open by a workstation that stopped: checked here, or by the
        // workstation that took it first, before it opens.
        const std::string path = FilePath(descriptor.dataFileName, fullPath);
        for (;;) {
            const RecoveryResult result = RecoverUncleanFile(file, fullPath);
            if (result == RecoveryResult::Failed) return 0;
            const bool writersOpen = result == RecoveryResult::WritersOpen;
            if (result != RecoveryResult::Busy && !writersOpen) break;
            if (!recovery.Again(path, writersOpen)) {
                ReportFileError(descriptor, kNotClosedCleanly, kContextOpenDataFile);
                return 0;
            }
        }
    }
}

int CloseDBFile(DBFile& file) {
    FileDescriptor& descriptor = file.Descriptor();
    if (!descriptor.openFlag) return 1;
    DBManager& session = Database();
    if (!session.IsOpen()) return 0;
    int result = session.CloseDataFile(descriptor);
    descriptor.openFlag = 0;
    if (IndexCount(descriptor) > 0 && file.Indexes() && session.CloseIndexFile(file.Indexes()) != 0)
        result = 0;
    return result;
}

void CloseAllDBFiles() {
    FileTable& table = RegisteredFiles();
    for (int i = 0; i < table.Count(); ++i) {
        DBFile* file = table.At(i);
        if (!file || !file->Descriptor().openFlag) continue;
        try {
            CloseDBFile(*file);
        } catch (...) {
            // One file that cannot be closed must not keep the others open.
        }
    }
}

void CloseOpenDBFiles() {
    FileTable& table = RegisteredFiles();
    for (int i = 0; i < table.Count(); ++i) {
        DBFile* file = table.At(i);
        if (file && file->Descriptor().openFlag) CloseDBFile(*file);
    }
}

void CloseDatabaseAtExit() {
    CloseAllDBFiles();
    Database().Stop();
}

}  // namespace tekra
