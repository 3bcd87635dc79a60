#pragma once
// `RECORD`: the abstract root of every record object, keyed (`DBRec`) or flat
// (`FlatRec`). It holds the operations the two share: a field's `DBVar` by
// index, moving the fields out of and into a stored image, and the defaults.
#include <cstdint>

namespace tekra {

class DBVar;

class RECORD {
  public:
    virtual ~RECORD() = default;

    // The field's value object, or null for an index outside the table.
    virtual DBVar* GetFieldVar(std::int32_t field) = 0;
    // Every stored field reads its value from `image` (record-length bytes).
    virtual void Unpack(unsigned char* image) = 0;
    // Every stored field writes its value into `image`; bytes no field
    // covers are left as they are.
    virtual void Pack(unsigned char* image) = 0;
    // Puts the record's defaults into its fields.
    virtual void Reset() = 0;
};

}  // namespace tekra
