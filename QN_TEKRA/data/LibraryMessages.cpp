/*
 * Shows the library's message boxes: the caption always comes from CaptionText, MB_TASKMODAL is
 * added to the caller's flags, and the by-id variant first looks up its text in the library's
 * resources.
 */
#include "QN_TEKRA/data/LibraryMessages.h"

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/window/messagebox.h"

namespace tekra {

int ShowLibraryMessage(const std::string& text, unsigned flags) {
    return platform::MessageBox(text, CaptionText(), flags | platform::MB_TASKMODAL);
}

int ShowLibraryMessageById(std::uint32_t id, unsigned flags) {
    const std::string* text = LibraryResources().FindString(id);
    return ShowLibraryMessage(text != nullptr ? *text : std::string(), flags);
}

}  // namespace tekra
