#pragma once
// The host's registry keys: "Software\Brevant\Halvix\..." under the current
// user or the local machine, through the platform's registry store.
#include <cstdint>
#include <string>

#include "platform/os/registry.h"

namespace tekra {

// "Software\Brevant\" + "Halvix\" + subkey.
std::string MakeHostRegistryKey(const std::string& subkey);

// A key path and, while open, the key "<path>\<subkey>" of one hive.
class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Takes the key path; the key is closed.
    void SetPath(const std::string& text);
    const std::string& Path() const { return path_; }

    // 1 when "<path>\<subkey>" is open under `root`; when the key is missing
    // and `create` is non-zero it is created (with its parents). 0 otherwise.
    int Open(const std::string& subkey, int create, platform::Hive root);
    // Copies the value's bytes into `buffer` and sets `*size` to their count:
    // 1 when read; 0 when the key is closed, the value is missing, or
    // `*size` is too small (then `*size` gets the size needed).
    int QueryValue(const std::string& name, void* buffer, std::uint32_t* size);
    // 1 when the value was written.
    int SetValue(const std::string& name, std::uint32_t type, const void* data, std::uint32_t size);
    // 1 when an open key was closed; 0 when nothing was open.
    int Close();
    bool IsOpen() const { return open_; }

  private:
    std::string path_;
    bool open_ = false;
    platform::Hive hive_ = platform::HKEY_CURRENT_USER;
    std::string openPath_;
};

}  // namespace tekra
