/*
 * Checks the record field classes built on DBVar: how each writes its value into a fixed-width
 * slice of a stored record and reads it back, how text is parsed into it and formatted out, which
 * type id and clone class each reports, and the special rules of phone, social security, HIPAA
 * code, doctor template, date and time fields. The table-driven suites keep a factory per case, so
 * the written field and the read-back field start from the same constructor value. Stored forms
 * run with four slot units per hour, and date texts are parsed under a registry store owned by the
 * test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/DrTemplate.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

// Shows each byte as two upper-case hex digits and a blank, so a failed comparison prints readable
// bytes: a byte of 10 followed by one of 255 gives "0A FF ". The four-byte buffer holds the two
// digits, the blank and the NUL that snprintf adds.
std::string Hex(const std::string& bytes) {
    std::string out;
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X ", c);
        out += two;
    }
    return out;
}

// Builds a byte string from integers, each cut to a char, so tables can hold NULs and values above
// 127; a string literal would end at its first NUL.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// ---- stored forms ----------------------------------------------------------------

struct StoredCase {
    const char* name;
    // Kept as a factory rather than an object, so the written field and the read-back field are
    // two fresh instances built with the same arguments.
    std::function<std::unique_ptr<DBVar>()> make;
    // Byte count handed to both ToRecord and FromRecord.
    int width;
    std::string stored;
    // When left empty, the test compares GetNumber of both fields instead, except for string
    // kinds, where an empty text is itself the expected result.
    std::string readBack;  // Format() of a fresh field of the same kind after FromRecord
};

// Lets gtest print a case by its name rather than dumping the bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

// Returns a factory that copies the constructor arguments into the lambda and builds a new T on
// each call, so Make<UintVar>(std::uint16_t{5}) yields a UintVar of 5 every time.
template <class T, class... A>
std::function<std::unique_ptr<DBVar>()> Make(A... args) {
    return [=] { return std::unique_ptr<DBVar>(new T(args...)); };
}

// Captures only the pointer, so the text must outlive the factory; the string literals in the
// table do.
std::function<std::unique_ptr<DBVar>()> Password(const char* text) {
    return [=] { return std::unique_ptr<DBVar>(new PasswordVar(text)); };
}

// A phone is filled through SetFreeText after construction, which Make cannot express, so this
// builds a default PhoneVar and then sets the text.
std::function<std::unique_ptr<DBVar>()> FreePhone(const char* text) {
    return [=] {
        auto phone = std::make_unique<PhoneVar>();
        phone->SetFreeText(text);
        return std::unique_ptr<DBVar>(std::move(phone));
    };
}

// Same pattern for DrTemplate, whose letters are set by AssignText after construction.
std::function<std::unique_ptr<DBVar>()> Template(const char* letters) {
    return [=] {
        auto templ = std::make_unique<DrTemplate>();
        templ->AssignText(letters);
        return std::unique_ptr<DBVar>(std::move(templ));
    };
}

// Values are stored little-endian and cut to the width: 0x12C8 at width 1 keeps 0xC8, read back as
// 200 unsigned but as -56 signed (200 - 256). Cents of -150 at width 2 leave 0xFF6A, which reads
// back as 65386 cents, hence 653.86. With four slot units per hour, 14:30 in one byte becomes slot
// 14 * 4 + 30 / 15 = 58. Strings pad with blanks and end in a NUL inside the width, so eight
// letters at width 4 keep three. An eight-byte password returns only seven characters.
const StoredCase kStoredCases[] = {
    {"Ulong", Make<UlongVar>(0x12345678u), 4, Bytes({0x78, 0x56, 0x34, 0x12}), "305419896"},
    {"Long", Make<LongVar>(-2), 4, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), "-2"},
    {"UintWidth1", Make<UintVar>(std::uint16_t{0x12C8}), 1, Bytes({0xC8}), "200"},
    {"UintWidth2", Make<UintVar>(std::uint16_t{0x1234}), 2, Bytes({0x34, 0x12}), "4660"},
    {"IntWidth1", Make<IntVar>(std::int16_t{200}), 1, Bytes({0xC8}), "-56"},
    {"IntWidth2", Make<IntVar>(std::int16_t{-2}), 2, Bytes({0xFE, 0xFF}), "-2"},
    {"DollarWidth4", Make<DollarVar>(-150), 4, Bytes({0x6A, 0xFF, 0xFF, 0xFF}), "-1.50"},
    {"DollarWidth2", Make<DollarVar>(-150), 2, Bytes({0x6A, 0xFF}), "653.86"},
    {"CharWidth1", Make<CharVar>('Q'), 1, Bytes({'Q'}), "Q"},
    {"CharWidth2", Make<CharVar>('Q'), 2, Bytes({'Q', 0}), "Q"},
    {"BoolWidth1", Make<BoolVar>(true), 1, Bytes({1}), "Y"},
    {"BoolWidth2", Make<BoolVar>(true), 2, Bytes({1, 0}), "Y"},
    {"BoolFalse", Make<BoolVar>(false), 1, Bytes({0}), "N"},
    {"DoubleWidth8", Make<DBLVar>(1.5), 8, Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "1.500000"},
    {"DoubleAsFloat", Make<DBLVar>(1.5), 4, Bytes({0, 0, 0xC0, 0x3F}), "1.500000"},
    {"Date", Make<DateVar>(std::uint16_t{0x1234}, 0), 2, Bytes({0x34, 0x12}), ""},
    {"TimeHHMM", Make<TimeVar>(std::uint16_t{1430}), 2, Bytes({0x96, 0x05}), ""},
    {"TimeSlot", Make<TimeVar>(std::uint16_t{1430}), 1, Bytes({58}), ""},
    {"PatId", Make<PatIdVar>(7u), 4, Bytes({7, 0, 0, 0}), "7"},
    {"DrIdWidth1", Make<DrIdVar>(std::uint16_t{9}), 1, Bytes({9}), "9"},
    {"StringAbcAt6", Make<StringVar>("abc"), 6, std::string("abc  \0", 6), "abc"},
    {"StringCutToWidth", Make<StringVar>("abcdefgh"), 4, std::string("abc\0", 4), "abc"},
    {"StringEmpty", Make<StringVar>(""), 3, std::string("  \0", 3), ""},
    {"Password8", Password("ABCDEFGH"), 8, Bytes({2, ']', '3', 'h', '>', 's', 'I', '~'}),
     "ABCDEFG"},
    {"PasswordShort", Password("ab"), 8, Bytes({2, '=', 'r', ',', 'b', '9', 'o', 'F'}), "ab"},
    {"PhoneFreeText", FreePhone("5551234567x12"), 18,
     std::string(" 555\0"
                 "1234567\0"
                 "12\0\0\0",
                 18),
     "5551234567"},
    {"DrTemplateCodes", Template("ADHTSx "), 8, Bytes({1, 2, 4, 8, 16, 0, ' ', 0}), "ADHTSO O"},
};

// SetSlotUnitsPerHour changes a setting that lives outside the fixture, so it is set to 4 for the
// one-byte time case and put back to 0 afterwards for the tests that follow.
class FieldStoredForm : public ::testing::TestWithParam<StoredCase> {
  protected:
    void SetUp() override { SetSlotUnitsPerHour(4); }
    void TearDown() override { SetSlotUnitsPerHour(0); }
};

TEST_P(FieldStoredForm, WritesTheBytesAndReadsThemBack) {
    const StoredCase& c = GetParam();
    std::unique_ptr<DBVar> field = c.make();
    // Two guard bytes of 0x5A surround the field: for width 4 the image is six bytes, the field
    // occupies bytes 1 to 4, and bytes 0 and 5 must still hold 0x5A after the write.
    std::string image(static_cast<std::size_t>(c.width) + 2, '\x5A');
    auto* place = reinterpret_cast<unsigned char*>(image.data()) + 1;
    field->ToRecord(place, c.width);
    EXPECT_EQ(Hex(image.substr(1, static_cast<std::size_t>(c.width))), Hex(c.stored));
    EXPECT_EQ(image.front(), '\x5A');
    EXPECT_EQ(image.back(), '\x5A') << "wrote past its width";

    // A second fresh field, cleared first, can only get its value from the bytes just written.
    std::unique_ptr<DBVar> back = c.make();
    back->Clear();
    back->FromRecord(place, c.width);
    // String kinds always compare text because StringEmpty expects an empty read-back; other kinds
    // with no read-back text, such as dates and times, are checked by number against the field
    // that was written.
    if (!c.readBack.empty() || field->TypeId() == kTypeString) {
        EXPECT_EQ(back->Format().ToStd(), c.readBack);
    } else {
        EXPECT_EQ(back->GetNumber(), field->GetNumber());
    }
}

// Names each instantiated case after its name field.
INSTANTIATE_TEST_SUITE_P(Fields, FieldStoredForm, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Any nonzero byte within the width reads back as 1: a lone 7 at width 1, and a zero followed by 3
// at width 2.
TEST(FieldReadBack, BoolReadsAnyNonZeroAsOne) {
    unsigned char one[1] = {7};
    unsigned char two[2] = {0, 3};
    BoolVar flag;
    flag.FromRecord(one, 1);
    EXPECT_EQ(flag.GetNumber(), 1);
    flag.Clear();
    flag.FromRecord(two, 2);
    EXPECT_EQ(flag.GetNumber(), 1);
}

// FromRecord rewrites the buffer it reads: the last byte of the width ('z') becomes a NUL, the
// trailing blanks before it become NULs, the inner blank stays, and 'q' beyond the eight-byte
// width is untouched.
TEST(FieldReadBack, StringZeroesTheBlanksItCutsAndForcesTheLastNul) {
    unsigned char image[9] = {'a', 'b', ' ', 'c', ' ', ' ', ' ', 'z', 'q'};
    StringVar text;
    text.FromRecord(image, 8);
    EXPECT_EQ(text.ToStd(), "ab c");
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(image), 9)),
              Hex(Bytes({'a', 'b', ' ', 'c', 0, 0, 0, 0, 'q'})));
}

// The 20 bytes hold NUL-separated pieces; the expected text shows trailing blanks dropped from
// each piece, the empty piece adding nothing and the leading blank of " later " kept, which is why
// two blanks precede "later".
TEST(FieldReadBack, NoteJoinsItsPiecesWithSingleBlanks) {
    const std::string stored("Call  \0back\0\0 later \0", 20);
    std::string image = stored;
    NoteVar note;
    note.FromRecord(reinterpret_cast<unsigned char*>(image.data()), 20);
    EXPECT_EQ(note.ToStd(), "Call back  later");
}

// For each printable character, a seven-letter text of it behind a leading 'x' must store as the
// byte 2 followed by seven printable bytes and read back without trailing blanks; the 'x' keeps
// the blank case (32) from reading back empty, so it gives "x".
TEST(FieldReadBack, PasswordRoundTripsEveryPrintableCharacterAtEveryPosition) {
    for (int c = 32; c <= 126; ++c) {
        std::string text(7, static_cast<char>(c));
        text[0] = 'x';
        PasswordVar password(text.c_str());
        unsigned char image[8];
        password.ToRecord(image, 8);
        EXPECT_EQ(image[0], 2);
        for (int i = 1; i < 8; ++i) {
            EXPECT_GE(image[i], 32);
            EXPECT_LE(image[i], 126);
        }
        PasswordVar back;
        back.FromRecord(image, 8);
        std::string expected = text;
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(back.ToStd(), expected) << "character " << c;
    }
}

// At width 16 only the first eight bytes carry the enciphered text and the other eight are blanks,
// so letters past the seventh are not stored at all.
TEST(FieldReadBack, PasswordNeverWritesTextInClearPastItsEightBytes) {
    PasswordVar password("secret-password");
    unsigned char image[16];
    password.ToRecord(image, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image) + 8, 8), std::string(8, ' '));
}

// ---- parsing and formatting ---------------------------------------------------------

struct ParseCase {
    const char* name;
    std::function<std::unique_ptr<DBVar>()> make;
    const char* text;
    std::string formatted;
    // What Status() must report after Parse: 1 for text rejected outright, as "12a" for an
    // unsigned field, otherwise 0.
    std::uint32_t status;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// UintKeeps16Bits: 65537 - 65536 leaves 1. Dollar parsing works in cents and clamps to the 32-bit
// range, so 2147483647 cents formats as 21474836.47, and -0.005 rounds away from zero to -1 cent.
// Long parsing stops at the first non-digit, so "-17x" gives -17; text with no number leaves a
// dollar field at 0.00 with status 0. A lower-case "yes" makes a bool true, and "N" makes it false
// even from true.
const ParseCase kParseCases[] = {
    {"UintRejectsLetters", Make<UintVar>(std::uint16_t{5}), "12a", "0", 1},
    {"UintTakesLeadingBlank", Make<UintVar>(), " 42", "42", 0},
    {"UintEmpty", Make<UintVar>(std::uint16_t{5}), "", "0", 0},
    {"UintKeeps16Bits", Make<UintVar>(), "65537", "1", 0},
    {"DollarCents", Make<DollarVar>(), "12.50", "12.50", 0},
    {"DollarRoundsNegativeHalfAway", Make<DollarVar>(), "-0.005", "-0.01", 0},
    {"DollarClampsHigh", Make<DollarVar>(), "99999999999", "21474836.47", 0},
    {"DollarClampsLow", Make<DollarVar>(), "-99999999999", "-21474836.48", 0},
    {"DollarNoNumber", Make<DollarVar>(1), "abc", "0.00", 0},
    {"LongAtoi", Make<LongVar>(), "-17x", "-17", 0},
    {"UlongAtol", Make<UlongVar>(), "4000000000", "4000000000", 0},
    {"IntAtoi", Make<IntVar>(), "-300", "-300", 0},
    {"CharFirst", Make<CharVar>(), "xyz", "x", 0},
    {"BoolLowerY", Make<BoolVar>(), "yes", "Y", 0},
    {"BoolOther", Make<BoolVar>(true), "N", "N", 0},
    {"DoubleAtof", Make<DBLVar>(), "2.25", "2.250000", 0},
    {"StringAssigns", Make<StringVar>("old"), "new text", "new text", 0},
};

// Needs no setup: each case builds its own field through its factory.
class FieldParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FieldParse, SetsTheValueAndStatus) {
    const ParseCase& c = GetParam();
    std::unique_ptr<DBVar> field = c.make();
    field->Parse(String(c.text));
    EXPECT_EQ(field->Format().ToStd(), c.formatted);
    EXPECT_EQ(field->Status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the stored cents behind two of the parse cases, not just their formatted text.
TEST(FieldFormat, DollarCentsAtTheEdges) {
    DollarVar money;
    money.Parse("-0.005");
    EXPECT_EQ(money.Cents(), -1);
    money.Parse("99999999999");
    EXPECT_EQ(money.Cents(), 2147483647);
}

// Whole units are grouped by commas every three digits, 123456789 cents giving 1,234,567.89; a
// sign argument of 1 puts a '$' in front of the minus sign, as in $-0.99. ParseMoney accepts the
// same punctuation back, reading "$1,234.50" as 123450 cents.
TEST(FieldFormat, MoneyGroupsThousands) {
    const struct {
        std::int32_t cents;
        int sign;
        const char* text;
    } cases[] = {{100000, 1, "$1,000.00"},
                 {123456789, 0, "1,234,567.89"},
                 {-12345678, 0, "-123,456.78"},
                 {-99, 1, "$-0.99"},
                 {99999, 0, "999.99"}};
    for (const auto& c : cases)
        EXPECT_EQ(DollarVar(c.cents).FormatMoney(c.sign).ToStd(), c.text) << c.cents;
    DollarVar money;
    money.ParseMoney("$1,234.50");
    EXPECT_EQ(money.Cents(), 123450);
}

// FormatStyle right-aligns to the given width (7 in width 4 is three blanks and 7), FormatWith
// applies a printf-style format to the long value, and FormatPrecision sets the decimals of a
// double.
TEST(FieldFormat, WidthForms) {
    EXPECT_EQ(UintVar(std::uint16_t{7}).FormatStyle(4).ToStd(), "   7");
    EXPECT_EQ(IntVar(std::int16_t{-7}).FormatStyle(4).ToStd(), "  -7");
    EXPECT_EQ(UlongVar(7u).FormatStyle(3).ToStd(), "  7");
    EXPECT_EQ(LongVar(-7).FormatWith("<%05ld>").ToStd(), "<-0007>");
    EXPECT_EQ(DollarVar(150).FormatStyle(6).ToStd(), "  1.50");
    EXPECT_EQ(DBLVar(2.5).FormatPrecision(1).ToStd(), "2.5");
}

// ---- kinds, clones, defaults ---------------------------------------------------------

TEST(FieldKinds, TypeIdsOfEveryClass) {
    // Many derived classes report their base kind: region, office, contact type and the HIPAA
    // exception field report 3 like UintVar, while password, note, doctor template and the HIPAA
    // text fields report 7 like StringVar. The loop also checks that each clone keeps the id.
    const struct {
        std::function<std::unique_ptr<DBVar>()> make;
        int id;
    } cases[] = {{Make<UlongVar>(), 1},         {Make<LongVar>(), 2},
                 {Make<UintVar>(), 3},          {Make<IntVar>(), 4},
                 {Make<DollarVar>(), 5},        {Make<CharVar>(), 6},
                 {Make<StringVar>(), 7},        {Make<DateVar>(), 8},
                 {Make<PhoneVar>(), 9},         {Make<BoolVar>(), 12},
                 {Make<TimeVar>(), 13},         {Make<DrIdVar>(), 14},
                 {Make<DBLVar>(), 15},          {Make<SSVar>(), 19},
                 {Make<ICMVar>(), 25},          {Make<PatIdVar>(), 26},
                 {Make<DentPlanIdVar>(), 27},   {Make<MedPlanIdVar>(), 28},
                 {Make<EmplIdVar>(), 29},       {Make<EmplSchoolIdVar>(), 31},
                 {Make<InsCoIdVar>(), 32},      {Make<RefDrIdVar>(), 33},
                 {Make<PlanTypeVar>(), 34},     {Make<PlanEstTypeVar>(), 35},
                 {Make<RegionVar>(), 3},        {Make<OfficeVar>(), 3},
                 {Make<ContactTypeVar>(), 3},   {Make<HIPAAServiceAuthExceptVar>(), 3},
                 {Make<PasswordVar>(), 7},      {Make<NoteVar>(), 7},
                 {Make<DrTemplate>(), 7},       {Make<HIPAARelationVar>(), 7},
                 {Make<HIPAAPlanTypeVar>(), 7}, {Make<HIPAADelayReasonVar>(), 7}};
    for (const auto& c : cases) {
        std::unique_ptr<DBVar> field = c.make();
        EXPECT_EQ(field->TypeId(), c.id);
        EXPECT_EQ(field->Clone()->TypeId(), c.id);
    }
}

// Cloning a text kind yields a plain StringVar with the same text but none of the extras of the
// original: the status of 1 comes back as 0, and the option 1 of the relation field as 0.
TEST(FieldKinds, TextKindsCloneAsPlainStringVar) {
    PasswordVar password("hunter2");
    password.SetStatus(1);
    std::unique_ptr<DBVar> copy = password.Clone();
    EXPECT_EQ(dynamic_cast<PasswordVar*>(copy.get()), nullptr);
    auto* plain = dynamic_cast<StringVar*>(copy.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ToStd(), "hunter2");
    EXPECT_EQ(plain->Status(), 0u);

    HIPAARelationVar relation;
    EXPECT_EQ(relation.Option(), 1u);
    std::unique_ptr<DBVar> relationCopy = relation.Clone();
    EXPECT_EQ(dynamic_cast<StringVar&>(*relationCopy).Option(), 0u);
    EXPECT_EQ(dynamic_cast<HIPAARelationVar*>(relationCopy.get()), nullptr);
    EXPECT_EQ(dynamic_cast<NoteVar*>(NoteVar("n").Clone().get()), nullptr);
    EXPECT_EQ(dynamic_cast<DrTemplate*>(DrTemplate().Clone().get()), nullptr);

    // SSVar is the contrast: its clone keeps its class and its status.
    SSVar ss("123456789");
    ss.SetStatus(1);
    std::unique_ptr<DBVar> ssCopy = ss.Clone();
    ASSERT_NE(dynamic_cast<SSVar*>(ssCopy.get()), nullptr);
    EXPECT_EQ(ssCopy->Status(), 1u);
    EXPECT_EQ(ssCopy->Format().ToStd(), "123456789");
}

// OfficeVar takes CurrentOffice() when constructed, so the office is set first; ResetContext then
// puts the context back before the other defaults are read.
TEST(FieldKinds, Defaults) {
    CurrentOffice() = 4;
    EXPECT_EQ(OfficeVar().Value(), 4);
    ResetContext();
    EXPECT_EQ(RegionVar().Value(), 100);
    EXPECT_EQ(DateVar().Style(), 0);
    // A style of 28 is not kept (the date reports 0), while a style of 4 is.
    EXPECT_EQ(DateVar(std::uint16_t{1}, 28).Style(), 0);
    EXPECT_EQ(DateVar(std::uint16_t{1}, 4).Style(), 4);
    EXPECT_EQ(CharVar().Value(), ' ');
    EXPECT_EQ(PhoneVar().PhoneFormat(), 1);
    EXPECT_EQ(DrTemplate().ToStd(), std::string(41, ' '));
    EXPECT_EQ(HIPAARelationVar().ToStd(), "21");
    EXPECT_EQ(HIPAAPlanTypeVar().ToStd(), "  ");
    // Clear on a delay-reason field gives two blanks, not an empty text.
    HIPAADelayReasonVar delay("ab");
    delay.Clear();
    EXPECT_EQ(delay.ToStd(), "  ");
}

// Equality is by value across some classes and not others: a UintVar equals a DrIdVar of 3 though
// their type ids are 3 and 14, yet differs from a UlongVar of 3; a password equals a string with
// the same text, and dates with different styles are equal when their value matches.
TEST(FieldKinds, EqualsComparesValuesOfTheSameKind) {
    EXPECT_EQ(UintVar(std::uint16_t{3}).Equals(DrIdVar(std::uint16_t{3})), 1);
    EXPECT_EQ(UintVar(std::uint16_t{3}).Equals(UintVar(std::uint16_t{4})), 0);
    EXPECT_EQ(UintVar(std::uint16_t{3}).Equals(UlongVar(3u)), 0);
    EXPECT_EQ(StringVar("a").Equals(PasswordVar("a")), 1);
    EXPECT_EQ(DollarVar(5).Equals(DollarVar(5)), 1);
    EXPECT_EQ(DateVar(std::uint16_t{9}, 1).Equals(DateVar(std::uint16_t{9}, 2)), 1);
}

// Post-increment returns a copy holding the value before the step.
TEST(FieldKinds, UintPostIncrementReturnsTheOldValue) {
    UintVar counter(std::uint16_t{4});
    UintVar old = counter++;
    EXPECT_EQ(old.Value(), 4);
    EXPECT_EQ(counter.Value(), 5);
}

// SetNumber reads raw memory in the own width and type of the field: 16 bits for UintVar, 32 bits
// for LongVar, a 32-bit integer converted to -9.0 for DBLVar and one byte for BoolVar. On
// DollarVar it leaves the cents at 500 and GetNumber gives 0. A double's GetNumber truncates
// toward zero (-2.9 gives -2) and saturates at 2147483647.
TEST(FieldKinds, NumbersFromRawMemory) {
    std::uint16_t sixteen = 0xBEEF;
    std::int32_t thirtyTwo = -9;
    unsigned char byte = 1;
    UintVar u;
    u.SetNumber(&sixteen);
    EXPECT_EQ(u.GetNumber(), 0xBEEF);
    LongVar l;
    l.SetNumber(&thirtyTwo);
    EXPECT_EQ(l.GetNumber(), -9);
    DBLVar d;
    d.SetNumber(&thirtyTwo);
    EXPECT_EQ(d.Value(), -9.0);
    BoolVar b;
    b.SetNumber(&byte);
    EXPECT_EQ(b.GetNumber(), 1);
    DollarVar money(500);
    money.SetNumber(&thirtyTwo);
    EXPECT_EQ(money.Cents(), 500);
    EXPECT_EQ(money.GetNumber(), 0);
    EXPECT_EQ(DBLVar(-2.9).GetNumber(), -2);
    EXPECT_EQ(DBLVar(1e300).GetNumber(), 2147483647);
}

// ---- phone --------------------------------------------------------------------------

TEST(PhoneField, FreeTextChoosesTheFormatByDigitCount) {
    // The digit count picks the layout: seven digits give format 5 with no area code; ten give
    // format 1 with three area digits and seven number digits; eight or eleven starting with 1
    // give format 2 with prefix '1', the next three digits as area code and the rest as number,
    // blank-padded, so "15551234" leaves "1234" and three blanks.
    const struct {
        const char* text;
        int format;
        const char* area;
        const char* number;
        char prefix;
    } cases[] = {
        {"555-1234", 5, "   ", "5551234", ' '},
        {"15551234", 2, "555", "1234   ", '1'},
        {"(303)555-1234", 1, "303", "5551234", ' '},
        {"13035551234", 2, "303", "5551234", '1'},
    };
    for (const auto& c : cases) {
        PhoneVar phone;
        phone.SetFreeText(c.text);
        EXPECT_EQ(phone.PhoneFormat(), c.format) << c.text;
        EXPECT_EQ(std::string(phone.AreaCode), c.area) << c.text;
        EXPECT_EQ(std::string(phone.Number), c.number) << c.text;
        EXPECT_EQ(phone.Prefix, c.prefix) << c.text;
    }
}

// Nine digits match no layout and leave the number and extension as they were; text with no digits
// at all blanks the number and, for "x", the area code as well.
TEST(PhoneField, FreeTextWithOtherCountsChangesNothingAndNoDigitsClears) {
    PhoneVar phone;
    phone.SetFreeText("3035551234x7");
    phone.SetFreeText("123456789");
    EXPECT_EQ(std::string(phone.Number), "5551234");
    EXPECT_EQ(std::string(phone.Extension), "7");
    phone.SetFreeText("--");
    EXPECT_EQ(std::string(phone.Number), "       ");
    phone.SetFreeText("3035551234x7");
    phone.SetFreeText("x");
    EXPECT_EQ(std::string(phone.AreaCode), "   ");
}

// The extension is what follows the last 'x', cut to four characters, so "234567" keeps "2345";
// the ten digits before it give format 1.
TEST(PhoneField, FreeTextTakesTheExtensionAfterTheLastX) {
    PhoneVar phone;
    phone.SetFreeText("5551234567x12");
    EXPECT_EQ(phone.PhoneFormat(), 1);
    EXPECT_EQ(std::string(phone.AreaCode), "555");
    EXPECT_EQ(std::string(phone.Number), "1234567");
    EXPECT_EQ(std::string(phone.Extension), "12");
    phone.SetFreeText("5551234567x1x234567");
    EXPECT_EQ(std::string(phone.Extension), "2345");
}

// Parse reads by the format already set. Under format 3 the prefix is the leading '1' and the
// extension keeps the "x9" text padded to four; under format 4 the first three digits fill the
// area code and the rest the number, blank-padded. FormatStyleOption(1, 1) punctuates the number,
// while Format gives the ten digits followed by the four blank extension characters.
TEST(PhoneField, ParseByFormatAndPunctuatedText) {
    PhoneVar phone;
    phone.SetPhoneFormat(3);
    phone.Parse("13035551234x9");
    EXPECT_EQ(phone.Prefix, '1');
    EXPECT_EQ(std::string(phone.Extension), "x9  ");
    phone.SetPhoneFormat(4);
    phone.Parse("30355");
    EXPECT_EQ(std::string(phone.AreaCode), "303");
    EXPECT_EQ(std::string(phone.Number), "55     ");
    phone.Parse("3035551234");
    EXPECT_EQ(phone.FormatStyleOption(1, 1).ToStd(), "(303)555-1234");
    EXPECT_EQ(phone.Format().ToStd(), "3035551234    ");
}

// ---- special texts ------------------------------------------------------------------------

TEST(SpecialTexts, SocialSecurityMaskAndStrip) {
    SSVar ss("123456789");
    ss.ApplyMask();
    EXPECT_EQ(ss.ToStd(), "123-45-6789");
    ss.StripDashes();
    EXPECT_EQ(ss.ToStd(), "123456789");
    SSVar odd("12-345");
    odd.StripDashes();
    EXPECT_EQ(odd.ToStd(), "12-345");
}

// SetFromText matches names regardless of case ("SELF" gives Self); "significant other" maps to
// code 29, and "Cousin" leaves 29 in place. Letter gives 'O' for 29 and for the unknown 99, 'M'
// for Self and a blank for 21.
TEST(SpecialTexts, HipaaRelationshipsAndPlanTypes) {
    HIPAARelationVar relation;
    relation.SetFromText("significant other");
    EXPECT_EQ(relation.ToStd(), "29");
    EXPECT_EQ(relation.Letter(), 'O');
    relation.SetFromText("Cousin");
    EXPECT_EQ(relation.ToStd(), "29");
    relation.SetFromText("SELF");
    EXPECT_EQ(relation.Text().ToStd(), "Self");
    EXPECT_EQ(relation.Letter(), 'M');
    relation.AssignText("99");
    EXPECT_EQ(relation.Text().ToStd(), "Unknown");
    EXPECT_EQ(relation.Letter(), 'O');
    relation.AssignText("21");
    EXPECT_EQ(relation.Letter(), ' ');

    HIPAAPlanTypeVar plan;
    // Plan types 0 to 7 map onto two-character codes, some in pairs; type 8 has no code and leaves
    // two blanks.
    const struct {
        int type;
        const char* code;
    } maps[] = {{0, "15"}, {1, "15"}, {2, "17"}, {3, "12"}, {4, "12"},
                {5, "MB"}, {6, "MB"}, {7, "MC"}, {8, "  "}};
    for (const auto& m : maps) {
        plan.SetFromPlanType(m.type);
        EXPECT_EQ(plan.ToStd(), m.code) << m.type;
    }
    // A known plan code gives its long text and an unknown one gives Unknown, while an unknown
    // contact type (13) gives an empty text.
    plan.AssignText("WC");
    EXPECT_EQ(plan.Text().ToStd(), "Worker's Compensation Health Claim");
    plan.AssignText("ZZ");
    EXPECT_EQ(plan.Text().ToStd(), "Unknown");

    EXPECT_EQ(ContactTypeVar(std::uint16_t{12}).Text().ToStd(), "HIPAA Complaint");
    EXPECT_EQ(ContactTypeVar(std::uint16_t{13}).Text().ToStd(), "");
}

// The read-back at the end shows the stored codes A 1, D 2, H 4, T 8 and S 16, and B is written as
// a combination: 3, the sum of A and D, while the limit is -1, and 5, the sum of A and H, once
// SetLimit(10) makes SelectByLetters pick H. CombinedCodes(4) ORs the codes of the four letters A,
// B, blank and H, the blank storing as 32.
TEST(SpecialTexts, DrTemplateLettersAndCodes) {
    DrTemplate templ;
    templ.AssignText("AB H");
    EXPECT_EQ(templ.SelectByLetters(1, 0), 1);  // limit -1: no 'H' before it
    unsigned char image[41];
    templ.ToRecord(image, 41);
    EXPECT_EQ(image[1], 3);
    templ.SetLimit(10);
    EXPECT_EQ(templ.SelectByLetters(1, 0), 0);  // an 'H' and no 'D' before 10
    templ.ToRecord(image, 41);
    EXPECT_EQ(image[1], 5);
    EXPECT_TRUE(templ.IsBothAt(1));
    EXPECT_EQ(templ.CombinedCodes(4), 1u | 5u | 32u | 4u);
    EXPECT_EQ(templ.ValueForCodeAt(0, 10, 20, 30), 20);
    EXPECT_EQ(templ.ValueForCodeAt(3, 10, 20, 30), 30);
    EXPECT_TRUE(templ.MatchesAt(1, 77, 2));
    EXPECT_TRUE(templ.MatchesAt(3, 5, 1));
    EXPECT_FALSE(templ.MatchesAt(4, 0, 0));

    // Letters with no code store as 0; SetOptions(1, 1) makes the first byte 2 instead.
    DrTemplate other;
    other.AssignText("QX");
    other.ToRecord(image, 2);
    EXPECT_EQ(image[0], 0);
    other.SetOptions(1, 1);
    other.ToRecord(image, 2);
    EXPECT_EQ(image[0], 2);
    EXPECT_EQ(DrTemplate().SelectByLetters(1, 2), 0);

    // Reading maps codes back to letters: 0 to 'O', 3 and 5 both to 'B', 99 to a blank, and the
    // zeros filling the rest to 'O'.
    unsigned char stored[41] = {0, 1, 2, 3, 4, 5, 8, 16, 99};
    DrTemplate back;
    back.FromRecord(stored, 41);
    EXPECT_EQ(back.ToStd(), "OADBHBTS " + std::string(32, 'O'));
}

// Date texts follow the regional order: read it from a registry store of the
// test's own, never the user's.
class DateTimeFields : public testsupport::RegistryTempDirTest {};

// SetTime carries 75 minutes into the hour, so 10:75 becomes 11:15, stored as 1115. The
// four-argument DateVar takes month, day, year, while SYSDATE::FromParts takes the day first;
// parsing "12/25/2020" uses the order read from the registry store of the test. A zero date gives
// serial 0.
TEST_F(DateTimeFields, SetTimeNormalisesThroughMinutes) {
    TimeVar time;
    time.SetTime(10, 75);
    EXPECT_EQ(time.GetNumber(), 1115);
    DateVar date(12u, 25u, 2020u, 2);
    EXPECT_EQ(date.Serial(), SYSDATE::FromParts(25, 12, 2020));
    DateVar parsed;
    parsed.Parse("12/25/2020");
    EXPECT_EQ(parsed.Serial(), date.Serial());
    EXPECT_EQ(DateVar("12/25/2020", 28).Serial(), date.Serial());
    EXPECT_EQ(DateVar(0, 28).Serial(), 0);
}

}  // namespace
