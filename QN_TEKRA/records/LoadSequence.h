#pragma once
// The objects the library builds when it is loaded, before any export runs,
// in one fixed order, and destroys in the reverse order when it is unloaded.
//
// | step | object                                                          |
// |------|-----------------------------------------------------------------|
// | 1    | the card-reader flag ("DoNotUseWts" of QN_TEKRA.ini)            |
// | 2    | the conversion state (paths empty, not initialised)             |
// | 3-7  | files 1-5 of the schema (CREDITCARD TRANSACTION .. ADA_FEE_CODE) |
// | 8    | the engine session `Database()` (its unload step runs           |
// |      | `DBManager::Unload`; the session itself is never destroyed)     |
// | 9    | the system data record `SYSTEMDATA`, closed                     |
// | 10   | two dates, no date                                              |
// | 11-13| files 6-8 (PHONEREC, SCHEDULER BOOKS, USERINFO)                 |
// | 14   | the shared current-user record (`BaseGROUPUSERINFO`)            |
// | 15-  | files 9-97 (ZIP CODE registers the zip file: `SetZipFile`)      |
// | then | the discount and override-access flat files (slots), an empty   |
// |      | string map, the settings object (slot), five empty texts, the   |
// |      | application object (slot), the zip cache `ZipCache()`, the      |
// |      | practice cache and the "Scheduler Rooms" cache                  |
//
// Each file step builds the file's `DBFile` with the constructor of its
// registration form, which registers it and gives it its engine numbers;
// COMPLETED CLAIM first points `SetSharedLayoutFields` at CLAIM's field
// table. Full-form files get their record factory and the catalogue's
// definers (HostFileClasses.h).
//
// The library builds the sequence from a load-time object of its own
// (LoadAtLibraryLoad.cpp); tests build and destroy it themselves. No
// exception leaves either direction: a step that throws ends the build (the
// steps already built stay, and are destroyed at unload).
#include <array>
#include <map>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/DataBaseCache.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/schema/HostFiles.h"

namespace tekra {

class SYSTEMDATA;
class BaseGROUPUSERINFO;

// Builds every load-time object in order. True when all were built; false
// when they were built already or a step failed.
bool BuildLoadTimeObjects() noexcept;
// Destroys what was built, newest first, and puts the schema's numbers back
// to 0 so that a later build numbers the files again.
void DestroyLoadTimeObjects() noexcept;
bool LoadTimeObjectsBuilt();

// The names of the steps built so far, in order, and the names of the steps
// the last destruction ran, in its order.
const std::vector<std::string>& LoadedSteps();
const std::vector<std::string>& UnloadedSteps();

// The slots an upper floor fills (the settings object, the application
// object): the named step runs `build` in its place and `destroy` at unload.
// A slot set after its step was built is built at once. False for a name
// that is not a slot.
bool SetLoadTimeSlot(const std::string& name, void (*build)(), void (*destroy)());
// The registered file of the schema; null when the objects are not built.
DBFile* HostDBFile(HostFile file);

// The load-time objects (null while not built).
SYSTEMDATA* SystemDataRecord();
DBRec* CurrentUserRecord();
BaseGROUPUSERINFO* CurrentUser();
std::array<SYSDATE, 2>* LoadTimeDates();
std::map<std::string, std::string>* LibraryStringMap();
std::array<String, 5>* FrameTexts();
CDataBaseCache* PracticeCache();
CDataBaseCache* SchedulerRoomsCache();

}  // namespace tekra
