#pragma once
// Looks for full card numbers in what the tests wrote, in every form the
// system or a test peer could put one on disk:
//   "digits"      the number as text, also with blanks or dashes between
//                 its groups;
//   "parity"      the bytes the link sends: each digit with a parity bit
//                 (bit 7, even or odd);
//   "hex"         hexadecimal text of the digits (either case, any
//                 separators between the pairs);
//   "parity hex"  hexadecimal text of the digits with their parity bits.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The full card numbers the tests use.
const std::vector<std::string>& TestCardNumbers();

struct CardFinding {
    std::string number;
    std::string form;   // "digits", "parity", "hex" or "parity hex"
    std::string where;  // the file ("" for a string)
};

// Every number of `numbers` found in `bytes`, once each, in its plainest form.
std::vector<CardFinding> FindCardNumbers(
    std::string_view bytes, const std::vector<std::string>& numbers = TestCardNumbers());
// The same over one file / every file of a folder tree.
std::vector<CardFinding> FindCardNumbersInFile(
    const std::string& path, const std::vector<std::string>& numbers = TestCardNumbers());
std::vector<CardFinding> FindCardNumbersInTree(
    const std::string& folder, const std::vector<std::string>& numbers = TestCardNumbers());

// Magnetic-stripe track data in `bytes`, whatever the number: track 1 (the
// "%B" and number, or the name and expiry between its "^" separators) and
// track 2 (number "=" expiry); form "track 1" or "track 2", the match as
// the number.
std::vector<CardFinding> FindTrackData(std::string_view bytes);
// Each of `codes` (card verification digits) where it stands as a digit run
// of its own; form "code".
std::vector<CardFinding> FindCodes(std::string_view bytes, const std::vector<std::string>& codes);

// The findings one a line ("<where>: <number> as <form>"), for a failure.
std::string Describe(const std::vector<CardFinding>& findings);

// For EXPECT_TRUE: `bytes` hold none of the numbers (the failure names
// those found and how).
::testing::AssertionResult HoldsNoCardNumber(
    std::string_view bytes, const std::vector<std::string>& numbers = TestCardNumbers());
// For EXPECT_TRUE: `bytes` hold no card data: none of the test card numbers,
// no track data and none of `codes`.
::testing::AssertionResult HoldsNoCardData(std::string_view bytes,
                                           const std::vector<std::string>& codes = {});

}  // namespace testsupport
