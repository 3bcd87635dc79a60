#pragma once
// `ZIP`: the record of the zip-code file (record type 10), and the
// process-wide zip-code cache over it.
//
// Stored record (the file registration gives the record length):
//
// | offset | size | field            | class     |
// |--------|------|------------------|-----------|
// | 0      | 5    | record header    |           |
// | 5      | 2    | `DateCreated`    | DateVar   |
// | 7      | 2    | `LastUpdateTime` | TimeVar   |
// | 9      | 2    | `LastUpdate`     | DateVar   |
// | 11     | 10   | `ZipCode`        | StringVar |
// | 21     | 31   | `City`           | StringVar |
// | 52     | 3    | `State`          | StringVar |
//
// The zip file's first index is keyed on `ZipCode`.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipCache.h"

namespace tekra {

constexpr int kZipRecordType = 10;
constexpr std::int32_t kZipCodeOffset = 11;
constexpr std::int32_t kZipCodeWidth = 10;
constexpr std::int32_t kZipCityOffset = 21;
constexpr std::int32_t kZipCityWidth = 31;
constexpr std::int32_t kZipStateOffset = 52;
constexpr std::int32_t kZipStateWidth = 3;

// The zip-code file's definition, set by its registration; null before.
DBFile* ZipFile();
void SetZipFile(DBFile* file);

class ZIP : public DBRec {
  public:
    // On the registered zip file (opened when closed, as every record opens
    // its file); without a file before the registration.
    ZIP();
    explicit ZIP(DBFile& file);

    // Empty texts and no dates.
    void Reset() override;
    int RecordType() const override { return kZipRecordType; }
    // `City` + ", " + `State`.
    String Description() override;
    // The record's text by style:
    //
    // | style | text                                                          |
    // |-------|---------------------------------------------------------------|
    // | 0     | City                                                          |
    // | 1     | State                                                         |
    // | 2     | ZipCode                                                       |
    // | 3     | "%s, %s" City, State                                          |
    // | 4     | "%s, %s %.5s" City, State, the first five of ZipCode          |
    // | 5     | "%s, %s %s-%s" City, State, the first five, the rest (at most |
    // |       | eight) when ZipCode is longer than five; else "%s, %s %s"     |
    // |       | with the first five                                           |
    // | other | empty                                                         |
    String Text(int style) const;
    // The record base's write or update, then the cache entry of the same
    // zip code takes the stored record.
    int WriteData() override;
    int Update() override;

    // What the zip-code cache asks of its records.
    std::string ZipCodeText() const { return ZipCode.GetText(); }
    std::int32_t RecordPosition() const { return Position(); }
    void CopyRecord(ZIP& other) { DBRec::CopyRecord(other); }
    // Reads the record of `code` through the zip file's first index, without
    // a lock. 1 when found; 0 (and the record reset) otherwise, or when there
    // is no zip file.
    int ReadByZipCode(const std::string& code);

    StringVar ZipCode;
    StringVar City;
    StringVar State;
};

using CZipCache = ZipCacheOf<ZIP>;
// The library's zip-code cache (50 records), freed at unload.
CZipCache& ZipCache();

}  // namespace tekra
