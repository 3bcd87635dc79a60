/*
 * Implements two records: patient tracking and a provider matrix. A tracking record's stored image
 * holds a generic block plus one view, chosen by RecType. Pack and Unpack walk the file's field
 * definitions in two passes, and each member name's prefix decides whether an entry belongs to the
 * generic block or to a view. Tracking ids come from a 32-bit counter in the system record. The
 * matrix record packs its named fields through DBRec, then moves the matrix separately at a fixed
 * offset, limited to what the record length allows.
 */
#include "QN_TEKRA/records/host/PatientTracking.h"

#include <algorithm>
#include <cstring>

#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Marks entries that are stored in every tracking record, whatever RecType holds.
constexpr int kGenericBlock = -1;

// The view an entry belongs to (its `RecType`), or the generic block.
int ViewOf(const char* member) {
    // A field with no member name is treated as generic.
    if (member == nullptr) return kGenericBlock;
    // Each prefix length matches its literal, so "MissedAppts_Dr" matches but a bare "MissedAppts"
    // does not. Every other name, including the stamps, RecType and the "Generic_" members, falls
    // through to the generic block.
    if (std::strncmp(member, "MissedAppts_", 12) == 0) return BasePATTRACK::kMissedAppointment;
    if (std::strncmp(member, "RefTrack_", 9) == 0) return BasePATTRACK::kReferral;
    if (std::strncmp(member, "LateAppts_", 10) == 0) return BasePATTRACK::kLateAppointment;
    return kGenericBlock;
}

// Binds each tracking member by name for Members(). The view members carry the same prefixes that
// ViewOf tests.
const NamedMember<BasePATTRACK> kTrackMembers[] = {
    TEKRA_MEMBER(BasePATTRACK, DateCreated),
    TEKRA_MEMBER(BasePATTRACK, LastUpdate),
    TEKRA_MEMBER(BasePATTRACK, LastUpdateTime),
    TEKRA_MEMBER(BasePATTRACK, PTrackId),
    TEKRA_MEMBER(BasePATTRACK, PatId),
    TEKRA_MEMBER(BasePATTRACK, RecType),
    TEKRA_MEMBER(BasePATTRACK, Generic_DateFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_DateFields1),
    TEKRA_MEMBER(BasePATTRACK, Generic_DateFields2),
    TEKRA_MEMBER(BasePATTRACK, Generic_DateFields3),
    TEKRA_MEMBER(BasePATTRACK, Generic_DateFields4),
    TEKRA_MEMBER(BasePATTRACK, Generic_UintFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_UintFields1),
    TEKRA_MEMBER(BasePATTRACK, Generic_UintFields2),
    TEKRA_MEMBER(BasePATTRACK, Generic_UintFields3),
    TEKRA_MEMBER(BasePATTRACK, Generic_UintFields4),
    TEKRA_MEMBER(BasePATTRACK, Generic_UintFields5),
    TEKRA_MEMBER(BasePATTRACK, Generic_IntFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_IntFields1),
    TEKRA_MEMBER(BasePATTRACK, Generic_IntFields2),
    TEKRA_MEMBER(BasePATTRACK, Generic_IntFields3),
    TEKRA_MEMBER(BasePATTRACK, Generic_IntFields4),
    TEKRA_MEMBER(BasePATTRACK, Generic_DollarFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_DollarFields1),
    TEKRA_MEMBER(BasePATTRACK, Generic_DollarFields2),
    TEKRA_MEMBER(BasePATTRACK, Generic_DollarFields3),
    TEKRA_MEMBER(BasePATTRACK, Generic_DollarFields4),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields1),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields2),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields3),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields4),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields5),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields6),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields7),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields8),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields9),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields10),
    TEKRA_MEMBER(BasePATTRACK, Generic_UlongFields11),
    TEKRA_MEMBER(BasePATTRACK, Generic_FlagFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_FlagFields1),
    TEKRA_MEMBER(BasePATTRACK, Generic_FlagFields2),
    TEKRA_MEMBER(BasePATTRACK, Generic_FlagFields3),
    TEKRA_MEMBER(BasePATTRACK, Generic_FlagFields4),
    TEKRA_MEMBER(BasePATTRACK, Generic_StringFields0),
    TEKRA_MEMBER(BasePATTRACK, Generic_StringFields1),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_ApptMissed),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Created),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Dr),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Hyg),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Assistant),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_ApptTime),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Slots),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Office),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_ApptFailureType),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_ApptFee),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes0),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes1),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes2),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes3),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes4),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes5),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes6),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes7),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes8),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes9),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes10),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_Codes11),
    TEKRA_MEMBER(BasePATTRACK, MissedAppts_ApptNote),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_ApptDate),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Dr),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Hyg),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Assistant),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_ApptTime),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Slots),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Office),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_MinutesLate),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_ApptFee),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes0),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes1),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes2),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes3),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes4),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes5),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes6),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes7),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes8),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes9),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes10),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_Codes11),
    TEKRA_MEMBER(BasePATTRACK, LateAppts_ApptNote),
    TEKRA_MEMBER(BasePATTRACK, RefTrack_RefdOut),
    TEKRA_MEMBER(BasePATTRACK, RefTrack_ExpdBack),
    TEKRA_MEMBER(BasePATTRACK, RefTrack_DateRetd),
    TEKRA_MEMBER(BasePATTRACK, RefTrack_OutRefDr),
    TEKRA_MEMBER(BasePATTRACK, RefTrack_InRefDr),
    TEKRA_MEMBER(BasePATTRACK, RefTrack_RefReason),
};

