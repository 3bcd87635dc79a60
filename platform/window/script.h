#pragma once
// Scripts of the headless user: steps built in code or read from a file.
//
// Each step is addressed to a window (by caption or template id; "any" is the
// topmost window the user can reach) and, where it acts on a control, to the
// control's id. A step waits until its window is reachable (and its control
// enabled and visible) while the loops pump.
//
// Script file: one step a line; blank lines and lines starting with '#' are
// skipped; words are separated by blanks; a text with blanks is written in
// double quotes (\" and \\ inside). IDs are decimal numbers.
//
// | line                      | step                                                   |
// |---------------------------|--------------------------------------------------------|
// | window "Caption"          | later steps address the window with this caption       |
// | window #9                 | ... the window of template 9                           |
// | window any                | ... the topmost reachable window (the start)           |
// | window box ["Caption"]    | ... a message box (with this caption)                  |
// | type ID "text"            | selects the edit's text and types the text             |
// | keys ID "text"            | key messages for each character to control ID (0: the |
// |                           | focused one), through PreTranslateMessage              |
// | click ID                  | clicks the button (also a message box's button id)     |
// | check ID STATE            | clicks the check box until it has STATE (0, 1, 2)      |
// | choose ID "text"          | chooses the combo or list box item with the text       |
// | choose ID #INDEX          | ... by index                                           |
// | select ID ROW             | clicks row ROW (from 0) of the report list             |
// | date ID YYYY-MM-DD        | picks the date in the date picker                      |
// | enter / escape / close    | presses Enter, Escape, uses the close box              |
// | answer BUTTON             | answers a message box: ok cancel abort retry ignore    |
// |                           | yes no                                                 |
// | advance MS                | advances the fake clock (a real clock: waits, pumping) |
// | wait-closed               | waits until the addressed window is closed             |
// | file ["path"]             | chooses the file in a file-open dialog (none: the      |
// |                           | initial name)                                          |
// | folder "path"             | chooses the folder in a folder browser                 |
// | point ID [X Y]            | moves the mouse over control ID, to its client point   |
// |                           | X Y (without: its centre)                              |
// | point-at X Y              | moves the mouse to the screen point X Y                |
// | press / release           | the left mouse button goes down / up where the mouse is|
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/controls.h"

namespace platform {

struct WindowAddress {
    enum class Kind { Any, Caption, Template, Box };
    Kind kind = Kind::Any;
    std::string caption;  // Caption; Box: empty for any box
    int templateId = 0;
    std::string Describe() const;
};

enum class StepKind {
    Type,
    Keys,
    Click,
    Check,
    Choose,
    SelectRow,
    SetDate,
    Enter,
    Escape,
    Close,
    Answer,
    Advance,
    WaitClosed,
    File,
    Folder,
    Point,
    PointAt,
    Press,
    Release,
};

struct Step {
    StepKind kind = StepKind::Close;
    WindowAddress window;
    int control = 0;
    std::string text;
    int number = 0;  // check state, item index, row, button, milliseconds
    bool byIndex = false;
    DateValue date;
    platform::Point at{};  // point, point-at
    bool atCentre = true;  // point: no client point given
    int line = 0;          // of the script file; 0 when built in code
    // "click 1 in \"Choose\"" (with "line 4: " in front when from a file).
    std::string Describe() const;
};

class Script {
  public:
    // The window the following steps address.
    Script& In(const std::string& caption);
    Script& In(int templateId);
    Script& InAny();
    Script& InBox(const std::string& caption = std::string());

    Script& Type(int id, const std::string& text);
    Script& Keys(int id, const std::string& keys);
    Script& Click(int id);
    Script& Check(int id, int state);
    Script& Choose(int id, const std::string& text);
    Script& ChooseIndex(int id, int index);
    Script& SelectRow(int id, int row);
    Script& SetDate(int id, const DateValue& date);
    Script& Enter();
    Script& Escape();
    Script& CloseBox();
    // Answers a message box (the addressed one, else any) with a button.
    Script& Answer(int button);
    Script& Advance(std::int64_t ms);
    Script& WaitClosed();
    Script& ChooseFile(const std::string& path);
    Script& ChooseFolder(const std::string& path);
    // The mouse: over a control (its centre, or a client point), to a
    // screen point; the left button down and up.
    Script& PointTo(int id);
    Script& PointTo(int id, int x, int y);
    Script& PointAt(int x, int y);
    Script& Press();
    Script& Release();

    const std::vector<Step>& Steps() const { return steps_; }

    // Reads a script file's text; false with `error` ("line 3: ...") on a
    // line it cannot read (nothing is added then).
    static bool Parse(const std::string& text, Script& script, std::string& error);
    static bool Read(const std::string& path, Script& script, std::string& error);

  private:
    Script& Add(Step step);
    WindowAddress window_;
    std::vector<Step> steps_;
};

// The button names of message boxes ("yes" -> IDYES); 0 when unknown.
int ButtonFromName(const std::string& name);
std::string ButtonName(int button);

}  // namespace platform
