/*
 * Reads, writes and classifies procedure codes held as one unsigned value, and maps the
 * procedure-code record's fields to members by field id. `AdaCode::Parse` first looks the text up
 * as an office code in the registered procedure-code file, and otherwise reads it as a number
 * times 100. `Format` turns the value back into text in three styles. `AdaCodeVar` carries one
 * code through a record image as 4 bytes. `BaseADA` finds its members through `kAdaFields` by the
 * field ids of its bound file, so `Reset` clears only the fields that file defines before it sets
 * its defaults.
 */
#include "QN_TEKRA/records/host/AdaCode.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "QN_TEKRA/data/Prompts.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/FieldMembers.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {

namespace {

struct CategoryRange {
    std::uint32_t low;
    std::uint32_t high;
    int category;
};

// First matching row wins: 266,401-266,499 falls in category 3, not 12.
constexpr CategoryRange kCategories[] = {
    {20'001, 39'999, 1},    {10'000, 99'999, 0},   {100'000, 199'999, 2}, {200'000, 250'999, 3},
    {266'401, 269'999, 3},  {290'000, 294'999, 3}, {295'600, 299'999, 3}, {251'000, 266'499, 12},
    {295'000, 295'599, 13}, {300'000, 399'999, 4}, {400'000, 499'999, 5}, {500'000, 599'999, 6},
    {600'000, 699'999, 7},  {270'000, 289'999, 8}, {700'000, 799'999, 9}, {800'000, 899'999, 10},
    {900'000, 999'999, 11},
};
constexpr int kOtherCategory = 1;

// Answer of `CodeClassFromFile` when there is no file, no "CODE" index or no matching record.
constexpr int kDefaultCodeClass = 1;
constexpr int kLargestCodeClass = 6;

}  // namespace

// ---- AdaCode --------------------------------------------------------------------

String AdaCode::Format(int style) const {
    String text;
    const auto code = static_cast<unsigned long>(Code());
    // A zero suffix gives the bare code for every style, so style 2 with suffix 0 gives the code,
    // not "0".
    if (style == 0 || Suffix() == 0) {
        text.Format("%lu", code);
        return text;
    }
    switch (style) {
        case 1:
            // The suffix is padded to two digits: code 120 with suffix 5 gives "120.05".
            text.Format("%lu.%02u", code, Suffix());
            break;
        case 2:
            text.Format("%u", Suffix());
            break;
        default:
            // An unknown style shows a message and still answers the bare code.
            ShowResourceMessage(kMsgUnknownCodeStyle);
            text.Format("%lu", code);
            break;
    }
    return text;
}

void AdaCode::Parse(const char* text) {
    const String whole(text ? text : "");
    const char* number = whole.GetText();
    // The D is skipped only for the numeric reading below; the office-code lookup uses `whole`
    // with its D.
    if (*number == 'D' || *number == 'd') ++number;
    if (whole.IsBlank()) {
        value_ = 0;
        return;
    }
    // An office code found in the file wins over the numeric reading, so text that is both an
    // office code and a number gets the stored record's code.
    if (DBFile* file = RegisteredFileNamed(kAdaRecordName)) {
        if (const IndexDefinition* index = IndexNamed(*file, "OFFICE CODE")) {
            BaseADA record(*file);
            record.SetQuiet(1);
            record.OfficeCode = whole;
            if (record.FindUnlocked(*index) == 1) {
                value_ = record.Code.Value();
                return;
            }
        }
    }
    // Text without a digit after the optional D, or text sscanf cannot read, leaves `value_` as it
    // was.
    if (!std::isdigit(static_cast<unsigned char>(*number))) return;
    double x = 0;
    if (std::sscanf(number, "%lf", &x) != 1) return;
    // Compared as a double before the conversion (converting a value outside
    // the unsigned range is undefined): the whole part must not exceed the
    // largest code.
    const double scaled = x * 100 + 0.5;
    // Adding 0.5 rounds to the nearest hundredth: "12.346" gives 1234.6 + 0.5 = 1235, and "12"
    // gives 1200.
    value_ = scaled >= 0 && scaled < kLargestParsed + 1.0 ? static_cast<std::uint32_t>(scaled) : 0;
}

int AdaCode::Category() const {
    // Rows are scanned in order and the first hit wins: 25,000 lies in both 20,001-39,999 and
    // 10,000-99,999 and gets 1 from the earlier row. A value in no row, such as 5, gets
    // `kOtherCategory`.
    for (const CategoryRange& range : kCategories)
        if (value_ >= range.low && value_ <= range.high) return range.category;
    return kOtherCategory;
}

int AdaCode::CodeClassFromFile() const {
    DBFile* file = RegisteredFileNamed(kAdaRecordName);
    const IndexDefinition* index = file ? IndexNamed(*file, "CODE") : nullptr;
    if (index == nullptr) return kDefaultCodeClass;
    BaseADA record(*file);
    record.SetQuiet(1);
    record.Code.SetValue(value_);
    if (record.FindUnlocked(*index) != 1) return kDefaultCodeClass;
    const int codeClass = record.CodeClass.Value();
    // A stored 0, or a stored class above 6, falls back to the default: 0 gives 1, 7 gives 1, 4
    // stays 4.
    return codeClass == 0 || codeClass > kLargestCodeClass ? kDefaultCodeClass : codeClass;
}

