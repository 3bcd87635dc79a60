/*
 * Drives the test's X server through one connection for the whole process. Each call that talks to
 * the server goes through xconnection::With, which takes the mutex, opens or reuses the connection
 * to DISPLAY, runs its work and leaves the reason for any failure in the calling thread's
 * t_failure for XInputFailure(). When the connection opens, the keyboard mapping and two title
 * atoms are read once and kept in g_connection, so turning key names and characters into key codes
 * needs no further round trips. Key, pointer and button input goes in as XTEST fake events, with
 * XSync after them.
 */
#include "tests/support/xinput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/xconnection.h"

namespace testsupport {

namespace {

// The connection and what it learnt of the server once: the keyboard's
// keys and the atoms of the window titles.
struct Connection {
    Display* display = nullptr;
    // The DISPLAY value the connection was opened for; a different DISPLAY makes Open close it and
    // open a new one.
    std::string name;
    int firstKeycode = 0;
    int lastKeycode = 0;
    // The number of keysyms kept for each key code; keymap holds them row by row, one row of
    // symbolsPerKey for each code from firstKeycode on.
    int symbolsPerKey = 0;
    std::vector<KeySym> keymap;
    Atom netWmName = 0;
    Atom utf8 = 0;
};

// The mutex serialises all use of g_connection and its display across threads. t_failure belongs
// to each thread, so one thread's failure never shows in another's XInputFailure().
std::mutex g_mutex;
Connection g_connection;
thread_local std::string t_failure;

// Errors of the connection's own requests (a window closed under a step)
// are its calls' to judge from their replies, never the end of the
// process; the others' go to the handler that was there before.
XErrorHandler g_previousHandler = nullptr;
// Atomic because OnXError reads it without the mutex, on whichever thread's request failed, while
// Open and Close set it under the mutex.
std::atomic<Display*> g_ownDisplay{nullptr};
std::once_flag g_handlerOnce;

int OnXError(Display* display, XErrorEvent* error) {
    // Returning 0 swallows the error; the failing call's own status is what reports it.
    if (display == g_ownDisplay) return 0;
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void Close() {
    if (!g_connection.display) return;
    XCloseDisplay(g_connection.display);
    g_ownDisplay = nullptr;
    // Resetting the whole struct also drops the keymap and atoms, so the next Open reads them
    // afresh.
    g_connection = Connection();
}

bool Open(std::string& why) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "no display (DISPLAY is not set)";
        return false;
    }
    // A live connection to the same DISPLAY is reused; one to a different display is closed and
    // replaced.
    if (g_connection.display && g_connection.name == name) return true;
    Close();
    // The handler goes in before any connection opens; call_once makes every later call do
    // nothing.
    xconnection::InstallErrorHandler();
    Display* display = XOpenDisplay(name);
    if (!display) {
        why = std::string("cannot open the display ") + name;
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    // XTEST is needed for every fake event; without it the display is closed and nothing is kept.
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        why = std::string("the X server of ") + name + " has no XTEST extension";
        return false;
    }
    Connection c;
    c.display = display;
    c.name = name;
    XDisplayKeycodes(display, &c.firstKeycode, &c.lastKeycode);
    // The keymap length is (last - first + 1) * symbolsPerKey; for example, codes 8..255 with 7
    // symbols each give 248 * 7 = 1736 entries.
    KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(c.firstKeycode),
                                          c.lastKeycode - c.firstKeycode + 1, &c.symbolsPerKey);
    if (symbols) {
        c.keymap.assign(symbols, symbols + (c.lastKeycode - c.firstKeycode + 1) * c.symbolsPerKey);
        XFree(symbols);
    }
    c.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    c.utf8 = XInternAtom(display, "UTF8_STRING", False);
    g_connection = std::move(c);
    g_ownDisplay = display;
    return true;
}

// A key of the keyboard: its code, and whether Shift reaches its symbol.
struct Stroke {
    KeyCode code = 0;
    bool shifted = false;
};

bool StrokeOf(KeySym symbol, Stroke& stroke) {
    const Connection& c = g_connection;
    if (symbol == NoSymbol || c.symbolsPerKey == 0) return false;
    // Level 0 is a key's plain symbol and level 1 its Shift symbol. Every code is tried at level 0
    // first, so a symbol on a plain key wins over the same symbol reached with Shift; a symbol
    // found only at level 1 comes back shifted.
    for (int level = 0; level < 2 && level < c.symbolsPerKey; ++level)
        for (int code = c.firstKeycode; code <= c.lastKeycode; ++code)
            if (c.keymap[static_cast<std::size_t>((code - c.firstKeycode) * c.symbolsPerKey +
                                                  level)] == symbol) {
                stroke = {static_cast<KeyCode>(code), level == 1};
                return true;
            }
    return false;
}

