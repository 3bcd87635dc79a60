#pragma once
// A real X display for the tests of the GTK windows: an X server of the
// test's own (Xvfb) on a free display number, and the X tools that act as
// the user (xdotool) and take screenshots (ImageMagick).
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// True when `tool` is on PATH; else the test fails with a message naming
// the package tools/deps.sh installs it from.
bool RequireTool(const std::string& tool, const std::string& package);

// Xvfb on a display number it picks itself (-displayfd), 1280x900 (or the
// size TEKRA_TEST_SCREEN gives, "1024x768") at 24 bits, no TCP; DISPLAY names it while the object
// lives (the desktop's accessibility bus, a Wayland display and the desktop's settings store are
// left out). The server is
// ended by its pid when the object goes.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Ok() const { return pid_ > 0 && error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::string& Display() const { return display_; }
    // "WxH": the screen the server is started with.
    static std::string ScreenSize();

  private:
    int pid_ = -1;
    std::string display_;
    std::string error_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs xdotool with `args`; false (and a test failure naming the command)
// when it does not exit 0.
bool Xdo(const std::vector<std::string>& args);
// The same without a failure: its output, `exitCode` its exit code.
std::string XdoOutput(const std::vector<std::string>& args, int* exitCode);
// The pointer moved to (x, y) of the X window `xid`, then `then` (more of
// xdotool's words: "windowfocus", "--sync", ..., "click", "1"), in one run
// of xdotool: the server takes one client's requests in order, so a click
// lands where the pointer went. (xdotool's "mousemove --sync" waits for the
// pointer to move, which never happens when it is there already.)
bool XdoAt(unsigned long xid, int x, int y, const std::vector<std::string>& then = {});

// A screenshot of X window `xid` (0: the whole screen) as PNG (ImageMagick's
// import). With a `title`, a title bar showing it is set above the window,
// as a window manager frames it (the test's server runs none).
bool Screenshot(unsigned long xid, const std::string& path, const std::string& title = "");
// The width and height of a PNG, and whether it holds more than one colour.
struct ImageFacts {
    int width = 0;
    int height = 0;
    bool blank = true;
};
// `crop` ("WxH+X+Y") looks at that part only.
ImageFacts FactsOf(const std::string& path, const std::string& crop = std::string());
// The colour at x, y as 0xRRGGBB (-1 when it cannot be read).
long PixelOf(const std::string& path, int x, int y);
// The number of pixels of colour `rgb` (0xRRGGBB) in a PNG, or in its part
// `crop` ("WxH+X+Y").
long PixelsOf(const std::string& path, long rgb, const std::string& crop = std::string());

}  // namespace testsupport
