/*
 * Checks resource lookup. The current module's tables are searched before those of registered
 * libraries. Strings, bitmaps by id or name, and typed handle loaders are all tried, and an
 * unknown id gives empty text. The fixture installs own_ as the current module and registers
 * library_ for each test, then undoes both in reverse order. The last test runs without the
 * fixture, against the host library registered for the whole process.
 */
#include "QN_TEKRA/data/Resources.h"

#include <gtest/gtest.h>

#include "QN_TEKRA/data/String.h"

namespace {

using tekra::ResourceModule;
using tekra::ResourceType;

// Makes `own` the current module and registers `library` for one test.
class ResourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetCurrentResourceModule returns the module it replaces, and TearDown puts that module
        // back.
        previous_ = tekra::SetCurrentResourceModule(&own_);
        tekra::RegisterResourceLibrary("test-library", &library_);
    }
    void TearDown() override {
        tekra::UnregisterResourceLibrary("test-library");
        tekra::SetCurrentResourceModule(previous_);
    }

    ResourceModule own_{"own"};
    // The module's name matches the name it is registered under.
    ResourceModule library_{"test-library"};
    const ResourceModule* previous_ = nullptr;
};

// Id 50001 is in both tables and the own text wins. Id 50002 exists only in the library, so the
// lookup falls back to it.
TEST_F(ResourceTest, OwnTableWinsOverRegisteredLibrary) {
    own_.AddString(50001, "own text");
    library_.AddString(50001, "library text");
    library_.AddString(50002, "only in library");

    tekra::String text;
    EXPECT_EQ(tekra::LoadResourceString(text, 50001), 1);
    EXPECT_TRUE(text.EqualsText("own text"));
    EXPECT_TRUE(text.LoadString(50002));
    EXPECT_TRUE(text.EqualsText("only in library"));
    // The lookup of 50002 went into the library, yet the current module is still own_.
    EXPECT_EQ(&tekra::CurrentResourceModule(), &own_) << "the current module is restored";
}

TEST_F(ResourceTest, UnknownIdGivesEmptyText) {
    // Starting from "stale" shows that a failed load clears the text instead of leaving the old
    // contents.
    tekra::String text("stale");
    EXPECT_FALSE(text.LoadString(59999));
    EXPECT_TRUE(text.EqualsText(""));
    EXPECT_EQ(tekra::ResourceText(59999), "");
    EXPECT_EQ(&tekra::CurrentResourceModule(), &own_);
}

TEST_F(ResourceTest, BitmapFromCurrentModuleWinsAndNothingForIdZero) {
    // The last byte marks the source: 1 for own_, 2 for the library by id, 3 for the library by
    // name.
    own_.AddResource(ResourceType::Bitmap, 301, {'B', 'M', 1});
    library_.AddResource(ResourceType::Bitmap, 301, {'B', 'M', 2});
    library_.AddNamedResource(ResourceType::Bitmap, "OkFace", {'B', 'M', 3});

    tekra::ResourceBitmap bitmap;
    ASSERT_EQ(tekra::LoadResourceBitmapById(bitmap, 301), 1);
    EXPECT_EQ(bitmap.Bytes(), (std::vector<unsigned char>{'B', 'M', 1}));
    // "okface" finds the resource added as "OkFace", so names match without regard to case.
    ASSERT_EQ(tekra::LoadResourceBitmapByName(bitmap, "okface"), 1);
    EXPECT_EQ(bitmap.Bytes(), (std::vector<unsigned char>{'B', 'M', 3}));

    tekra::ResourceBitmap empty;
    // Id 0 and the unknown id 302 both answer 0 and leave the bitmap unattached.
    EXPECT_EQ(tekra::LoadResourceBitmapById(empty, 0), 0);
    EXPECT_FALSE(empty.IsAttached());
    EXPECT_EQ(tekra::LoadResourceBitmapById(empty, 302), 0);
    EXPECT_FALSE(empty.IsAttached());
}

TEST_F(ResourceTest, HandleLoadersAndAcceleratorLoader) {
    library_.AddResource(ResourceType::GroupIcon, 7, {1});
    library_.AddResource(ResourceType::Menu, 8, {2});
    const tekra::ResourceData* slot = nullptr;
    // A loader stores a pointer to the found data in slot. With an empty name, id 7 selects the
    // resource.
    tekra::IconLoader icon(slot, "", 7);
    EXPECT_EQ(tekra::RunLoader(icon), 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->bytes[0], 1);
    tekra::CursorLoader cursor(slot, "", 7);
    // Only a GroupIcon is stored under 7, so loaders match by resource type as well as id.
    EXPECT_EQ(tekra::RunLoader(cursor), 0) << "an icon is not a cursor";
    tekra::MenuLoader menu(slot, "", 8);
    EXPECT_EQ(tekra::RunLoader(menu), 1);
    // Id 8 holds only a Menu, so the accelerator loader finds nothing.
    tekra::AcceleratorLoader accelerators("", 8);
    EXPECT_EQ(tekra::RunLoader(accelerators), 0);
}

// The host library is registered under "host" and supplies the listed message texts. Once
// FreeResourceLibraries runs, the list is empty and those texts come back empty.
TEST(HostResourcesTest, HostLibraryIsRegisteredAndCarriesFileMessages) {
    auto names = tekra::ResourceLibraryNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "host"), names.end());
    for (std::uint32_t id : {8001u, 8009u, 8012u, 8013u, 8019u, 8020u, 8023u}) {
        EXPECT_FALSE(tekra::ResourceText(id).empty()) << id;
    }
    tekra::FreeResourceLibraries();
    EXPECT_TRUE(tekra::ResourceLibraryNames().empty());
    EXPECT_EQ(tekra::ResourceText(8020), "");
    // Later tests of this process show file messages again.
    tekra::RegisterResourceLibrary(tekra::kHostLibraryName, &tekra::HostResourceLibrary());
}

}  // namespace
