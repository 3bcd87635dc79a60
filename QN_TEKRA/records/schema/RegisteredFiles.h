#pragma once
// Finding the registered definition of a host file and its indexes by name,
// for record code that must work with whatever the load-time registrations
// made.
#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

// The registered file whose record name is `recordName` (first match); null
// when no such file is registered.
DBFile* RegisteredFileNamed(const char* recordName);

// The first index of `file` named `name`; null when there is none.
const IndexDefinition* IndexNamed(const DBFile& file, const char* name);

// The place of `index` in `file`'s index table; -1 when it is not one of
// that table's entries.
int IndexPosition(const DBFile& file, const IndexDefinition& index);

// Opens `file` as a record built on it does: when it is closed, the engine
// session is open and automatic opening is not suppressed.
void OpenOnFirstUse(DBFile& file);

}  // namespace tekra
