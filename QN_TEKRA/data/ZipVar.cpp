/*
 * Implements the zip-code field. Setting a code fills the embedded zip record from the cache or
 * the zip file, while storing writes only the code text. Reading from a record repeats that lookup
 * unless the bypass flag is set.
 */
#include "QN_TEKRA/data/ZipVar.h"

namespace tekra {

ZipVar::ZipVar(const char* text) {
    SetZip(text);
}

ZipVar::ZipVar(const ZipVar& other) : DBVar(other) {
    CopyFrom(other);
}

ZipVar& ZipVar::operator=(const ZipVar& other) {
    if (this != &other) {
        DBVar::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

void ZipVar::CopyFrom(const ZipVar& other) {
    zip_.ZipCode = other.zip_.ZipCode;
    zip_.City = other.zip_.City;
    zip_.State = other.zip_.State;
    // Only the code, city, state and record position are copied; the dates are not.
    zip_.SetPosition(other.zip_.Position());
    bypass_ = other.bypass_;
}

void ZipVar::SetZip(const char* text) {
    String typed(text != nullptr ? text : "");
    String trimmed(typed);
    trimmed.TrimRight();
    trimmed.TrimLeft();
    if (trimmed.GetLength() == 0) {
        zip_.Reset();
        zip_.SetPosition(0);
        return;
    }
    zip_.ZipCode = typed.GetText();
    // A cache hit copies the cached record in and ends here; the file is read only on a miss.
    if (bypass_ == 0 && ZipCache().Lookup(zip_) == 1) return;
    if (zip_.ReadByZipCode(typed.GetText()) == 1) {
        ZipCache().Add(zip_);
        return;
    }
    // Reset clears the code too, so the typed, untrimmed text is put back afterwards.
    zip_.Reset();  // not found: only the typed text
    zip_.ZipCode = typed.GetText();
}

void ZipVar::ToRecord(unsigned char* field, int width) const {
    zip_.ZipCode.ToRecord(field, width);
}

void ZipVar::FromRecord(unsigned char* field, int width) {
    StringVar text;
    text.FromRecord(field, width);
    if (bypass_ != 0) {
        zip_.ZipCode = text.GetText();
        return;
    }
    SetZip(text.GetText());
}

std::unique_ptr<DBVar> ZipVar::Clone() const {
    return std::make_unique<ZipVar>(*this);
}

int ZipVar::Equals(const DBVar& other) const {
    const auto* zip = dynamic_cast<const ZipVar*>(&other);
    return zip != nullptr && zip_.ZipCode.EqualsString(zip->zip_.ZipCode) ? 1 : 0;
}

String ZipVar::FormatZipPlus4() const {
    return String(FormatZipPlus4Text(zip_.ZipCode.GetText()).c_str());
}

}  // namespace tekra
