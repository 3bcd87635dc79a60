// The transaction view of the layout check's table (its ids clash with the
// authorization dialog's).
#include "QN_TEKRA/cards/ViewCCTrans.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> ViewDialogs() {
    return {{"CViewCCTrans", Modal<tekra::CViewCCTrans>()}};
}

}  // namespace gtktest
