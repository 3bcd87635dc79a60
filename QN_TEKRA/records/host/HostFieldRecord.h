#pragma once
// A record of any registered file that holds one field object per entry of
// the file's field table, of the class its type code names. It stands in for
// a record class that is not built yet (the shared current-user record at
// load) and serves tools and tests that walk every file.
//
// Type codes without a class of their own here take the class of their
// stored width: 4 bytes `UlongVar`, 2 `UintVar`, 1 `CharVar`, others
// `StringVar`. Entries of width 0 get a `StringVar` that is never stored.
// Entries named DateCreated, LastUpdate and LastUpdateTime are the record
// base's own stamps.
#include <memory>
#include <vector>

#include "QN_TEKRA/data/DBRec.h"

namespace tekra {

// A new field object for `typeCode` stored in `width` bytes.
std::unique_ptr<DBVar> MakeFieldVar(int typeCode, int width);

class HostFieldRecord : public DBRec {
  public:
    explicit HostFieldRecord(DBFile& file);
    DBVar* GetFieldVar(std::int32_t field) override;
    // Every field cleared.
    void Reset() override;
    int RecordType() const override { return File() ? File()->RecordType() : 0; }

  private:
    std::vector<std::unique_ptr<DBVar>> owned_;
    std::vector<DBVar*> fields_;
};

}  // namespace tekra
