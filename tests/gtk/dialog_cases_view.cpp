// The transaction view of the layout check's table (its ids clash with the
// authorization dialog's).
#include "QN_TEKRA/frame/HostExports.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> ViewDialogs() {
    // A patient's sale as the library shows it from its stored record: the
    // front desk's first sale (dialog_layout_test.cpp), through the export a
    // host calls and "View Trans" opens.
    return {{"CViewCCTrans", [] { return static_cast<int>(ViewCCTransaction(1, 0)); }}};
}

}  // namespace gtktest
