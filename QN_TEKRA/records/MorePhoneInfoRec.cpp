/*
 * Implements the owner side of the owner-and-PHONEREC pairing. Each find, Reread and write of the
 * owner goes to CCacheRec first, and its result then decides whether the embedded PhoneRec is
 * read, created, rewritten or deleted. Reads funnel through AfterRead into LoadPhoneRec, which
 * falls back to AddMissingPhoneRec when the linked phone record cannot be found. Phone lookups use
 * the phone file's "ID" index, with the phone record set quiet for the duration of the find.
 */
#include "QN_TEKRA/records/host/MorePhoneInfoRec.h"

#include <cstdio>
#include <string>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// Find mode passed to every phone lookup here.
constexpr int kExact = 0;

const IndexDefinition* PhoneIdIndex(const BasePHONEREC& phone) {
    // Null when the phone record has no file or its file has no index named "ID"; callers then
    // skip the lookup.
    return phone.File() ? IndexNamed(*phone.File(), "ID") : nullptr;
}

}  // namespace

MorePhoneInfoRec::MorePhoneInfoRec(int usePhoneRec) : UsePhoneRec(usePhoneRec) {}

MorePhoneInfoRec::MorePhoneInfoRec(DBFile& file, int usePhoneRec)
    : CCacheRec(file), UsePhoneRec(usePhoneRec) {}

void MorePhoneInfoRec::BindPhoneOwner(DBFile& file, CDataBaseCache* cache,
                                      const CacheKeySegment* segments, std::int32_t segmentCount,
                                      const char* description, std::int32_t capacity) {
    // Binds only a record that has no file yet, so a second call changes only the cache; a null
    // description is passed as an empty string for the second text.
    if (File() == nullptr) {
        BindFile(file);
        OpenOnFirstUse(file);
    }
    if (cache != nullptr)
        UseSharedCache(*cache, segments, segmentCount, 1, description,
                       description ? description : "", capacity);
}

bool MorePhoneInfoRec::PhoneRecLinked() const {
    const std::uint32_t link = GetPhoneLink();
    // A zero link never counts as linked, even when PhoneRec.Id is also 0.
    return link != 0 && PhoneRec.Id.Value() == link;
}

bool MorePhoneInfoRec::LinkedPhoneRecCurrent() {
    if (!PhoneRecLinked()) return false;
    // Position 0 means PhoneRec holds no current record. Because it is linked, its Id already
    // equals the link, so the quiet find by ID can read it; the linked test is repeated because
    // the find may change Id.
    if (PhoneRec.Position() == 0) {
        const IndexDefinition* index = PhoneIdIndex(PhoneRec);
        if (index == nullptr) return false;
        PhoneRec.SetQuiet(1);
        PhoneRec.Find(*index, true, kExact, nullptr, nullptr);
        PhoneRec.SetQuiet(0);
    }
    return PhoneRec.Position() != 0 && PhoneRecLinked();
}

void MorePhoneInfoRec::LogPhoneWriteFailure() {
    // Formats into a 160-character buffer and trims it to the length snprintf reports.
    std::string line(160, '\0');
    line.resize(static_cast<std::size_t>(
        std::snprintf(line.data(), line.size(), kPhoneRecWriteFailedText,
                      static_cast<int>(GetPhoneLink()), RecordType(), PhoneRec.LastError())));
    WriteVitalLog(line);
}

void MorePhoneInfoRec::LoadPhoneRec() {
    // Nothing to load when phone records are off for this owner or the owner has no current
    // record.
    if (UsePhoneRec == 0 || Position() <= 0) return;
    const std::uint32_t link = GetPhoneLink();
    if (link != 0) {
        // The link becomes the search key, with status 0, before the quiet find.
        PhoneRec.Id.SetValue(link);
        PhoneRec.Id.SetStatus(0);
        if (const IndexDefinition* index = PhoneIdIndex(PhoneRec)) {
            PhoneRec.SetQuiet(1);
            const std::int32_t found = PhoneRec.Find(*index, true, kExact, nullptr, nullptr);
            PhoneRec.SetQuiet(0);
            // Only a positive find result counts; a zero link, a missing ID index and a failed
            // find all fall through to creating a record.
            if (found > 0) {
                FillPhoneRec(0);
                return;
            }
        }
    }
    AddMissingPhoneRec();
}

void MorePhoneInfoRec::AddMissingPhoneRec() {
    // The owner lock is taken only when it is not already held, and released only if taken here;
    // without the lock nothing is added.
    const bool held = LockHeld() != 0;
    if (!held && LockRecord() == 0) return;
    std::string line(160, '\0');
    line.resize(
        static_cast<std::size_t>(std::snprintf(line.data(), line.size(), kPhoneRecMissingText,
                                               RecordType(), static_cast<int>(GetPhoneLink()))));
    WriteVitalLog(line);
    PhoneRec.Reset();
    PhoneRec.AssignNewId();
    // No id could be taken: nothing is stored under id 0.
    if (PhoneRec.Id.Value() != 0) {
        FillPhoneRec(1);
        // Only a successful add links the new phone record: the link is set and Update rewrites
        // the owner through this class's override, whose phone step also runs when PhoneRec is
        // linked and current.
        if (PhoneRec.Add() != 0) {
            PhoneRec.UnlockRecord();
            SetPhoneLink(PhoneRec.Id.Value());
            Update();
        }
    }
    if (!held) UnlockRecord();
}

