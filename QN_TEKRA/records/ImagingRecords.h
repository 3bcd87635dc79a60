#pragma once
// Record classes of the host's scanned documents, images, image references,
// narrative texts and the case-presentation material of procedure codes.
//
// clang-format off
// | class                     | record                | type | id member, counter | description  |
// |---------------------------|-----------------------|------|--------------------|--------------|
// | `BaseIMAGE_DOCUMENT_ITEM` | IMAGE_DOCUMENT        | 0    | `Id`, 4 at 130     | empty        |
// | `BaseIMAGE_ITEM`          | IMAGES                | 39   | `Id`, 4 at 126     | `Annotation` |
// | `BaseIMAGE_REF_ITEM`      | IMAGE_REFERENCE_TABLE | 41   | none               | the base's   |
// | `BaseNARRATIVE`           | NARRATIVES            | 0    | none               | the base's   |
// | `BaseADACASE_DETAILS`     | ADA_CASE_DETAILS      | 0    | `Id`, 4 at 122     | the base's   |
// clang-format on
//
// Defaults: a new image is `Converted`; a narrative is stamped created and
// updated today, now. `Narrative` is a 2001-byte text in an entry of type
// code 37.
//
// ADA_CASE_DETAILS keeps its presentation template as a file name with its
// extension; the object holds the host's full path:
//
// | step   | `PresentationTemplateFile`                                      |
// |--------|-----------------------------------------------------------------|
// | `Pack` | `HasPresentationTemplate` := the text, trimmed, is not empty;   |
// |        | the stored text is the name and extension of the untrimmed text |
// |        | (after the last '\', '/' or drive "X:"); the object keeps its   |
// |        | full text                                                       |
// | `Unpack` | a stored name becomes `GetTemplateBaseDir()` + "\ADA_Templates\" |
// |        | (+ "ADA_Templates\" when the base ends in '\') + the name; the  |
// |        | result is text for the host, never opened here                  |
//
// Its `Reset` forgets the current record and clears every registered field;
// the members without an entry and the stamps keep their values.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct ImageDocumentFields {
    TimeVar CreationTime;
    UlongVar Id;
    UintVar Type, Pages;
    BoolVar HasDependencies;
    StringVar DocDescription;
    BoolVar Converted;
    OtherFields Others;
};

class BaseIMAGE_DOCUMENT_ITEM
    : public HostRecordBase<BaseIMAGE_DOCUMENT_ITEM, ImageDocumentFields> {
  public:
    BaseIMAGE_DOCUMENT_ITEM() : HostRecordBase(HostFile::ImageDocument) {}
    explicit BaseIMAGE_DOCUMENT_ITEM(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseIMAGE_DOCUMENT_ITEM>& Members();

    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return String(); }
};

struct ImageFields {
    TimeVar CreationTime;
    UlongVar Id, DocId;
    UintVar Type;
    StringVar Path, Annotation;
    StringVar ToothNo0, ToothNo1, ToothNo2, ToothNo3, ToothNo4, ToothNo5;
    UintVar PageNumber;
    StringVar PageDescription;
    BoolVar Converted{true};
    OtherFields Others;
};

class BaseIMAGE_ITEM : public HostRecordBase<BaseIMAGE_ITEM, ImageFields> {
  public:
    static constexpr int kRecordType = 39;

    BaseIMAGE_ITEM() : HostRecordBase(HostFile::Images) {}
    explicit BaseIMAGE_ITEM(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseIMAGE_ITEM>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Annotation; }
};

struct ImageRefFields {
    UlongVar Id;
    UintVar Type;
    UlongVar DocId;
    UintVar DBType;
    OtherFields Others;
};

class BaseIMAGE_REF_ITEM : public HostRecordBase<BaseIMAGE_REF_ITEM, ImageRefFields> {
  public:
    static constexpr int kRecordType = 41;

    BaseIMAGE_REF_ITEM() : HostRecordBase(HostFile::ImageReferenceTable) {}
    explicit BaseIMAGE_REF_ITEM(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseIMAGE_REF_ITEM>& Members();

    int RecordType() const override { return kRecordType; }
};

struct NarrativeFields {
    UlongVar ImageDocId, ImageId;
    StringVar Narrative;
    OtherFields Others;
};

class BaseNARRATIVE : public HostRecordBase<BaseNARRATIVE, NarrativeFields> {
  public:
    BaseNARRATIVE() : HostRecordBase(HostFile::Narratives) { Stamp(); }
    explicit BaseNARRATIVE(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseNARRATIVE>& Members();

  private:
    void Stamp() {
        DateCreated.SetDate(SYSDATE::Today());
        LastUpdate.SetDate(SYSDATE::Today());
        LastUpdateTime.SetNow();
    }
};

struct AdaCaseFields {
    UlongVar Id;
    UintVar Type;
    AdaCodeVar Code;
    StringVar PostOpNotesFile, PresentationTemplateFile, BeforePhotoFile, BeforePhotoFile_Alternate,
        AfterPhotoFile, AfterPhotoFile_Alternate, VoiceFile, AviFile;
    BoolVar HasPresentationTemplate;
    OtherFields Others;
};

class BaseADACASE_DETAILS : public HostRecordBase<BaseADACASE_DETAILS, AdaCaseFields> {
  public:
    static constexpr const char kTemplateFolder[] = "ADA_Templates\\";

    BaseADACASE_DETAILS() : HostRecordBase(HostFile::AdaCaseDetails) {}
    explicit BaseADACASE_DETAILS(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseADACASE_DETAILS>& Members();

    void Pack(unsigned char* image) override;
    void Unpack(unsigned char* image) override;
    void Reset() override;
    void AssignNewId() override;
    void ReleaseId() override;
};

// The file name and extension of a host path text: what follows its last
// '\' or '/', or its drive "X:" (the whole text when it has neither).
std::string HostPathFileName(const std::string& path);

}  // namespace tekra
