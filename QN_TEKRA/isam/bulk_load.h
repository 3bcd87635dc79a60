#pragma once
// State of an ordered bulk load of one index (one per engine instance).
#include <cstdint>
#include <vector>
namespace isam {
struct BulkLoad {
    int keyFile = -1;  // -1: no load in progress
};
}  // namespace isam
