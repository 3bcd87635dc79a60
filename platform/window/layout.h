#pragma once
// A dialog's declared layout: what a screen needs beyond the controls'
// declarations to place them as rows and columns. A dialog declares it once,
// beside its controls (usually in its constructor), by its template id; the
// real window backend lays the dialog out from both, the headless backend
// keeps its own places (its user addresses controls by id).
//
// Without a declared layout a dialog is laid out from its declarations alone:
// sections by group (a group box frames its group), one row per control in
// declaration order with the declaration's label in front, the push buttons
// of no group in a row at the foot.
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct DialogLayout {
    // {static, field}: the static names the field and stands in front of it
    // on its row (several statics may name one field: the visible one shows).
    std::vector<std::pair<int, int>> labels = {};
    // {control, anchor}: the control stands on the anchor's row, after it
    // (and after what stands there already). A row of anchors with their
    // followers is a grid: the n-th follower of every row is in one column.
    std::vector<std::pair<int, int>> beside = {};
    // {control, text}: a label of the layout's own in front of a field the
    // declarations leave without one (one label of the template naming two
    // fields side by side: the second gets a name of its own on the screen).
    std::vector<std::pair<int, std::string>> captions = {};
    // Fields beside another whose label names them too ("City, State:").
    std::vector<int> sharedLabels = {};
    // Push buttons kept in their section's rows instead of the foot row.
    std::vector<int> inRows = {};
    // A grid of values: its cells by row (the controls of each column), with
    // the heads of its columns and the labels of its rows. It stands where
    // its first cell is declared.
    struct Grid {
        std::vector<std::string> columnHeads = {};
        std::vector<std::string> rowLabels = {};
        std::vector<std::vector<int>> cells = {};
    };
    std::vector<Grid> grids = {};
};

// Declares (or replaces) the layout of the dialogs of template `templateId`.
void DeclareLayout(int templateId, DialogLayout layout);
// The declared layout, empty when none was declared.
DialogLayout DeclaredLayout(int templateId);

}  // namespace platform
