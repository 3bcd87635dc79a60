#pragma once
// The numeric, character and flag fields and the id fields built on them.
//
// Stored forms (w = the width from the field table):
//
// clang-format off
// | type | class     | value           | w     | stored bytes                     | read back     |
// |------|-----------|-----------------|-------|----------------------------------|---------------|
// | 1    | UlongVar  | unsigned 32     | any   | 4, little-endian                 |               |
// | 2    | LongVar   | signed 32       | any   | 4, little-endian                 |               |
// | 3    | UintVar   | unsigned 16     | 1     | the low byte                     | unsigned      |
// |      |           |                 | other | 2, little-endian                 |               |
// | 4    | IntVar    | signed 16       | 1     | the low byte                     | signed        |
// |      |           |                 | other | 2, little-endian                 |               |
// | 5    | DollarVar | signed 32 cents | 4     | 4, little-endian                 |               |
// |      |           |                 | other | the low 2 bytes                  | unsigned      |
// | 6    | CharVar   | 8-bit char      | 1     | the character                    |               |
// |      |           |                 | other | the character, then 0            | first byte    |
// | 12   | BoolVar   | 0 or 1          | 1     | one byte 0 or 1                  | non-zero -> 1 |
// |      |           |                 | other | 2 bytes: 0 or 1, then 0          | non-zero -> 1 |
// | 15   | DBLVar    | double          | 8     | the IEEE double                  |               |
// |      |           |                 | other | the value as a 4-byte IEEE float |               |
// clang-format on
//
// The UintVar subtypes store and read as UintVar, the UlongVar subtypes as
// UlongVar.
#include <cstdint>

#include "QN_TEKRA/data/DBVar.h"

namespace tekra {

// The data layer's office settings: the office the workstation works in (the
// default of every OfficeVar), the region used for index selection (0 = the
// plain indexes) and the multi-office switch (non-zero = on). Process-wide;
// the library frame sets them.
std::uint16_t& CurrentOffice();
std::uint16_t& GroupIndexSetting();
std::uint16_t& MultiOfficeMode();

// The common part of the number, character and flag fields: the stored value
// of type T and the type number, size, clone, equality and clearing every
// field class answers alike. `Self` is the field class.
template <class Self, class T, int Id>
class NumberField : public DBVar {
  public:
    NumberField() = default;
    explicit NumberField(T value) : value_(value) {}

    void Clear() override { value_ = T{}; }
    int TypeId() const override { return Id; }
    int Size() const override { return static_cast<int>(sizeof(Self)); }
    std::unique_ptr<DBVar> Clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    // 1 for a field of the same class (or one built on it) with an equal value.
    int Equals(const DBVar& other) const override {
        const auto* same = dynamic_cast<const Self*>(&other);
        return same && static_cast<const NumberField&>(*same).value_ == value_ ? 1 : 0;
    }

  protected:
    T value_{};
};

class UlongVar : public NumberField<UlongVar, std::uint32_t, kTypeUlong> {
  public:
    using NumberField::NumberField;
    std::uint32_t Value() const { return value_; }
    void SetValue(std::uint32_t value) { value_ = value; }

    String Format() const override;           // "%lu"
    void Parse(const String& text) override;  // atol, kept in 32 bits
    int GetNumber() const override { return static_cast<int>(value_); }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    String FormatStyle(int width) const;  // "%*lu"
    // `format` is a printf format of the program's own that takes one
    // unsigned long.
    String FormatWith(const char* format) const;
};

class LongVar : public NumberField<LongVar, std::int32_t, kTypeLong> {
  public:
    using NumberField::NumberField;
    std::int32_t Value() const { return value_; }
    void SetValue(std::int32_t value) { value_ = value; }

    String Format() const override;           // "%ld"
    void Parse(const String& text) override;  // atoi
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    String FormatStyle(int width) const;          // "%*ld"
    String FormatWith(const char* format) const;  // one long
    String AsText() const { return Format(); }
};

class UintVar : public NumberField<UintVar, std::uint16_t, kTypeUint> {
  public:
    using NumberField::NumberField;
    std::uint16_t Value() const { return value_; }
    void SetValue(std::uint16_t value) { value_ = value; }
    // Returns a copy with the old value, then adds 1.
    UintVar operator++(int);

    String Format() const override;  // "%u"
    // A text of blanks and digits only gives atoi of it in 16 bits (empty:
    // 0); any other text sets the status word to 1 and the value to 0.
    void Parse(const String& text) override;
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    String FormatStyle(int width) const;          // "%*u"
    String FormatWith(const char* format) const;  // one unsigned
};

class IntVar : public NumberField<IntVar, std::int16_t, kTypeInt> {
  public:
    using NumberField::NumberField;
    std::int16_t Value() const { return value_; }
    void SetValue(std::int16_t value) { value_ = value; }

