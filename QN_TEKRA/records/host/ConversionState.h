#pragma once
// The library-wide state of the conversion utility, which copies card
// transactions and stored cards from an old data folder to a new one. Built
// when the library loads (both paths empty, not initialised), before the
// first file registration; the conversion exports fill it.
#include <string>

namespace tekra {

struct ConversionState {
    std::string OldDataPath;
    std::string NewDataPath;
    bool Initialized = false;
};

// The process's conversion state; valid while the load-time objects live.
ConversionState& ConversionUtility();

}  // namespace tekra
