/*
 * Decodes uncompressed BMP data from a file or an in-memory resource into a platform bitmap, can
 * build a transparency mask from the top-left pixel's value, and draws the result copied,
 * stretched or tiled. Both sources go through ByteSource, so DecodeBmp reads the headers, colour
 * table and pixel rows the same way for each. File loads keep the file's bit depth and palette and
 * realize that palette. Resource and system bitmaps are decoded untinted and converted to 32 bits
 * a pixel before FromBitmap takes them. Every load path releases the old image, mask and palette
 * before returning, so a failed load leaves an empty sprite.
 */
#include "QN_TEKRA/controls/Sprite.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/os/debugout.h"
#include "platform/os/file.h"

namespace tekra {

namespace {

// Sizes of the two BMP headers that are read: the 14-byte file header and the 40-byte info header.
// Longer info headers are accepted and their extra bytes skipped.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBmpType = 0x4D42;  // "BM"
// Cap on colour-table entries. It is also the size of the zero-filled table, so indices past the
// file's entries read black.
constexpr std::size_t kMaxColours = 256;

// Little-endian 16-bit read: the bytes 0x42, 0x4D give 0x4D42, the BMP type.
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Little-endian 32-bit read, lowest byte first, assembled byte by byte so the input needs no
// alignment.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Where the bytes of a BMP come from: a file or a resource.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Bytes read at `offset` (fewer at the end); -1 when the read failed.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
    virtual std::int64_t Size() = 0;
};

class FileSource : public ByteSource {
  public:
    explicit FileSource(platform::File& file) : file_(file) {}
    // A short transfer counts as success and returns the bytes actually read. Callers detect
    // truncation by comparing that count with what they asked for.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        std::size_t done = 0;
        platform::FileStatus status = file_.ReadAt(offset, buffer, length, &done);
        if (status != platform::FileStatus::Ok && status != platform::FileStatus::ShortTransfer)
            return -1;
        return static_cast<std::int64_t>(done);
    }
    std::int64_t Size() override { return file_.Size(); }

  private:
    platform::File& file_;
};

