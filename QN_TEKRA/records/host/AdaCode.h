#pragma once
// Procedure codes: the value class `AdaCode`, its field class `AdaCodeVar`
// and `BaseADA`, the record class of the host's procedure-code file.
//
// An `AdaCode` is one unsigned 32-bit value: code number x 100 + a two-digit
// suffix (0 = no code). Stored form of `AdaCodeVar` (type 16):
//
// clang-format off
// | offset | size | meaning                        |
// |--------|------|--------------------------------|
// | 0      | 4    | the value, little-endian       |
// clang-format on
//
// ADA/CPT/TRANSACTION CODE record ("ada.dat", 537 bytes, record type 5),
// the fields `BaseADA` stores (the rest of the 33 catalogued entries and the
// bytes 337-536 are the field table's; the 5-byte record header comes
// first):
//
// clang-format off
// | offset | width | field            | class       |
// |--------|-------|------------------|-------------|
// | 5      | 2     | DateCreated      | DateVar     |
// | 7      | 2     | LastUpdate       | DateVar     |
// | 9      | 2     | LastUpdateTime   | TimeVar     |
// | 11     | 4     | Code             | AdaCodeVar  |
// | 15-35  | 4 x 6 | SubCode[0..5]    | AdaCodeVar  |
// | 39     | 7     | OfficeCode       | StringVar   |
// | 46     | 201   | Description      | StringVar   |
// | 247    | 41    | NonTechDescript  | StringVar   |
// | 288    | 11    | Display          | StringVar   |
// | 299    | 1     | SchedColor       | UintVar     |
// | 300    | 2     | AskSurface       | UintVar     |
// | 302    | 2     | PrepCode         | UintVar     |
// | 304    | 2     | CallBack         | BoolVar     |
// | 306    | 1     | HygieneCode      | BoolVar     |
// | 307    | 1     | OrthoCode        | BoolVar     |
// | 308    | 1     | IsPCI            | BoolVar     |
// | 309    | 1     | SubmitToIns      | BoolVar     |
// | 310    | 1     | Taxable          | BoolVar     |
// | 311    | 3     | TOS              | StringVar   |
// | 314    | 3     | POS              | StringVar   |
// | 317    | 2     | CodeClass        | UintVar     |
// | 319    | 9     | DefaultICD9      | StringVar   |
// | 328    | 1     | HCPCSPrefix      | CharVar     |
// | 329    | 1     | IsMedicalCode    | BoolVar     |
// | 330    | 1     | IsAdaCode        | BoolVar     |
// | 331    | 1     | UsesAdaColor     | BoolVar     |
// | 332    | 1     | Inactive         | BoolVar     |
// | 333    | 4     | DescriptorLink   | UlongVar    |
// clang-format on
#include <cstdint>
#include <memory>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/DrTemplate.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"

namespace tekra {

constexpr const char kAdaRecordName[] = "ADA/CPT/TRANSACTION CODE";
constexpr std::uint32_t kMsgUnknownCodeStyle = 8023;

class AdaCode {
  public:
    // Parsing never gives a value above this.
    static constexpr std::uint32_t kLargestParsed = 99'999'999;

    AdaCode() = default;
    explicit AdaCode(std::uint32_t value) : value_(value) {}
    std::uint32_t Value() const { return value_; }
    void SetValue(std::uint32_t value) { value_ = value; }
    std::uint32_t Code() const { return value_ / 100; }
    std::uint32_t Suffix() const { return value_ % 100; }

    // Style 0: the code number alone. Other styles: the code number alone
    // when the suffix is 0; else style 1 "code.ss", style 2 the suffix
    // alone, any other style message 8023 and the code number.
    String Format(int style) const;
    // A blank text gives 0. A text that is some procedure code's office code
    // (exact "OFFICE CODE" lookup of the whole text) gives that code.
    // Otherwise a text that starts with a digit, after one leading 'D' or
    // 'd', is read as a decimal number x and gives x x 100 rounded (0 when
    // that exceeds kLargestParsed); any other text leaves the value.
    void Parse(const char* text);
    // The category number of the value by its number range (1 outside
    // every range).
    int Category() const;
    // `CodeClass` of the value's record in the procedure-code file (exact
    // "CODE" lookup, no lock); 1 when none is found or its class is 0 or
    // above 6.
    int CodeClassFromFile() const;

    bool operator==(const AdaCode& other) const = default;

  private:
    std::uint32_t value_ = 0;
};

class AdaCodeVar : public DBVar {
  public:
    static constexpr int kDefaultStyle = 1;
    static constexpr int kFieldSize = 16;

    AdaCodeVar() = default;
    explicit AdaCodeVar(std::uint32_t value) : code_(value) {}

    AdaCode& Code() { return code_; }
    const AdaCode& Code() const { return code_; }
    std::uint32_t Value() const { return code_.Value(); }
    void SetValue(std::uint32_t value) { code_.SetValue(value); }
    int Style() const { return style_; }
    void SetStyle(int style) { style_ = style; }

    String Format() const override { return code_.Format(style_); }
    void Parse(const String& text) override { code_.Parse(text.GetText()); }
    int GetNumber() const override { return static_cast<int>(code_.Value()); }
    // Takes 4 bytes of native memory.
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override {
        code_.SetValue(0);
        style_ = kDefaultStyle;
    }
    int TypeId() const override { return kTypeAdaCode; }
    int Size() const override { return kFieldSize; }
    std::unique_ptr<DBVar> Clone() const override { return std::make_unique<AdaCodeVar>(*this); }
    int Equals(const DBVar& other) const override;

  private:
    AdaCode code_;
    std::int32_t style_ = kDefaultStyle;
};

class BaseADA : public DBRec {
  public:
    static constexpr int kRecordType = 5;
    static constexpr int kSubCodes = 6;

    // On the registered procedure-code file (none before the load-time
    // objects are built: then every file operation fails).
    BaseADA();
    // On the procedure-code file `file`.
    explicit BaseADA(DBFile& file);

    DBVar* GetFieldVar(std::int32_t field) override;
    // Forgets the current record, clears every catalogued field, then the
    // defaults: `SubmitToIns` on, `Taxable` off, `DateCreated` today,
    // `PrepCode` 0, the fee count 0, and the template's first option word
    // from the system record's template option.
    void Reset() override;
    int RecordType() const override { return kRecordType; }
    // `Code` := `code`, `IsMedicalCode` on.
    void SetDefaultOffice(std::int32_t code, std::int32_t unused) override;

    AdaCodeVar Code;
    AdaCodeVar SubCode[kSubCodes];
    StringVar OfficeCode;
    StringVar Description;
    StringVar NonTechDescript;
    StringVar Display;
    UintVar SchedColor;
    UintVar AskSurface;
    UintVar PrepCode;
    BoolVar CallBack;
    BoolVar HygieneCode;
    BoolVar OrthoCode;
    BoolVar IsPCI;
    BoolVar SubmitToIns;
    BoolVar Taxable;
    StringVar TOS;
    StringVar POS;
    UintVar CodeClass;
    StringVar DefaultICD9;
    CharVar HCPCSPrefix;
    BoolVar IsMedicalCode;
    BoolVar IsAdaCode;
    BoolVar UsesAdaColor;
    // Kept in memory only.
    LongVar LinkedValue;
    std::int32_t FeeCount = 0;
    DollarVar Fee[30];
    UintVar Setting[9];
    BoolVar FeeFlag;
    DrTemplate Template;
    BoolVar ExtraFlag[2];
    // Stored again.
    BoolVar Inactive;
    UlongVar DescriptorLink;
};

}  // namespace tekra
