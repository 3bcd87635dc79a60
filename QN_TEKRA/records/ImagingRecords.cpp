/*
 * Gives the imaging and case-detail record classes their member tables and their id handling. Each
 * Members() builds a function-local static table on its first call, from a constant array of rows
 * that pair a member's name with an accessor; the shared base's GetFieldVar goes through that
 * table. The classes with id counters take and return ids through 32-bit unsigned counters in the
 * system data. BaseADACASE_DETAILS rewrites its presentation template path around Pack and Unpack,
 * and its Reset clears fields by file entry.
 */
#include "QN_TEKRA/records/host/ImagingRecords.h"

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Each TEKRA_MEMBER row pairs the member's name, as text, with a function that returns that member
// of a given record; the stamp rows reach members that the record base supplies.
const NamedMember<BaseIMAGE_DOCUMENT_ITEM> kImageDocumentMembers[] = {
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, DateCreated),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, LastUpdate),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, LastUpdateTime),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, CreationTime),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, Id),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, Type),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, Pages),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, HasDependencies),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, DocDescription),
    TEKRA_MEMBER(BaseIMAGE_DOCUMENT_ITEM, Converted),
};

const NamedMember<BaseIMAGE_ITEM> kImageMembers[] = {
    TEKRA_MEMBER(BaseIMAGE_ITEM, DateCreated),
    TEKRA_MEMBER(BaseIMAGE_ITEM, LastUpdate),
    TEKRA_MEMBER(BaseIMAGE_ITEM, LastUpdateTime),
    TEKRA_MEMBER(BaseIMAGE_ITEM, CreationTime),
    TEKRA_MEMBER(BaseIMAGE_ITEM, Id),
    TEKRA_MEMBER(BaseIMAGE_ITEM, DocId),
    TEKRA_MEMBER(BaseIMAGE_ITEM, Type),
    TEKRA_MEMBER(BaseIMAGE_ITEM, Path),
    TEKRA_MEMBER(BaseIMAGE_ITEM, Annotation),
    TEKRA_MEMBER(BaseIMAGE_ITEM, ToothNo0),
    TEKRA_MEMBER(BaseIMAGE_ITEM, ToothNo1),
    TEKRA_MEMBER(BaseIMAGE_ITEM, ToothNo2),
    TEKRA_MEMBER(BaseIMAGE_ITEM, ToothNo3),
    TEKRA_MEMBER(BaseIMAGE_ITEM, ToothNo4),
    TEKRA_MEMBER(BaseIMAGE_ITEM, ToothNo5),
    TEKRA_MEMBER(BaseIMAGE_ITEM, PageNumber),
    TEKRA_MEMBER(BaseIMAGE_ITEM, PageDescription),
    TEKRA_MEMBER(BaseIMAGE_ITEM, Converted),
};

const NamedMember<BaseIMAGE_REF_ITEM> kImageRefMembers[] = {
    TEKRA_MEMBER(BaseIMAGE_REF_ITEM, DateCreated),    TEKRA_MEMBER(BaseIMAGE_REF_ITEM, LastUpdate),
    TEKRA_MEMBER(BaseIMAGE_REF_ITEM, LastUpdateTime), TEKRA_MEMBER(BaseIMAGE_REF_ITEM, Id),
    TEKRA_MEMBER(BaseIMAGE_REF_ITEM, Type),           TEKRA_MEMBER(BaseIMAGE_REF_ITEM, DocId),
    TEKRA_MEMBER(BaseIMAGE_REF_ITEM, DBType),
};

const NamedMember<BaseNARRATIVE> kNarrativeMembers[] = {
    TEKRA_MEMBER(BaseNARRATIVE, DateCreated),    TEKRA_MEMBER(BaseNARRATIVE, LastUpdate),
    TEKRA_MEMBER(BaseNARRATIVE, LastUpdateTime), TEKRA_MEMBER(BaseNARRATIVE, ImageDocId),
    TEKRA_MEMBER(BaseNARRATIVE, ImageId),        TEKRA_MEMBER(BaseNARRATIVE, Narrative),
};

const NamedMember<BaseADACASE_DETAILS> kAdaCaseMembers[] = {
    TEKRA_MEMBER(BaseADACASE_DETAILS, DateCreated),
    TEKRA_MEMBER(BaseADACASE_DETAILS, LastUpdate),
    TEKRA_MEMBER(BaseADACASE_DETAILS, LastUpdateTime),
    TEKRA_MEMBER(BaseADACASE_DETAILS, Id),
    TEKRA_MEMBER(BaseADACASE_DETAILS, Type),
    TEKRA_MEMBER(BaseADACASE_DETAILS, Code),
    TEKRA_MEMBER(BaseADACASE_DETAILS, PostOpNotesFile),
    TEKRA_MEMBER(BaseADACASE_DETAILS, PresentationTemplateFile),
    TEKRA_MEMBER(BaseADACASE_DETAILS, BeforePhotoFile),
    TEKRA_MEMBER(BaseADACASE_DETAILS, BeforePhotoFile_Alternate),
    TEKRA_MEMBER(BaseADACASE_DETAILS, AfterPhotoFile),
    TEKRA_MEMBER(BaseADACASE_DETAILS, AfterPhotoFile_Alternate),
    TEKRA_MEMBER(BaseADACASE_DETAILS, VoiceFile),
    TEKRA_MEMBER(BaseADACASE_DETAILS, AviFile),
    TEKRA_MEMBER(BaseADACASE_DETAILS, HasPresentationTemplate),
};

