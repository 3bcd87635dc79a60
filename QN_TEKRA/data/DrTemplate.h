#pragma once
// A dentist's schedule template: 41 positions of letters, stored as 41 code
// bytes.
//
// | letter | code                                                          |
// |--------|---------------------------------------------------------------|
// | ' '    | 32 (a blank stays a blank)                                    |
// | 'A'    | 1                                                             |
// | 'D'    | 2                                                             |
// | 'H'    | 4                                                             |
// | 'T'    | 8                                                             |
// | 'S'    | 16                                                            |
// | 'B'    | 3 when SelectByLetters(1, 0) gives 1, else 5                  |
// | other  | 2 when both option words are non-zero, else 0                 |
//
// Read back: 0 'O', 1 'A', 2 'D', 3 and 5 'B', 4 'H', 8 'T', 16 'S', any other
// code a blank. Positions past the text are stored as 0.
#include <cstdint>

#include "QN_TEKRA/data/StringVar.h"

namespace tekra {

class DrTemplate : public StringVar {
  public:
    static constexpr int kPositions = 41;
    static constexpr std::uint16_t kNone = 0xFFFF;

    // 41 blanks, both option words 0, limit position -1.
    DrTemplate();

    void SetOptions(std::uint32_t first, std::uint32_t second) {
        options_[0] = first;
        options_[1] = second;
    }
    // Option word 0 or 1.
    std::uint32_t Option(int word) const { return options_[word == 0 ? 0 : 1]; }
    void SetLimit(int position) { limit_ = position; }

    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    std::unique_ptr<DBVar> Clone() const override { return PlainClone(); }

    // 0 when no 'A' or 'B' lies within the text; otherwise `a` when a 'D'
    // lies before the limit position or no 'H' does, else `b`.
    int SelectByLetters(int a, int b) const;
    // The stored code of position `pos`; 0 past the text.
    unsigned char CodeAt(int pos) const;
    // Code 1 gives y, 2 or 3 gives x, 4 or 5 gives z, any other 0.
    std::uint16_t ValueForCodeAt(int pos, std::uint16_t x, std::uint16_t y, std::uint16_t z) const;
    // The code is 3 or 5.
    bool IsBothAt(int pos) const;
    // The OR of the codes of the first n positions.
    unsigned CombinedCodes(int n) const;
    // False at or past the text. Kind 0 compares `value` with
    // ValueForCodeAt(pos, value, none, none), kind 1 with (none, none, value),
    // kind 2 is true at a code 3 or 5 and otherwise compares with (none,
    // value, none); any other kind is false.
    bool MatchesAt(int pos, std::uint16_t value, int kind) const;

  private:
    int TextLength() const;
    bool LetterBefore(char letter, int end) const;

    std::uint32_t options_[2] = {0, 0};
    int limit_ = -1;
};

}  // namespace tekra
