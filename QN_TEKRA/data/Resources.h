#pragma once
// Resources: numbered texts and embedded bitmaps, found first in the
// library's current resource module and then in each registered resource
// library.
//
// A resource module is a compiled-in table: string texts by id, and binary
// resources (bitmaps, cursors, icons, menus) by type and id or name. The
// library's own module is `LibraryResources()`; the current module can be
// switched (as the class library's resource handle can) and must be restored
// by whoever switches it. A "resource library" is a module registered under a
// name; unloading a library becomes unregistering it.
//
// The host's texts for message ids 8001-8106 live in no file of ours; the
// module "host" (`HostResourceLibrary()`) carries our own wording for the ids
// the library uses and is registered when the manager is first used, so every
// message has a text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tekra {

class String;

// Resource types as the platform numbers them.
enum class ResourceType : int {
    Cursor = 1,
    Bitmap = 2,
    Icon = 3,
    Menu = 4,
    String = 6,
    Accelerator = 9,
    GroupCursor = 12,
    GroupIcon = 14,
};

// One binary resource: its bytes live as long as its module.
struct ResourceData {
    ResourceType type;
    std::uint32_t id = 0;  // 0 when the resource has a name
    std::string name;      // empty when it has an id
    std::vector<unsigned char> bytes;
};

class ResourceModule {
  public:
    explicit ResourceModule(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    void AddString(std::uint32_t id, std::string text);
    void AddResource(ResourceType type, std::uint32_t id, std::vector<unsigned char> bytes);
    void AddNamedResource(ResourceType type, std::string name, std::vector<unsigned char> bytes);

    // Null when the module has no such resource. Names compare without case.
    const std::string* FindString(std::uint32_t id) const;
    const ResourceData* Find(ResourceType type, std::uint32_t id) const;
    const ResourceData* Find(ResourceType type, const std::string& name) const;

  private:
    std::string name_;
    std::map<std::uint32_t, std::string> strings_;
    std::vector<std::unique_ptr<ResourceData>> resources_;
};

// The library's own module (the current module unless switched).
ResourceModule& LibraryResources();
// The module that loaders ask first. Never null.
const ResourceModule& CurrentResourceModule();
// Makes `module` current (null: the library's own) and returns the old one.
const ResourceModule* SetCurrentResourceModule(const ResourceModule* module);

// Our wording of the host's texts, registered as the library "host".
const ResourceModule& HostResourceLibrary();
constexpr const char kHostLibraryName[] = "host";

// The process-wide set of resource libraries, asked in registration order.
// Registration does not take ownership: a module must outlive its
// registration. A second registration under a name replaces the first.
void RegisterResourceLibrary(const std::string& name, const ResourceModule* module);
// False when no library has that name.
bool UnregisterResourceLibrary(const std::string& name);
std::vector<std::string> ResourceLibraryNames();

// A bitmap object: the loaded resource is attached to it.
class ResourceBitmap {
  public:
    bool Attach(const ResourceData* data);
    void Detach() { data_ = nullptr; }
    bool IsAttached() const { return data_ != nullptr; }
    // The bitmap's bytes as stored (a BMP image); empty when detached.
    const std::vector<unsigned char>& Bytes() const;
    const ResourceData* Data() const { return data_; }

  private:
    const ResourceData* data_ = nullptr;
};

// One resource to load, by name, else by id (0 with no name: nothing to load).
class ResourceLoader {
  public:
    ResourceLoader(std::string name, std::uint32_t id) : name_(std::move(name)), id_(id) {}
    virtual ~ResourceLoader() = default;
    // Loads from the current resource module: nonzero on success.
    virtual int Load() = 0;

  protected:
    bool NothingToLoad() const { return name_.empty() && id_ == 0; }
    // The resource of `type` in the current module, by name or id; null
    // when missing or when there is nothing to load.
    const ResourceData* FindInCurrent(ResourceType type) const;

    std::string name_;
    std::uint32_t id_;
};

class AcceleratorLoader : public ResourceLoader {
  public:
    using ResourceLoader::ResourceLoader;
    int Load() override { return 0; }  // accelerator tables are never loaded
};

class BitmapLoader : public ResourceLoader {
  public:
    BitmapLoader(ResourceBitmap& target, std::string name, std::uint32_t id)
        : ResourceLoader(std::move(name), id), target_(target) {}
    int Load() override;

  private:
    ResourceBitmap& target_;
};

// Cursors, icons and menus load into a handle slot (the resource itself).
class HandleLoader : public ResourceLoader {
  public:
    HandleLoader(ResourceType type, const ResourceData*& slot, std::string name, std::uint32_t id)
        : ResourceLoader(std::move(name), id), type_(type), slot_(slot) {}
    int Load() override;

  private:
    ResourceType type_;
    const ResourceData*& slot_;
};

class CursorLoader : public HandleLoader {
  public:
    CursorLoader(const ResourceData*& slot, std::string name, std::uint32_t id)
        : HandleLoader(ResourceType::GroupCursor, slot, std::move(name), id) {}
};
class IconLoader : public HandleLoader {
  public:
    IconLoader(const ResourceData*& slot, std::string name, std::uint32_t id)
        : HandleLoader(ResourceType::GroupIcon, slot, std::move(name), id) {}
};
class MenuLoader : public HandleLoader {
  public:
    MenuLoader(const ResourceData*& slot, std::string name, std::uint32_t id)
        : HandleLoader(ResourceType::Menu, slot, std::move(name), id) {}
};

class StringLoader : public ResourceLoader {
  public:
    StringLoader(String& target, std::uint32_t id) : ResourceLoader("", id), target_(target) {}
    int Load() override;

  private:
    String& target_;
};

// Runs `loader` against the current module, then against each registered
// library in turn until one succeeds; the current module is restored. 1 when
// a module had the resource, 0 otherwise (the target stays as it was; no
// message is shown).
int RunLoader(ResourceLoader& loader);

int LoadResourceBitmapByName(ResourceBitmap& bitmap, const std::string& name);
int LoadResourceBitmapById(ResourceBitmap& bitmap, std::uint32_t id);
int LoadResourceString(String& text, std::uint32_t id);
// The text of string resource `id` by the same search; empty when missing.
std::string ResourceText(std::uint32_t id);

}  // namespace tekra
