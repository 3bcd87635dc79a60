/*
 * Builds scripts of headless-user steps either through chained builder calls or by parsing text
 * with one command per line. Each builder call stamps its step with the current window address set
 * by In, InAny or InBox, so a window line governs every step after it until the next one. Parse
 * works on a copy and replaces the caller's script only when every line reads; a bad line leaves
 * the script as it was and sets an error naming its line. Describe writes a step back in much the
 * script's own words, for failure messages.
 */
#include "platform/window/script.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/window/messagebox.h"

namespace platform {

namespace {

// The table maps lowercase names to button ids. ButtonFromName and ButtonName both search it, and
// names must match exactly, case included.
struct ButtonNameEntry {
    const char* name;
    int button;
};
constexpr ButtonNameEntry kButtonNames[] = {
    {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};

// Every other field keeps Step's defaults, and Add fills in the window afterwards.
Step MakeStep(StepKind kind, int control = 0, std::string text = std::string(), int number = 0) {
    Step step;
    step.kind = kind;
    step.control = control;
    step.text = std::move(text);
    step.number = number;
    return step;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Splits a line into words; a quoted word keeps its blanks. False on an
// unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words,
                std::vector<bool>& quoted) {
    // Blanks are space, tab and carriage return. The last one makes a CRLF line read the same as
    // an LF line.
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // A backslash takes the next character literally, so \" puts a quote into the
                // word. A backslash as the line's last character is kept as itself, and the quote
                // is then left unterminated.
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) return false;
            // An empty quoted "" gives an empty word, marked quoted, which callers can tell apart
            // from a missing word.
            words.push_back(word);
            quoted.push_back(true);
            continue;
        }
        // An unquoted word runs to the next blank, so a quote inside it, as in ab"c, is kept as
        // text.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            word += line[i++];
        words.push_back(word);
        quoted.push_back(false);
    }
    return true;
}

// The empty check comes first because strtoll on "" returns 0 with end at the terminator, which
// would otherwise pass as 0. The whole text must be consumed: "12x" fails at 'x', and "-1" fails
// when lowest is 0.
bool ParseNumber(const std::string& text, long long lowest, long long highest, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (*end || errno == ERANGE || parsed < lowest || parsed > highest) return false;
    value = parsed;
    return true;
}

}  // namespace

// Returns 0 for an unknown name, which Parse treats as an error since no button has id 0.
int ButtonFromName(const std::string& name) {
    for (const auto& entry : kButtonNames)
        if (name == entry.name) return entry.button;
    return 0;
}

// An id missing from the table is shown as its number.
std::string ButtonName(int button) {
    for (const auto& entry : kButtonNames)
        if (button == entry.button) return entry.name;
    return std::to_string(button);
}

std::string WindowAddress::Describe() const {
    switch (kind) {
        case Kind::Any:
            return "the active window";
        case Kind::Caption:
            return "window " + Quoted(caption);
        case Kind::Template:
            return "window #" + std::to_string(templateId);
        case Kind::Box:
            return caption.empty() ? "a message box" : "message box " + Quoted(caption);
    }
    // This is reached only for a kind value outside the enumerators.
    return std::string();
}

std::string Step::Describe() const {
    std::string id = std::to_string(control);
    std::string what;
    switch (kind) {
        case StepKind::Type:
            what = "type " + id + " " + Quoted(text);
            break;
        case StepKind::Keys:
            what = "keys " + id + " " + Quoted(text);
            break;
        case StepKind::Click:
            what = "click " + id;
            break;
        case StepKind::Check:
            what = "check " + id + " " + std::to_string(number);
            break;
        case StepKind::Choose:
            // An index choice shows as #n, matching how Parse reads it.
            what = "choose " + id + " " + (byIndex ? "#" + std::to_string(number) : Quoted(text));
            break;
        case StepKind::SelectRow:
            what = "select " + id + " " + std::to_string(number);
            break;
        case StepKind::SetDate:
            what = "date " + id + " " + date.Text();
            break;
        case StepKind::Enter:
            what = "enter";
            break;
        case StepKind::Escape:
            what = "escape";
            break;
        case StepKind::Close:
            what = "close";
            break;
        case StepKind::Answer:
            what = "answer " + ButtonName(number);
            break;
        case StepKind::Advance:
            what = "advance " + std::to_string(number);
            break;
        case StepKind::WaitClosed:
            what = "wait-closed";
            break;
        case StepKind::File:
            what = "file " + Quoted(text);
            break;
        case StepKind::Folder:
            what = "folder " + Quoted(text);
            break;
        case StepKind::Point:
            what = "point " + id +
                   (atCentre ? std::string()
                             : " " + std::to_string(at.x) + " " + std::to_string(at.y));
            break;
        case StepKind::PointAt:
            what = "point-at " + std::to_string(at.x) + " " + std::to_string(at.y);
            break;
        case StepKind::Press:
            what = "press";
            break;
        case StepKind::Release:
            what = "release";
            break;
    }
    // An Advance step moves the clock and waits on no window, so it names none.
    std::string where = kind == StepKind::Advance ? std::string() : " in " + window.Describe();
    return (line ? "line " + std::to_string(line) + ": " : std::string()) + what + where;
}

