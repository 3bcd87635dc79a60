/*
 * Keeps each template's declared layout in a process-wide map under one mutex. Declaring the same
 * id again replaces the entry. A lookup returns a copy, or an empty layout for an id never
 * declared.
 */
#include "platform/window/layout.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::map<int, DialogLayout>& Layouts() {
    static auto* layouts = new std::map<int, DialogLayout>;  // lives to process end
    return *layouts;
}

}  // namespace

void DeclareLayout(int templateId, DialogLayout layout) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Layouts()[templateId] = std::move(layout);
}

DialogLayout DeclaredLayout(int templateId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = Layouts().find(templateId);
    return found == Layouts().end() ? DialogLayout{} : found->second;
}

}  // namespace platform
