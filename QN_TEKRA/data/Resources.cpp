/*
 * Keeps compiled-in resource tables and a process-wide search over them. A ResourceModule stores
 * texts by id, and binary resources by type together with an id or a name. The hidden manager
 * holds the current module and the registered libraries, and it adds the host library on first
 * use. Loaders ask only the current module. RunLoader tries that module first, then makes each
 * registered library current in order and puts the old one back, so the bitmap and string helpers
 * all share this search.
 */
#include "QN_TEKRA/data/Resources.h"

#include <algorithm>

#include "QN_TEKRA/data/String.h"

namespace tekra {

namespace {

bool SameNameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only ASCII A-Z is folded, so names that differ in the case of other letters do
               // not match.
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

struct LibraryManager {
    // Registration order is the order of the search.
    std::vector<std::pair<std::string, const ResourceModule*>> libraries;
    const ResourceModule* current = nullptr;

    // The host module goes in first, so it is searched before any library registered later.
    LibraryManager() { libraries.emplace_back(kHostLibraryName, &HostResourceLibrary()); }
};

LibraryManager& Manager() {
    static LibraryManager manager;
    return manager;
}

}  // namespace

void ResourceModule::AddString(std::uint32_t id, std::string text) {
    // A second text for the same id replaces the first.
    strings_[id] = std::move(text);
}

void ResourceModule::AddResource(ResourceType type, std::uint32_t id,
                                 std::vector<unsigned char> bytes) {
    // Each resource lives in its own heap object, so pointers handed out stay valid when the
    // vector grows. Duplicates are kept, and Find returns the one added first.
    resources_.push_back(
        std::make_unique<ResourceData>(ResourceData{type, id, std::string(), std::move(bytes)}));
}

void ResourceModule::AddNamedResource(ResourceType type, std::string name,
                                      std::vector<unsigned char> bytes) {
    resources_.push_back(
        std::make_unique<ResourceData>(ResourceData{type, 0, std::move(name), std::move(bytes)}));
}

const std::string* ResourceModule::FindString(std::uint32_t id) const {
    auto found = strings_.find(id);
    return found == strings_.end() ? nullptr : &found->second;
}

const ResourceData* ResourceModule::Find(ResourceType type, std::uint32_t id) const {
    for (const auto& resource : resources_) {
        // Named entries are skipped, so an id lookup, even for 0, never matches a named resource.
        if (resource->type == type && resource->name.empty() && resource->id == id) {
            return resource.get();
        }
    }
    return nullptr;
}

const ResourceData* ResourceModule::Find(ResourceType type, const std::string& name) const {
    for (const auto& resource : resources_) {
        if (resource->type == type && !resource->name.empty() &&
            SameNameNoCase(resource->name, name)) {
            return resource.get();
        }
    }
    return nullptr;
}

ResourceModule& LibraryResources() {
    // It is allocated once and never deleted, so pointers into it stay valid while statics are
    // destroyed.
    static ResourceModule* module = new ResourceModule("QN_TEKRA");  // lives to process end
    return *module;
}

const ResourceModule& CurrentResourceModule() {
    const ResourceModule* current = Manager().current;
    return current != nullptr ? *current : LibraryResources();
}

const ResourceModule* SetCurrentResourceModule(const ResourceModule* module) {
    // Returns the module in effect, which is the library's own when none was set, rather than the
    // stored null.
    const ResourceModule* old = &CurrentResourceModule();
    Manager().current = module;
    return old;
}

void RegisterResourceLibrary(const std::string& name, const ResourceModule* module) {
    auto& libraries = Manager().libraries;
    for (auto& entry : libraries) {
        if (entry.first == name) {
            // Replacing in place keeps the name's first search position.
            entry.second = module;
            return;
        }
    }
    libraries.emplace_back(name, module);
}

bool UnregisterResourceLibrary(const std::string& name) {
    auto& libraries = Manager().libraries;
    auto found = std::find_if(libraries.begin(), libraries.end(),
                              [&](const auto& entry) { return entry.first == name; });
    if (found == libraries.end()) return false;
    libraries.erase(found);
    return true;
}

std::vector<std::string> ResourceLibraryNames() {
    std::vector<std::string> names;
    for (const auto& entry : Manager().libraries) names.push_back(entry.first);
    return names;
}

bool ResourceBitmap::Attach(const ResourceData* data) {
    if (data == nullptr) return false;
    data_ = data;
    return true;
}

const std::vector<unsigned char>& ResourceBitmap::Bytes() const {
    static const std::vector<unsigned char> none;
    return data_ != nullptr ? data_->bytes : none;
}

const ResourceData* ResourceLoader::FindInCurrent(ResourceType type) const {
    if (NothingToLoad()) return nullptr;
    const ResourceModule& module = CurrentResourceModule();
    return name_.empty() ? module.Find(type, id_) : module.Find(type, name_);
}

int BitmapLoader::Load() {
    const ResourceData* data = FindInCurrent(ResourceType::Bitmap);
    return data != nullptr && target_.Attach(data) ? 1 : 0;
}

int HandleLoader::Load() {
    const ResourceData* data = FindInCurrent(type_);
    if (data == nullptr) return 0;
    slot_ = data;
    return 1;
}

int StringLoader::Load() {
    if (NothingToLoad()) return 0;
    const std::string* text = CurrentResourceModule().FindString(id_);
    if (text == nullptr) return 0;
    target_.AssignText(text->c_str());
    return 1;
}

int RunLoader(ResourceLoader& loader) {
    if (loader.Load() != 0) return 1;
    // The raw pointer is saved rather than CurrentResourceModule, so a null current is null again
    // afterwards.
    const ResourceModule* remembered = Manager().current;
    int result = 0;
    // A copy: a loader must not see the list change under it.
    const auto libraries = Manager().libraries;
    for (const auto& entry : libraries) {
        // A name registered with null is skipped instead of making the library's own module
        // current.
        if (entry.second == nullptr) continue;
        Manager().current = entry.second;
        if (loader.Load() != 0) {
            result = 1;
            break;
        }
    }
    Manager().current = remembered;
    return result;
}

int LoadResourceBitmapByName(ResourceBitmap& bitmap, const std::string& name) {
    BitmapLoader loader(bitmap, name, 0);
    return RunLoader(loader);
}

int LoadResourceBitmapById(ResourceBitmap& bitmap, std::uint32_t id) {
    BitmapLoader loader(bitmap, "", id);
    return RunLoader(loader);
}

int LoadResourceString(String& text, std::uint32_t id) {
    // The text is cleared first, so a failed search leaves it empty rather than holding its old
    // value.
    text.AssignText("");
    StringLoader loader(text, id);
    return RunLoader(loader);
}

std::string ResourceText(std::uint32_t id) {
    String text;
    LoadResourceString(text, id);
    return text.ToStd();
}

}  // namespace tekra
