#pragma once
// The transaction log in the test's folder, short buffer waits, no boxes
// left over, and the settings' field log switch off unless a test turns it on.
#include <gtest/gtest.h>

#include <string>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/links/ByteMessage.h"
#include "QN_TEKRA/links/MessageFields.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace linktest {

class LinkTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        tekra::SetDataDir(Dir());
        tekra::Context().suppressLog = 0;
        tekra::BufferWaits() = tekra::MessageBufferWaits{20, 30};
        tekra::Settings().Practice.RecordLog.SetValue(false);
        platform::Headless().Clear();
    }
    void TearDown() override {
        tekra::Settings().Practice.RecordLog.SetValue(true);  // the default
        tekra::BufferWaits() = tekra::MessageBufferWaits{};
        tekra::ResetContext();
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    void RecordLog(bool on) { tekra::Settings().Practice.RecordLog.SetValue(on); }
    // The whole transaction log ("" when nothing was written).
    std::string Log() const { return testsupport::ReadFileBytes(PathOf("QNVital.log")); }
};

// Bytes from a hexadecimal text ("8244302e...").
inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

inline std::string ToHex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

// Every byte with bit 7 cleared (the record before parity).
inline std::string WithoutParity(const std::string& bytes) {
    std::string plain = bytes;
    for (char& c : plain) c = static_cast<char>(c & 0x7F);
    return plain;
}

}  // namespace linktest
