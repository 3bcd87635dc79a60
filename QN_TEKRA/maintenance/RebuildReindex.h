#pragma once
// Rebuild and reindex of a payment data file ("merchant.dat", "CCtrans.dat",
// "GTTrans.dat") from its records: a new deleted-record chain, active count
// and ends in the header, and every index built anew from the keys of the
// active records (sorted on disk, then bulk-loaded).
//
// Nothing of the file set changes until the new index is complete:
//
// | step   | what                                                        |
// |--------|-------------------------------------------------------------|
// | hold   | the data and index files opened exclusively: a file another |
// |        | open holds gives error 26 and nothing changes               |
// | scan   | read-only; one key work file per index ("temp%d.dat" in the |
// |        | data folder, made new; another name when taken)             |
// | sort   | each work file by the external sort                         |
// | refuse | every unique index's equal keys: the record earlier in the  |
// |        | file keeps its key; a refused record gets no key anywhere   |
// | build  | the new index under a new name beside the old one           |
// | commit | 1. refused records copied to a new rejects file beside the  |
// |        |    data file (named in the log)                             |
// |        | 2. the new index renamed over the old one in one step       |
// |        | 3. the deleted slots linked last to first (C -> B -> A -> 0) |
// |        | 4. the refused records freed in front of the chain, in the   |
// |        |    file itself (marked deleted and linked), as the engine    |
// |        |    frees a record                                            |
// |        | 5. a fresh header with count, chain head and ends, one write|
//
// Each commit step leaves a set the record layer opens: after 2 a refused
// record is an active record without keys; after 4 its slot is deleted but
// reached by the chain only once 5 is written.
//
// Work record of an index (sorted as whole bytes): the key image (an index
// with duplicates ends it with the position), then for an index without
// duplicates the record position, 4 bytes big-endian.
//
// Rejects file (no header, little-endian), one entry a refused record:
//
// | offset | size | field           |
// |--------|------|-----------------|
// | 0      | 4    | record position |
// | 4      | 4    | record length n |
// | 8      | n    | record bytes    |
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

constexpr std::size_t kRebuildBlock = 32000;
constexpr int kRebuildExtentSize = 10240;
constexpr int kRebuildMostIndexes = 32;

class CHXUtilsRebuildReindexDoc {
  public:
    // 0 on success, else the error (26 a file held elsewhere, 512 a
    // resource record whose length cannot be, or the engine's).
    int RebuildReindexFile(DBFile& file, int keepDeleted);

    std::string DataPath;
    std::string DataFile;
    std::string RecordsRead;
    std::uint32_t DuplicateCount = 0;
    std::array<std::string, kRebuildMostIndexes> IndexName{};
    std::array<std::string, kRebuildMostIndexes> IndexStatus{};
    std::array<std::string, kRebuildMostIndexes> KeysToAdd{};
    std::array<std::string, kRebuildMostIndexes> KeysWritten{};
    // The key table is logged after a good rebuild.
    int ShowKeyCounts = 1;
    // Logs the key table of the first `indexCount` indexes: a heading, then
    // one line an index, its counts right-aligned in 8 columns and never
    // cut ("1,200,000" keeps its last digit).
    void LogKeyTable(int indexCount) const;
    std::string MessageText;
    std::string WarningText;
    // The rejects file of the last rebuild that refused records.
    std::string RejectsPath;
};

class CUtilitesForCC {
  public:
    explicit CUtilitesForCC(int countryMode) : CountryMode(countryMode) {}
    virtual ~CUtilitesForCC() = default;
    // Rebuilds "merchant.dat", then the country's transaction file, under
    // the progress window.
    void Run();

    int CountryMode;
};

// Test seam: called at each step of a rebuild ("scanned", "sorting",
// "loading" (each index), "index replaced", "chain linked", "freed" (each
// refused record)); a child process may end itself there.
void SetRebuildStepHook(std::function<void(const std::string& step)> hook);

}  // namespace tekra