class MemorySource : public ByteSource {
  public:
    // Holds a reference, so the vector must outlive this source. In TakeResourceBytes both live
    // within the same call.
    explicit MemorySource(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        // Reads at or past the end return 0 bytes; otherwise the count is clipped to what remains,
        // like a short file read.
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(length, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, count);
        return static_cast<std::int64_t>(count);
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

  private:
    const std::vector<unsigned char>& bytes_;
};

enum class DecodeFailure { None, WrongHeaderSize, NotBmp, NoInfoHeader, NoSection, FileException };

// Texts for the debug line. None and FileException fall to the empty default; FileException gets
// its own message in LoadFile.
const char* FailureText(DecodeFailure failure) {
    switch (failure) {
        case DecodeFailure::WrongHeaderSize:
            return "Wrong Header Size";
        case DecodeFailure::NotBmp:
            return "Not a BMP file";
        case DecodeFailure::NoInfoHeader:
            return "Unable to read BitmapInfoHeader";
        case DecodeFailure::NoSection:
            return "Error creating DIB section";
        default:
            return "";
    }
}

// The palette index nearest to `colour` among the first `count` entries
// (the first of equals).
std::uint32_t NearestIndex(const std::vector<COLORREF>& palette, COLORREF colour) {
    // Uses squared Euclidean distance over red, green and blue, and the strict < keeps the first
    // of equal entries. Example: colour (10,0,0) against entries (0,0,0) and (20,0,0) gives 100
    // for both, so index 0 wins.
    std::uint32_t best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long dr = static_cast<long>(palette[i] & 0xFF) - static_cast<long>(colour & 0xFF);
        const long dg =
            static_cast<long>((palette[i] >> 8) & 0xFF) - static_cast<long>((colour >> 8) & 0xFF);
        const long db =
            static_cast<long>((palette[i] >> 16) & 0xFF) - static_cast<long>((colour >> 16) & 0xFF);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

// Multiplies each channel by the tint's channel over 255: colour 200 with tint 128 gives 25600/255
// = 100. A tint channel of 255 leaves the channel unchanged, which is why white is kNoTint.
COLORREF Tinted(COLORREF colour, COLORREF tint) {
    unsigned channels[3];
    for (int i = 0; i < 3; ++i) {
        const unsigned c = (colour >> (8 * i)) & 0xFF;
        const unsigned t = (tint >> (8 * i)) & 0xFF;
        channels[i] = c * t / 255;
    }
    return platform::RGB(channels[0], channels[1], channels[2]);
}

// The decoding steps of a BMP: headers, colour table (tinted), palette,
// section, pixels, palette mapping. On success `image` holds the picture
// (top row first) and `palette` the file's colours (empty above 8 bits).
DecodeFailure DecodeBmp(ByteSource& source, bool mask, COLORREF tint, platform::Bitmap& image,
                        std::vector<COLORREF>& palette) {
    unsigned char fileHeader[kFileHeaderSize];
    // A source shorter than 14 bytes fails here, before the type is checked.
    if (source.ReadAt(0, fileHeader, sizeof fileHeader) !=
        static_cast<std::int64_t>(kFileHeaderSize))
        return DecodeFailure::WrongHeaderSize;
    if (Le16(fileHeader) != kBmpType) return DecodeFailure::NotBmp;
    // Offset of the pixel rows from the start of the data. It is checked against the source size
    // before the rows are read.
    const std::uint32_t bitsOffset = Le32(fileHeader + 10);

    unsigned char info[kInfoHeaderSize];
    if (source.ReadAt(kFileHeaderSize, info, sizeof info) !=
        static_cast<std::int64_t>(kInfoHeaderSize))
        return DecodeFailure::NoInfoHeader;
    const std::uint32_t headerSize = Le32(info);
    // Headers shorter than 40 bytes are rejected. Longer ones are accepted, and the colour table
    // is read after them at 14 + headerSize.
    if (headerSize < kInfoHeaderSize) return DecodeFailure::NoInfoHeader;
    const std::int32_t width = static_cast<std::int32_t>(Le32(info + 4));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(info + 8));
    const unsigned planes = Le16(info + 12);
    const int bits = Le16(info + 14);
    const std::uint32_t compression = Le32(info + 16);
    const std::uint32_t coloursUsed = Le32(info + 32);

    std::size_t colours = 0;
    // Only 1, 4 and 8 bits carry a table. A colours-used value of 0 means 2^bits, so 4 bits gives
    // 16; a count of 300 is cut to 256.
    if (bits <= 8) {
        colours = coloursUsed != 0
                      ? std::min<std::size_t>(coloursUsed, kMaxColours)
                      : std::min<std::size_t>(std::size_t{1} << std::min(bits, 8), kMaxColours);
    }
    const bool topDown = rawHeight < 0;
    // The magnitude is taken in 64 bits, so negating the most negative 32-bit height cannot
    // overflow.
    const std::int64_t height = rawHeight < 0 ? -static_cast<std::int64_t>(rawHeight) : rawHeight;

    // The section's size, checked before anything is made.
    const std::size_t stride = platform::Bitmap::RowBytes(width, bits);
    // The limits are written as divisions so no product can overflow. width <= kMaxSpritePixels /
    // height keeps width x height within the pixel cap, and stride <= kMaxBitmapBytes / height
    // bounds the section's bytes. Example: 10 x 10 at 24 bits gives a stride of 32 and 320 bytes.
    const bool sizesFit = stride != 0 && width > 0 && height > 0 &&
                          height <= std::numeric_limits<int>::max() &&
                          static_cast<std::uint64_t>(width) <=
                              kMaxSpritePixels / static_cast<std::uint64_t>(height) &&
                          stride <= platform::kMaxBitmapBytes / static_cast<std::uint64_t>(height);
    const std::uint64_t sectionBytes = sizesFit ? stride * static_cast<std::uint64_t>(height) : 0;

    // All 256 entries start at 0, so pixel indices beyond the file's count map to black.
    std::vector<COLORREF> table(kMaxColours, 0);
    if (colours > 0) {
        std::vector<unsigned char> raw(4 * colours, 0);
        const std::int64_t got = source.ReadAt(
            kFileHeaderSize + static_cast<std::uint64_t>(headerSize), raw.data(), raw.size());
        // Only a failed read stops here. A short read leaves the missing entries zero.
        if (got < 0) return DecodeFailure::FileException;
        for (std::size_t i = 0; i < colours; ++i)
            table[i] = platform::RGB(raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]);
        // The tint applies only to 8-bit tables, and the tinted colours are what both the palette
        // and the image table hold.
        if (tint != kNoTint && bits == 8)
            for (std::size_t i = 0; i < colours; ++i) table[i] = Tinted(table[i], tint);
        palette.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(colours));
    }

    // Checked after the table, so a failed table read reports FileException before any size or
    // format problem is reported.
    if (!sizesFit || planes != 1 || compression != 0) return DecodeFailure::NoSection;
    // Every row, whatever the header's image size says: a file that ends
    // before its rows do is damaged.
    const std::uint64_t toRead = sectionBytes;
    const std::int64_t fileSize = source.Size();
    // bitsOffset is compared with the size before subtracting, so the unsigned difference cannot
    // wrap. A source with fewer than sectionBytes after the offset fails.
    if (fileSize < 0 || bitsOffset > static_cast<std::uint64_t>(fileSize) ||
        static_cast<std::uint64_t>(fileSize) - bitsOffset < toRead)
        return DecodeFailure::FileException;
    if (!image.Create(width, static_cast<int>(height), bits)) return DecodeFailure::NoSection;
    if (bits <= 8)
        image.ColourTable().assign(table.begin(), table.begin() + (std::ptrdiff_t{1} << bits));

    std::vector<std::uint8_t> rows(static_cast<std::size_t>(sectionBytes), 0);
    if (source.ReadAt(bitsOffset, rows.data(), static_cast<std::size_t>(toRead)) !=
        static_cast<std::int64_t>(toRead))
        return DecodeFailure::FileException;
    for (std::int64_t fileRow = 0; fileRow < height; ++fileRow) {
        // Bottom-up files store the last row first. With height 3, file row 0 goes to y = 2 and
        // row 2 to y = 0; top-down files copy in order.
        const int y = static_cast<int>(topDown ? fileRow : height - 1 - fileRow);
        std::memcpy(image.Row(y), rows.data() + static_cast<std::size_t>(fileRow) * stride, stride);
    }

    // Each index to the palette's nearest index for its colour (duplicates
    // of a colour become its first index); indices past the table stay.
    if (bits == 8 && !palette.empty() && !(mask && tint != kNoTint)) {
        // Runs only for 8 bits with a table, and not when a mask and a tint are both asked for.
        // Because the palette equals the table's first entries, NearestIndex finds distance 0 at
        // the entry itself or at an earlier equal one: if entries 3 and 7 are both red, pixels of
        // 7 become 3.
        std::uint32_t map[kMaxColours];
        for (std::size_t i = 0; i < kMaxColours; ++i)
            map[i] = i < colours ? NearestIndex(palette, table[i]) : static_cast<std::uint32_t>(i);
        for (int y = 0; y < image.Height(); ++y) {
            std::uint8_t* row = image.Row(y);
            for (int x = 0; x < image.Width(); ++x) row[x] = static_cast<std::uint8_t>(map[row[x]]);
        }
    }
    return DecodeFailure::None;
}

