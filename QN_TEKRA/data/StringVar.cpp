/*
 * Converts text field values to and from fixed-width record images, and maps the HIPAA code fields
 * to and from their descriptive texts. StringVar writes its text blank-padded with a closing NUL,
 * and its FromRecord cuts the image back to text. PasswordVar and NoteVar replace only those
 * record steps and keep StringVar's comparison and reset. The helpers in the anonymous namespace
 * measure NUL-bounded text, trim blanks and compare case-insensitively. The two code tables back
 * every lookup made by the relation and plan-type fields.
 */
#include "QN_TEKRA/data/StringVar.h"

#include <cstring>
#include <string>

#include "QN_TEKRA/data/Utility.h"

namespace tekra {

namespace {

// Length of the text at `field`, at most `width` bytes.
int BoundedLength(const unsigned char* field, int width) {
    // Returns width when no NUL lies within the first width bytes, so nothing past them is read.
    const void* nul = std::memchr(field, 0, static_cast<std::size_t>(width));
    return nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - field) : width;
}

void TrimTrailingBlanks(String& text) {
    std::string plain(text.GetText());
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    text.AssignText(plain.c_str());
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
    // After the loop at least one string has ended, so they match only when both end here: "Self"
    // against "Selfish" gives false.
    return *a == *b;
}

}  // namespace

// ---- StringVar -----------------------------------------------------------------

void StringVar::ToRecord(unsigned char* field, int width) const {
    // A width of zero or less writes nothing. With width 5, "abcdef" is stored as "abcd" plus NUL,
    // and "ab" as "ab", two blanks and NUL.
    if (width <= 0) return;
    std::memset(field, 0, static_cast<std::size_t>(width));
    int room = width - 1;
    const char* text = GetText();
    int copied = 0;
    while (copied < room && text[copied]) ++copied;
    std::memcpy(field, text, static_cast<std::size_t>(copied));
    std::memset(field + copied, ' ', static_cast<std::size_t>(room - copied));
}

void StringVar::FromRecord(unsigned char* field, int width) {
    if (width <= 0) {
        AssignText("");
        return;
    }
    // This writes into the caller's image: the final byte becomes NUL and trailing blanks are
    // zeroed in place. A text that ends in blanks therefore loses them on the round trip.
    field[width - 1] = 0;
    int length = BoundedLength(field, width);
    while (length > 0 && field[length - 1] == ' ') field[--length] = 0;
    AssignText(reinterpret_cast<const char*>(field));
}

std::unique_ptr<DBVar> StringVar::Clone() const {
    // Copies the whole object, option_ included, unlike PlainClone, which builds the copy from the
    // text alone.
    return std::make_unique<StringVar>(*this);
}

std::unique_ptr<DBVar> StringVar::PlainClone() const {
    return std::make_unique<StringVar>(GetText());
}

int StringVar::Equals(const DBVar& other) const {
    // Any StringVar kind, such as a PasswordVar, compares by text alone with a plain StringVar;
    // any other DBVar type gives 0.
    const auto* same = dynamic_cast<const StringVar*>(&other);
    return same && EqualsString(*same) ? 1 : 0;
}

// ---- SSVar ---------------------------------------------------------------------

void SSVar::ApplyMask() {
    String masked(ApplyFieldMask(GetText(), "ddd-dd-dddd"));
    AssignText(masked.Left(11).GetText());
}

void SSVar::StripDashes() {
    const char* text = GetText();
    // Example: "123-45-6789" becomes "123456789", while "123456789" and "12-345-6789" stay as they
    // are.
    if (std::strlen(text) != 11 || text[3] != '-' || text[6] != '-') return;
    String digits = Mid(0, 3) + Mid(4, 2) + Mid(7, 4);
    Assign(digits);
}

// ---- PasswordVar ---------------------------------------------------------------

unsigned char PasswordVar::Scramble(int i, unsigned char v) {
    // Adding 95 brings a negative remainder into 0..94, since C++ % keeps the sign of a negative
    // left operand (v below 32 at position 0). The result thus lies in 32..126, and for v in that
    // range applying Scramble twice at the same i gives v back.
    int shifted = (static_cast<int>(v) - 32 + 41 * i) % 95;
    if (shifted < 0) shifted += 95;
    return static_cast<unsigned char>(126 - shifted);
}

// Only the marker and the scrambled characters are written: no character of
// the password reaches the image in clear, whatever the width.
void PasswordVar::ToRecord(unsigned char* field, int width) const {
    if (width <= 0) return;
    std::memset(field, ' ', static_cast<std::size_t>(width));
    field[0] = kMarker;
    const char* text = GetText();
    int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < kKeptCharacters && i + 1 < width; ++i) {
        // A short text is padded with scrambled blanks, which FromRecord turns back into blanks
        // and trims.
        unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : ' ';
        field[i + 1] = Scramble(i, c);
    }
}

