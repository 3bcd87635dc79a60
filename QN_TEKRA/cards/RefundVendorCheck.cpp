/*
 * Finds the refund service's URL, from a file beside the program or else the registry. It then
 * asks GetRefundVendorList for the vendor list through fixed-size buffers and keeps the call's
 * status and whether the service itself answered. The brand names, indexed by card type, drive
 * both the matching and the wording shown.
 */
#include "QN_TEKRA/cards/RefundVendorCheck.h"

#include <array>
#include <cstring>
#include <string>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "Quillon/Quillon.h"
#include "platform/network/https.h"
#include "platform/os/file.h"
#include "platform/os/module.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/os/stream.h"

namespace tekra {
namespace {

// Index 0 is empty, and every lookup rejects types below 1 before indexing.
constexpr std::array<const char*, 8> kBrandNames = {
    nullptr, "Visa", "Mastercard", "Amex", "Discover", "Novus", "Diners", "JCB",
};

constexpr std::size_t kUrlBufferSize = 300;

std::string InstalledUrl() {
    const std::string url = platform::RegQueryString(platform::HKEY_LOCAL_MACHINE,
                                                     kSettingsRegistryKey, kRefundVendorUrlValue);
    return url.empty() ? std::string(kDefaultRefundVendorUrl) : url;
}

// The first line of the URL file; false when the file cannot be opened or
// holds nothing.
bool ReadUrlFile(const std::string& path, std::string& line) {
    platform::File file;
    if (file.Open(path, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return false;
    platform::Stream stream;
    char buffer[512];
    char text[kUrlBufferSize] = {};
    const bool read =
        stream.Attach(file, "r", buffer, sizeof buffer) && stream.GetLine(text, sizeof text);
    file.Close();
    if (!read) return false;
    line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

}  // namespace

std::string RefundBrandShown(int cardType) {
    // Types 4 and 5 both read "Discover"; only the vendor search uses "Novus" for type 5.
    if (cardType == 4 || cardType == 5) return "Discover";
    if (cardType < 1 || cardType >= static_cast<int>(kBrandNames.size())) return "this card's";
    return kBrandNames[cardType];
}

platform::CString CRefundVendorCheck::ServiceUrl() {
    std::string url = InstalledUrl();
    const std::string folder = platform::ProgramFolder();
    if (!folder.empty()) {
        const std::string path = platform::FindExistingFileNoCase(folder + kRefundVendorUrlFile);
        std::string line;
        // A missing or empty file keeps the registry or default URL without a log line. Only a
        // line that is not an https address is logged.
        if (ReadUrlFile(path, line)) {
            if (platform::IsHttpsUrl(line))
                url = line;
            else
                WriteVitalLog(std::string(kRefundVendorUrlFile) +
                              " does not hold an https:// address; using " + url);
        }
    }
    // Cut to 299 characters so it fits, with its NUL, in the 300-byte buffer that FetchVendorList
    // hands on.
    if (url.size() >= kUrlBufferSize) url.resize(kUrlBufferSize - 1);
    return url;
}

platform::CString CRefundVendorCheck::FetchVendorList() {
    char url[kUrlBufferSize] = {};
    const platform::CString serviceUrl = ServiceUrl();
    std::strncpy(url, serviceUrl.GetString(), sizeof url - 1);
    char json[quillon::kJsonBufferSize] = {};
    char error[quillon::kErrorBufferSize] = {};
    char status[quillon::kStatusBufferSize] = {};
    const int result = GetRefundVendorList(url, json, error, status);
    statusText_ = status;
    // A failure with no error text is an HTTP status the service sent.
    answered_ = result == 1 || error[0] == '\0';
    if (result == 1) return json;
    platform::CString line;
    line.Format("Tollis URl could not be reached: %s", url);
    WriteVitalLog(line.GetString());
    WriteVitalLog(error);
    return "";
}

bool CRefundVendorCheck::IsBrandListed(const platform::CString& vendorList, int cardType) {
    if (cardType < 1 || cardType >= static_cast<int>(kBrandNames.size())) return false;
    platform::CString list = vendorList;
    platform::CString brand = kBrandNames[cardType];
    // Copies are made because MakeUpper changes its string in place. The match is a substring
    // search over the whole JSON text, so "visa" is found in ["VISA"].
    return list.MakeUpper().Find(brand.MakeUpper()) >= 0;
}

}  // namespace tekra