// A picture as the screen holds it: 32 bits a pixel.
platform::Bitmap ScreenBitmap(const platform::Bitmap& picture) {
    // When the 32-bit bitmap cannot be made, the empty one is returned and FromBitmap then gives
    // 0.
    platform::Bitmap screen;
    if (!screen.Create(picture.Width(), picture.Height(), 32)) return screen;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            screen.SetRawPixel(x, y, screen.ValueOf(picture.Pixel(x, y)));
    return screen;
}

// A leading '/' or '\' or a drive prefix such as C: keeps the name as given; other names go
// through MakeGraphicsPath.
bool UsedAsGiven(const std::string& name) {
    return (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
           (name.size() > 1 && name[1] == ':');
}

const std::string kGenericMaskLine = "Creating generic transparent bitmask\n";

}  // namespace

CSprite::CSprite(const std::string& fileName, bool mask) : FilePath(fileName) {
    LoadFile(fileName, mask, kNoTint, 0);
}

// Writes one debug line, releases everything, and returns the 0 that the loaders pass on.
int CSprite::Fail(const std::string& line) {
    platform::OutputDebugString(line);
    DeleteObjects();
    return 0;
}

int CSprite::LoadFile(const std::string& fileName, bool mask, COLORREF tint, COLORREF background) {
    // FilePath is set even when the load then fails.
    FilePath = fileName;
    // Released first, so every failure path below leaves an empty sprite.
    DeleteObjects();
    BackgroundColor = background;
    const std::string path = UsedAsGiven(fileName) ? fileName : MakeGraphicsPath(fileName);
    platform::File file;
    if (file.Open(path, platform::Access::Read, platform::ShareMode{}) != platform::FileStatus::Ok)
        return 0;
    FileSource source(file);
    platform::Bitmap image;
    std::vector<COLORREF> palette;
    DecodeFailure failure = DecodeFailure::None;
    // Any exception from decoding, for example a failed vector allocation, becomes the Unknown
    // Error line.
    try {
        failure = DecodeBmp(source, mask, tint, image, palette);
    } catch (...) {
        return Fail("Unknown Error in Sprite, FileName: " + fileName + "\n");
    }
    if (failure == DecodeFailure::FileException)
        return Fail("File Exception in Sprite: " + fileName + "\n");
    if (failure != DecodeFailure::None)
        return Fail(std::string(FailureText(failure)) + " in Sprite, FileName: " + fileName + "\n");
    // Members change only after a full decode; Width and Height then follow the image.
    Image = std::move(image);
    Palette = std::move(palette);
    Width = Image.Width();
    Height = Image.Height();
    if (!Palette.empty()) platform::RealizePalette(Palette);
    UseMask = mask;
    // Called after Width and Height are set, since MakeMask walks over them.
    if (UseMask) MakeMask();
    return 1;
}

