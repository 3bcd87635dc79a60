#pragma once
// The transaction log "QNVital.log", its archives, the conversion utility's
// named log, and the system-error line.
//
// The log lives in the log folder of the library context (the current
// directory when that is empty): folder + "QNVital.log" with exactly one
// separator between them. Every call opens the file for reading and writing,
// unshared, creating it when missing; writes at its end; and closes it. No
// lock is held between lines. The logs and archives it makes get mode 0640
// (less the umask): the practice's staff read them, nobody else; an existing
// log whose mode allows more is brought down to 0640 at its next line. A
// link (or anything but a regular file) at a log's name is never written
// through: the line is given up.
//
// Line of "QNVital.log" (8-bit text):
//
// | part | bytes                         | meaning                                  |
// |------|-------------------------------|------------------------------------------|
// | 0    | "MM/DD/YYYY"                  | today, date style 2                      |
// | 1    | " "                           |                                          |
// | 2    | "%2d:%02da" or "%2d:%02dp"    | now, 12-hour (a one-digit hour gets a    |
// |      |                               | leading blank)                           |
// | 3    | "\t"                          |                                          |
// | 4    | log name                      | the library context's log user name      |
// | 5    | " - "                         |                                          |
// | 6    | text                          | the caller's text; when it holds "\n",   |
// |      |                               | each "\n" becomes "\r\n"                 |
// | 7    | "\r\n"                        | only when the text held no "\n"          |
//
// Header of a new file, written once before its first line, with no line
// end (the first line runs on from it):
//
// | part | bytes                  | meaning                                 |
// |------|------------------------|-----------------------------------------|
// | 0    | "Log file created on " |                                         |
// | 1    | "%s "                  | the computer name, at most 15 characters|
// | 2    | "MM/DD/YYYY"           | today, date style 2                     |
// | 3    | " "                    |                                         |
// | 4    | "%2d:%02da"            | now, as in a line                       |
//
// The named log (`WriteNamedLog`) writes parts 0-6 with the text as given
// (no "\n" replaced, no line end added); its header ends in "\n".
//
// Archive: when the log is larger than 1,048,576 bytes at initialisation it
// becomes "QNVitalOld" + MMDDYY + "%2.2d%2.2d" (hour, minute) + ".log" in the
// same folder. The archive starts with the note
// "Archived log file %s to %s %2.2d/%2.2d/%4.4d %2.2d%2.2d\n" (log path,
// archive path, month, day, year, hour, minute), followed by every byte of
// the old log; the log is then deleted.
#include <cstdint>
#include <ctime>
#include <string>

#include "QN_TEKRA/data/LibraryContext.h"

namespace tekra {

constexpr const char kVitalLogName[] = "QNVital.log";
constexpr const char kVitalArchivePrefix[] = "QNVitalOld";
constexpr std::int64_t kVitalLogArchiveSize = 1048576;
// Archives created more than this many seconds before today's local
// midnight are purged (61 days or more).
constexpr std::int64_t kVitalArchiveMaxAge = 5270399;

// How long a writer waits for another writer's exclusive open before it
// gives the line up. Tests shorten it.
VitalLogSettings& VitalLogRetry();

// Folder + "QNVital.log" for the context's log folder.
std::string VitalLogPath();

// Appends one line to the transaction log. 1 when written; 0 when logging is
// switched off (the context's flag holds 1) or the file cannot be opened
// within the retry time or written.
int WriteVitalLog(const std::string& text);

// The same line in the transaction log of `folder` (a data folder, before
// the settings have made it the log folder).
int WriteVitalLogIn(const std::string& folder, const std::string& text);

// Appends one entry to the file `fileName` in the current directory (the
// conversion log). 1 or 0 as `WriteVitalLog`.
int WriteNamedLog(const std::string& text, const std::string& fileName);

// Appends one line (parts 0-7 of a log line) to the file `fileName` in
// `folder` and flushes it to the disk, whatever the log switch says: a
// record the practice keeps (never archived or purged). 1 when written and
// flushed, else 0.
int WriteKeptLine(const std::string& folder, const std::string& fileName, const std::string& text);

// Archives an oversized log and purges old archives; called once by the
// initialising exports before their first line. No result: a log that
// cannot be read or copied stays where it is.
void ArchiveVitalLog();

// Deletes every file `prefix` + "*.log" created more than
// `kVitalArchiveMaxAge` seconds before today's local midnight. `prefix` may
// carry a folder. Failures to delete are ignored.
void PurgeOldVitalLogs(const std::string& prefix);

// True when a file created at `created` is old enough to purge, given the
// local midnight that starts today.
bool VitalArchiveExpired(std::time_t created, std::time_t todayMidnight);

// Writes the system's message text for an errno value as one log line.
// Codes the system has no text for (those of other origins) write nothing.
void LogSystemError(int code);

// Points the library context's log hook at `WriteVitalLog` (done at load;
// callable again after a test replaced the hook).
void InstallVitalLogHook();

}  // namespace tekra
