#pragma once
// Services that the record layer asks of the record classes: the
// record-specific key test of rule bit 4, and the switch that stops record
// constructors from opening their files by themselves.
//
// Process-wide and unguarded: one thread uses the data layer at a time.
#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

// The record-specific key test: true when the key (`key`, the index's key
// image) may go into the index, judged on segment `segment` (0-based).
using KeyTestHook = bool (*)(const IndexDefinition& index, const unsigned char* key, int segment);

// Registers the key test (null: none). Without one, every key whose rule
// asks for the test is kept out of its index.
void SetKeyTestHook(KeyTestHook hook);
KeyTestHook CurrentKeyTestHook();

// True while record constructors must not open their files automatically.
bool& SuppressAutoOpen();

// Sets `SuppressAutoOpen` for its lifetime and restores the previous value,
// for a key test that builds records of its own.
class AutoOpenSuppressed {
  public:
    AutoOpenSuppressed() : previous_(SuppressAutoOpen()) { SuppressAutoOpen() = true; }
    ~AutoOpenSuppressed() { SuppressAutoOpen() = previous_; }
    AutoOpenSuppressed(const AutoOpenSuppressed&) = delete;
    AutoOpenSuppressed& operator=(const AutoOpenSuppressed&) = delete;

  private:
    bool previous_;
};

}  // namespace tekra
