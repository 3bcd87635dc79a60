/*
 * Checks the card form's fields before a request may go out. Each text check returns a state: 0
 * good, 1 missing, 2 or 3 invalid. `CheckAmountText` also rewrites the amount to two decimals and
 * reads it as cents. The virtual member checks store these states on the form. `ValidateFields`
 * chooses from its start control which checks to run, then reads every state in form order
 * (amount, account, expiry, CVD, postal, authorization number). It returns the first failing
 * control through `Fail`, which sets the status line and may show the field's box.
 */
#include "QN_TEKRA/payments/CardFieldChecks.h"

#include <cctype>

#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "platform/os/clock.h"

namespace tekra {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(const std::string& text) {
    for (char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// Longest amount the cents hold safely (well inside 64 bits).
constexpr std::size_t kMaxAmountDigits = 15;

// The length of nearly every card's number: a number being typed that fails
// its check digit short of it, where its brand takes a longer number, is the
// start of a longer card (a 16-digit Visa passes 13, a length Visa takes),
// not yet a wrong one. From this length on a failing number is told at once.
constexpr std::size_t kUsualCardLength = 16;

}  // namespace

void AddCardFormStrings() {
    ResourceModule& table = LibraryResources();
    table.AddString(kStrAccountRequired, "Account # is required.");
    table.AddString(kStrExpiryRequired, "Expiration Date is required.");
    table.AddString(kStrNotAuthorized, "Transaction was not authorized.");
    table.AddString(kStrAccountInvalid, "Account # is invalid.");
    table.AddString(kStrCardTypeUnsupported, "This credit card type is not supported.");
    table.AddString(kStrCardExpired, "This credit card has expired.");
}

AmountCheck CheckAmountText(const std::string& typed) {
    AmountCheck result;
    std::string text = typed;
    auto dot = text.find('.');
    if (dot == std::string::npos) {
        // The amount is normalised before it is parsed. "12" becomes "12.00", "12.5" becomes
        // "12.50", and "12.345" is cut to "12.34", so the digits kept always end in cents.
        text += ".00";
    } else {
        const std::size_t decimals = text.size() - dot - 1;
        if (decimals > 2)
            text.resize(dot + 3);
        else if (decimals == 1)
            text += "0";
        else if (decimals == 0)
            text += "00";
    }
    result.text = text;
    dot = text.find('.');

    // A second dot (for example "1.2.3", cut to "1.2.") makes the amount invalid.
    bool valid = text.find('.', dot + 1) == std::string::npos;
    int commas = 0;
    std::string digits;
    for (std::size_t i = 0; i < text.size() && valid; ++i) {
        const char c = text[i];
        if (c == ',') {
            // Only one comma is accepted, and it must stand exactly four places before the dot.
            // "1,234.00" passes, but "1,234,567.00" and "12,34.00" fail.
            valid = ++commas == 1 && i + 4 == dot;
        } else if (c == '$') {
            // A dollar sign is accepted only as the first character.
            valid = i == 0;
        } else if (c != '.') {
            // Anything but a digit cannot be an amount.
            valid = IsDigit(c);
            digits += c;
        }
    }
    // More than 15 digits gives state 3 before `stoll`, so the parse cannot overflow. A text with
    // no sign or letter and at most 15 digits always reaches the parse.
    if (!valid || digits.size() > kMaxAmountDigits) {
        result.state = 3;
        return result;
    }
    result.cents = std::stoll(digits);
    // No minus sign can pass the loop, so state 1 here means a zero amount. An empty field becomes
    // ".00", which gives cents 0 and state 1.
    result.state = result.cents <= 0 ? 1 : 0;
    return result;
}

std::string FilterAmountText(const std::string& typed) {
    std::string kept;
    for (char c : typed) {
        if (IsDigit(c) || c == '$' || c == ',' || c == '.') kept += c;
    }
    while (!kept.empty() && CheckAmountText(kept).state == 3) kept.pop_back();
    return kept;
}

std::string CleanAccountText(const std::string& typed) {
    std::string kept;
    for (char c : typed) {
        if (c != '-' && c != '*') kept += c;
    }
    return Trimmed(kept);
}

int CheckAccountText(const std::string& number) {
    if (number.empty()) return 1;
    // An unknown card type is judged before the number check, so it gives 3 whatever its digits.
    if (!IsKnownCardType(String(number.c_str()))) return 3;
    return IsValidCardNumber(String(number.c_str())) ? 0 : 2;
}

int CheckExpiryText(const std::string& mmyy) {
    if (mmyy.empty()) return 1;
    // The text must be exactly MMYY in digits. The year is read as 2000 plus YY.
    if (mmyy.size() != 4 || !AllDigits(mmyy)) return 3;
    const int month = std::stoi(mmyy.substr(0, 2));
    const int year = 2000 + std::stoi(mmyy.substr(2, 2));
    const std::tm today = platform::LocalTime(platform::ActiveClock().Now());
    const int thisYear = today.tm_year + 1900;
    const int thisMonth = today.tm_mon + 1;
    // Month 00 is no month, whatever the year.
    if (month < 1 || month > 12 || year > thisYear + 20) return 3;
    // A card stays good through its whole expiry month. If today is in month 6, "06" of this year
    // gives 0 and "05" gives 2.
    if (year > thisYear || (year == thisYear && month >= thisMonth)) return 0;
    return 2;
}

int CheckCvdText(const std::string& typed, int brand) {
    const std::string cvd = Trimmed(typed);
    if (cvd.empty()) return 1;
    const std::size_t n = cvd.size();
    bool fits;
    // Only the length is checked here, never the characters. Amex takes 4, a brand not known takes
    // 3 or 4, and every other brand takes 3.
    if (brand == kCardAmex)
        fits = n == 4;
    else if (brand == kCardUnknown)
        fits = n == 3 || n == 4;
    else
        fits = n == 3;
    return fits ? 0 : 3;
}

int CheckPostalText(const std::string& typed, int country) {
    std::string code;
    // The code is upper-cased first, so a lower-case Canadian code such as "k1a 0b1" is judged
    // like "K1A 0B1".
    for (char c : typed) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (code.empty()) return 1;
    if (country == 840) {
        if ((code.size() == 5 || code.size() == 9) && AllDigits(code)) return 0;
        // A United States code written with a dash needs five digits, then the dash, then digits.
        if ((code.size() == 6 || code.size() == 10) && code[5] == '-' &&
            AllDigits(code.substr(0, 5)) && AllDigits(code.substr(6))) {
            return 0;
        }
        return 3;
    }
    // A Canadian code may be six characters, or seven with a space in the middle, which is
    // removed. Letters must stand at even places and digits at odd ones.
    if (country == 124) {
        std::string six;
        if (code.size() == 6)
            six = code;
        else if (code.size() == 7 && code[3] == ' ')
            six = code.substr(0, 3) + code.substr(4);
        else
            return 3;
        for (std::size_t i = 0; i < 6; ++i) {
            const char c = six[i];
            const bool ok = i % 2 == 0 ? (c >= 'A' && c <= 'Z') : IsDigit(c);
            if (!ok) return 3;
        }
        return 0;
    }
    // A country other than 840 or 124 is always invalid.
    return 3;
}

void CardFieldChecks::CheckAmount() {
    const AmountCheck check = CheckAmountText(Amount);
    AmountState = check.state;
    // An invalid amount leaves `Cents` at 0, so no stale value from an earlier typing remains.
    Cents = check.state == 3 ? 0 : check.cents;
}

void CardFieldChecks::CheckAccountNumber() {
    // A swiped number takes the place of the typed one when there is one.
    AccountNumber = !SwipedAccount.empty() ? SwipedAccount : CleanAccountText(Account);
    AccountState = CheckAccountText(AccountNumber);
    if (!AccountBeingTyped) return;
    // A length no brand takes, on the way to one that a brand does.
    if (AccountState == 3 && CardNumberMayGrow(AccountNumber.c_str())) AccountState = 1;
    // A failing check digit short of the usual length, with more ahead.
    if (AccountState == 2 && AccountNumber.size() < kUsualCardLength &&
        CardNumberMayGrow(AccountNumber.c_str()))
        AccountState = 1;
}

void CardFieldChecks::CheckExpiry() {
    ExpiryState = CheckExpiryText(Expiry);
}

void CardFieldChecks::CheckCvd() {
    // The brand is worked out here from the number itself, not from `AccountNumber`. This holds
    // even when the account check did not run in this call.
    const std::string number = !SwipedAccount.empty() ? SwipedAccount : CleanAccountText(Account);
    CvdState = CheckCvdText(Cvd, GetCardTypeFromNumber(String(number.c_str())));
}

void CardFieldChecks::CheckPostalCode() {
    PostalState = CheckPostalText(Postal, Country);
}

void CardFieldChecks::CheckAuthNumber() {
    if (!VendorRefund) {
        const std::string trimmed = Trimmed(AuthNumber);
        // The trimmed number is written back only when trimming changed it.
        if (trimmed != AuthNumber) AuthNumber = trimmed;
        // An empty authorization number counts as missing only off line. On line it is always
        // good, and a vendor refund is always good too.
        AuthNumberState = OffLine && AuthNumber.empty() ? 1 : 0;
    } else {
        AuthNumberState = 0;
    }
}

void CardFieldChecks::TellField(const std::string& text) {
    LibraryBoxes().Notice(text, std::string(), NoticeIcon::Warning);
}

int CardFieldChecks::Fail(int control, bool showText, const char* text, StatusColour colour,
                          bool quiet, std::uint32_t box) {
    // When `showText` is false the status line and boxes stay untouched, but the failing control
    // is still returned.
    if (showText) {
        StatusText = text;
        StatusColor = colour;
        if (!quiet && box != 0) {
            // The strings are added before the lookup, so the box finds its text. A string that is
            // not found shows an empty box.
            AddCardFormStrings();
            const std::string* boxText = LibraryResources().FindString(box);
            TellField(boxText != nullptr ? *boxText : std::string());
        }
    }
    return control;
}

int CardFieldChecks::ValidateFields(int startId, bool quiet) {
    // Which checks run: the start control and those after it.
    int depth;
    // The start control sets how far back the checks run. An id not listed here, such as
    // `kCtlAmount`, runs only the amount check. Fields not checked keep the state from an earlier
    // call.
    switch (startId) {
        case 0:
        case kCtlAuthNumber:
            depth = 6;
            break;
        case kCtlPostal:
            depth = 5;
            break;
        case kCtlCvd:
            depth = 4;
            break;
        case kCtlExpiry:
            depth = 3;
            break;
        case kCtlAccount:
            depth = 2;
            break;
        default:
            depth = 1;
            break;
    }
    if (depth >= 6) CheckAuthNumber();
    if (depth >= 5) CheckPostalCode();
    if (depth >= 4) CheckCvd();
    if (depth >= 3) CheckExpiry();
    if (depth >= 2) CheckAccountNumber();
    CheckAmount();
    // When the call is not quiet, the normalised text is written back even if the amount is
    // invalid.
    if (!quiet) Amount = CheckAmountText(Amount).text;

    const bool show = startId != 0;
    // The states are read in the form's order, so the first field to fix wins whatever the start
    // id.
    switch (AmountState) {
        case 0:
            break;
        case 1:
            return Fail(kCtlAmount, show, "PLEASE ENTER AN AMOUNT GREATER THAN ZERO.", kStatusGreen,
                        quiet, 0);
        default:
            return Fail(kCtlAmount, show, "PLEASE ENTER A VALID AMOUNT GREATER THAN ZERO.",
                        kStatusRed, quiet, 0);
    }
    switch (AccountState) {
        case 0:
            break;
        case 1:
            return Fail(kCtlAccount, show, "PLEASE ENTER ACCOUNT NUMBER", kStatusGreen, quiet,
                        kStrAccountRequired);
        case 2:
            return Fail(kCtlAccount, show, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER", kStatusRed,
                        quiet, kStrAccountInvalid);
        default:
            return Fail(kCtlAccount, show, "INVALID ACCOUNT TYPE - PLEASE RE-ENTER", kStatusRed,
                        quiet, kStrCardTypeUnsupported);
    }
    switch (ExpiryState) {
        case 0:
            break;
        case 1:
            return Fail(kCtlExpiry, show, "PLEASE ENTER EXPIRATION DATE", kStatusGreen, quiet,
                        kStrExpiryRequired);
        case 2:
            return Fail(kCtlExpiry, show, "THIS CREDIT CARD HAS EXPIRED", kStatusRed, quiet,
                        kStrCardExpired);
        default:
            return Fail(kCtlExpiry, show, "INVALID EXPIRATION DATE - PLEASE RE-ENTER", kStatusRed,
                        quiet, kStrExpiryRequired);
    }
    // A missing CVD is allowed: only a wrong one stops here.
    if (CvdState == 2) {
        return Fail(kCtlCvd, show, "CVD NUMBER REQUIRED - PLEASE ENTER A 3 OR 4 DIGIT CVD NUMBER",
                    kStatusRed, quiet, 0);
    }
    if (CvdState == 3) {
        const char* text;
        switch (GetCardTypeFromNumber(String(AccountNumber.c_str()))) {
            case kCardVisa:
                text = "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR VISA";
                break;
            case kCardMastercard:
                text = "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR MASTERCARD";
                break;
            case kCardAmex:
                text = "PLEASE ENTER A 4 DIGIT CVD NUMBER";
                break;
            case kCardDiscover:
                text = "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR DISCOVER";
                break;
            case kCardDiners:
                text = "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR DINERS CLUB";
                break;
            case kCardJcb:
                text = "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR JCB";
                break;
            default:
                text = "INVALID CVD NUMBER - PLEASE RE-ENTER";
                break;
        }
        return Fail(kCtlCvd, show, text, kStatusRed, quiet, 0);
    }
    if (PostalState != 0) {
        if (Country == 840) {
            return Fail(
                kCtlPostal, show,
                PostalState == 1 ? "PLEASE ENTER ZIP CODE" : "INVALID ZIP CODE - PLEASE RE-ENTER",
                kStatusRed, quiet, 0);
        }
        if (Country == 124) {
            return Fail(kCtlPostal, show,
                        PostalState == 1 ? "PLEASE ENTER POSTAL CODE"
                                         : "INVALID POSTAL CODE - PLEASE RE-ENTER",
                        kStatusRed, quiet, 0);
        }
        // A postal failure for a country other than 840 or 124 returns its control without
        // touching the status line or showing a box.
        return kCtlPostal;
    }
    if (AuthNumberState == 1 && OffLine) {
        return Fail(kCtlAuthNumber, show, "PLEASE FILL IN THE AUTHORIZATION NUMBER", kStatusGreen,
                    quiet, kStrNotAuthorized);
    }
    if (AuthNumberState >= 2) {
        return Fail(kCtlAuthNumber, show, "INVALID AUTHORIZATION NUMBER - PLEASE RE-ENTER",
                    kStatusRed, quiet, 0);
    }
    // With every field good, the status asks for OK or Submit. It asks for OK when the record is
    // placed in a batch, refunded to a vendor, or taken off line in United States mode. A standing
    // refund-vendor text is left in place.
    if (!RefundVendorTextStanding) {
        const bool ok = PlaceInBatch || VendorRefund || (OffLine && Mode == tekra::Country::Us);
        StatusText = ok ? "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT"
                        : "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT";
        StatusColor = kStatusGreen;
    }
    return 0;
}

}  // namespace tekra
