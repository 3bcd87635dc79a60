#include "tests/support/ximage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "tests/support/xconnection.h"

namespace testsupport {

WindowPicture WindowPicture::Of(unsigned long xid) {
    WindowPicture picture;
    xconnection::With([&](Display* display, std::string& why) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, xid, &attributes) ||
            attributes.map_state != IsViewable) {
            why = "the window is not shown";
            return false;
        }
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(display, xid, attributes.root, 0, 0, &x, &y, &child)) {
            why = "the window is gone";
            return false;
        }
        // The server gives only what lies on the screen.
        const int left = std::max(0, -x);
        const int top = std::max(0, -y);
        const int right = std::min(attributes.width, WidthOfScreen(attributes.screen) - x);
        const int bottom = std::min(attributes.height, HeightOfScreen(attributes.screen) - y);
        if (right <= left || bottom <= top) {
            why = "the window is off the screen";
            return false;
        }
        XImage* image = XGetImage(display, xid, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (!image) {
            why = "the window's pixels cannot be read";
            return false;
        }
        if (image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 ||
            image->blue_mask != 0xFF) {
            XDestroyImage(image);
            why = "the window's pixels are not 8-bit red, green and blue";
            return false;
        }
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
                for (int column = 0; column < image->width; ++column) to[column] &= 0xFFFFFF;
            } else {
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

long WindowPicture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

PictureArea WindowPicture::Cut(const PictureArea& area) const {
    PictureArea cut;
    cut.x = std::clamp(area.x, 0, width_);
    cut.y = std::clamp(area.y, 0, height_);
    cut.width = std::clamp(area.x + area.width, 0, width_) - cut.x;
    cut.height = std::clamp(area.y + area.height, 0, height_) - cut.y;
    if (cut.width <= 0 || cut.height <= 0) cut.width = cut.height = 0;
    return cut;
}

ImageFacts WindowPicture::Facts() const {
    return Facts({0, 0, width_, height_});
}

ImageFacts WindowPicture::Facts(const PictureArea& area) const {
    const PictureArea cut = Cut(area);
    ImageFacts facts;
    facts.width = cut.width;
    facts.height = cut.height;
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
    if (values > 0) {
        const double mean = sum / values;
        facts.blank = std::sqrt(std::max(0.0, squares / values - mean * mean)) < 0.01;
    }
    return facts;
}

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