// Matrix is not listed here, because Pack and Unpack move it themselves at kMatrixOffset.
const NamedMember<BasePMATRIX> kMatrixMembers[] = {
    TEKRA_MEMBER(BasePMATRIX, ProviderId),
    TEKRA_MEMBER(BasePMATRIX, ProviderType),
    TEKRA_MEMBER(BasePMATRIX, Month),
};

IdCounter TrackCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kPatTrackCounter)};
}

}  // namespace

MemberTable<BasePATTRACK>& BasePATTRACK::Members() {
    static MemberTable<BasePATTRACK> table{kTrackMembers};
    return table;
}

// The current PTrackId is passed to TakeId as the hint.
void BasePATTRACK::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    PTrackId.SetValue(TakeId(system, TrackCounter(system), PTrackId.Value()));
}

void BasePATTRACK::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, TrackCounter(system), PTrackId.Value());
}

// Visits nothing without a file or field table. Entries with no width or a negative offset are
// skipped, and so are entries that run past the record: with a length of 200, offset 190 and width
// 20 are skipped. Pass 0 covers generic entries and pass 1 covers only the view equal to RecType.
// RecType is generic, so when unpacking, pass 0 loads it before pass 1 compares against it.
// Entries of other views are neither read nor written.
template <class Visit>
void BasePATTRACK::VisitStored(unsigned char* image, Visit visit) {
    const DBFile* file = File();
    if (file == nullptr || file->Fields() == nullptr) return;
    const int length = file->Descriptor().recordLength;
    // The generic block first, then the view `RecType` names (read by the
    // first pass when unpacking).
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < file->FieldCount(); ++i) {
            const FieldDefinition& entry = file->Fields()[i];
            if (entry.width <= 0 || entry.recordOffset < 0 ||
                entry.recordOffset + entry.width > length)
                continue;
            const int view = ViewOf(entry.memberName);
            if (pass == 0 ? view != kGenericBlock : view != RecType.Value()) continue;
            if (DBVar* field = GetFieldVar(i))
                visit(*field, image + entry.recordOffset, entry.width);
        }
    }
}

// Writes only the visited entries; other bytes of the image are not touched here, so the bytes of
// unselected views keep their prior content.
void BasePATTRACK::Pack(unsigned char* image) {
    VisitStored(image,
                [](DBVar& field, unsigned char* at, int width) { field.ToRecord(at, width); });
}

// Members of views other than the one RecType names keep their in-memory values.
void BasePATTRACK::Unpack(unsigned char* image) {
    VisitStored(image,
                [](DBVar& field, unsigned char* at, int width) { field.FromRecord(at, width); });
}

MemberTable<BasePMATRIX>& BasePMATRIX::Members() {
    static MemberTable<BasePMATRIX> table{kMatrixMembers};
    return table;
}

namespace {

// The width is what remains of the record after kMatrixOffset, clamped to between 0 and
// kStoredWidth. A record shorter than the offset gives 0, a longer one gives at most the full
// stored width, and a missing file gives 0.
int MatrixBytes(const DBFile* file) {
    if (file == nullptr) return 0;
    return std::clamp(file->Descriptor().recordLength - BasePMATRIX::kMatrixOffset, 0,
                      MatrixVar::kStoredWidth);
}

}  // namespace

// The matrix is written after the base fields, so wherever the two overlap, the matrix bytes win.
void BasePMATRIX::Pack(unsigned char* image) {
    DBRec::Pack(image);
    Matrix.ToRecord(image + kMatrixOffset, MatrixBytes(File()));
}

// Mirrors Pack, reading the base fields first and then at most MatrixBytes bytes of the matrix.
void BasePMATRIX::Unpack(unsigned char* image) {
    DBRec::Unpack(image);
    Matrix.FromRecord(image + kMatrixOffset, MatrixBytes(File()));
}

}  // namespace tekra