KeySym SymbolNamed(const std::string& name) {
    // Lower-case aliases, matched exactly, name the left-hand modifier keys; any other name goes
    // to XStringToKeysym as written, such as "Return" or "F5".
    static const std::pair<const char*, const char*> kModifiers[] = {
        {"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"}};
    for (const auto& [alias, symbol] : kModifiers)
        if (name == alias) return XStringToKeysym(symbol);
    const KeySym symbol = XStringToKeysym(name.c_str());
    // A single character that has no keysym name, such as ";", is taken as the keysym of the same
    // value, as Latin-1 keysyms equal their character codes.
    if (symbol == NoSymbol && name.size() == 1) return static_cast<unsigned char>(name[0]);
    return symbol;
}

// Presses (or releases) the strokes in order (or the other way round), Shift
// held around a stroke that needs it.
void Send(Display* display, const std::vector<Stroke>& strokes, KeyCode shift, bool press) {
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        // Release walks the strokes backwards, so "ctrl+shift+a" presses Control, Shift, a and
        // releases a, Shift, Control.
        const Stroke& s = strokes[press ? i : strokes.size() - 1 - i];
        // For a shifted stroke, Shift goes down before the key on press and comes up after the key
        // on release, so it wraps only that key.
        if (s.shifted && press) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, s.code, press ? True : False, CurrentTime);
        if (s.shifted && !press) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
}

// Send needs Shift's code for shifted strokes, and it is looked up in the kept keymap; a keyboard
// without Shift_L fails the whole call even when no stroke is shifted.
bool ShiftKey(KeyCode& shift, std::string& why) {
    Stroke stroke;
    if (!StrokeOf(XK_Shift_L, stroke)) {
        why = "the keyboard has no Shift";
        return false;
    }
    shift = stroke.code;
    return true;
}

std::string TitleOf(const Connection& c, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // _NET_WM_NAME in UTF-8 is preferred, up to 1024 32-bit units (4096 bytes); otherwise the
    // older name comes from XFetchName.
    if (XGetWindowProperty(c.display, window, c.netWmName, 0, 1024, False, c.utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == c.utf8 && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    } else {
        char* name = nullptr;
        if (XFetchName(c.display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    // data is freed whichever branch ran, since the property can come back with another type or
    // format.
    if (data) XFree(data);
    return title;
}

// Searches the whole tree below window, depth first. A viewable child whose title matches anywhere
// in it (regex_search, not a full match) is added before its own children are searched, so a match
// comes before any match inside it.
void Search(const Connection& c, Window window, const std::regex& pattern,
            std::vector<unsigned long>& found) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.display, window, &root, &parent, &children, &count)) return;
    const std::vector<Window> below(children, children + count);
    // The child list is copied and freed before the recursion, so no Xlib buffer is held across
    // it.
    if (children) XFree(children);
    for (Window child : below) {
        XWindowAttributes attributes;
        // A child that has gone since the query fails XGetWindowAttributes and is skipped; its
        // subtree is still queried.
        if (XGetWindowAttributes(c.display, child, &attributes) &&
            attributes.map_state == IsViewable && std::regex_search(TitleOf(c, child), pattern))
            found.push_back(child);
        Search(c, child, pattern, found);
    }
}

std::string Hex(unsigned long xid) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", xid);
    return text;
}

}  // namespace

namespace xconnection {

void InstallErrorHandler() {
    // call_once also keeps the saved previous handler from being OnXError itself, which would make
    // OnXError call itself for other displays.
    std::call_once(g_handlerOnce, [] { g_previousHandler = XSetErrorHandler(&OnXError); });
}

bool With(const std::function<bool(_XDisplay* display, std::string& why)>& use) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string why;
    // use runs only after Open succeeds. t_failure is cleared on success and otherwise takes why
    // from whichever step failed.
    const bool done = Open(why) && use(g_connection.display, why);
    t_failure = done ? std::string() : why;
    return done;
}

}  // namespace xconnection

bool FocusWindow(unsigned long xid) {
    return xconnection::With([&](Display* display, std::string& why) {
        // The server gives the focus at once; the reply that follows says
        // whether it did (a window closed or unmapped refuses it). A window
        // that took it back for another of its own gets it again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // XGetInputFocus is a round trip, so the focus it reads is the server's state after
            // the XSetInputFocus before it.
            XSetInputFocus(display, xid, RevertToParent, CurrentTime);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            if (focus == xid) return true;
        }
        why = "window " + Hex(xid) + " did not take the focus";
        return false;
    });
}

