#pragma once
// Card-number rules: the check-digit (Luhn) test with its machine-wide
// switch, the brand by the number's first six digits and its length, and the
// masked form shown on screens, receipts, logs and reports.
//
// Numbers are taken exactly as passed (callers pass digits only). Nothing
// here keeps state or reports an error.
//
// Switch of the check-digit test: HKEY_LOCAL_MACHINE
// "Software\Brevant\Halvix\CreditCard", DWORD "LUHN":
//
// | value             | meaning                                  |
// |-------------------|------------------------------------------|
// | 1                 | run the test                             |
// | any other value   | accept every number without the test     |
// | key/value missing | run the test                             |
//
// Brands by prefix (the first six characters, compared as text, bounds
// included); rows are tried in this order and the first row whose ranges
// hold the prefix decides: its code when the length is one of its lengths,
// else 0.
//
// | row | prefixes                                              | lengths   | code            |
// |-----|-------------------------------------------------------|-----------|-----------------|
// | 1   | 400000-499999                                         | 13 16 19  | 1 Visa          |
// | 2   | 510000-559999 222100-272099 675920-675923             | 16 19     | 2 Mastercard    |
// | 3   | 340000-349999 370000-379999                           | 15        | 3 Amex          |
// | 4   | 300000-305999 309500-309599 380000-399999             | 16        | 5 Discover      |
// | 5   | 601100-601103 601105-601199 622126-622925             | 16 19     | 5 Discover      |
// |     | 624000-626999 628200-628899 644000-659999             |           |                 |
// | 6   | 300000-305999 309500-309599 360000-369999 380000-399999 | 14 16   | 6 Diners Club   |
// | 7   | 352800-358999                                         | 16        | 7 JCB           |
//
// No row, or fewer than six characters: 0. Code 4 is never given.
#include "QN_TEKRA/data/String.h"

namespace tekra {

enum CardBrand : int {
    kCardUnknown = 0,
    kCardVisa = 1,
    kCardMastercard = 2,
    kCardAmex = 3,
    kCardDiscover = 5,
    kCardDiners = 6,
    kCardJcb = 7,
};

constexpr const char kCardRegistrySubkey[] = "CreditCard";
constexpr const char kLuhnSwitchValue[] = "LUHN";

// 1 when the number is accepted: the switch is off (a "LUHN" value other
// than 1), or the number passes `LuhnCheck`. A registry that cannot be read
// falls back to the test.
int IsValidCardNumber(String number);
// 1 when the mod-10 sum of the number is a multiple of 10. Every character
// counts on its own, a non-digit as 0; an empty number passes.
int LuhnCheck(String number);
// A `CardBrand` code from the table above.
int GetCardTypeFromNumber(String number);
// True for codes 1 to 7.
bool IsKnownCardType(String number);
// True when more digits could still make `number` (digits only) a number of
// a known brand: its start lies in a brand's prefixes and the brand allows a
// longer number. A number being typed whose length no brand takes is called
// of an unknown type only once this is false.
bool CardNumberMayGrow(String number);
// One '*' for each character but the last four, then those four; a text of
// four characters or fewer comes back unchanged.
String MaskCardNumber(String number);

}  // namespace tekra
