// Our wording of the host program's string resources that the library shows.
// The host supplies its own texts at run time in its resource library; these
// stand in for them so that every message has a text. Conversions are
// printf-style and follow the arguments each caller passes.
#include "QN_TEKRA/data/Resources.h"

namespace tekra {

namespace {

struct HostText {
    std::uint32_t id;
    const char* text;
};

constexpr HostText kHostTexts[] = {
    {8001, "The database is not open."},
    {8002, "Too many data files are registered: the %s file cannot be used."},
    {8003, "The data file %s is not registered."},
    {8004, "The record could not be found. Another user may have deleted it."},
    {8005, "The %s record is in use by another user."},
    {8006, "Record"},
    {8007, "Unable to unlock the system file."},
    {8008, "Unable to lock the system file. Another user is using it."},
    {8009, "Do you want to try again"},
    {8010, "Month of"},
    {8011, "Week of"},
    {8012, "Unable to create a temporary file name."},
    {8013, "The file %s is in use by another user."},
    {8014, "This feature is not available."},
    {8015, "Error on file %d (%s): error %d, %s."},
    {8017, "The record cannot be saved: it has no valid record position."},
    {8018, "Not enough memory to save the record."},
    {8019, "Unable to close the file %s.\n%s"},
    {8020, "File error %d on %s.\n%s"},
    {8021, "Please check the following:"},
    {8023, "Unknown procedure code format."},
    {8035, "User Field 1"},
    {8036, "User 1"},
    {8037, "User Field 2"},
    {8038, "User 2"},
    {8039, "User Field 3"},
    {8040, "User 3"},
    {8041, "Main Office"},
    {8042, "All Offices"},
    {8043, "Record changed"},
    {8044, "Record added"},
    {8045, "Record deleted"},
    {8046, "Record viewed"},
    {8047, "Record printed"},
    {8048, "User logged in"},
    {8049, "User logged out"},
};

ResourceModule* BuildHostLibrary() {
    auto* module = new ResourceModule(kHostLibraryName);  // lives to process end
    for (const HostText& entry : kHostTexts) module->AddString(entry.id, entry.text);
    return module;
}

}  // namespace

const ResourceModule& HostResourceLibrary() {
    static const ResourceModule* module = BuildHostLibrary();
    return *module;
}

}  // namespace tekra
