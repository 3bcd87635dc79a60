/*
 * Tests CSprite. It loads BMP pictures from files, from resource libraries and from system
 * bitmaps. It can make a transparency mask from the top-left pixel and clear the masked pixels. It
 * draws, stretches and tiles onto device contexts. Each picture is built with MakeBmp from a
 * BmpFields description plus rows of raw pixel values, written to the temporary folder, and loaded
 * back with LoadFile. The tests check the 1 or 0 it returns, the single stderr line written for
 * each failure, and the width, height, palette and pixels it yields. A failed load leaves the
 * sprite empty and without a mask. RecordingDC shows which drawing calls were made, and ImageDC
 * shows the resulting pixels.
 */
#include "QN_TEKRA/controls/Sprite.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Resources.h"
#include "platform/drawing/bitmap.h"
#include "platform/drawing/cairodc.h"
#include "tests/controls/bmp_files.h"
#include "tests/support/testsupport.h"

namespace tekra {
namespace {

using platform::RGB;
using testbmp::BmpFields;
using testbmp::MakeBmp;
using Pixels = std::vector<std::vector<std::uint32_t>>;

constexpr platform::COLORREF kWhite = RGB(255, 255, 255);
constexpr platform::COLORREF kRed = RGB(255, 0, 0);
constexpr platform::COLORREF kGreen = RGB(0, 255, 0);
constexpr platform::COLORREF kBlue = RGB(0, 0, 255);

class SpriteTest : public testsupport::TempDirTest {
  protected:
    // Writes the bytes under the given name in the test folder and returns the full path. Because
    // tests reuse names, each write replaces the earlier file.
    std::string Write(const std::string& name, const std::string& bytes) {
        testsupport::WriteFileBytes(PathOf(name), bytes);
        return PathOf(name);
    }
};

// Every depth and both row orders: sizes, palette and the colours shown.
TEST_F(SpriteTest, DecodesEveryDepthAndRowOrder) {
    // colours lists the expected colour of each pixel, top row first, with 0 meaning black.
    // paletteSize is 0 for true-colour depths, which have no table.
    struct Case {
        const char* what;
        BmpFields fields;
        Pixels pixels;
        std::size_t paletteSize;
        std::vector<std::vector<platform::COLORREF>> colours;
    };
    const std::vector<platform::COLORREF> two = {RGB(0, 0, 0), kWhite};
    // The unused entries of the 16 and 256-entry tables are grey (9,9,9) or (1,1,1), so reading
    // the wrong index shows up in the result.
    std::vector<platform::COLORREF> sixteen(16, RGB(9, 9, 9));
    sixteen[3] = kRed;
    sixteen[15] = kBlue;
    std::vector<platform::COLORREF> full(256, RGB(1, 1, 1));
    full[200] = kGreen;
    full[7] = kRed;
    // With "colours used" set to 0, the table takes the full 16 or 256 entries of its depth. Index
    // 9 lies past a three-entry table and reads as black. At 16 bits, 0x7C00 fills the red five
    // bits and 0x001F the blue ones. The 44-byte header case still finds its table right after the
    // longer header.
    const std::vector<Case> cases = {
        {"1 bit, colours used given",
         {3, 2, 1, 2, two},
         {{1, 0, 1}, {0, 1, 0}},
         2,
         {{kWhite, 0, kWhite}, {0, kWhite, 0}}},
        {"4 bits top-down, colours used 0",
         {3, -2, 4, 0, sixteen},
         {{3, 15, 0}, {15, 3, 3}},
         16,
         {{kRed, kBlue, RGB(9, 9, 9)}, {kBlue, kRed, kRed}}},
        {"8 bits bottom-up, colours used 0",
         {2, 2, 8, 0, full},
         {{200, 7}, {7, 200}},
         256,
         {{kGreen, kRed}, {kRed, kGreen}}},
        {"8 bits, three colours, index past the table",
         {3, 1, 8, 3, {kRed, kGreen, kBlue}},
         {{2, 0, 9}},
         3,
         {{kBlue, kRed, 0}}},
        {"16 bits 5-5-5", {2, 1, 16}, {{0x7C00, 0x001F}}, 0, {{kRed, kBlue}}},
        {"24 bits top-down",
         {2, -2, 24},
         {{0xFF0000, 0x00FF00}, {0x0000FF, 0x102030}},
         0,
         {{kRed, kGreen}, {kBlue, RGB(0x10, 0x20, 0x30)}}},
        {"32 bits bottom-up", {1, 2, 32}, {{0x00FF0000}, {0x000000FF}}, 0, {{kRed}, {kBlue}}},
        {"header of 44 bytes", {2, 1, 8, 2, {kRed, kGreen}, -1, 44}, {{1, 0}}, 2, {{kGreen, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSprite sprite;
        // The second argument false asks for no mask, so every pixel keeps the colour it was
        // stored with.
        ASSERT_EQ(1, sprite.LoadFile(Write("case.bmp", MakeBmp(c.fields, c.pixels)), false));
        EXPECT_EQ(static_cast<int>(c.colours[0].size()), sprite.GetWidth());
        EXPECT_EQ(static_cast<int>(c.colours.size()), sprite.GetHeight());
        EXPECT_EQ(c.paletteSize, sprite.GetPalette().size());
        for (std::size_t y = 0; y < c.colours.size(); ++y)
            for (std::size_t x = 0; x < c.colours[y].size(); ++x)
                EXPECT_EQ(c.colours[y][x], sprite.GetBitmap().Pixel(int(x), int(y)))
                    << "pixel " << x << "," << y;
    }
}

TEST_F(SpriteTest, BothRowOrdersGiveTheSamePicture) {
    // The same rows are written with height 3 and with height -3, the negative height marking
    // top-down storage. Equal bits show that both row orders load into one layout.
    const Pixels pixels = {{0xFF0000, 0}, {0, 0x00FF00}, {0x0000FF, 0}};
    CSprite up, down;
    ASSERT_EQ(1, up.LoadFile(Write("up.bmp", MakeBmp({2, 3, 24}, pixels)), false));
    ASSERT_EQ(1, down.LoadFile(Write("down.bmp", MakeBmp({2, -3, 24}, pixels)), false));
    EXPECT_EQ(3, down.GetHeight());
    EXPECT_EQ(up.GetBitmap().Bits(), down.GetBitmap().Bits());
}

// A computed image size counts whole bytes of a row: a 1-bit picture 33
// wide has rows of 8 bytes, and every row is read.
TEST_F(SpriteTest, OneBitPictureWithImageSizeZeroDecodesWhole) {
    // Image size 0 makes the loader work out the size. 33 one-bit pixels need 5 bytes, which
    // rounds up to 8 per row. The diagonal and the pixel at column 32 check that each of the four
    // rows was read, including the fifth byte of each row.
    BmpFields fields{33, 4, 1, 2, {RGB(0, 0, 0), kWhite}, 0};
    Pixels pixels(4, std::vector<std::uint32_t>(33, 0));
    for (int y = 0; y < 4; ++y) pixels[y][32] = pixels[y][y] = 1;
    CSprite sprite;
    ASSERT_EQ(1, sprite.LoadFile(Write("wide.bmp", MakeBmp(fields, pixels)), false));
    EXPECT_EQ(8u, sprite.GetBitmap().Stride());
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(1u, sprite.GetBitmap().RawPixel(32, y)) << y;
        EXPECT_EQ(1u, sprite.GetBitmap().RawPixel(y, y)) << y;
        EXPECT_EQ(0u, sprite.GetBitmap().RawPixel(31, y)) << y;
    }
}

// Sizes that claim more than the picture holds read only the picture.
TEST_F(SpriteTest, LyingCountsAreBounded) {
    // The image size field claims far more than the file holds, yet the two pixels still decode.
    // An 8-bit table claiming 0x7FFFFFFF colours is read as 256 entries.
    BmpFields bigImage{2, 1, 24, 0, {}, 0x7FFFFF00};
    CSprite sprite;
    ASSERT_EQ(1,
              sprite.LoadFile(Write("big.bmp", MakeBmp(bigImage, {{0xFF0000, 0x0000FF}})), false));
    EXPECT_EQ(kBlue, sprite.GetBitmap().Pixel(1, 0));
    BmpFields manyColours{2, 1, 8, 0x7FFFFFFF, {kRed, kGreen}};
    ASSERT_EQ(1, sprite.LoadFile(Write("many.bmp", MakeBmp(manyColours, {{0, 0}})), false));
    EXPECT_EQ(256u, sprite.GetPalette().size());
}

TEST_F(SpriteTest, TintAppliesToEightBitTables) {
    const BmpFields eight{2, 1, 8, 2, {RGB(200, 100, 255), kWhite}};
    CSprite sprite;
    // Tinting entry (200,100,255) by (255,128,0) gives (200,50,0). This matches channel times tint
    // over 255, truncated: 100*128/255 is 50.2, which becomes 50. White becomes the tint itself.
    ASSERT_EQ(1,
              sprite.LoadFile(Write("t.bmp", MakeBmp(eight, {{0, 1}})), false, RGB(255, 128, 0)));
    EXPECT_EQ(RGB(200, 50, 0), sprite.GetPalette()[0]);
    EXPECT_EQ(RGB(255, 128, 0), sprite.GetBitmap().Pixel(1, 0));
    // Not at 4 bits.
    const BmpFields four{2, 1, 4, 2, {RGB(200, 100, 255), kWhite}};
    // At 4 bits the same tint leaves the table unchanged.
    ASSERT_EQ(1,
              sprite.LoadFile(Write("t4.bmp", MakeBmp(four, {{0, 1}})), false, RGB(255, 128, 0)));
    EXPECT_EQ(RGB(200, 100, 255), sprite.GetPalette()[0]);
}

TEST_F(SpriteTest, DamagedFilesLoadNothingAndSayWhy) {
    const Pixels one = {{0x112233}};
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;  // before " in Sprite, FileName: "; "file" for the exception line
    };
    // Overwriting the first byte removes the "BM" signature. pastEnd puts the pixel data at offset
    // 4000, beyond the end of the file. shortPixels needs 64 rows of 192 bytes but supplies one
    // row.
    std::string notBmp = MakeBmp({1, 1, 24}, one);
    notBmp[0] = 'X';
    BmpFields pastEnd{1, 1, 24};
    pastEnd.bitsOffset = 4000;
    BmpFields shortPixels{64, 64, 24, 0, {}, 0};
    // An image size that claims less than the rows need does not shorten them.
    BmpFields smallImageSize{64, 64, 24, 0, {}, 12};
    // 5000 x 13000 at 32 bits (248 MiB) claimed by a 20 KB file.
    BmpFields huge{5000, 13000, 32, 0, {}, 20000};
    // Byte 14 is the first byte of the information header's own size field, and setting it to 12
    // makes the header too small. INT_MIN as the height and INT_MAX squared as the size do not fit
    // an int. Other unsupported depths, compression and plane counts are refused, as are pictures
    // over 4096 by 4096 pixels.
    const std::vector<Case> cases = {
        {"short header", "BM\x10\x00", "Wrong Header Size"},
        {"not BM", notBmp, "Not a BMP file"},
        {"short information header", MakeBmp({1, 1, 24}, one).substr(0, 30),
         "Unable to read BitmapInfoHeader"},
        {"header size below 40", MakeBmp({1, 1, 24, 0, {}, -1, 40}, one).replace(14, 1, "\x0c"),
         "Unable to read BitmapInfoHeader"},
        {"width 0", MakeBmp({0, 1, 24}, {}), "Error creating DIB section"},
        {"negative width", MakeBmp({-5, 1, 24}, {}), "Error creating DIB section"},
        {"height 0", MakeBmp({1, 0, 24}, {}), "Error creating DIB section"},
        {"lowest height", MakeBmp({1, INT_MIN, 24}, {}), "Error creating DIB section"},
        {"overflowing size", MakeBmp({INT_MAX, INT_MAX, 32}, {}), "Error creating DIB section"},
        {"depth 7", MakeBmp({1, 1, 7}, {}), "Error creating DIB section"},
        {"compressed", MakeBmp({1, 1, 8, 1, {kRed}, -1, 40, -1, 1}, {{0}}),
         "Error creating DIB section"},
        {"two planes", MakeBmp({1, 1, 24, 0, {}, -1, 40, -1, 0, 2}, {{0}}),
         "Error creating DIB section"},
        {"image size 0, short pixels", MakeBmp(shortPixels, {{1, 2, 3}}), "file"},
        {"small image size, short pixels", MakeBmp(smallImageSize, {{1, 2, 3}}), "file"},
        {"more pixels than a sprite takes", MakeBmp(huge, {}) + std::string(20000, '\0'),
         "Error creating DIB section"},
        // The limit itself: 4096 x 4096 is taken (and found short), one more column is not.
        {"at the pixel limit", MakeBmp({4096, 4096, 1, 2, {kRed, kWhite}}, {}), "file"},
        {"past the pixel limit", MakeBmp({4097, 4096, 1, 2, {kRed, kWhite}}, {}),
         "Error creating DIB section"},
        {"pixels past the end", MakeBmp(pastEnd, {}), "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("bad.bmp", c.bytes);
        CSprite sprite;
        testing::internal::CaptureStderr();
        // Each damaged file returns 0 and writes exactly one line. Read errors give "File
        // Exception in Sprite:" followed by the path, while format errors give their own text
        // followed by "in Sprite, FileName:".
        EXPECT_EQ(0, sprite.LoadFile(path, true));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sprite.IsEmpty());
        EXPECT_EQ(0, sprite.GetWidth());
        EXPECT_EQ(0, sprite.GetHeight());
        EXPECT_TRUE(sprite.GetMask().IsEmpty());
        EXPECT_EQ(c.line == "file" ? "File Exception in Sprite: " + path + "\n"
                                   : c.line + " in Sprite, FileName: " + path + "\n",
                  said);
    }
}

TEST_F(SpriteTest, MissingFileGivesZeroSilently) {
    CSprite sprite;
    testing::internal::CaptureStderr();
    // A missing file fails without any message, but the sprite still records the path it tried.
    EXPECT_EQ(0, sprite.LoadFile(PathOf("none.bmp"), true));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(PathOf("none.bmp"), sprite.GetFilePath());
}

TEST_F(SpriteTest, LoadFailureEmptiesALoadedSprite) {
    CSprite sprite;
    ASSERT_EQ(1, sprite.LoadFile(Write("a.bmp", MakeBmp({1, 1, 24}, {{1}})), true));
    testing::internal::CaptureStderr();
    // "BMshort" is shorter than the file header. A failure must empty the sprite that the previous
    // load had filled.
    EXPECT_EQ(0, sprite.LoadFile(Write("b.bmp", "BMshort"), true));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sprite.IsEmpty());
    EXPECT_TRUE(sprite.GetMask().IsEmpty());
}

// The mask marks the pixels whose raw value equals the top-left pixel's and
// clears them; rows of the mask are an even number of bytes.
TEST_F(SpriteTest, MaskFromTheTopLeftPixel) {
    // Index 3 and index 0 are both white: the palette maps 3 onto 0, so
    // both are transparent.
    const BmpFields fields{4, 2, 8, 4, {kWhite, kRed, kGreen, kWhite}};
    CSprite sprite;
    ASSERT_EQ(1,
              sprite.LoadFile(Write("m.bmp", MakeBmp(fields, {{3, 1, 0, 2}, {1, 3, 2, 1}})), true));
    const platform::Bitmap& mask = sprite.GetMask();
    ASSERT_FALSE(mask.IsEmpty());
    // Four 1-bit mask pixels fit in one byte, and each row is rounded up to 2 bytes.
    EXPECT_EQ(2u, mask.Stride());
    const std::vector<std::vector<std::uint32_t>> bits = {{1, 0, 1, 0}, {0, 1, 0, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(bits[y][x], mask.RawPixel(x, y)) << x << "," << y;
            if (bits[y][x]) {
                EXPECT_EQ(0u, sprite.GetBitmap().RawPixel(x, y));
            }
        }
    // Index 2 is not transparent, so the pixel at (3,0) keeps its raw value.
    EXPECT_EQ(2u, sprite.GetBitmap().RawPixel(3, 0));
}

TEST_F(SpriteTest, TrueColourMaskClearsToTheBackground) {
    const Pixels pixels = {{0xFFFFFF, 0xFF0000}, {0x00FF00, 0xFFFFFF}};
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        CSprite sprite;
        // Transparent pixels of a true-colour picture are set to the background argument (1,2,3)
        // rather than cleared. The mask is 1 at the white pixel (1,1) and 0 at the green pixel
        // (0,1).
        ASSERT_EQ(1, sprite.LoadFile(Write("t.bmp", MakeBmp({2, 2, bits}, pixels)), true, kNoTint,
                                     RGB(1, 2, 3)));
        EXPECT_EQ(RGB(1, 2, 3), sprite.GetBitmap().Pixel(0, 0));
        EXPECT_EQ(RGB(1, 2, 3), sprite.GetBitmap().Pixel(1, 1));
        EXPECT_EQ(kRed, sprite.GetBitmap().Pixel(1, 0));
        EXPECT_EQ(1u, sprite.GetMask().RawPixel(1, 1));
        EXPECT_EQ(0u, sprite.GetMask().RawPixel(0, 1));
    }
}

TEST_F(SpriteTest, FewerBitsMaskPixelByPixel) {
    const BmpFields fields{3, 1, 4, 3, {kWhite, kRed, RGB(0, 0, 0)}};
    CSprite sprite;
    testing::internal::CaptureStderr();
    // At 4 bits the loader announces a generic bitmask and masks pixel by pixel. Pixel (2,0) holds
    // index 0, like the top-left pixel, so it is masked, and it then reads black, the table's
    // entry 2, rather than white.
    ASSERT_EQ(1, sprite.LoadFile(Write("f.bmp", MakeBmp(fields, {{0, 1, 0}})), true));
    EXPECT_EQ("Creating generic transparent bitmask\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1u, sprite.GetMask().RawPixel(2, 0));
    EXPECT_EQ(RGB(0, 0, 0), sprite.GetBitmap().Pixel(2, 0));  // the table's black
    EXPECT_EQ(kRed, sprite.GetBitmap().Pixel(1, 0));
}

TEST_F(SpriteTest, RecolourSetsEveryPixelThatIsNotTransparent) {
    const Pixels pixels = {{0xFFFFFF, 0x00FF00, 0x0000FF}};
    CSprite sprite;
    ASSERT_EQ(1, sprite.LoadFile(Write("r.bmp", MakeBmp({3, 1, 24}, pixels)), true));
    // The top-left white pixel is transparent, was cleared to black by the mask, and stays black.
    // Every other pixel becomes red.
    sprite.Recolour(kRed);
    EXPECT_EQ(RGB(0, 0, 0), sprite.GetBitmap().Pixel(0, 0));
    EXPECT_EQ(kRed, sprite.GetBitmap().Pixel(1, 0));
    EXPECT_EQ(kRed, sprite.GetBitmap().Pixel(2, 0));
    // An 8-bit picture takes the nearest table entry.
    CSprite indexed;
    const BmpFields fields{2, 1, 8, 3, {kWhite, kGreen, RGB(250, 10, 0)}};
    ASSERT_EQ(1, indexed.LoadFile(Write("i.bmp", MakeBmp(fields, {{0, 1}})), false));
    // Red is closest to (250,10,0), so pixel 1 takes index 2. Pixel 0 keeps index 0.
    indexed.Recolour(kRed);
    EXPECT_EQ(2u, indexed.GetBitmap().RawPixel(1, 0));
    EXPECT_EQ(0u, indexed.GetBitmap().RawPixel(0, 0));
}

TEST_F(SpriteTest, ResourcesAndSystemBitmapsLoadAsScreenBitmaps) {
    // The module holds the same 3 by 2 eight-bit picture under id 41 and under the name "FACE". It
    // is registered under "faces" so the sprite's resource lookups can find it.
    ResourceModule module("faces");
    platform::Bitmap face;
    ASSERT_TRUE(face.Create(3, 2, 8));
    face.ColourTable() = {kWhite, kBlue};
    face.SetRawPixel(1, 0, 1);
    const std::vector<std::uint8_t> bytes = platform::EncodeBmp(face);
    module.AddResource(ResourceType::Bitmap, 41, {bytes.begin(), bytes.end()});
    module.AddNamedResource(ResourceType::Bitmap, "FACE", {bytes.begin(), bytes.end()});
    RegisterResourceLibrary("faces", &module);

    CSprite sprite;
    // A resource bitmap loads at 32 bits with no palette. The mask comes from the top-left pixel,
    // which is white at index 0.
    ASSERT_EQ(1, sprite.LoadResource(41, true));
    EXPECT_EQ(32, sprite.GetBitmap().BitsPerPixel());
    EXPECT_TRUE(sprite.GetPalette().empty());
    EXPECT_EQ(kBlue, sprite.GetBitmap().Pixel(1, 0));
    EXPECT_EQ(1u, sprite.GetMask().RawPixel(0, 0));
    EXPECT_EQ(0u, sprite.GetMask().RawPixel(1, 0));
    // The lower-case name "face" finds the resource stored as "FACE". A load with mask false
    // leaves no mask. The absent id 42 fails and empties the sprite.
    EXPECT_EQ(1, sprite.LoadResourceName("face", false));
    EXPECT_TRUE(sprite.GetMask().IsEmpty());
    EXPECT_EQ(0, sprite.LoadResource(42, true));
    EXPECT_TRUE(sprite.IsEmpty());
    // The library is unregistered so that later tests do not find it.
    UnregisterResourceLibrary("faces");

    // The down-arrow system bitmap is 16 by 16 with a black pixel at (8,6). Id 12345 loads
    // nothing.
    ASSERT_EQ(1, sprite.LoadSystemBitmap(platform::OBM_DNARROW, false));
    EXPECT_EQ(16, sprite.GetWidth());
    EXPECT_EQ(16, sprite.GetHeight());
    EXPECT_EQ(RGB(0, 0, 0), sprite.GetBitmap().Pixel(8, 6));
    EXPECT_EQ(0, sprite.LoadSystemBitmap(12345, false));
}

TEST_F(SpriteTest, DetachGivesTheImageAway) {
    CSprite sprite;
    ASSERT_EQ(1, sprite.LoadFile(Write("d.bmp", MakeBmp({2, 1, 24}, {{1, 2}})), true));
    // Detach hands over the picture and leaves the sprite empty, with no mask and width 0.
    platform::Bitmap image = sprite.Detach();
    EXPECT_EQ(2, image.Width());
    EXPECT_TRUE(sprite.IsEmpty());
    EXPECT_TRUE(sprite.GetMask().IsEmpty());
    EXPECT_EQ(0, sprite.GetWidth());
}

TEST(SpriteDrawing, EmptySpriteDrawsNothing) {
    CSprite sprite;
    platform::RecordingDC dc;
    // An empty sprite returns 0 from Draw and StretchDraw, and none of the three calls records a
    // bitmap operation.
    EXPECT_EQ(0, sprite.Draw(dc, 0, 0));
    EXPECT_EQ(0, sprite.StretchDraw(dc, {0, 0, 9, 9}));
    sprite.Tile(dc, {0, 0, 9, 9}, 0, 0);
    for (const std::string& call : dc.Calls()) EXPECT_EQ(std::string::npos, call.find("bitmap"));
}

TEST(SpriteDrawing, TileStartsAtItsOffsetsAndClipsRightAndBottom) {
    platform::Bitmap picture;
    ASSERT_TRUE(picture.Create(4, 3, 24));
    CSprite sprite;
    ASSERT_EQ(1, sprite.FromBitmap(std::move(picture), false));
    platform::RecordingDC dc;
    // The rectangle is inclusive, so it covers 7 by 5 pixels. With offsets (1,2) the first column
    // draws source x 1 to 4, 3 wide, and the next column draws the full 4. The first row draws
    // source y 2 to 3, 1 tall, then a full row of 3, then 1 row clipped at y 25.
    sprite.Tile(dc, {10, 20, 16, 24}, 1, 2);  // 7 by 5
    std::vector<std::string> drawn;
    for (const std::string& call : dc.Calls())
        if (call.rfind("bitmap", 0) == 0) drawn.push_back(call);
    const std::vector<std::string> expected = {
        "bitmap 10,20,13,21 from 1,2,4,3", "bitmap 13,20,17,21 from 0,2,4,3",
        "bitmap 10,21,13,24 from 1,0,4,3", "bitmap 13,21,17,24 from 0,0,4,3",
        "bitmap 10,24,13,25 from 1,0,4,1", "bitmap 13,24,17,25 from 0,0,4,1",
    };
    EXPECT_EQ(expected, drawn);
}

TEST(SpriteContrast, BlackOverLightWhiteOverDark) {
    struct Case {
        platform::COLORREF background;
        platform::COLORREF expected;
    };
    // Light backgrounds get black and dark ones get white. The commented values of the two greys,
    // 154.5 and 149.35, put the switch between them.
    const Case cases[] = {
        {RGB(255, 255, 255), 0},        {RGB(0, 0, 0), 0xFFFFFF},   {RGB(0, 255, 0), 0},
        {RGB(255, 0, 0), 0xFFFFFF},     {RGB(0, 0, 255), 0xFFFFFF}, {RGB(240, 240, 240), 0},
        {RGB(150, 150, 150), 0},         // 154.5
        {RGB(145, 145, 145), 0xFFFFFF},  // 149.35
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ContrastColor(c.background)) << c.background;
}

}  // namespace
}  // namespace tekra

namespace tekra {
namespace {

// Sprites drawn into a screen image.
class SpritePixels : public SpriteTest {
  protected:
    // A sprite of the given 24-bit pixels (top row first).
    static void Make(CSprite& sprite, const std::vector<std::vector<platform::COLORREF>>& colours,
                     bool mask) {
        // Builds a 24-bit bitmap, with ValueOf turning each colour into its raw pixel value.
        // FromBitmap takes ownership, and mask chooses whether to make a mask.
        platform::Bitmap picture;
        ASSERT_TRUE(picture.Create(static_cast<int>(colours[0].size()),
                                   static_cast<int>(colours.size()), 24));
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                picture.SetRawPixel(x, y, picture.ValueOf(colours[y][x]));
        ASSERT_EQ(1, sprite.FromBitmap(std::move(picture), mask));
    }
};

constexpr platform::COLORREF kTeal = RGB(0, 128, 128);

TEST_F(SpritePixels, WhiteTopLeftDrawsWhiteAsTransparent) {
    CSprite sprite;
    // The top-left pixel is white, so both white pixels become transparent and the teal background
    // shows through.
    Make(sprite, {{kWhite, kRed}, {kBlue, kWhite}}, true);
    platform::ImageDC dc(4, 4);
    dc.Clear(kTeal);
    EXPECT_EQ(1, sprite.Draw(dc, 1, 1));
    EXPECT_EQ(kTeal, dc.GetPixel(1, 1));
    EXPECT_EQ(kRed, dc.GetPixel(2, 1));
    EXPECT_EQ(kBlue, dc.GetPixel(1, 2));
    EXPECT_EQ(kTeal, dc.GetPixel(2, 2));
    EXPECT_EQ(kTeal, dc.GetPixel(0, 0));
    // Recoloured: the opaque pixels take the colour, the others stay clear.
    sprite.Recolour(kGreen);
    dc.Clear(kTeal);
    sprite.Draw(dc, 0, 0);
    EXPECT_EQ(kTeal, dc.GetPixel(0, 0));
    EXPECT_EQ(kGreen, dc.GetPixel(1, 0));
    EXPECT_EQ(kGreen, dc.GetPixel(0, 1));
    // Without the mask the cleared pixels show black.
    sprite.SetUseMask(false);
    sprite.Draw(dc, 0, 0);
    EXPECT_EQ(RGB(0, 0, 0), dc.GetPixel(0, 0));
}

TEST_F(SpritePixels, StretchTakesTheNearestPixel) {
    CSprite sprite;
    Make(sprite, {{kRed, kGreen}, {kBlue, kWhite}}, false);
    platform::ImageDC dc(4, 4);
    // The inclusive rectangle 0..3 is 4 by 4, so each source pixel fills a 2 by 2 block.
    EXPECT_EQ(1, sprite.StretchDraw(dc, {0, 0, 3, 3}));
    const platform::COLORREF expected[4][4] = {{kRed, kRed, kGreen, kGreen},
                                               {kRed, kRed, kGreen, kGreen},
                                               {kBlue, kBlue, kWhite, kWhite},
                                               {kBlue, kBlue, kWhite, kWhite}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(expected[y][x], dc.GetPixel(x, y)) << x << "," << y;
}

TEST_F(SpritePixels, TileStartsAtTheOffsetsAndClips) {
    CSprite sprite;
    Make(sprite, {{kRed, kGreen, kBlue}}, false);  // 3 by 1
    platform::ImageDC dc(8, 3);
    dc.Clear(kTeal);
    // Columns 1 to 5 across rows 0 and 1 form the 5 by 2 area. Offset 2 starts at blue, then the
    // pattern repeats red, green, blue, red. Row 2 and the columns outside the area stay teal.
    sprite.Tile(dc, {1, 0, 5, 1}, 2, 0);  // 5 by 2, starting at blue
    const platform::COLORREF row[8] = {kTeal, kBlue, kRed, kGreen, kBlue, kRed, kTeal, kTeal};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x], dc.GetPixel(x, y)) << x << "," << y;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(kTeal, dc.GetPixel(x, 2)) << x;
}

TEST_F(SpritePixels, EmptySpriteDrawsNothingOnAnImage) {
    CSprite sprite;
    platform::ImageDC dc(2, 2);
    dc.Clear(kTeal);
    EXPECT_EQ(0, sprite.Draw(dc, 0, 0));
    EXPECT_EQ(kTeal, dc.GetPixel(0, 0));
}

}  // namespace
}  // namespace tekra