    String Format() const override;           // "%d"
    void Parse(const String& text) override;  // atoi, kept in 16 bits
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    String FormatStyle(int width) const;          // "%*d"
    String FormatWith(const char* format) const;  // one int
};

// Money in cents.
class DollarVar : public NumberField<DollarVar, std::int32_t, kTypeDollar> {
  public:
    using NumberField::NumberField;
    std::int32_t Cents() const { return value_; }
    void SetCents(std::int32_t cents) { value_ = cents; }

    String Format() const override;  // "%.2lf" of cents / 100
    // cents = atof(text) * 100 rounded half away from zero, clamped to the
    // 32-bit range. '$' and ',' are not read here (see ParseMoney).
    void Parse(const String& text) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    String FormatStyle(int width) const;          // "%*.2lf"
    String FormatWith(const char* format) const;  // one double, cents / 100
};

class CharVar : public NumberField<CharVar, char, kTypeChar> {
  public:
    CharVar() : NumberField(' ') {}
    explicit CharVar(char value) : NumberField(value) {}
    char Value() const { return value_; }
    void SetValue(char value) { value_ = value; }

    String Format() const override;           // "%c"
    void Parse(const String& text) override;  // the first character, 0 for none
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = ' '; }
};

class BoolVar : public NumberField<BoolVar, unsigned char, kTypeBool> {
  public:
    BoolVar() = default;
    explicit BoolVar(bool value) : NumberField(value ? 1 : 0) {}
    bool Value() const { return value_ != 0; }
    void SetValue(bool value) { value_ = value ? 1 : 0; }

    String Format() const override;           // "Y" or "N"
    void Parse(const String& text) override;  // 1 for a first 'Y' or 'y'
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
};

class DBLVar : public NumberField<DBLVar, double, kTypeDouble> {
  public:
    using NumberField::NumberField;
    double Value() const { return value_; }
    void SetValue(double value) { value_ = value; }

    String Format() const override;           // "%lf"
    void Parse(const String& text) override;  // atof
    // Truncated toward zero, held to the int range (NaN gives 0).
    int GetNumber() const override;
    void SetNumber(const void* raw) override;  // a 32-bit int
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    String FormatPrecision(int decimals) const;   // "%.*lf"
    String FormatWidth(int width) const;          // "%*lf"
    String FormatWith(const char* format) const;  // one double
};

// ---- subtypes ----------------------------------------------------------------

// Type 3 with their own construction.
class RegionVar : public FieldKind<RegionVar, UintVar, kTypeUint> {
  public:
    RegionVar() : FieldKind(100) {}
};
class OfficeVar : public FieldKind<OfficeVar, UintVar, kTypeUint> {
  public:
    OfficeVar() : FieldKind(CurrentOffice()) {}
};
class ContactTypeVar : public FieldKind<ContactTypeVar, UintVar, kTypeUint> {
  public:
    using FieldKind::FieldKind;
    // 0 "General" ... 12 "HIPAA Complaint"; empty for another number.
    String Text() const;
};
class HIPAAServiceAuthExceptVar : public FieldKind<HIPAAServiceAuthExceptVar, UintVar, kTypeUint> {
  public:
    using FieldKind::FieldKind;
};

// Ids with their own type numbers.
class DrIdVar : public FieldKind<DrIdVar, UintVar, kTypeDrId> {
  public:
    using FieldKind::FieldKind;
};
class ICMVar : public FieldKind<ICMVar, UintVar, kTypeICM> {
  public:
    using FieldKind::FieldKind;
};
class DentPlanIdVar : public FieldKind<DentPlanIdVar, UintVar, kTypeDentPlanId> {
  public:
    using FieldKind::FieldKind;
};
class MedPlanIdVar : public FieldKind<MedPlanIdVar, UintVar, kTypeMedPlanId> {
  public:
    using FieldKind::FieldKind;
};
class EmplIdVar : public FieldKind<EmplIdVar, UintVar, kTypeEmplId> {
  public:
    using FieldKind::FieldKind;
};
class EmplSchoolIdVar : public FieldKind<EmplSchoolIdVar, UintVar, kTypeEmplSchoolId> {
  public:
    using FieldKind::FieldKind;
};
class InsCoIdVar : public FieldKind<InsCoIdVar, UintVar, kTypeInsCoId> {
  public:
    using FieldKind::FieldKind;
};
class PlanTypeVar : public FieldKind<PlanTypeVar, UintVar, kTypePlanType> {
  public:
    using FieldKind::FieldKind;
};
class PlanEstTypeVar : public FieldKind<PlanEstTypeVar, UintVar, kTypePlanEstType> {
  public:
    using FieldKind::FieldKind;
};
class PatIdVar : public FieldKind<PatIdVar, UlongVar, kTypePatId> {
  public:
    using FieldKind::FieldKind;
};
class RefDrIdVar : public FieldKind<RefDrIdVar, UlongVar, kTypeRefDrId> {
  public:
    using FieldKind::FieldKind;
};

}  // namespace tekra