int CSprite::FromBitmap(platform::Bitmap bitmap, bool mask) {
    // The old image, mask and palette are released before the empty check, so an empty bitmap also
    // clears the sprite.
    DeleteObjects();
    if (bitmap.IsEmpty()) return 0;
    Image = std::move(bitmap);
    Width = Image.Width();
    Height = Image.Height();
    UseMask = mask;
    if (UseMask && Mask.IsEmpty()) MakeMask();
    return 1;
}

int CSprite::TakeResourceBytes(const std::vector<unsigned char>& bytes, bool mask) {
    MemorySource source(bytes);
    platform::Bitmap picture;
    std::vector<COLORREF> palette;
    // Decoded without mask or tint, so 8-bit pictures get their duplicate colours merged. The
    // palette is then dropped, because the result is converted to 32 bits.
    if (bytes.empty() ||
        DecodeBmp(source, false, kNoTint, picture, palette) != DecodeFailure::None) {
        DeleteObjects();
        return 0;
    }
    return FromBitmap(ScreenBitmap(picture), mask);
}

int CSprite::LoadResource(std::uint32_t id, bool mask, COLORREF background) {
    // Set before the lookup so that MakeMask, reached through FromBitmap, uses it. FilePath is
    // left as it was.
    BackgroundColor = background;
    ResourceBitmap bitmap;
    if (LoadResourceBitmapById(bitmap, id) == 0 || !bitmap.IsAttached()) {
        DeleteObjects();
        return 0;
    }
    return TakeResourceBytes(bitmap.Bytes(), mask);
}

int CSprite::LoadResourceName(const std::string& name, bool mask, COLORREF background) {
    BackgroundColor = background;
    ResourceBitmap bitmap;
    if (LoadResourceBitmapByName(bitmap, name) == 0 || !bitmap.IsAttached()) {
        DeleteObjects();
        return 0;
    }
    return TakeResourceBytes(bitmap.Bytes(), mask);
}

int CSprite::LoadSystemBitmap(int id, bool mask, COLORREF background) {
    BackgroundColor = background;
    const std::vector<unsigned char> bytes = platform::SystemBitmapBytes(id);
    // Follows the same path as the resources; an empty byte vector fails in TakeResourceBytes.
    return TakeResourceBytes(bytes, mask);
}

void CSprite::SetUseMask(bool use) {
    UseMask = use;
    // A mask is built only when one is missing and there is an image. Turning the mask off keeps
    // it for later.
    if (UseMask && Mask.IsEmpty() && !Image.IsEmpty()) MakeMask();
}

void CSprite::MakeMask() {
    // No mask is made without an image, or when the mask bitmap cannot be created.
    if (Image.IsEmpty() || !Mask.CreateMask(Width, Height)) return;
    // The raw value of the top-left pixel: every pixel with exactly that value, index or packed
    // colour, counts as transparent.
    const std::uint32_t transparent = Image.RawPixel(0, 0);
    const int bits = Image.BitsPerPixel();
    const bool generic = bits < 8;
    if (generic) platform::OutputDebugString(kGenericMaskLine);
    std::uint32_t cleared = 0;
    // The value transparent pixels receive: the background colour at 24 and 32 bits, black below 8
    // bits, and raw 0 at 8 and 16 bits.
    if (bits == 24 || bits == 32)
        cleared = Image.ValueOf(BackgroundColor);
    else if (generic)
        cleared = Image.ValueOf(platform::RGB(0, 0, 0));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (Image.RawPixel(x, y) == transparent) {
                // Mask bit 1 marks the pixel that leaves the target unchanged when drawn.
                Mask.SetRawPixel(x, y, 1);
                Image.SetRawPixel(x, y, cleared);
            }
}

