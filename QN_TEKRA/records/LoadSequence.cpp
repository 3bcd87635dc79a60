/*
 * Builds and tears down the library's load-time objects as one ordered list of steps. Steps()
 * produces the same list on every call. BuildLoadTimeObjects runs the build actions front to back
 * and counts them in builtSteps, and DestroyLoadTimeObjects walks back from that count running the
 * destroy actions. All objects live in one heap LoadTimeObjects reached through the file-scope
 * pointer objects, and the accessors hand out pointers into it, or null while it is absent. File
 * steps construct the schema's DBFile objects in place, and slot steps call functions that other
 * code installs through SetLoadTimeSlot.
 */
#include "QN_TEKRA/records/host/LoadSequence.h"

#include <optional>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/data/Zip.h"
#include "QN_TEKRA/records/host/ConversionState.h"
#include "QN_TEKRA/records/host/DiscountRecords.h"
#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/HostFileClasses.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/host/Transaction.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/records/schema/HostSchema.h"

namespace tekra {
namespace {

// One optional per load-time object, so each step can emplace or reset its own piece on its own;
// files is indexed by the HostFile value, one entry per schema file.
struct LoadTimeObjects {
    std::array<std::optional<DBFile>, kHostFileCount> files;
    std::optional<ConversionState> conversion;
    std::optional<SYSTEMDATA> systemData;
    std::optional<BaseGROUPUSERINFO> currentUser;
    std::optional<std::array<SYSDATE, 2>> dates;
    std::optional<std::map<std::string, std::string>> stringMap;
    std::optional<std::array<String, 5>> frameTexts;
    std::optional<CDataBaseCache> practiceCache;
    std::optional<CDataBaseCache> schedulerRoomsCache;
};

// Constant-initialised: nothing here depends on the order of other globals.
LoadTimeObjects* objects = nullptr;
// Number of steps, from the front of Steps(), that have been built; destruction walks back from
// it, so it only means something while Steps() keeps returning the same list.
int builtSteps = 0;
// Heap vectors made on first use and kept across builds, so LoadedSteps and UnloadedSteps can
// still be read after a destroy.
std::vector<std::string>* loaded = nullptr;
std::vector<std::string>* unloaded = nullptr;

using Action = void (*)(LoadTimeObjects& o, int file);

// One entry of the sequence; file is the HostFile index for file steps, the slots[] index for slot
// steps, and -1 for every other step.
struct Step {
    std::string name;
    Action build;
    Action destroy;
    int file = -1;
};

void NoAction(LoadTimeObjects&, int) {}

// The slots of the upper floors, constant-initialised.
struct Slot {
    const char* name;
    void (*build)();
    void (*destroy)();
    bool built;
};
// Index order matters: the slot steps in Steps() pass 0 to 3, so entry i must carry the name of
// that step. An entry with null functions is only marked built until SetLoadTimeSlot installs
// functions for it.
Slot slots[] = {
    {"DiscountFile", BuildDiscountFile, DestroyDiscountFile, false},
    {"OverrideAccessFile", BuildOverrideAccessFile, DestroyOverrideAccessFile, false},
    {"PaymentSettings", nullptr, nullptr, false},
    {"CQN_TEKRAApp", nullptr, nullptr, false},
};

// built is set only after build returns, so a throwing build leaves the slot unmarked and a later
// SetLoadTimeSlot will not build it at once.
void BuildSlot(LoadTimeObjects&, int i) {
    Slot& slot = slots[i];
    if (slot.build != nullptr) slot.build();
    slot.built = true;
}

// built is cleared before destroy runs, so a SetLoadTimeSlot call made from inside destroy does
// not build the slot again.
void DestroySlot(LoadTimeObjects&, int i) {
    Slot& slot = slots[i];
    slot.built = false;
    if (slot.destroy != nullptr) slot.destroy();
}

void BuildFile(LoadTimeObjects& o, int i) {
    const HostFileSpec& spec = kHostFiles[i];
    // The file with the shared layout record type borrows Claim's field table, set before its
    // DBFile is built; DestroyFile clears it again.
    if (spec.recordType == kSharedLayoutRecordType) {
        SetSharedLayoutFields(HostFileSpecOf(HostFile::Claim).fields);
    }
    auto& file = o.files[static_cast<std::size_t>(i)];
    // Each registration form uses a different DBFile constructor: full adds the record factory,
    // relation and list-column definers and catalogue data; phone-rec adds factory, relations and
    // names; typed only the record type; plain only the layout.
    switch (spec.form) {
        case HostFileForm::kFull:
            file.emplace(*spec.descriptor, spec.indexes, spec.fields, spec.fieldCount,
                         spec.recordType, RecordFactoryOf(static_cast<HostFile>(i)),
                         DefineHostRelations, spec.indexes, DefineHostListColumns,
                         spec.catalogueValue, nullptr, spec.displayName, spec.shortName,
                         spec.catalogueFlag);
            break;
        case HostFileForm::kPhoneRec:
            file.emplace(*spec.descriptor, spec.indexes, spec.fields, spec.fieldCount,
                         spec.recordType, RecordFactoryOf(static_cast<HostFile>(i)),
                         DefineHostRelations, spec.displayName, spec.shortName);
            break;
        case HostFileForm::kTyped:
            file.emplace(*spec.descriptor, spec.indexes, spec.fields, spec.fieldCount,
                         spec.recordType);
            break;
        case HostFileForm::kPlain:
            file.emplace(*spec.descriptor, spec.indexes, spec.fields, spec.fieldCount);
            break;
    }
    // The hooks point at the file just built; DestroyFile removes them before resetting the file,
    // so neither hook refers to a destroyed DBFile.
    if (i == static_cast<int>(HostFile::ZipCode)) SetZipFile(&*file);
    if (i == static_cast<int>(HostFile::Transaction)) SetKeyTestHook(HostTransactionKeyTest);
}

// Puts the file's static data back as the schema has it.
void ForgetNumbers(const HostFileSpec& spec) {
    // Clears the engine numbers and field links that building the DBFile left in the static
    // schema, so the next build registers the file as new. A null spec.indexes skips the index
    // loop.
    FileDescriptor& descriptor = *spec.descriptor;
    descriptor.dataFileNumber = 0;
    descriptor.openFlag = 0;
    descriptor.keyFileNumbers.fill(0);
    for (int k = 0; k < descriptor.indexCount && spec.indexes; ++k)
        spec.indexes[k].keyFileNumber = 0;
    for (int k = 0; k < spec.fieldCount; ++k) {
        spec.fields[k].linkCount = 0;
        spec.fields[k].links = nullptr;
    }
}

void DestroyFile(LoadTimeObjects& o, int i) {
    if (i == static_cast<int>(HostFile::ZipCode)) SetZipFile(nullptr);
    if (i == static_cast<int>(HostFile::Transaction)) SetKeyTestHook(nullptr);
    // The file is destroyed first, and only then are its static descriptor numbers zeroed.
    o.files[static_cast<std::size_t>(i)].reset();
    ForgetNumbers(kHostFiles[i]);
    if (kHostFiles[i].recordType == kSharedLayoutRecordType) SetSharedLayoutFields(nullptr);
}

void AddFiles(std::vector<Step>& steps, HostFile first, HostFile last) {
    // One step per file from first to last inclusive, in HostFile order; CreditcardTransaction to
    // AdaFeeCode gives the five file steps 3 to 7 of the header table.
    for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) {
        steps.push_back({std::string("file ") + kHostFiles[i].descriptor->recordName, BuildFile,
                         DestroyFile, i});
    }
}

std::vector<Step> Steps() {
    // Built fresh on every call, and it must come out identical each time, because
    // DestroyLoadTimeObjects indexes this list with builtSteps.
    std::vector<Step> steps;
    steps.push_back({"card-reader flag",
                     [](LoadTimeObjects&, int) { CardSwiper::LoadDoNotUseWts(); },
                     [](LoadTimeObjects&, int) { CardSwiper::ClearDoNotUseWts(); }});
    steps.push_back({"conversion state", [](LoadTimeObjects& o, int) { o.conversion.emplace(); },
                     [](LoadTimeObjects& o, int) { o.conversion.reset(); }});
    AddFiles(steps, HostFile::CreditcardTransaction, HostFile::AdaFeeCode);
    // The build only calls Database() to bring the session up at this point; its destroy step
    // calls Unload on it instead of destroying it.
    steps.push_back({"database session", [](LoadTimeObjects&, int) { Database(); },
                     [](LoadTimeObjects&, int) { Database().Unload(); }});
    // The system data record, closed: opening it is the library's
    // initialisation.
    steps.push_back({"SYSTEMDATA", [](LoadTimeObjects& o, int) { o.systemData.emplace(); },
                     [](LoadTimeObjects& o, int) { o.systemData.reset(); }});
    steps.push_back({"two dates", [](LoadTimeObjects& o, int) { o.dates.emplace(); },
                     [](LoadTimeObjects& o, int) { o.dates.reset(); }});
    AddFiles(steps, HostFile::Phonerec, HostFile::Userinfo);
    steps.push_back({"current user",
                     [](LoadTimeObjects& o, int) {
                         // Dereferences the Userinfo file, so this step must stay after the
                         // Phonerec to Userinfo range added above.
                         o.currentUser.emplace(*o.files[static_cast<int>(HostFile::Userinfo)]);
                     },
                     [](LoadTimeObjects& o, int) { o.currentUser.reset(); }});
    AddFiles(steps, HostFile::ZipCode, HostFile::VisanetTransaction);
    // Slots of the two flat files, filled by their classes.
    steps.push_back({"DiscountFile", BuildSlot, DestroySlot, 0});
    steps.push_back({"OverrideAccessFile", BuildSlot, DestroySlot, 1});
    steps.push_back({"string map", [](LoadTimeObjects& o, int) { o.stringMap.emplace(); },
                     [](LoadTimeObjects& o, int) { o.stringMap.reset(); }});
    // Slot of the settings object.
    steps.push_back({"PaymentSettings", BuildSlot, DestroySlot, 2});
    steps.push_back({"frame texts", [](LoadTimeObjects& o, int) { o.frameTexts.emplace(); },
                     [](LoadTimeObjects& o, int) { o.frameTexts.reset(); }});
    // Slot of the application object.
    steps.push_back({"CQN_TEKRAApp", BuildSlot, DestroySlot, 3});
    // The zip cache lives in the data layer; building it here fixes its place.
    steps.push_back({"zip cache", [](LoadTimeObjects&, int) { ZipCache(); }, NoAction});
    steps.push_back({"practice cache", [](LoadTimeObjects& o, int) { o.practiceCache.emplace(); },
                     [](LoadTimeObjects& o, int) { o.practiceCache.reset(); }});
    steps.push_back({"scheduler rooms cache",
                     [](LoadTimeObjects& o, int) { o.schedulerRoomsCache.emplace(); },
                     [](LoadTimeObjects& o, int) { o.schedulerRoomsCache.reset(); }});
    return steps;
}

// Function-local static, so the step-name accessors can return a reference before any build or
// destroy has created their vectors.
const std::vector<std::string>& Empty() {
    static const std::vector<std::string> none;
    return none;
}

}  // namespace

