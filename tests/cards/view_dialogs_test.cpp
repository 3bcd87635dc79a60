// The transaction view and the settled-date dialog by the scripted user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QN_TEKRA/cards/GetDateSettledDlg.h"
#include "QN_TEKRA/cards/ViewCCTrans.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

using platform::Headless;
using platform::Script;

class ViewDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetContext();
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        BuildSettings();
    }
    void TearDown() override {
        DestroySettings();
        Headless().Clear();
        ResetContext();
    }
};

// Whether each ZIP label is visible while the dialog is open.
class ProbedView : public CViewCCTrans {
  public:
    using CViewCCTrans::CViewCCTrans;
    bool zipShown = false;
    bool postalShown = false;

  protected:
    bool OnInitDialog() override {
        const bool result = CViewCCTrans::OnInitDialog();
        zipShown = GetDlgItem(kIdcZipLabel)->IsWindowVisible();
        postalShown = GetDlgItem(kIdcPostalLabel)->IsWindowVisible();
        return result;
    }
};

TEST_F(ViewDialogsTest, TheViewLabelsTheCodeByTheProcessorMode) {
    for (const unsigned country : {840u, 124u}) {
        SCOPED_TRACE(country);
        Headless().Clear();
        Settings().Practice.CountryCode.SetValue(static_cast<std::uint16_t>(country));
        ProbedView view(Settings().GetCountryMode());
        view.AccountNumber = "************1111";
        view.Zip = "H2X 1Y4";
        view.ManuallySettled = 1;
        Headless().Run(Script().In(kViewCCTransDialog).Click(platform::IDOK));
        EXPECT_EQ(view.DoModal(), platform::IDOK);
        EXPECT_EQ(Headless().Failure(), "");
        EXPECT_EQ(view.zipShown, country == 840);
        EXPECT_EQ(view.postalShown, country == 124);
        const auto closed = Headless().Closed();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].caption, "Norvale Tollis Transaction");
        EXPECT_EQ(closed[0].Text(3020), "************1111");
        EXPECT_EQ(closed[0].Text(3030), "H2X 1Y4");
        EXPECT_EQ(closed[0].Text(3152), "Manually Settled [1]");
    }
}

TEST_F(ViewDialogsTest, SettledDatesMustNotRunBackwards) {
    const platform::DateValue day{2026, 3, 5};
    const platform::DateValue dayBefore{2026, 3, 4};
    const platform::DateValue later{2031, 1, 2};
    struct Case {
        const char* name;
        Script script;
        int result;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"today to today",
         Script().In(kGetDateSettledDialog).Click(platform::IDOK),
         platform::IDOK,
         {}},
        {"the same day",
         Script()
             .In(kGetDateSettledDialog)
             .SetDate(kIdcSettledStart, day)
             .SetDate(kIdcSettledEnd, day)
             .Click(platform::IDOK),
         platform::IDOK,
         {}},
        {"after 2029 the dates still compare",
         Script()
             .In(kGetDateSettledDialog)
             .SetDate(kIdcSettledStart, day)
             .SetDate(kIdcSettledEnd, later)
             .Click(platform::IDOK),
         platform::IDOK,
         {}},
        {"end one day before the start",
         Script()
             .In(kGetDateSettledDialog)
             .SetDate(kIdcSettledStart, day)
             .SetDate(kIdcSettledEnd, dayBefore)
             .Click(platform::IDOK)
             .InBox()
             .Answer(platform::IDOK)
             .In(kGetDateSettledDialog)
             .Click(platform::IDCANCEL),
         platform::IDCANCEL,
         {kSettledDatesOrderText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        CGetDateSettledDlg dates;
        EXPECT_EQ(dates.Start.Serial(), SYSDATE::Today().Serial());
        EXPECT_EQ(dates.End.Serial(), SYSDATE::Today().Serial());
        Headless().Run(c.script);
        EXPECT_EQ(dates.DoModal(), c.result);
        EXPECT_EQ(Headless().Failure(), "");
        EXPECT_EQ(Headless().StepsLeft(), 0u);
        std::vector<std::string> boxes;
        for (const platform::ShownBox& box : Headless().Boxes()) {
            boxes.push_back(box.text);
            EXPECT_NE(box.flags & platform::MB_ICONSTOP, 0u);
        }
        EXPECT_EQ(boxes, c.boxes);
        const auto closed = Headless().Closed();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].caption, "Norvale Tollis Date Of Settlement");
        if (c.result == platform::IDOK && std::string(c.name) == "the same day") {
            EXPECT_EQ(dates.Start.Serial(), SYSDATE::FromParts(5, 3, 2026));
            EXPECT_EQ(dates.End.Serial(), dates.Start.Serial());
        }
    }
}

}  // namespace
}  // namespace tekra
