/*
 * Defines the zip-code record: where its file definition lives, how a new record binds to and
 * opens that file, its text forms, and a read by zip code through the file's first index. Writes
 * and updates pass through to the record base and then refresh the process-wide cache entry of the
 * same code, so cached copies follow the file.
 */
#include "QN_TEKRA/data/Zip.h"

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/RecordServices.h"

namespace tekra {

namespace {

// The file pointer lives in the library context and is returned by reference, so the getter and
// the setter share one slot.
DBFile*& ZipFileSlot() {
    return Context().zipFile;
}

}  // namespace

DBFile* ZipFile() {
    return ZipFileSlot();
}

void SetZipFile(DBFile* file) {
    ZipFileSlot() = file;
}

CZipCache& ZipCache() {
    static CZipCache cache;
    return cache;
}

ZIP::ZIP() {
    DBFile* file = ZipFile();
    if (file == nullptr) return;
    BindFile(*file);
    // The file is opened only when it has a data-file number, is not open yet, auto-open is not
    // suppressed and the database itself is open.
    if (file->Descriptor().dataFileNumber != 0 && file->Descriptor().openFlag == 0 &&
        !SuppressAutoOpen() && Database().Opened()) {
        OpenDBFile(*file);
    }
}

ZIP::ZIP(DBFile& file) : DBRec(file) {}

void ZIP::Reset() {
    ZipCode.Clear();
    City.Clear();
    State.Clear();
    DateCreated.Clear();
    LastUpdate.Clear();
    LastUpdateTime.Clear();
}

String ZIP::Description() {
    String text(City.GetText());
    text.AppendText(", ");
    text.AppendText(State.GetText());
    return text;
}

String ZIP::Text(int style) const {
    String text;
    const std::string code = ZipCode.GetText();
    switch (style) {
        case 0:
            return String(City.GetText());
        case 1:
            return String(State.GetText());
        case 2:
            return String(ZipCode.GetText());
        case 3:
            text.Format("%s, %s", City.GetText(), State.GetText());
            break;
        case 4:
            text.Format("%s, %s %.5s", City.GetText(), State.GetText(), code.c_str());
            break;
        case 5:
            // For "123456789" this gives "City, ST 12345-6789"; substr(5, 8) caps the tail at
            // eight characters.
            if (code.size() > 5) {
                text.Format("%s, %s %s-%s", City.GetText(), State.GetText(),
                            code.substr(0, 5).c_str(), code.substr(5, 8).c_str());
            } else {
                text.Format("%s, %s %s", City.GetText(), State.GetText(),
                            code.substr(0, 5).c_str());
            }
            break;
        default:
            break;
    }
    return text;
}

int ZIP::WriteData() {
    const int error = DBRec::WriteData();
    ZipCache().RefreshEntry(*this);
    return error;
}

int ZIP::Update() {
    const int updated = DBRec::Update();
    ZipCache().RefreshEntry(*this);
    return updated;
}

int ZIP::ReadByZipCode(const std::string& code) {
    // Without a file or an index there is nothing to search, so the record is cleared to show no
    // match.
    if (File() == nullptr || File()->Descriptor().indexCount < 1) {
        Reset();
        return 0;
    }
    ZipCode = code.c_str();
    return FindUnlocked(File()->Indexes()[0]);
}

}  // namespace tekra
