#pragma once
// Pictures of X windows as the screen shows them, taken by the test process
// itself over its connection to the test's X server (xinput.h): one read of
// the window's pixels, looked at in memory.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A part of a picture: `width` x `height` pixels from (x, y).
struct PictureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The width and height of a picture (or of the part of it looked at), and
// whether it holds one colour only.
struct ImageFacts {
    int width = 0;
    int height = 0;
    bool blank = true;
};

class WindowPicture {
  public:
    // The part of window `xid` that lies on the screen, with whatever stands
    // over it, as the screen shows it now; an empty picture (Taken() false,
    // why in XInputFailure()) when the window is gone or not shown.
    static WindowPicture Of(unsigned long xid);
    // Only the part `area` of it (in the window's own coordinates, as every
    // place in the picture stays): what a look that is taken again and
    // again needs, without the whole window read each time.
    static WindowPicture Of(unsigned long xid, const PictureArea& area);

    bool Taken() const { return width_ > 0 && height_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The colour at (x, y) of the window as 0xRRGGBB; -1 outside the picture.
    long At(int x, int y) const;
    // Of the whole picture, or of the part `area` of it (cut to the
    // picture). Blank: its colours' spread (the standard deviation of the
    // red, green and blue values) is under 1% of their range.
    ImageFacts Facts() const;
    ImageFacts Facts(const PictureArea& area) const;
    // The number of pixels of colour `rgb` (0xRRGGBB) in `area`.
    long Count(long rgb, const PictureArea& area) const;

  private:
    PictureArea Cut(const PictureArea& area) const;

    int left_ = 0;  // the window's point at the picture's top left
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;  // 0xRRGGBB, row by row
};

}  // namespace testsupport
