/*
 * Builds a display name from first, middle, last, title and degree parts in one of five layouts
 * picked by `mode`; any mode outside 0-4 gives an empty string. A middle part is used only when it
 * is not blank, and then only as its first character followed by a period. Every layout starts
 * from `name`, the first-middle-last form.
 */
#include "QN_TEKRA/records/host/PersonName.h"

namespace tekra {

String PersonNameText(int mode, const StringVar& first, const StringVar& middle,
                      const StringVar& last, const StringVar& title, const StringVar& degree) {
    const bool hasMiddle = !middle.IsBlank();
    // The ' ' is never printed: both formats that use `initial` run only when `hasMiddle` is true.
    const char initial = hasMiddle ? middle.GetText()[0] : ' ';
    String name;
    if (hasMiddle)
        name.Format("%s %c. %s", first.GetText(), initial, last.GetText());
    else
        name.Format("%s %s", first.GetText(), last.GetText());
    String text;
    // Example with "Ann", "Lee", "Ray", "Dr", "DDS": mode 0 gives "Ann L. Ray", 1 "Ray, Ann L.", 2
    // "Dr Ann L. Ray", 3 "Ann L. Ray, DDS", 4 "Dr Ann L. Ray, DDS". A blank title or degree just
    // drops that part.
    switch (mode) {
        case 0:
            return name;
        case 1:
            if (hasMiddle)
                text.Format("%s, %s %c.", last.GetText(), first.GetText(), initial);
            else
                text.Format("%s, %s", last.GetText(), first.GetText());
            return text;
        case 2:
        case 3:
        case 4:
            text = name;
            if ((mode == 2 || mode == 4) && !title.IsBlank())
                text.Format("%s %s", title.GetText(), name.GetText());
            if ((mode == 3 || mode == 4) && !degree.IsBlank()) {
                // The copy keeps `Format` from reading `text` while it writes into it.
                const String titled = text;
                text.Format("%s, %s", titled.GetText(), degree.GetText());
            }
            return text;
        default:
            return String();
    }
}

}  // namespace tekra
