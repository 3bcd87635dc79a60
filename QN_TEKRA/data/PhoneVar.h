#pragma once
// Phone field (type 9): a PHONE value and its phone format.
//
// Stored form, 18 bytes (the PHONE layout of Phone.h):
//
// | offset | size | meaning                                              |
// |--------|------|------------------------------------------------------|
// | 0      | 1    | prefix character                                     |
// | 1      | 4    | area code, at most 3 characters, zero-filled         |
// | 5      | 8    | number, at most 7 characters, zero-filled            |
// | 13     | 5    | extension, at most 4 characters, zero-filled         |
//
// Read back: each part stops at a NUL or its length.
//
// Phone formats: 1 area code and number; 2 prefix, area code and number; 3
// prefix, area code, number and extension; 4 area code, number and
// extension; 5 number only; 6 area code only.
#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/Phone.h"

namespace tekra {

class PhoneVar : public DBVar, public PHONE {
  public:
    static constexpr int kStoredLength = 18;

    PhoneVar() = default;
    int PhoneFormat() const { return format_; }
    void SetPhoneFormat(int format) { format_ = format; }

    // The text by the phone format, without punctuation (so that Parse
    // reads it back).
    String Format() const override { return FormatStyleOption(format_, 0); }
    String FormatStyle(int format) const { return FormatStyleOption(format, 0); }
    // `option` non-zero punctuates: "(303)555-1234 x42".
    String FormatStyleOption(int format, int option) const;
    // Blanks every part, then reads the text in order by the phone format:
    // the prefix for formats 2 and 3, 3 area-code characters unless format
    // 5, 7 number characters unless format 6, 4 extension characters for
    // formats 3 and 4; each part stops early at the end of the text.
    void Parse(const String& text) override;
    // A typed number: '-', '(' and ')' are removed; the digits before the
    // first 'x' choose the format (7 -> 5, 8 -> 2, 10 -> 1, 11 -> 2) and the
    // text is parsed by it, and up to 4 characters after the last 'x' become
    // the extension. An empty text or no digit clears the parts; any other
    // digit count changes nothing.
    void SetFreeText(const char* text);

    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override {
        PHONE::Clear();
        format_ = 1;
    }
    int TypeId() const override { return kTypePhone; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    // 1 when the other field is a phone with the same parts (PhoneNumberEquals).
    int Equals(const DBVar& other) const override;

  private:
    int format_ = 1;
};

}  // namespace tekra
