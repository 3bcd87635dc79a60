/*
 * Swaps an index for its plain or group twin. Each pair lists both positions in the file's index
 * table: region 0 picks the plain one, and any other region picks the group one.
 */
#include "QN_TEKRA/records/host/RegionPairs.h"

#include <algorithm>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {

RegionIndex MapIndexByRegion(const DBFile* file, const IndexDefinition& index, std::uint16_t region,
                             std::span<const RegionPair> pairs) {
    if (region == kCurrentRegion) region = GroupIndexSetting();
    if (file == nullptr) return {&index, region};
    const int place = IndexPosition(*file, index);
    for (const RegionPair& pair : pairs) {
        if (place != pair.plain && place != pair.group) continue;
        // A matching pair that reaches past the file's index count ends the search, and the given
        // index comes back unchanged.
        if (std::max(pair.plain, pair.group) >= file->Descriptor().indexCount) break;
        return {&file->Indexes()[region == 0 ? pair.plain : pair.group], region};
    }
    return {&index, region};
}

}  // namespace tekra