void PasswordVar::FromRecord(unsigned char* field, int width) {
    String text;
    for (int i = 0; i < kKeptCharacters && i + 1 < width; ++i) {
        unsigned char stored = field[i + 1];
        // Scramble never yields 0, so a NUL can only come from an image not written by ToRecord;
        // reading stops there.
        if (stored == 0) break;
        text.AppendChar(static_cast<char>(Scramble(i, stored)));
    }
    TrimTrailingBlanks(text);
    Assign(text);
}

// ---- NoteVar -------------------------------------------------------------------

void NoteVar::FromRecord(unsigned char* field, int width) {
    String joined;
    int at = 0;
    // Each step takes the text up to the next NUL and jumps past it, and runs of NULs give empty
    // pieces, which are skipped. Example with width 7 and the bytes "ab ", NUL, NUL, "cd": the
    // pieces "ab " and "cd" join as "ab cd".
    while (at < width) {
        int length = BoundedLength(field + at, width - at);
        if (length > 0) {
            if (joined.GetLength() > 0) {
                // Blanks ending the previous piece are cut so that exactly one blank separates two
                // pieces.
                TrimTrailingBlanks(joined);
                joined.AppendChar(' ');
            }
            String piece(std::string(reinterpret_cast<const char*>(field + at),
                                     static_cast<std::size_t>(length))
                             .c_str());
            joined.Append(piece);
        }
        at += length + 1;
    }
    TrimTrailingBlanks(joined);
    Assign(joined);
}

// ---- HIPAA codes ---------------------------------------------------------------

namespace {

struct RelationEntry {
    const char* code;
    const char* text;
    char letter;
};

constexpr RelationEntry kRelations[] = {
    {"01", "Self", 'M'},
    {"02", "Spouse", 'S'},
    {"03", "Child", 'C'},
    {"20", "Employee", 'O'},
    {"21", "Unknown", ' '},
    {"22", "Handicapped Dependant", 'C'},
    {"29", "Significant Other", 'O'},
    {"53", "Life Partner", 'O'},
    {"76", "Dependant", 'C'},
    {"XX", "Other", 'O'},
};

struct PlanTypeEntry {
    const char* code;
    const char* text;
};

constexpr PlanTypeEntry kPlanTypes[] = {
    {"09", "Self Pay"},
    {"11", "Other Non-Federal Program"},
    {"12", "Preferred Provider Organization"},
    {"13", "Point of Service"},
    {"14", "Exclusive Provider Organization"},
    {"15", "Indemnity"},
    {"16", "HMO Medicare Risk"},
    {"17", "Dental Maintenance Organization"},
    {"HM", "Health Maintenance Organization"},
    {"BL", "Blue Cross/Blue Shield"},
    {"CH", "Champus"},
    {"CI", "Commercial Insurance"},
    {"DS", "Disability"},
    {"FI", "Federal Employees Program"},
    {"LM", "Liability Medical"},
    {"MB", "Medicare Part B"},
    {"MC", "Medicaid"},
    {"MH", "Managed Care Non-HMO"},
    {"OF", "Other Federal Program"},
    {"SA", "Self Administration"},
    {"VA", "Veteran Administration Plan"},
    {"WC", "Worker's Compensation Health Claim"},
};

const RelationEntry* FindRelation(const char* code) {
    for (const RelationEntry& entry : kRelations)
        if (std::strcmp(entry.code, code) == 0) return &entry;
    return nullptr;
}

}  // namespace

HIPAARelationVar::HIPAARelationVar() : StringVar("21") {
    option_ = 1;
}

void HIPAARelationVar::SetFromText(const char* text) {
    if (!text) return;
    // The match is on the descriptive text, not the code: "spouse" stores "02", while "02" itself
    // matches nothing and leaves the field as it was.
    for (const RelationEntry& entry : kRelations) {
        if (EqualsIgnoringCase(entry.text, text)) {
            AssignText(entry.code);
            return;
        }
    }
}

String HIPAARelationVar::Text() const {
    const RelationEntry* entry = FindRelation(GetText());
    return String(entry ? entry->text : "Unknown");
}

char HIPAARelationVar::Letter() const {
    const RelationEntry* entry = FindRelation(GetText());
    // A listed code returns its own letter, so "21" gives a blank, not 'O'.
    return entry ? entry->letter : 'O';
}

HIPAAPlanTypeVar::HIPAAPlanTypeVar() : StringVar("  ") {
    option_ = 1;
}

String HIPAAPlanTypeVar::Text() const {
    // Exact, case-sensitive match; the default of two blanks matches no entry and gives "Unknown".
    for (const PlanTypeEntry& entry : kPlanTypes)
        if (std::strcmp(entry.code, GetText()) == 0) return String(entry.text);
    return String("Unknown");
}

void HIPAAPlanTypeVar::SetFromPlanType(int planType) {
    static const char* const kCodes[] = {"15", "15", "17", "12", "12", "MB", "MB", "MC"};
    // A negative plan type leaves the current code unchanged. For example, 5 stores "MB".
    if (planType >= 0 && planType <= 7)
        AssignText(kCodes[planType]);
    else if (planType > 7)
        AssignText("  ");
}

}  // namespace tekra
