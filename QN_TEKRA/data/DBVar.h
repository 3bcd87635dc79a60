#pragma once
// The base of every stored field of a record class.
//
// A field shows its value as text, takes it from text, writes it into its
// place in the packed record image and reads it back, resets, clones and
// compares itself. The record layer hands `ToRecord` / `FromRecord` the
// field's place in the image and its width from the field table; the field
// table is trusted to give each field room for its stored form (each class's
// header lists that form).
//
// Integers are stored little-endian, byte by byte, whatever the host order.
#include <cstdint>
#include <cstring>
#include <memory>

#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/isam/little_endian.h"

namespace tekra {

// Type numbers of the field classes, as the field tables and the record
// layer's link lookups know them.
enum FieldTypeId : int {
    kTypeUlong = 1,
    kTypeLong = 2,
    kTypeUint = 3,
    kTypeInt = 4,
    kTypeDollar = 5,
    kTypeChar = 6,
    kTypeString = 7,
    kTypeDate = 8,
    kTypePhone = 9,
    kTypeZip = 10,
    kTypeBool = 12,
    kTypeTime = 13,
    kTypeDrId = 14,
    kTypeDouble = 15,
    kTypeAdaCode = 16,
    kTypeSS = 19,
    kTypeDWL = 22,
    kTypeUserCode = 23,
    kTypeICM = 25,
    kTypePatId = 26,
    kTypeDentPlanId = 27,
    kTypeMedPlanId = 28,
    kTypeEmplId = 29,
    kTypeEmplSchoolId = 31,
    kTypeInsCoId = 32,
    kTypeRefDrId = 33,
    kTypePlanType = 34,
    kTypePlanEstType = 35,
    kTypeMatrix = 36,
};

class DBVar {
  public:
    DBVar() = default;
    DBVar(const DBVar&) = default;
    DBVar& operator=(const DBVar&) = default;
    virtual ~DBVar() = default;

    virtual String Format() const = 0;
    virtual void Parse(const String& text) = 0;
    // The value as an int; 0 for the classes without a number.
    virtual int GetNumber() const { return 0; }
    // Sets the value from raw memory of the value's width; nothing for the
    // classes without a number.
    virtual void SetNumber(const void* /*raw*/) {}
    // Writes the stored form into `field` (`width` bytes from the field
    // table).
    virtual void ToRecord(unsigned char* field, int width) const = 0;
    // Reads the stored form. Text fields may rewrite their place in the image
    // (the blanks they cut are zeroed).
    virtual void FromRecord(unsigned char* field, int width) = 0;
    virtual void Clear() = 0;
    virtual int TypeId() const = 0;
    // Byte size of the field object; nothing depends on it.
    virtual int Size() const = 0;
    // A new heap copy (the text subtypes named in StringVar.h give a plain
    // StringVar).
    virtual std::unique_ptr<DBVar> Clone() const = 0;
    // 1 when `other` is a field of the same kind with an equal value, else 0.
    virtual int Equals(const DBVar& other) const = 0;

    // `Format`'s two-decimal text with ',' between thousands, and a leading
    // '$' when `dollarSign` is set: 1234567.89 -> "1,234,567.89".
    String FormatMoney(int dollarSign) const;
    // Removes every '$' and ',' from the text, then `Parse`.
    void ParseMoney(const String& text);

    // 0 after construction; 1 when `UintVar::Parse` rejected its text.
    std::uint32_t Status() const { return status_; }
    void SetStatus(std::uint32_t status) { status_ = status; }

  protected:
    std::uint32_t status_ = 0;
};

// ---- little-endian stored integers -----------------------------------------

using isam::GetU16;
using isam::GetU32;
using isam::PutU16;
using isam::PutU32;
inline void PutU64(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline std::uint64_t GetU64(const unsigned char* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// Gives a subtype its own type number, size and clone on the base it
// behaves as.
template <class Self, class Base, int Id>
class FieldKind : public Base {
  public:
    using Base::Base;
    int TypeId() const override { return Id; }
    int Size() const override { return static_cast<int>(sizeof(Self)); }
    std::unique_ptr<DBVar> Clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
};

}  // namespace tekra
