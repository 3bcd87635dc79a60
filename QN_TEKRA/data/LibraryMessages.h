#pragma once
// Message boxes of the library: no owner window, task-modal, captioned with
// the two caption words of the library context ("Norvale Tollis" by
// default).
#include <cstdint>
#include <string>

namespace tekra {

// Shows `text` with the style flags and MB_TASKMODAL added; the button
// pressed (IDOK, IDYES ...).
int ShowLibraryMessage(const std::string& text, unsigned flags);

// The same with the text of the library's own string resource `id` (the
// library module's table, not the host's); an id without a text shows an
// empty box.
int ShowLibraryMessageById(std::uint32_t id, unsigned flags);

}  // namespace tekra