Script& Script::In(const std::string& caption) {
    window_ = WindowAddress{WindowAddress::Kind::Caption, caption, 0};
    return *this;
}

Script& Script::In(int templateId) {
    window_ = WindowAddress{WindowAddress::Kind::Template, std::string(), templateId};
    return *this;
}

Script& Script::InAny() {
    window_ = WindowAddress{};
    return *this;
}

Script& Script::InBox(const std::string& caption) {
    window_ = WindowAddress{WindowAddress::Kind::Box, caption, 0};
    return *this;
}

// Each step copies the address current when it is added, so changing the window later leaves
// earlier steps where they were.
Script& Script::Add(Step step) {
    step.window = window_;
    steps_.push_back(std::move(step));
    return *this;
}

Script& Script::Type(int id, const std::string& text) {
    return Add(MakeStep(StepKind::Type, id, text));
}

Script& Script::Keys(int id, const std::string& keys) {
    return Add(MakeStep(StepKind::Keys, id, keys));
}

Script& Script::Click(int id) {
    return Add(MakeStep(StepKind::Click, id));
}

Script& Script::Check(int id, int state) {
    return Add(MakeStep(StepKind::Check, id, {}, state));
}

Script& Script::Choose(int id, const std::string& text) {
    return Add(MakeStep(StepKind::Choose, id, text));
}

Script& Script::ChooseIndex(int id, int index) {
    Step step = MakeStep(StepKind::Choose, id, {}, index);
    step.byIndex = true;
    return Add(step);
}

Script& Script::SelectRow(int id, int row) {
    return Add(MakeStep(StepKind::SelectRow, id, {}, row));
}

Script& Script::SetDate(int id, const DateValue& date) {
    Step step = MakeStep(StepKind::SetDate, id);
    step.date = date;
    return Add(step);
}

Script& Script::Enter() {
    return Add(MakeStep(StepKind::Enter));
}

Script& Script::Escape() {
    return Add(MakeStep(StepKind::Escape));
}

Script& Script::CloseBox() {
    return Add(MakeStep(StepKind::Close));
}

Script& Script::Answer(int button) {
    // An answer always targets a message box. If the current address is not a box, this one step
    // uses any box, and the address is restored, so the steps after it stay in the window.
    WindowAddress saved = window_;
    if (window_.kind != WindowAddress::Kind::Box)
        window_ = WindowAddress{WindowAddress::Kind::Box, std::string(), 0};
    Add(MakeStep(StepKind::Answer, 0, {}, button));
    window_ = saved;
    return *this;
}

Script& Script::Advance(std::int64_t ms) {
    // The milliseconds are narrowed to int. Parse keeps them within INT32_MAX, so parsed values
    // survive the cast.
    return Add(MakeStep(StepKind::Advance, 0, {}, static_cast<int>(ms)));
}

Script& Script::WaitClosed() {
    return Add(MakeStep(StepKind::WaitClosed));
}

Script& Script::ChooseFile(const std::string& path) {
    return Add(MakeStep(StepKind::File, 0, path));
}

Script& Script::ChooseFolder(const std::string& path) {
    return Add(MakeStep(StepKind::Folder, 0, path));
}

Script& Script::PointTo(int id) {
    return Add(MakeStep(StepKind::Point, id));
}

Script& Script::PointTo(int id, int x, int y) {
    Step step = MakeStep(StepKind::Point, id);
    step.at = {x, y};
    step.atCentre = false;
    return Add(std::move(step));
}

Script& Script::PointAt(int x, int y) {
    Step step = MakeStep(StepKind::PointAt, 0);
    step.at = {x, y};
    step.atCentre = false;
    return Add(std::move(step));
}

Script& Script::Press() {
    return Add(MakeStep(StepKind::Press, 0));
}

Script& Script::Release() {
    return Add(MakeStep(StepKind::Release, 0));
}

