// The pictures of docs/windows are no older than the code that draws their
// windows (picture_manifest.h): on a small source tree of its own, each kind
// of change to a window's code makes its picture stale; and on this tree,
// every picture was taken by the pictures' run from the code as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/gtk/picture_manifest.h"
#include "tests/support/testsupport.h"

namespace {

using gtktest::RecordPicture;
using gtktest::StalePictures;

std::string Joined(const std::vector<std::string>& faults) {
    std::string out;
    for (const std::string& f : faults) out += "\n  " + f;
    return out;
}

// A source tree with one dialog drawn by its own files and a base class's,
// and its picture taken.
class WindowPicturesTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Build();
    }
    // The tree as it was when the picture was taken.
    void Build() {
        for (const char* folder : {"QN_TEKRA", "platform", "pictures"})
            std::filesystem::remove_all(PathOf(folder));
        Put("QN_TEKRA/cards/FormBase.h", "class FormBase : public platform::Dialog {\n};\n");
        Put("QN_TEKRA/cards/FormBase.cpp", "void FormBase::LayOut() {\n}\n");
        Put("QN_TEKRA/cards/NoteDlg.h", "class CNoteDlg : public FormBase {\n};\n");
        Put("QN_TEKRA/cards/NoteDlg.cpp", "bool CNoteDlg::OnInitDialog() {\n    return true;\n}\n");
        Put("QN_TEKRA/cards/Other.cpp", "int Other::Count() {\n    return 1;\n}\n");
        Put("platform/gtk/gtkbackend.cpp", "void GtkUi::Paint() {\n}\n");
        Put("pictures/CNoteDlg.png", "png");
        RecordPicture(Dir(), Pictures(), "CNoteDlg.png", "CNoteDlg");
    }

  public:
    using TempDirTest::PathOf;
    void Put(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
        testsupport::WriteFileBytes(PathOf(name), text);
    }
    std::string Pictures() const { return PathOf("pictures"); }
};

TEST_F(WindowPicturesTest, APictureIsOlderWhenTheCodeThatDrawsItChanges) {
    ASSERT_TRUE(StalePictures(Dir(), Pictures()).empty())
        << Joined(StalePictures(Dir(), Pictures()));
    const struct {
        const char* change;
        std::function<void(WindowPicturesTest&)> make;
        const char* fault;  // a part of the fault named
    } cases[] = {
        {"its own code", [](WindowPicturesTest& t) { t.Put("QN_TEKRA/cards/NoteDlg.cpp", "x\n"); },
         "CNoteDlg.png is older than QN_TEKRA/cards/NoteDlg.cpp"},
        {"its base class's code",
         [](WindowPicturesTest& t) { t.Put("QN_TEKRA/cards/FormBase.cpp", "x\n"); },
         "CNoteDlg.png is older than QN_TEKRA/cards/FormBase.cpp"},
        {"a new file drawing it",
         [](WindowPicturesTest& t) {
             t.Put("QN_TEKRA/cards/NotePaint.cpp",
                   "void CNoteDlg::OnPaint(platform::DC& dc) {\n}\n");
         },
         "QN_TEKRA/cards/NotePaint.cpp, which draws it now"},
        {"a file of its gone",
         [](WindowPicturesTest& t) {
             std::filesystem::remove(t.PathOf("QN_TEKRA/cards/FormBase.cpp"));
         },
         "older than the removal of QN_TEKRA/cards/FormBase.cpp"},
        {"the shared drawing code",
         [](WindowPicturesTest& t) { t.Put("platform/gtk/gtkbackend.cpp", "x\n"); },
         "every picture is older than platform/gtk/gtkbackend.cpp"},
        {"a picture put in by hand",
         [](WindowPicturesTest& t) { t.Put("pictures/Extra.png", "png"); },
         "Extra.png was not taken by the pictures' run"},
        {"a picture taken away",
         [](WindowPicturesTest& t) { std::filesystem::remove(t.PathOf("pictures/CNoteDlg.png")); },
         "CNoteDlg.png is listed but missing"},
    };
    for (const auto& c : cases) {
        Build();
        c.make(*this);
        const std::string faults = Joined(StalePictures(Dir(), Pictures()));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << c.change << ":" << faults;
    }
    // A change to code that draws another window leaves the picture new.
    Build();
    Put("QN_TEKRA/cards/Other.cpp", "int Other::Count() {\n    return 2;\n}\n");
    EXPECT_TRUE(StalePictures(Dir(), Pictures()).empty())
        << Joined(StalePictures(Dir(), Pictures()));
}

TEST_F(WindowPicturesTest, APictureWhoseFocusDiffersBetweenTheSizesIsNamed) {
    Put("small/CNoteDlg.png", "png");
    RecordPicture(Dir(), PathOf("small"), "CNoteDlg.png", "CNoteDlg", 1);
    RecordPicture(Dir(), Pictures(), "CNoteDlg.png", "CNoteDlg", 1);
    EXPECT_TRUE(gtktest::FocusDiffers(Pictures(), PathOf("small")).empty());
    RecordPicture(Dir(), Pictures(), "CNoteDlg.png", "CNoteDlg", 3020);
    const std::string faults = Joined(gtktest::FocusDiffers(Pictures(), PathOf("small")));
    EXPECT_NE(faults.find("CNoteDlg.png has the focus on control 3020"), std::string::npos)
        << faults;
}

TEST_F(WindowPicturesTest, NoPictureIsOlderThanTheCodeThatDrawsIt) {
    for (const char* folder : {"docs/windows", "docs/windows/1024x768"}) {
        const std::vector<std::string> faults =
            StalePictures(TEKRA_SOURCE_DIR, std::string(TEKRA_SOURCE_DIR) + "/" + folder);
        EXPECT_TRUE(faults.empty()) << folder << ":" << Joined(faults);
    }
}

// One window at both screen sizes, its focus in one place.
TEST_F(WindowPicturesTest, APictureHasItsFocusWhereTheOtherSizesHas) {
    const std::string root = TEKRA_SOURCE_DIR;
    const std::vector<std::string> faults =
        gtktest::FocusDiffers(root + "/docs/windows", root + "/docs/windows/1024x768");
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

}  // namespace
