#include "QN_TEKRA/data/Zip.h"

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/RecordServices.h"

namespace tekra {

namespace {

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
    if (File() == nullptr || File()->Descriptor().indexCount < 1) {
        Reset();
        return 0;
    }
    ZipCode = code.c_str();
    return FindUnlocked(File()->Indexes()[0]);
}

}  // namespace tekra
