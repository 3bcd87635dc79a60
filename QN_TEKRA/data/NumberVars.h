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

class UlongVar : public DBVar {
  public:
    UlongVar() = default;
    explicit UlongVar(std::uint32_t value) : value_(value) {}
    std::uint32_t Value() const { return value_; }
    void SetValue(std::uint32_t value) { value_ = value; }

    String Format() const override;           // "%lu"
    void Parse(const String& text) override;  // atol, kept in 32 bits
    int GetNumber() const override { return static_cast<int>(value_); }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = 0; }
    int TypeId() const override { return kTypeUlong; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;
    String FormatStyle(int width) const;  // "%*lu"
    // `format` is a printf format of the program's own that takes one
    // unsigned long.
    String FormatWith(const char* format) const;

  protected:
    std::uint32_t value_ = 0;
};

class LongVar : public DBVar {
  public:
    LongVar() = default;
    explicit LongVar(std::int32_t value) : value_(value) {}
    std::int32_t Value() const { return value_; }
    void SetValue(std::int32_t value) { value_ = value; }

    String Format() const override;           // "%ld"
    void Parse(const String& text) override;  // atoi
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = 0; }
    int TypeId() const override { return kTypeLong; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;
    String FormatStyle(int width) const;          // "%*ld"
    String FormatWith(const char* format) const;  // one long
    String AsText() const { return Format(); }

  protected:
    std::int32_t value_ = 0;
};

class UintVar : public DBVar {
  public:
    UintVar() = default;
    explicit UintVar(std::uint16_t value) : value_(value) {}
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
    void Clear() override { value_ = 0; }
    int TypeId() const override { return kTypeUint; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;
    String FormatStyle(int width) const;          // "%*u"
    String FormatWith(const char* format) const;  // one unsigned

  protected:
    std::uint16_t value_ = 0;
};

class IntVar : public DBVar {
  public:
    IntVar() = default;
    explicit IntVar(std::int16_t value) : value_(value) {}
    std::int16_t Value() const { return value_; }
    void SetValue(std::int16_t value) { value_ = value; }

    String Format() const override;           // "%d"
    void Parse(const String& text) override;  // atoi, kept in 16 bits
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = 0; }
    int TypeId() const override { return kTypeInt; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;
    String FormatStyle(int width) const;          // "%*d"
    String FormatWith(const char* format) const;  // one int

  protected:
    std::int16_t value_ = 0;
};

// Money in cents.
class DollarVar : public DBVar {
  public:
    DollarVar() = default;
    explicit DollarVar(std::int32_t cents) : cents_(cents) {}
    std::int32_t Cents() const { return cents_; }
    void SetCents(std::int32_t cents) { cents_ = cents; }

    String Format() const override;  // "%.2lf" of cents / 100
    // cents = atof(text) * 100 rounded half away from zero, clamped to the
    // 32-bit range. '$' and ',' are not read here (see ParseMoney).
    void Parse(const String& text) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { cents_ = 0; }
    int TypeId() const override { return kTypeDollar; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;
    String FormatStyle(int width) const;          // "%*.2lf"
    String FormatWith(const char* format) const;  // one double, cents / 100

  protected:
    std::int32_t cents_ = 0;
};

class CharVar : public DBVar {
  public:
    CharVar() = default;
    explicit CharVar(char value) : value_(value) {}
    char Value() const { return value_; }
    void SetValue(char value) { value_ = value; }

    String Format() const override;           // "%c"
    void Parse(const String& text) override;  // the first character, 0 for none
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = ' '; }
    int TypeId() const override { return kTypeChar; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;

  protected:
    char value_ = ' ';
};

class BoolVar : public DBVar {
  public:
    BoolVar() = default;
    explicit BoolVar(bool value) : value_(value ? 1 : 0) {}
    bool Value() const { return value_ != 0; }
    void SetValue(bool value) { value_ = value ? 1 : 0; }

    String Format() const override;           // "Y" or "N"
    void Parse(const String& text) override;  // 1 for a first 'Y' or 'y'
    int GetNumber() const override { return value_; }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = 0; }
    int TypeId() const override { return kTypeBool; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;

  protected:
    unsigned char value_ = 0;
};

class DBLVar : public DBVar {
  public:
    DBLVar() = default;
    explicit DBLVar(double value) : value_(value) {}
    double Value() const { return value_; }
    void SetValue(double value) { value_ = value; }

    String Format() const override;           // "%lf"
    void Parse(const String& text) override;  // atof
    // Truncated toward zero, held to the int range (NaN gives 0).
    int GetNumber() const override;
    void SetNumber(const void* raw) override;  // a 32-bit int
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { value_ = 0; }
    int TypeId() const override { return kTypeDouble; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;
    String FormatPrecision(int decimals) const;   // "%.*lf"
    String FormatWidth(int width) const;          // "%*lf"
    String FormatWith(const char* format) const;  // one double

  protected:
    double value_ = 0;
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
