#pragma once
// The headless user of a loaded library, named by the environment:
// TEKRA_UI_SCRIPT names a script file (format in script.h) that the
// library's own headless backend runs; TEKRA_UI_RECORD names the file its
// record is written to, one entry a line:
//
// | field | content                                                          |
// |-------|------------------------------------------------------------------|
// | 0     | opened, closed, box, file, folder, printdialog, print, preview   |
// |       | or failure                                                       |
// | 1     | template id (windows), flags (boxes)                             |
// | 2     | result                                                           |
// | 3     | caption, quoted                                                  |
// | 4     | text (box text, chosen file, printer, document, failure), quoted |
// | 5...  | control id=quoted text, for windows; the detail, quoted, for     |
// |       | print dialogs and jobs; the texts drawn, quoted, for previews    |
//
// A program that loads the library has its own copy of the platform layer;
// these settings reach the library's copy.
#include <functional>
#include <string>

namespace platform {

class UiBackend;

constexpr const char kUiScriptSetting[] = "TEKRA_UI_SCRIPT";
constexpr const char kUiRecordSetting[] = "TEKRA_UI_RECORD";
// Set (to anything but empty): every message box is written to standard
// error as it is shown, one line "box: <caption>: <text>" (line ends in the
// text as blanks), and a failure of the scripted user as "failure: <text>".
constexpr const char kUiEchoSetting[] = "TEKRA_UI_ECHO";

// Runs the named script; false with `error` when it is named and unreadable.
bool UseEnvironmentScript(std::string& error);
// The script file at `path` read, and its user takes over from the one
// before (HeadlessBackend::Follow): a test driver's way to give a program
// that stays loaded the answers of its next calls. False with `error` when
// the file cannot be read (the user before goes on).
bool FollowScriptFile(const std::string& path, std::string& error);
// Writes the record to the named file (nothing when none is named), which
// only this account may read (mode 0600, also when it existed); false with
// `error` when it cannot be written whole.
bool SaveEnvironmentRecord(std::string& error);
// The same for a file the caller names (a program's own option, where the
// environment's names belong to the library it loads); nothing when `path`
// is empty.
bool SaveRecord(const std::string& path, std::string& error);
// Starts the echo to standard error when kUiEchoSetting is set.
void UseEnvironmentEcho();
// The record as the file holds it.
std::string RecordText();

// The user-interface backend: "headless" (the default) or "gtk", the real
// window backend (platform/gtk/gtkbackend.h), which a program or library that
// links it registers.
constexpr const char kUiSetting[] = "TEKRA_UI";
using RealBackendFactory =
    std::function<UiBackend*(std::function<void(const std::string&)> report)>;
void RegisterRealBackend(RealBackendFactory factory);
// Chooses the backend kUiSetting names. `report` is told, once, why a choice
// of "gtk" stays headless (no display: told when the first
// window finds none) or that the setting is unknown; either order of this
// call and the registration works (a program that registers none stays
// headless).
void UseEnvironmentBackend(std::function<void(const std::string&)> report);

}  // namespace platform
