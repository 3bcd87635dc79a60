#pragma once
// The pending lists' dialogs on the payment files: the settings built for
// merchant 59999, the scripted user's wait guarded, and the rows a list
// shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "tests/support/payment_fixture.h"

namespace paymenttest {

class PendingListTest : public PaymentFileTest {
  protected:
    void SetUp() override {
        PaymentFileTest::SetUp();
        BuildSettings();
        Settings().MerchantId = kDefaultMerchantId;
        platform::Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override {
        DestroySettings();
        platform::Headless().Clear();
        PaymentFileTest::TearDown();
    }
    // The rows of the list `id` of `dlg`, each its item data, ':', then each
    // cell followed by '|'.
    template <class Dialog>
    static std::vector<std::string> ListRows(Dialog& dlg, int id) {
        auto* list = dlg.template Item<platform::ListCtrl>(id);
        std::vector<std::string> rows;
        for (int r = 0; r < list->GetItemCount(); ++r) {
            std::string row = std::to_string(list->GetItemData(r)) + ":";
            for (int c = 0; c < list->GetColumnCount(); ++c) row += list->GetItemText(r, c) + "|";
            rows.push_back(row);
        }
        return rows;
    }
};

}  // namespace paymenttest