bool Script::Parse(const std::string& text, Script& script, std::string& error) {
    // Starting from the given script means parsed steps append to its steps and inherit its window
    // address.
    Script parsed = script;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> w;
        std::vector<bool> quoted;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!SplitWords(line, w, quoted)) return fail("a quoted text is not closed");
        // Blank lines, and lines whose first word is unquoted and starts with #, are skipped. An
        // unquoted word is never empty, so w[0][0] exists.
        if (w.empty() || (!quoted[0] && w[0][0] == '#')) continue;
        const std::string& verb = w[0];
        // Remembers where this line's steps begin so the loop's end can stamp them with the line
        // number. Window lines add no steps and skip that with continue.
        std::size_t before = parsed.steps_.size();
        long long id = 0;
        long long value = 0;
        // args(n) holds when exactly n words follow the verb.
        auto args = [&](std::size_t count) { return w.size() == count + 1; };
        // A control id must be a whole number from 0 to 0xFFFF.
        auto control = [&]() { return w.size() > 1 && ParseNumber(w[1], 0, 0xFFFF, id); };
        if (verb == "window") {
            if (args(1) && quoted[1]) {
                parsed.In(w[1]);
            } else if (args(1) && w[1] == "any") {
                parsed.InAny();
            } else if (args(1) && w[1][0] == '#' && ParseNumber(w[1].substr(1), 0, 0xFFFF, value)) {
                parsed.In(static_cast<int>(value));
            } else if ((args(1) || args(2)) && w[1] == "box") {
                parsed.InBox(args(2) ? w[2] : std::string());
            } else {
                return fail("window takes \"caption\", #template, any or box");
            }
            continue;
        } else if (verb == "type" || verb == "keys") {
            if (!args(2) || !control()) return fail(verb + " takes a control id and a text");
            verb == "type" ? parsed.Type(static_cast<int>(id), w[2])
                           : parsed.Keys(static_cast<int>(id), w[2]);
        } else if (verb == "click") {
            if (!args(1) || !control()) return fail("click takes a control id");
            parsed.Click(static_cast<int>(id));
        } else if (verb == "check") {
            if (!args(2) || !control() || !ParseNumber(w[2], 0, 2, value))
                return fail("check takes a control id and 0, 1 or 2");
            parsed.Check(static_cast<int>(id), static_cast<int>(value));
        } else if (verb == "choose") {
            if (!args(2) || !control()) return fail("choose takes a control id and an item");
            // An unquoted #n chooses by index. Quoting it chooses an item whose text is literally
            // #n.
            if (!quoted[2] && w[2][0] == '#') {
                if (!ParseNumber(w[2].substr(1), 0, INT32_MAX, value))
                    return fail("choose #index needs a number");
                parsed.ChooseIndex(static_cast<int>(id), static_cast<int>(value));
            } else {
                parsed.Choose(static_cast<int>(id), w[2]);
            }
        } else if (verb == "select") {
            if (!args(2) || !control() || !ParseNumber(w[2], 0, INT32_MAX, value))
                return fail("select takes a control id and a row");
            parsed.SelectRow(static_cast<int>(id), static_cast<int>(value));
        } else if (verb == "date") {
            DateValue date;
            if (!args(2) || !control() || !DateValue::Parse(w[2], date))
                return fail("date takes a control id and a date YYYY-MM-DD");
            parsed.SetDate(static_cast<int>(id), date);
        } else if (verb == "enter" && args(0)) {
            parsed.Enter();
        } else if (verb == "escape" && args(0)) {
            parsed.Escape();
        } else if (verb == "close" && args(0)) {
            parsed.CloseBox();
        } else if (verb == "answer") {
            int button = args(1) ? ButtonFromName(w[1]) : 0;
            if (!button) return fail("answer takes ok, cancel, abort, retry, ignore, yes or no");
            parsed.Answer(button);
        } else if (verb == "advance") {
            if (!args(1) || !ParseNumber(w[1], 0, INT32_MAX, value))
                return fail("advance takes milliseconds");
            parsed.Advance(value);
        } else if (verb == "wait-closed" && args(0)) {
            // A wait-closed step must name a window, so it is refused while the address is still
            // "any".
            if (parsed.window_.kind == WindowAddress::Kind::Any)
                return fail("wait-closed needs a window line before it");
            parsed.WaitClosed();
        } else if (verb == "file" && (args(0) || args(1))) {
            // "file" with no path adds the step with an empty path.
            parsed.ChooseFile(args(1) ? w[1] : std::string());
        } else if (verb == "folder" && args(1)) {
            parsed.ChooseFolder(w[1]);
        } else if (verb == "point") {
            long long x = 0, y = 0;
            // With an id alone, the step keeps Step's default atCentre, which the X Y form turns
            // off.
            if (args(1) && control()) {
                parsed.PointTo(static_cast<int>(id));
            } else if (args(3) && control() && ParseNumber(w[2], -32768, 32767, x) &&
                       ParseNumber(w[3], -32768, 32767, y)) {
                parsed.PointTo(static_cast<int>(id), static_cast<int>(x), static_cast<int>(y));
            } else {
                return fail("point takes a control id and an optional client point X Y");
            }
        } else if (verb == "point-at") {
            long long x = 0, y = 0;
            if (!args(2) || !ParseNumber(w[1], -32768, 32767, x) ||
                !ParseNumber(w[2], -32768, 32767, y))
                return fail("point-at takes a screen point X Y");
            parsed.PointAt(static_cast<int>(x), static_cast<int>(y));
        } else if (verb == "press" && args(0)) {
            parsed.Press();
        } else if (verb == "release" && args(0)) {
            parsed.Release();
        } else {
            return fail("cannot read \"" + line + "\"");
        }
        // Stamps the current line number on each step this line added.
        for (std::size_t i = before; i < parsed.steps_.size(); ++i) parsed.steps_[i].line = number;
    }
    // The caller's script changes only here, after every line has read. `error` is written only on
    // failure.
    script = std::move(parsed);
    return true;
}

bool Script::Read(const std::string& path, Script& script, std::string& error) {
    // Binary mode keeps carriage returns, which SplitWords then treats as blanks.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open the script " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), script, error);
}

}  // namespace platform