void CSprite::Recolour(COLORREF colour) {
    if (Image.IsEmpty()) return;
    if (Image.BitsPerPixel() < 8) platform::OutputDebugString(kGenericMaskLine);
    // The colour is converted once to the image's pixel value. Pixels equal to the top-left value
    // keep theirs.
    const std::uint32_t value = Image.ValueOf(colour);
    const std::uint32_t transparent = Image.RawPixel(0, 0);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (Image.RawPixel(x, y) != transparent) Image.SetRawPixel(x, y, value);
}

platform::Bitmap CSprite::Detach() {
    // Cleared after the move so the sprite is left empty, whatever the moved-from bitmap holds.
    platform::Bitmap image = std::move(Image);
    Image.Clear();
    Mask.Clear();
    Palette.clear();
    Width = Height = 0;
    return image;
}

void CSprite::DeleteObjects() {
    Image.Clear();
    Mask.Clear();
    Palette.clear();
    Width = Height = 0;
}

void CSprite::RealizePalette(platform::DC&) const {
    if (!Palette.empty()) platform::RealizePalette(Palette);
}

int CSprite::Draw(platform::DC& dc, int x, int y, const platform::Rect& source) {
    // Inclusive rectangle: source {0,0,9,9} gives width 10 and destination {x, y, x+9, y+9}, an
    // unstretched copy.
    const int width = source.right - source.left + 1;
    const int height = source.bottom - source.top + 1;
    return StretchDraw(dc, {x, y, x + width - 1, y + height - 1}, source);
}

int CSprite::Draw(platform::DC& dc, int x, int y) {
    return Draw(dc, x, y, {0, 0, Width - 1, Height - 1});
}

int CSprite::StretchDraw(platform::DC& dc, const platform::Rect& destination,
                         const platform::Rect& source) {
    if (IsEmpty()) return 0;
    // The background is white during the draw; the old colour is restored afterwards, leaving the
    // context as it was.
    const COLORREF background = dc.SetBkColor(platform::RGB(255, 255, 255));
    RealizePalette(dc);
    // The mask is passed only when it is asked for and has been built.
    const platform::Bitmap* mask = UseMask && !Mask.IsEmpty() ? &Mask : nullptr;
    // DrawBitmap takes exclusive right and bottom edges, so each inclusive edge gets + 1.
    const bool drawn = dc.DrawBitmap(
        Image, mask,
        {destination.left, destination.top, destination.right + 1, destination.bottom + 1},
        {source.left, source.top, source.right + 1, source.bottom + 1});
    dc.SetBkColor(background);
    return drawn ? 1 : 0;
}

int CSprite::StretchDraw(platform::DC& dc, const platform::Rect& destination) {
    return StretchDraw(dc, destination, {0, 0, Width - 1, Height - 1});
}

void CSprite::Tile(platform::DC& dc, const platform::Rect& destination, int xOffset, int yOffset) {
    if (IsEmpty()) return;
    // Wraps negative offsets: with Width 10, an xOffset of -3 gives -3 % 10 = -3, then 7, so
    // tiling starts at column 7.
    const int firstX = ((xOffset % Width) + Width) % Width;
    const int firstY = ((yOffset % Height) + Height) % Height;
    int sy = firstY;
    // Only the first row and column of copies start inside the sprite; the loop increments reset
    // sy and sx to 0.
    for (int y = destination.top; y <= destination.bottom; sy = 0) {
        const int rows = std::min(Height - sy, destination.bottom - y + 1);
        int sx = firstX;
        for (int x = destination.left; x <= destination.right; sx = 0) {
            // Clips to both the sprite's remaining columns and the destination's. Example: 25
            // destination pixels starting at column 7 of a 10-wide sprite draw 3, 10, 10 and 2
            // columns.
            const int columns = std::min(Width - sx, destination.right - x + 1);
            Draw(dc, x, y, {sx, sy, sx + columns - 1, sy + rows - 1});
            x += columns;
        }
        y += rows;
    }
}

// Red is the low byte and blue the third. Yellow (255,255,0) gives 158.1 + 76.5 = 234.6, above
// 150, so the result is black; pure blue gives 28.05, so it is white.
COLORREF ContrastColor(COLORREF colour) {
    const double red = colour & 0xFF;
    const double green = (colour >> 8) & 0xFF;
    const double blue = (colour >> 16) & 0xFF;
    return 0.62 * green + 0.30 * red + 0.11 * blue > 150.0 ? 0 : 0xFFFFFF;
}

}  // namespace tekra
