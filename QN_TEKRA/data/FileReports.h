#pragma once
// How the plain-file layer tells the user about failures: one small
// interface, replaceable as a whole. The default shows our resource texts in
// platform message boxes; the message routines of the data layer plug in
// their own (message files, prompts) through `SetFileReports`.
#include <cstdint>
#include <string>

namespace tekra {

// Message ids of the reports.
constexpr std::uint32_t kMsgFileLockedRetry = 8009;     // "try again" question
constexpr std::uint32_t kMsgTempNameFailed = 8012;      // no temporary name
constexpr std::uint32_t kMsgFileInUse = 8013;           // (path)
constexpr std::uint32_t kMsgCloseFailed = 8019;         // (path, system text)
constexpr std::uint32_t kMsgFileError = 8020;           // (error number, path, system text)
constexpr std::uint32_t kSysErrBadAccessFlags = 42901;  // system-error file: (path)

class FileReports {
  public:
    virtual ~FileReports() = default;
    // 8020: an open, read, write or seek failed.
    virtual void FileError(int errorNumber, const std::string& path, const std::string& systemText);
    // 8019: a stream close failed.
    virtual void CloseError(const std::string& path, const std::string& systemText);
    // 8012: no temporary file name could be made.
    virtual void TempNameError();
    // System-error message 42901: access flags that open nothing.
    virtual void AccessFlagsError(const std::string& path);
    // The two-message question (8013 with the path, a blank line, 8009), Yes
    // as the default button. True when the user answers Yes.
    virtual bool AskRetry(const std::string& path);
};

// The active reports (the default unless replaced; null restores it).
FileReports& ActiveFileReports();
void SetFileReports(FileReports* reports);

}  // namespace tekra
