#pragma once
// Text fields (type 7) and their special kinds.
//
// StringVar stored form, w bytes:
//
// | offset      | size  | meaning                                         |
// |-------------|-------|-------------------------------------------------|
// | 0           | n     | the first n = min(length, w - 1) characters     |
// | n           | w-1-n | blanks                                          |
// | w - 1       | 1     | NUL                                             |
//
// Read back: the last byte is forced to NUL, trailing blanks are cut and
// zeroed in the image, the rest is the text.
//
// PasswordVar stored form (8 bytes):
//
// | offset | size | meaning                                               |
// |--------|------|-------------------------------------------------------|
// | 0      | 1    | marker 2 (not tested on read)                         |
// | 1      | 7    | S(i, c_i) of characters c_0..c_6 (blanks pad a short  |
// |        |      | text): S(i, v) = 126 - ((v - 32 + 41 i) mod 95)       |
//
// S is its own inverse at each position, so reading applies it again; a NUL
// byte ends the text. Only the first 7 characters are kept.
//
// NoteVar's field holds NUL-separated pieces that are joined with single
// blanks on read.
//
// The text kinds PasswordVar, NoteVar, DrTemplate (DrTemplate.h) and the
// HIPAA texts clone as a plain StringVar (status 0, option 0).
#include <cstdint>

#include "QN_TEKRA/data/DBVar.h"
#include "platform/text/cstring.h"

namespace tekra {

class StringVar : public DBVar, public String {
  public:
    StringVar() = default;
    StringVar(const char* text) : String(text) {}    // NOLINT
    StringVar(const String& text) : String(text) {}  // NOLINT
    explicit StringVar(char c) : String(c) {}
    StringVar(const platform::CString& text) : String(text.GetString()) {}  // NOLINT
    StringVar(const StringVar& other) = default;
    StringVar& operator=(const StringVar& other) = default;
    StringVar& operator=(const char* text) {
        AssignText(text);
        return *this;
    }

    String Format() const override { return String(*this); }
    void Parse(const String& text) override { Assign(text); }
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { AssignText(""); }
    int TypeId() const override { return kTypeString; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;

    // 1 for the HIPAA relationship and plan-type codes; the record layer
    // reads it.
    std::uint32_t Option() const { return option_; }

  protected:
    // A plain StringVar with this text, status 0 and option 0.
    std::unique_ptr<DBVar> PlainClone() const;

    std::uint32_t option_ = 0;
};

// Social security number text (type 19).
class SSVar : public FieldKind<SSVar, StringVar, kTypeSS> {
  public:
    using FieldKind::FieldKind;
    // The text through the mask "ddd-dd-dddd" (at most 11 characters).
    void ApplyMask();
    // An 11-character value in that pattern becomes its 9 digits; any other
    // value stays.
    void StripDashes();
};

class PasswordVar : public StringVar {
  public:
    using StringVar::StringVar;
    static constexpr int kStoredLength = 8;
    static constexpr int kKeptCharacters = 7;
    static constexpr unsigned char kMarker = 2;
    // The scramble of printable character `v` at position `i`.
    static unsigned char Scramble(int i, unsigned char v);

    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }
};

class NoteVar : public StringVar {
  public:
    using StringVar::StringVar;
    void FromRecord(unsigned char* field, int width) override;
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }
};

// Text kinds that differ only by their reset value (two blanks) and clone.
class HIPAACodeText : public StringVar {
  public:
    HIPAACodeText() : StringVar("  ") {}
    using StringVar::StringVar;
    void Clear() override { AssignText("  "); }
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }
};
class HIPAASuppPaperworkVar : public HIPAACodeText {
  public:
    using HIPAACodeText::HIPAACodeText;
};
class HIPAASuppPaperworkModeVar : public HIPAACodeText {
  public:
    using HIPAACodeText::HIPAACodeText;
};
class HIPAADelayReasonVar : public HIPAACodeText {
  public:
    using HIPAACodeText::HIPAACodeText;
};

// Patient relationship code ("01" Self ... "XX" Other); option word 1.
class HIPAARelationVar : public StringVar {
  public:
    HIPAARelationVar();
    void Clear() override { AssignText("21"); }
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }
    // Stores the code of a relationship text (any case); an unknown text
    // leaves the field unchanged.
    void SetFromText(const char* text);
    // "Unknown" for a code not in the table.
    String Text() const;
    // 'O' for a code not listed with another letter.
    char Letter() const;
};

// The host's user codes (type 23): a text field of its own type number that
// clears to the empty text and clones into a plain text field.
class UserCodeVar : public StringVar {
  public:
    using StringVar::StringVar;
    int TypeId() const override { return kTypeUserCode; }
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }
};

// Claim filing indicator; option word 1.
class HIPAAPlanTypeVar : public StringVar {
  public:
    HIPAAPlanTypeVar();
    void Clear() override { AssignText("  "); }
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }
    // "Unknown" for a code not in the table.
    String Text() const;
    // The host's numeric plan type: 0, 1 "15"; 2 "17"; 3, 4 "12"; 5, 6 "MB";
    // 7 "MC"; above 7 two blanks.
    void SetFromPlanType(int planType);
};

}  // namespace tekra