// ---- AdaCodeVar -----------------------------------------------------------------

void AdaCodeVar::SetNumber(const void* raw) {
    std::uint32_t value = 0;
    // memcpy reads the 4 bytes without needing `raw` to be aligned for a 32-bit value.
    std::memcpy(&value, raw, sizeof value);
    code_.SetValue(value);
}

void AdaCodeVar::ToRecord(unsigned char* field, int /*width*/) const {
    // `width` is ignored: the field always takes 4 bytes, in the byte order `PutU32` and `GetU32`
    // share.
    PutU32(field, code_.Value());
}

void AdaCodeVar::FromRecord(unsigned char* field, int /*width*/) {
    code_.SetValue(GetU32(field));
}

int AdaCodeVar::Equals(const DBVar& other) const {
    const auto* same = dynamic_cast<const AdaCodeVar*>(&other);
    return same && same->Value() == Value() ? 1 : 0;
}

// ---- BaseADA --------------------------------------------------------------------

namespace {

// There is one accessor per sub-code slot because a member pointer cannot name an array element;
// the table lists `SubCodeOf<0>` through `SubCodeOf<5>`.
template <int I>
DBVar* SubCodeOf(BaseADA& record) {
    return &record.SubCode[I];
}

using AdaField = MemberOfField<BaseADA>;
template <auto Member>
constexpr auto kAt = &FieldMemberOf<BaseADA, Member>;

const AdaField kAdaFields[] = {
    {33400, kAt<&BaseADA::DateCreated>},
    {33401, kAt<&BaseADA::LastUpdate>},
    {33402, kAt<&BaseADA::LastUpdateTime>},
    {33403, kAt<&BaseADA::Code>},
    {33404, SubCodeOf<0>},
    {33405, SubCodeOf<1>},
    {33406, SubCodeOf<2>},
    {33407, SubCodeOf<3>},
    {33408, SubCodeOf<4>},
    {33409, SubCodeOf<5>},
    {33410, kAt<&BaseADA::OfficeCode>},
    {33411, kAt<&BaseADA::Description>},
    {33412, kAt<&BaseADA::NonTechDescript>},
    {33413, kAt<&BaseADA::Display>},
    {33414, kAt<&BaseADA::SchedColor>},
    {33415, kAt<&BaseADA::AskSurface>},
    {33416, kAt<&BaseADA::PrepCode>},
    {33417, kAt<&BaseADA::CallBack>},
    {33418, kAt<&BaseADA::HygieneCode>},
    {33419, kAt<&BaseADA::OrthoCode>},
    {33420, kAt<&BaseADA::IsPCI>},
    {33421, kAt<&BaseADA::SubmitToIns>},
    {33422, kAt<&BaseADA::Taxable>},
    {33423, kAt<&BaseADA::TOS>},
    {33424, kAt<&BaseADA::POS>},
    {33425, kAt<&BaseADA::CodeClass>},
    {33426, kAt<&BaseADA::DefaultICD9>},
    {33427, kAt<&BaseADA::HCPCSPrefix>},
    {33428, kAt<&BaseADA::IsMedicalCode>},
    {33429, kAt<&BaseADA::IsAdaCode>},
    {33430, kAt<&BaseADA::UsesAdaColor>},
    {33473, kAt<&BaseADA::Inactive>},
    {33474, kAt<&BaseADA::DescriptorLink>},
};

}  // namespace

BaseADA::BaseADA() {
    // Without the host file the record stays unbound, `File()` is null, and `Reset` clears no
    // field.
    if (DBFile* file = HostDBFile(HostFile::AdaCptTransactionCode)) {
        BindFile(*file);
        OpenOnFirstUse(*file);
    }
    Reset();
}

BaseADA::BaseADA(DBFile& file) : DBRec(file) {
    Reset();
}

DBVar* BaseADA::GetFieldVar(std::int32_t field) {
    if (File() == nullptr || File()->Fields() == nullptr || field < 0 ||
        field >= File()->FieldCount())
        return nullptr;
    return MemberForField<BaseADA>(*this, kAdaFields, File()->Fields()[field].fieldId);
}

void BaseADA::Reset() {
    ResetState();
    const int count = File() ? File()->FieldCount() : 0;
    // Fields are cleared first so that the defaults set after the loop are not wiped.
    for (int i = 0; i < count; ++i)
        if (DBVar* field = GetFieldVar(i)) field->Clear();
    SubmitToIns.SetValue(true);
    Taxable.SetValue(false);
    DateCreated.SetDate(SYSDATE::Today());
    PrepCode.SetValue(0);
    FeeCount = 0;
    Template.SetOptions(SystemData().TemplateOption.Value(), Template.Option(1));
}

void BaseADA::SetDefaultOffice(std::int32_t code, std::int32_t /*unused*/) {
    // Stores the first argument as the code itself and marks the code medical; the second argument
    // is ignored.
    Code.SetValue(static_cast<std::uint32_t>(code));
    IsMedicalCode.SetValue(true);
}

}  // namespace tekra