bool PressKeys(const std::vector<std::string>& keys) {
    return xconnection::With([&](Display* display, std::string& why) {
        std::vector<std::vector<Stroke>> chords;
        for (const std::string& key : keys) {
            std::vector<Stroke> chord;
            // Each key is split on '+' into names, and every name must have a stroke; "ctrl+s"
            // gives Control_L then s. A trailing '+' leaves an empty name, which has no symbol.
            // All chords are built before any event, so one bad name sends nothing at all.
            for (std::size_t from = 0;;) {
                const std::size_t plus = key.find('+', from);
                const std::string name =
                    key.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
                Stroke stroke;
                if (!StrokeOf(SymbolNamed(name), stroke)) {
                    why = "no key \"" + name + "\" on the keyboard";
                    return false;
                }
                chord.push_back(stroke);
                if (plus == std::string::npos) break;
                from = plus + 1;
            }
            chords.push_back(std::move(chord));
        }
        KeyCode shift = 0;
        if (!ShiftKey(shift, why)) return false;
        // Each chord is pressed in order and released in reverse before the next chord starts; one
        // XSync at the end sends them all.
        for (const std::vector<Stroke>& chord : chords) {
            Send(display, chord, shift, true);
            Send(display, chord, shift, false);
        }
        XSync(display, False);
        return true;
    });
}

bool TypeText(const std::string& text, std::chrono::milliseconds delay) {
    return xconnection::With([&](Display* display, std::string& why) {
        KeyCode shift = 0;
        if (!ShiftKey(shift, why)) return false;
        std::vector<Stroke> strokes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Only printable ASCII is typed, each character serving as its own keysym for
            // StrokeOf. A tab, a newline or any byte of a multi-byte character fails the whole
            // text before anything is sent; characters are counted from 1 in the message.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            Stroke stroke;
            if (c < 0x20 || c > 0x7e || !StrokeOf(c, stroke)) {
                why = "character " + std::to_string(i + 1) + " has no key on the keyboard";
                return false;
            }
            strokes.push_back(stroke);
        }
        // Half the delay follows the press and half the release, each after an XSync; a delay of
        // 40 ms gives 20 ms with the key held and 20 ms before the next key, and a zero delay
        // sends them back to back.
        const auto half = delay / 2;
        for (const Stroke& stroke : strokes) {
            Send(display, {stroke}, shift, true);
            XSync(display, False);
            std::this_thread::sleep_for(half);
            Send(display, {stroke}, shift, false);
            XSync(display, False);
            std::this_thread::sleep_for(half);
        }
        return true;
    });
}

bool MovePointer(unsigned long xid, int x, int y) {
    return xconnection::With([&](Display* display, std::string& why) {
        Window child = 0;
        int rootX = 0, rootY = 0;
        // x and y are in xid's own coordinates and become root coordinates, since
        // XTestFakeMotionEvent moves the pointer to an absolute place on the default screen.
        if (!XTranslateCoordinates(display, xid, DefaultRootWindow(display), x, y, &rootX, &rootY,
                                   &child)) {
            why = "window " + Hex(xid) + " is gone";
            return false;
        }
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
        return true;
    });
}

bool ClickButton(int button) {
    return xconnection::With([&](Display* display, std::string&) {
        // Press and release come straight after each other, wherever the pointer is now, for
        // example where MovePointer put it.
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
        XSync(display, False);
        return true;
    });
}

std::vector<unsigned long> VisibleWindowsTitled(const std::string& pattern) {
    std::vector<unsigned long> found;
    // Matching ignores case and uses ECMAScript syntax; a pattern that is not a valid expression
    // throws std::regex_error here, before the connection is used.
    const std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
    // The lambda returns true even when nothing matches, so an empty result clears the failure;
    // when no connection can be opened the result is also empty, and the reason is in
    // XInputFailure().
    xconnection::With([&](Display* display, std::string&) {
        Search(g_connection, DefaultRootWindow(display), expression, found);
        return true;
    });
    return found;
}

// The reason for the last failing call on this thread, empty after a success.
std::string XInputFailure() {
    return t_failure;
}

void CloseXConnection() {
    // Taking the mutex keeps Close from running under a With in progress; the next With opens the
    // connection again.
    std::lock_guard<std::mutex> lock(g_mutex);
    Close();
}

}  // namespace testsupport