bool BuildLoadTimeObjects() noexcept {
    // A failed build also leaves objects set, so further builds are refused until
    // DestroyLoadTimeObjects has run.
    if (objects != nullptr) return false;
    try {
        loaded = loaded ? loaded : new std::vector<std::string>();
        loaded->clear();
        objects = new LoadTimeObjects();
        builtSteps = 0;
        const std::vector<Step> steps = Steps();
        for (const Step& step : steps) {
            // builtSteps grows only after build returns, so on an exception it counts exactly the
            // completed steps, which destruction then undoes.
            step.build(*objects, step.file);
            ++builtSteps;
            loaded->push_back(step.name);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void DestroyLoadTimeObjects() noexcept {
    if (objects == nullptr) return;
    try {
        unloaded = unloaded ? unloaded : new std::vector<std::string>();
        unloaded->clear();
        const std::vector<Step> steps = Steps();
        // Runs from builtSteps-1 down to 0, so with 20 built steps it visits 19, 18, ..., 0. Each
        // name is popped from loaded, so LoadedSteps lists only the steps still built.
        while (builtSteps > 0) {
            const Step& step = steps[static_cast<std::size_t>(--builtSteps)];
            step.destroy(*objects, step.file);
            unloaded->push_back(step.name);
            if (loaded && !loaded->empty()) loaded->pop_back();
        }
    } catch (...) {
    }
    // The objects are deleted and the count cleared in every case, including when a destroy step
    // threw.
    delete objects;
    objects = nullptr;
    builtSteps = 0;
}

bool LoadTimeObjectsBuilt() {
    return objects != nullptr;
}

const std::vector<std::string>& LoadedSteps() {
    return loaded ? *loaded : Empty();
}

const std::vector<std::string>& UnloadedSteps() {
    return unloaded ? *unloaded : Empty();
}

DBFile* HostDBFile(HostFile file) {
    if (objects == nullptr) return nullptr;
    auto& slot = objects->files[static_cast<std::size_t>(file)];
    // Null both before a build and when this file's step has not run, as after a build that
    // stopped early.
    return slot ? &*slot : nullptr;
}

SYSTEMDATA* SystemDataRecord() {
    return objects && objects->systemData ? &*objects->systemData : nullptr;
}

BaseGROUPUSERINFO* CurrentUser() {
    return objects && objects->currentUser ? &*objects->currentUser : nullptr;
}

// The same object as CurrentUser, handed out as its DBRec base.
DBRec* CurrentUserRecord() {
    return objects && objects->currentUser ? &*objects->currentUser : nullptr;
}

std::array<SYSDATE, 2>* LoadTimeDates() {
    return objects && objects->dates ? &*objects->dates : nullptr;
}

std::map<std::string, std::string>* LibraryStringMap() {
    return objects && objects->stringMap ? &*objects->stringMap : nullptr;
}

std::array<String, 5>* FrameTexts() {
    return objects && objects->frameTexts ? &*objects->frameTexts : nullptr;
}

CDataBaseCache* PracticeCache() {
    return objects && objects->practiceCache ? &*objects->practiceCache : nullptr;
}

CDataBaseCache* SchedulerRoomsCache() {
    return objects && objects->schedulerRoomsCache ? &*objects->schedulerRoomsCache : nullptr;
}

ConversionState& ConversionUtility() {
    // Returned while nothing is built, so callers always get a reference; it is a separate object
    // from the one the conversion step builds.
    static ConversionState unloadedState;
    return objects && objects->conversion ? *objects->conversion : unloadedState;
}

bool SetLoadTimeSlot(const std::string& name, void (*build)(), void (*destroy)()) {
    for (Slot& slot : slots) {
        if (name != slot.name) continue;
        slot.build = build;
        slot.destroy = destroy;
        // Installing functions on a slot that is already built runs the new build at once, and the
        // new destroy then runs at unload.
        if (slot.built && build != nullptr) build();
        return true;
    }
    return false;
}

}  // namespace tekra