// Every counter in this file is of kind kUint32, at the address the system data gives for that
// counter.
IdCounter Counter32(SYSTEMDATA& system, SystemCounter at) {
    return {CounterKind::kUint32, system.CounterAt(at)};
}

// The record's current id is passed as the expected value, and the status is set to 0 once the
// result is stored.
void TakeInto(UlongVar& id, SystemCounter at) {
    SYSTEMDATA& system = SystemData();
    id.SetValue(TakeId(system, Counter32(system, at), id.Value()));
    id.SetStatus(0);
}

// With add 0 the id is handed back, and the record's own Id member is left unchanged.
void GiveBack(const UlongVar& id, SystemCounter at) {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter32(system, at), id.Value());
}

}  // namespace

// "C:\dir\a.doc" gives "a.doc" from the last '\'; "C:a.doc" gives "a.doc" from the drive; "a.doc"
// and "" come back whole. The check on slash + 1 stops a slash at index 0, as in "\:x", from
// moving the start back before the drive, so that text gives "x".
std::string HostPathFileName(const std::string& path) {
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') start = 2;
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && slash + 1 > start) start = slash + 1;
    return path.substr(start);
}

MemberTable<BaseIMAGE_DOCUMENT_ITEM>& BaseIMAGE_DOCUMENT_ITEM::Members() {
    // Built once, on the first call; every later call returns the same table.
    static MemberTable<BaseIMAGE_DOCUMENT_ITEM> table{kImageDocumentMembers};
    return table;
}

void BaseIMAGE_DOCUMENT_ITEM::AssignNewId() {
    TakeInto(Id, kImageDocumentItemCounter);
}

void BaseIMAGE_DOCUMENT_ITEM::ReleaseId() {
    GiveBack(Id, kImageDocumentItemCounter);
}

MemberTable<BaseIMAGE_ITEM>& BaseIMAGE_ITEM::Members() {
    static MemberTable<BaseIMAGE_ITEM> table{kImageMembers};
    return table;
}

void BaseIMAGE_ITEM::AssignNewId() {
    TakeInto(Id, kImageItemCounter);
}

void BaseIMAGE_ITEM::ReleaseId() {
    GiveBack(Id, kImageItemCounter);
}

MemberTable<BaseIMAGE_REF_ITEM>& BaseIMAGE_REF_ITEM::Members() {
    static MemberTable<BaseIMAGE_REF_ITEM> table{kImageRefMembers};
    return table;
}

MemberTable<BaseNARRATIVE>& BaseNARRATIVE::Members() {
    static MemberTable<BaseNARRATIVE> table{kNarrativeMembers};
    return table;
}

MemberTable<BaseADACASE_DETAILS>& BaseADACASE_DETAILS::Members() {
    static MemberTable<BaseADACASE_DETAILS> table{kAdaCaseMembers};
    return table;
}

// full is taken before anything changes, so the object gets its full text back after DBRec::Pack
// has written the image. The flag and the shortened name must both be set before that call to
// reach the stored record. For example, "C:\T\case.doc" is stored as "case.doc" and the object
// keeps "C:\T\case.doc".
void BaseADACASE_DETAILS::Pack(unsigned char* image) {
    const String full = PresentationTemplateFile;
    String trimmed = full;
    trimmed.TrimLeft();
    trimmed.TrimRight();
    // A text of only spaces counts as no template, but the untrimmed text is still what gets
    // shortened and stored.
    HasPresentationTemplate.SetValue(!trimmed.IsBlank() && trimmed.GetLength() > 0);
    PresentationTemplateFile.AssignText(HostPathFileName(full.ToStd()).c_str());
    DBRec::Pack(image);
    PresentationTemplateFile.Assign(full);
}

// An empty stored name stays empty. Otherwise the base "D:\Host" and "D:\Host\" both give
// "D:\Host\ADA_Templates\case.doc" for "case.doc", and an empty base gives
// "\ADA_Templates\case.doc".
void BaseADACASE_DETAILS::Unpack(unsigned char* image) {
    DBRec::Unpack(image);
    if (PresentationTemplateFile.GetLength() == 0) return;
    std::string folder = GetTemplateBaseDir();
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    folder += kTemplateFolder;
    PresentationTemplateFile.AssignText((folder + PresentationTemplateFile.ToStd()).c_str());
}

// Without a file, nothing is cleared beyond ResetState. With a file, each field number below the
// file's count is cleared through GetFieldVar, skipping numbers for which it gives null.
void BaseADACASE_DETAILS::Reset() {
    ResetState();
    if (File() == nullptr) return;
    for (int i = 0; i < File()->FieldCount(); ++i)
        if (DBVar* field = GetFieldVar(i)) field->Clear();
}

// Uses the same counter that ReleaseId returns ids to.
void BaseADACASE_DETAILS::AssignNewId() {
    TakeInto(Id, kAdaCaseDetailsCounter);
}

void BaseADACASE_DETAILS::ReleaseId() {
    GiveBack(Id, kAdaCaseDetailsCounter);
}

}  // namespace tekra