void MorePhoneInfoRec::ResetWithPhoneRec() {
    ResetState();
    PhoneRec.Reset();
}

std::int32_t MorePhoneInfoRec::AfterRead(std::int32_t position) {
    // Tests the owner's Position, not the find result, and passes that result through unchanged.
    if (Position() != 0) LoadPhoneRec();
    return position;
}

std::int32_t MorePhoneInfoRec::FindFromBuffer(const IndexDefinition& index, unsigned char* image,
                                              bool noLock, int mode, const unsigned char* low,
                                              const unsigned char* high) {
    return AfterRead(CCacheRec::FindFromBuffer(index, image, noLock, mode, low, high));
}

std::int32_t MorePhoneInfoRec::FindFirst(const IndexDefinition& index, const unsigned char* low,
                                         const unsigned char* high) {
    return AfterRead(CCacheRec::FindFirst(index, low, high));
}

std::int32_t MorePhoneInfoRec::FindNext(const IndexDefinition& index, bool wrap,
                                        const unsigned char* low, const unsigned char* high) {
    return AfterRead(CCacheRec::FindNext(index, wrap, low, high));
}

std::int32_t MorePhoneInfoRec::FindPrev(const IndexDefinition& index, bool wrap,
                                        const unsigned char* low, const unsigned char* high) {
    return AfterRead(CCacheRec::FindPrev(index, wrap, low, high));
}

std::int32_t MorePhoneInfoRec::FindLast(const IndexDefinition& index, const unsigned char* low,
                                        const unsigned char* high) {
    return AfterRead(CCacheRec::FindLast(index, low, high));
}

int MorePhoneInfoRec::Reread() {
    // The base Reread returns 0 on success, and only then is the phone record reloaded; the result
    // is the owner's LastError after that.
    if (CCacheRec::Reread() == 0) LoadPhoneRec();
    return LastError();
}

int MorePhoneInfoRec::WriteData() {
    const int error = CCacheRec::WriteData();
    // WriteData reports an error code (0 means written), while Update and Add report nonzero on
    // success, hence the opposite tests in these methods; a failed phone write is only logged.
    if (error == 0 && UsePhoneRec != 0 && LinkedPhoneRecCurrent()) {
        FillPhoneRec(1);
        if (PhoneRec.WriteData() != 0) LogPhoneWriteFailure();
    }
    return error;
}

int MorePhoneInfoRec::Update() {
    const int updated = CCacheRec::Update();
    if (updated != 0 && UsePhoneRec != 0 && LinkedPhoneRecCurrent()) {
        FillPhoneRec(1);
        if (PhoneRec.Update() == 0) LogPhoneWriteFailure();
    }
    return updated;
}

int MorePhoneInfoRec::Add() {
    // The id is taken and the link set before the owner is added, so the stored owner already
    // carries it: new id 57 gives link 57, then the owner is written, then PhoneRec is added as
    // 57.
    PhoneRec.AssignNewId();
    // Without a phone id the owner would be stored linked to no record (or
    // to another owner's PHONEREC 0): nothing is written.
    if (PhoneRec.Id.Value() == 0) return 0;
    SetPhoneLink(PhoneRec.Id.Value());
    const int added = CCacheRec::Add();
    if (added != 0) {
        FillPhoneRec(1);
        if (PhoneRec.Add() != 0) {
            PhoneRec.UnlockRecord();
        } else {
            LogPhoneWriteFailure();
        }
    }
    return added;
}

int MorePhoneInfoRec::Delete() {
    // Unlike the writes, this does not test UsePhoneRec: the linked phone record, when found by
    // ID, is deleted after the owner.
    const int deleted = CCacheRec::Delete();
    if (deleted != 0 && LinkedPhoneRecCurrent()) PhoneRec.Delete();
    return deleted;
}

DBRec& MorePhoneInfoRec::CopyRecord(DBRec& other) {
    auto* same = dynamic_cast<MorePhoneInfoRec*>(&other);
    // Records of another class, and a copy onto itself, go to the base copy.
    if (same == nullptr || same == this) return DBRec::CopyRecord(other);
    DBRec::Assign(other);
    CopyCacheUse(*same);
    UsePhoneRec = same->UsePhoneRec;
    PhoneRec = same->PhoneRec;
    CopyFieldsFrom(other);
    AfterCopy();
    return *this;
}

int MorePhoneInfoRec::SameAs(MorePhoneInfoRec& other) {
    return SameImage(other) != 0 && PhoneRec.SameImage(other.PhoneRec) != 0 ? 1 : 0;
}

}  // namespace tekra
