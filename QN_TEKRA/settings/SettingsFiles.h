#pragma once
// The settings files "Practice.ini" and "Merchant.ini", the counter file
// "QN_TEKRA.DAT" and the terminal profile "VisaNet.ini": one setting a line.
//
// Settings line, written through a text-mode stream (LF becomes CR LF) and
// flushed at once:
//
// | part  | bytes on disk | meaning                                        |
// |-------|---------------|------------------------------------------------|
// | 0     | key           | written, never read                            |
// | 1     | "="           |                                                |
// | 2     | value         | the field's text                               |
// | 3     | CR CR LF      | "\r\n" through the text mode                   |
//
// Reading takes the lines in a fixed order, ignores the keys and takes the
// value after the first '=' when it stands at index 2 or later (else the
// value is empty), with every CR and LF deleted; CR LF, CR CR LF and LF ends
// all read. Numbers are decimal, flags "Y"/"N", phones in phone format 2
// (prefix, area code, number), reserve lines "Reserved".
//
// The lines of Practice.ini (25) and Merchant.ini (17, then four of the
// process-wide object's country) are the table in SettingsLines.cpp.
//
// QN_TEKRA.DAT: "NextBatchID", "NextTransID".
#include <string>

#include "QN_TEKRA/data/DBVar.h"
#include "platform/os/file.h"
#include "platform/os/stream.h"

namespace tekra {

constexpr const char kPracticeIni[] = "Practice.ini";
constexpr const char kMerchantIni[] = "Merchant.ini";
constexpr const char kCounterFileName[] = "QN_TEKRA.DAT";
constexpr const char kIncompleteData[] = "The file contains incomplete set of data.";
// A first initialisation whose terminal profile was not chosen.
constexpr const char kNoTerminalProfileChosen[] =
    "No VisaNet.ini was chosen, so the card payment settings were not set up and nothing was "
    "changed. Card payments stay unavailable until the initialisation is run again and the "
    "practice's VisaNet.ini is chosen.";

// A read failure of the file itself (not its end): the system's error.
struct SettingsFileError {
    int systemError = 0;
};

// Reads one line into `field` (dropped when null): 0, or 1 at the end of
// the file (after the box "The file contains incomplete set of data.").
// Throws SettingsFileError when the stream fails.
int ReadSettingLine(platform::Stream& stream, DBVar* field);
// The value part of a line as the reader takes it.
std::string SettingValue(const std::string& line);
// Writes "key=value\r\n" and flushes: 0, or -1 when the stream failed.
int WriteSettingLine(platform::Stream& stream, const std::string& key, const std::string& value);

// A settings file open with its text-mode stream.
class SettingsFile {
  public:
    SettingsFile() = default;
    ~SettingsFile() { Close(); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    platform::FileStatus Open(const std::string& path, platform::Access access,
                              platform::ShareMode share, platform::Disposition disposition);
    bool IsOpen() const { return file_.IsOpen(); }
    int SystemError() const { return file_.SystemError(); }
    platform::Stream& Lines() { return stream_; }
    platform::File& Raw() { return file_; }
    // Cuts the file at the stream's position (after what was written): true
    // when done.
    bool CutHere();
    void Close();

  private:
    platform::File file_;
    platform::Stream stream_;
    char buffer_[4096] = {};
};

// The data path, a separator unless it ends in one, then `name`, matched
// without case to an existing file. Empty (so that the open fails as "not
// found") for an empty data path or a name that is not a plain file name.
std::string SettingsFilePath(const std::string& dataPath, const std::string& name);

// One transaction-log line from a printf format of the program's own.
void LogSettings(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tekra
