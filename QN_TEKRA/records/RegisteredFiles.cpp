/*
 * Looks up registered files and their indexes by exact name, and finds an index's position in its
 * file by address. It also opens a file on its first use when the database allows it.
 */
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

#include <cstring>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/RecordServices.h"

namespace tekra {

DBFile* RegisteredFileNamed(const char* recordName) {
    if (recordName == nullptr) return nullptr;
    FileTable& table = RegisteredFiles();
    for (int i = 0; i < table.Count(); ++i) {
        DBFile* file = table.At(i);
        const char* name = file ? file->Descriptor().recordName : nullptr;
        // Null entries and entries with no record name are skipped, and the first exact match
        // wins.
        if (name != nullptr && std::strcmp(name, recordName) == 0) return file;
    }
    return nullptr;
}

const IndexDefinition* IndexNamed(const DBFile& file, const char* name) {
    if (name == nullptr || file.Indexes() == nullptr) return nullptr;
    for (int i = 0; i < file.Descriptor().indexCount; ++i) {
        const IndexDefinition& index = file.Indexes()[i];
        if (index.name != nullptr && std::strcmp(index.name, name) == 0) return &index;
    }
    return nullptr;
}

void OpenOnFirstUse(DBFile& file) {
    const FileDescriptor& descriptor = file.Descriptor();
    // A file is opened only if it has a data file number and is not already open. The database
    // must also be open, and auto-open must not be suppressed.
    if (descriptor.dataFileNumber != 0 && descriptor.openFlag == 0 && !SuppressAutoOpen() &&
        Database().Opened())
        OpenDBFile(file);
}

int IndexPosition(const DBFile& file, const IndexDefinition& index) {
    const IndexDefinition* first = file.Indexes();
    if (first == nullptr) return -1;
    // The match is by address, so an equal definition held in another table gives -1.
    for (int i = 0; i < file.Descriptor().indexCount; ++i)
        if (&first[i] == &index) return i;
    return -1;
}

}  // namespace tekra
