#pragma once
// `ZipVar` (type 10): a zip-code field that looks the code up in the
// zip-code cache and the zip file, so that the city and state come with it.
//
// Stored form: the `ZipCode` text's, at the field's width (see StringVar.h).
#include <cstdint>
#include <memory>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/Zip.h"

namespace tekra {

class ZipVar : public DBVar {
  public:
    ZipVar() = default;
    // `SetZip` of the text.
    explicit ZipVar(const char* text);
    ZipVar(const ZipVar& other);
    ZipVar& operator=(const ZipVar& other);

    // Stores the text into `ZipCode`. A text blank after trimming clears the
    // field. Otherwise the cache is asked first (unless the bypass flag is
    // set), then the zip file by its first index; a record found there is
    // cached. A code found nowhere keeps only the typed text.
    void SetZip(const char* text);

    String Format() const override { return String(zip_.ZipCode.GetText()); }
    // Sets the `ZipCode` text; no lookup.
    void Parse(const String& text) override { zip_.ZipCode = text.GetText(); }
    void ToRecord(unsigned char* field, int width) const override;
    // With the bypass flag set only the text is taken; otherwise it is
    // looked up as by `SetZip`.
    void FromRecord(unsigned char* field, int width) override;
    // Resets the embedded record.
    void Clear() override { zip_.Reset(); }
    int TypeId() const override { return kTypeZip; }
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    // 1 when `other` is a ZipVar with an equal `ZipCode` text.
    int Equals(const DBVar& other) const override;

    // The code with a '-' after its fifth character when longer than five.
    String FormatZipPlus4() const;

    ZIP& Zip() { return zip_; }
    const ZIP& Zip() const { return zip_; }
    void SetBypass(std::int32_t bypass) { bypass_ = bypass; }
    std::int32_t Bypass() const { return bypass_; }

  private:
    void CopyFrom(const ZipVar& other);

    ZIP zip_;
    std::int32_t bypass_ = 0;
};

}  // namespace tekra
