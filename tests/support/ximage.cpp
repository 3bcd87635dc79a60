/*
 * Takes one read of a window's pixels over the shared X connection and keeps them as 0xRRGGBB
 * words, row by row, so At, Facts and Count look only in memory. Of clips the area asked for to
 * the window and to the screen, reads that rectangle with XGetImage and remembers its top left.
 * Every later lookup therefore stays in the window's own coordinates, and Cut turns those into the
 * picture's rows and columns. A failed read leaves the picture empty, with the reason in the
 * calling thread's XInputFailure().
 */
#include "tests/support/ximage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/xconnection.h"

namespace testsupport {

WindowPicture WindowPicture::Of(unsigned long xid) {
    // An area of half the int range each way stands for the whole window; the clipping in the
    // other Of cuts it to the window's own size.
    return Of(xid,
              {0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2});
}

WindowPicture WindowPicture::Of(unsigned long xid, const PictureArea& area) {
    WindowPicture picture;
    // The picture stays empty (Taken() false) unless the lambda reaches its end; each early false
    // sets why, which With keeps as the thread's failure.
    xconnection::With([&](Display* display, std::string& why) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, xid, &attributes) ||
            attributes.map_state != IsViewable) {
            why = "the window is not shown";
            return false;
        }
        Window child = 0;
        int x = 0, y = 0;
        // x and y come back as where the window's origin lies on the root window; they are
        // negative when the window sticks out past the screen's left or top edge.
        if (!XTranslateCoordinates(display, xid, attributes.root, 0, 0, &x, &y, &child)) {
            why = "the window is gone";
            return false;
        }
        // The server gives only what lies on the screen.
        const int left = std::max({0, -x, area.x});
        const int top = std::max({0, -y, area.y});
        const int right =
            std::min({attributes.width, WidthOfScreen(attributes.screen) - x, area.x + area.width});
        const int bottom = std::min(
            {attributes.height, HeightOfScreen(attributes.screen) - y, area.y + area.height});
        if (right <= left || bottom <= top) {
            why = "the window (or the part looked at) is off the screen";
            return false;
        }
        XImage* image = XGetImage(display, xid, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (!image) {
            why = "the window's pixels cannot be read";
            return false;
        }
        // Only the 0xRRGGBB layout is accepted, so masking a pixel with 0xFFFFFF gives its colour
        // directly; the image is freed before failing.
        if (image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 ||
            image->blue_mask != 0xFF) {
            XDestroyImage(image);
            why = "the window's pixels are not 8-bit red, green and blue";
            return false;
        }
        // left_ and top_ keep the window point of the picture's first pixel, which At and Cut
        // subtract.
        picture.left_ = left;
        picture.top_ = top;
        picture.width_ = image->width;
        picture.height_ = image->height;
        picture.pixels_.resize(static_cast<std::size_t>(image->width) * image->height);
        // Pixels of 32 bits in the machine's own order are read as they lie.
        const bool plain =
            image->bits_per_pixel == 32 &&
            image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        for (int row = 0; row < image->height; ++row) {
            std::uint32_t* to = &picture.pixels_[static_cast<std::size_t>(row) * image->width];
            if (plain) {
                std::memcpy(to,
                            image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                            static_cast<std::size_t>(image->width) * 4);
                // The top byte is dropped so that stored values equal plain 0xRRGGBB colours, as
                // At and Count compare them.
                for (int column = 0; column < image->width; ++column) to[column] &= 0xFFFFFF;
            } else {
                // Any other layout goes pixel by pixel through XGetPixel, which follows the
                // image's own depth and byte order.
                for (int column = 0; column < image->width; ++column)
                    to[column] =
                        static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return true;
    });
    return picture;
}

// Subtracting the origin turns a window point into the picture's column and row; any point off the
// read rectangle, or any point of an empty picture, gives -1.
long WindowPicture::At(int x, int y) const {
    x -= left_;
    y -= top_;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

// The sums are done in long so that area.x - left_ and x + area.width cannot overflow int; each
// edge is clamped to [0, width_] or [0, height_]. Example: left_ 50, width_ 150 and an area at x
// 0, 100 wide give x = -50, cut.x = 0 and cut.width = 50.
PictureArea WindowPicture::Cut(const PictureArea& area) const {
    // In the picture's own rows and columns.
    const long x = static_cast<long>(area.x) - left_;
    const long y = static_cast<long>(area.y) - top_;
    PictureArea cut;
    cut.x = static_cast<int>(std::clamp(x, 0L, static_cast<long>(width_)));
    cut.y = static_cast<int>(std::clamp(y, 0L, static_cast<long>(height_)));
    cut.width = static_cast<int>(std::clamp(x + area.width, 0L, static_cast<long>(width_))) - cut.x;
    cut.height =
        static_cast<int>(std::clamp(y + area.height, 0L, static_cast<long>(height_))) - cut.y;
    // An area wholly outside the picture, or of negative size, becomes 0 x 0, so the loops over
    // the cut do nothing.
    if (cut.width <= 0 || cut.height <= 0) cut.width = cut.height = 0;
    return cut;
}

ImageFacts WindowPicture::Facts() const {
    // The whole picture is given in window coordinates, so Cut maps it back to every row and
    // column.
    return Facts({left_, top_, width_, height_});
}

ImageFacts WindowPicture::Facts(const PictureArea& area) const {
    const PictureArea cut = Cut(area);
    ImageFacts facts;
    facts.width = cut.width;
    facts.height = cut.height;
    // Red, green and blue each count as a separate value scaled to 0..1, giving three values per
    // pixel.
    double sum = 0, squares = 0;
    for (int y = cut.y; y < cut.y + cut.height; ++y)
        for (int x = cut.x; x < cut.x + cut.width; ++x) {
            const std::uint32_t pixel = pixels_[static_cast<std::size_t>(y) * width_ + x];
            for (int shift : {16, 8, 0}) {
                const double value = static_cast<double>((pixel >> shift) & 0xFF) / 255.0;
                sum += value;
                squares += value * value;
            }
        }
    const double values = 3.0 * cut.width * cut.height;
    // On an empty cut, blank keeps its default of true. The variance is the mean of the squares
    // minus the squared mean, floored at 0 against rounding below zero. Example: a picture all of
    // 0x808080 has every value at 128/255, a spread of 0, and is blank.
    if (values > 0) {
        const double mean = sum / values;
        facts.blank = std::sqrt(std::max(0.0, squares / values - mean * mean)) < 0.01;
    }
    return facts;
}

// Only the low 24 bits of rgb are compared, matching the masked stored pixels; parts of area off
// the picture count nothing.
long WindowPicture::Count(long rgb, const PictureArea& area) const {
    const PictureArea cut = Cut(area);
    long count = 0;
    for (int y = cut.y; y < cut.y + cut.height; ++y)
        for (int x = cut.x; x < cut.x + cut.width; ++x)
            if (pixels_[static_cast<std::size_t>(y) * width_ + x] ==
                static_cast<std::uint32_t>(rgb & 0xFFFFFF))
                ++count;
    return count;
}

}  // namespace testsupport
