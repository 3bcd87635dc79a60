#include "QN_TEKRA/payments/DeletedTrail.h"

#include <cstdlib>
#include <sstream>

#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/file.h"

namespace tekra {
namespace {

// The trail is the practice's own and grows with every delete: read up to
// this size.
constexpr std::size_t kTrailLimit = 64u << 20;
constexpr const char kLineMark[] = "Deleted settled transaction LinkedTrans- ";

// The text after `key` up to the next ", " (or the line's end).
std::string FieldAfter(const std::string& line, const std::string& key) {
    const auto at = line.find(key);
    if (at == std::string::npos) return std::string();
    const auto from = at + key.size();
    const auto end = line.find(", ", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// "$1,234.56" in cents.
std::int64_t CentsOf(const std::string& money) {
    std::int64_t cents = 0;
    for (const char c : money)
        if (c >= '0' && c <= '9') cents = cents * 10 + (c - '0');
    return cents;
}

// One line as DeleteCCTrans writes it: "... LinkedTrans- <id> (<sale or
// refund>): merchant ..., amount $..., ..., invoice ..., ...". A United
// States line names the processor's transaction id, a Canadian one does not.
bool ReadTrailLine(const std::string& line, DeletedSettled& d) {
    const auto at = line.find(kLineMark);
    if (at == std::string::npos) return false;
    std::istringstream in(line.substr(at + sizeof kLineMark - 1));
    unsigned long id = 0;
    std::string kind;
    if (!(in >> id >> kind) || id == 0) return false;
    d.linkedId = static_cast<std::uint32_t>(id);
    d.refund = kind.rfind("(refund", 0) == 0;
    d.country =
        line.find(", transaction id ", at) != std::string::npos ? Country::Us : Country::Canada;
    d.cents = CentsOf(FieldAfter(line, ", amount "));
    d.invoice = FieldAfter(line, ", invoice ");
    return true;
}

}  // namespace

std::vector<DeletedSettled> DeletedSettledOf(const std::string& dataPath) {
    std::vector<DeletedSettled> deleted;
    std::string bytes;
    if (platform::ReadBoundedRegularFile(SettingsFilePath(dataPath, kDeletedTrailName), kTrailLimit,
                                         bytes) != platform::RegularFileRead::Ok)
        return deleted;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        DeletedSettled d;
        if (ReadTrailLine(line, d)) deleted.push_back(d);
    }
    return deleted;
}

bool DeletedSettledId(const std::string& dataPath, Country country, std::uint32_t linkedId) {
    for (const DeletedSettled& d : DeletedSettledOf(dataPath))
        if (d.country == country && d.linkedId == linkedId) return true;
    return false;
}

}  // namespace tekra
