#pragma once
// The lines of "Practice.ini" and "Merchant.ini" and the members they hold:
// one table (SettingsLines.cpp) that the load, the save, the "VisaNet.ini"
// import and the copy and comparison of the settings parts all walk.
#include <span>

#include "QN_TEKRA/data/DBVar.h"

namespace tekra {

class PracticeSettings;
class MerchantSettings;
class WorkstationSettings;

// The parts a walk works on; a null part is left out.
struct SettingsParts {
    PracticeSettings* practice = nullptr;
    MerchantSettings* merchant = nullptr;
    WorkstationSettings* workstation = nullptr;
};

enum class SettingsPart : unsigned char { None, Practice, Merchant, Workstation };

// Where a line stands: the practice file, the merchant file's common lines,
// or the lines of one country that follow them. `Memory` rows name members
// that no file holds (copied and compared only).
enum class LineFile : unsigned char { Memory, Practice, Merchant, MerchantUS, MerchantCA };

// | format         | written                         | read                              |
// |----------------|---------------------------------|-----------------------------------|
// | Value          | the member's text               | into the member                   |
// | Phone          | phone format 2                  | into the member (format 2 set)    |
// | Reserved       | "Reserved"                      | read and dropped                  |
// | Unread         | "Reserved"                      | not read                          |
// | Obsolete       | never                           | skipped when its key stands there |
// | Probed         | the member's text               | only when its key stands there,   |
// |                |                                 | else the registry's TERMINALNUM   |
// | GatewayServer  | host and path together          | split at the first '/'            |
// | GatewayLogin   | user (trimmed) "/" merchant id  | split at the first '/'            |
// | SealedPassword | the enciphered password block   | deciphered                        |
enum class LineFormat : unsigned char {
    Value,
    Phone,
    Reserved,
    Unread,
    Obsolete,
    Probed,
    GatewayServer,
    GatewayLogin,
    SealedPassword,
};

// A member of one part, reached through the part object of a walk.
struct SettingsMember {
    SettingsPart part = SettingsPart::None;
    DBVar* (*get)(const SettingsParts& parts) = nullptr;
    // The typed assignment (status 0) and the typed comparison.
    void (*copy)(const SettingsParts& to, const SettingsParts& from) = nullptr;
    bool (*same)(const SettingsParts& a, const SettingsParts& b) = nullptr;

    DBVar* In(const SettingsParts& parts) const { return get == nullptr ? nullptr : get(parts); }
};

struct SettingsLine {
    const char* key;  // the key written before '='; never read back
    LineFile file;
    LineFormat format;
    SettingsMember member;  // none for the reserve and obsolete lines
    int visaNetLine;        // its line in "VisaNet.ini" (1-25), 0 when not there
    int importCut;          // the import cuts the text to this length; 0 keeps it
};

// Every row, in file order: Practice.ini, then Merchant.ini's common lines,
// its United States lines, its Canadian lines, then the memory-only members.
std::span<const SettingsLine> SettingsLines();

// The rows that stand in `file`, in their order.
template <class F>
void ForEachLine(LineFile file, F&& f) {
    for (const SettingsLine& line : SettingsLines())
        if (line.file == file) f(line);
}

// One part alone, for its own copy and comparison. A walk only reads the
// parts it is given as the source or the comparison's sides.
inline SettingsParts PartsOf(const PracticeSettings& part) {
    return {const_cast<PracticeSettings*>(&part), nullptr, nullptr};
}
inline SettingsParts PartsOf(const MerchantSettings& part) {
    return {nullptr, const_cast<MerchantSettings*>(&part), nullptr};
}

// Copies (status 0) or compares every member of the parts present in both.
void CopySettingsMembers(const SettingsParts& to, const SettingsParts& from);
bool SameSettingsMembers(const SettingsParts& a, const SettingsParts& b);

}  // namespace tekra
