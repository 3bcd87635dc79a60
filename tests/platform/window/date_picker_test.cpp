/*
 * Checks DateTimeCtrl's picture formats. A date it is given is shown by its picture, while
 * ValueText stays in the yyyy-mm-dd form. ParseShown reads back either the shown form or the plain
 * one. With MM/dd/yyyy, it refuses short fields, impossible dates, other separators, spaces and
 * trailing text.
 */
#include <gtest/gtest.h>

#include "platform/window/controls.h"

namespace {

using platform::ControlKind;
using platform::DateTimeCtrl;
using platform::DateValue;

// A picker shows its date by its picture and reads back what it shows (and
// the plain "yyyy-mm-dd" form); its recorded value stays the plain form.
TEST(DatePickerTest, ShowsAndReadsItsPicture) {
    struct Case {
        const char* picture;
        const char* shown;
    };
    const Case cases[] = {
        {"", "2026-03-05"},
        {"MM/dd/yyyy", "03/05/2026"},
        {"dd/MM/yyyy", "05/03/2026"},
        {"yyyy.MM.dd", "2026.03.05"},
    };
    const DateValue day{2026, 3, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        DateTimeCtrl picker({7, ControlKind::DatePicker, ""});
        ASSERT_TRUE(picker.SetTime(day));
        picker.SetFormat(c.picture);
        EXPECT_EQ(picker.ShownText(), c.shown);
        EXPECT_EQ(picker.ValueText(), "2026-03-05");
        DateValue read;
        EXPECT_TRUE(picker.ParseShown(c.shown, read));
        EXPECT_EQ(read, day);
        EXPECT_TRUE(picker.ParseShown("2026-03-05", read));
        EXPECT_EQ(read, day);
    }
    DateTimeCtrl picker({7, ControlKind::DatePicker, ""});
    picker.SetFormat("MM/dd/yyyy");
    for (const char* bad : {"3/5/2026", "03/05/26", "02/30/2026", "13/01/2026", "03-05-2026",
                            "03/05/2026 ", "", "05/03/2026x"}) {
        // read starts with a known value so nothing depends on its default. Only the false return
        // is checked.
        DateValue read{1, 1, 1};
        EXPECT_FALSE(picker.ParseShown(bad, read)) << bad;
    }
}

}  // namespace
