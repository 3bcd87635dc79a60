#pragma once
// A real X display for the tests of the GTK windows: an X server of the
// test's own (Xvfb) on a free display number, and the pictures of windows
// kept as files (ImageMagick). The user's keys and clicks: xinput.h; the
// pictures the tests look at: ximage.h.
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// True when `tool` is on PATH; else the test fails with a message naming
// the package tools/deps.sh installs it from.
bool RequireTool(const std::string& tool, const std::string& package);

// Xvfb on a display number it picks itself (-displayfd), 1280x900 (or the
// size TEKRA_TEST_SCREEN gives, "1024x768") at 24 bits, no TCP, no GLX; DISPLAY names it while the
// object lives (the desktop's accessibility bus, a Wayland display and the desktop's settings store
// are left out). The server is ended by its pid when the object goes, the test process's own
// connection to it (xinput.h) first.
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

// A screenshot of X window `xid` (0: the whole screen) kept as PNG
// (ImageMagick's import). With a `title`, a title bar showing it is set
// above the window, as a window manager frames it (the test's server runs
// none).
bool Screenshot(unsigned long xid, const std::string& path, const std::string& title = "");

}  // namespace testsupport
