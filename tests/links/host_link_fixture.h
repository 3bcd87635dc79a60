#pragma once
// A card dialog's stand-in for the link tests: an owner window that records
// progress codes and offers its commands to the connection, the fake clock,
// the registry store and the transaction log in the test's folder.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/HostConnection.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "platform/os/clock.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/window.h"
#include "tests/support/testsupport.h"

namespace hostlinktest {

class HostLinkTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        platform::SetClock(&clock_);
        platform::Headless().Clear();
        owner_.MapMessage(tekra::WM_LINK_PROGRESS, [this](platform::WPARAM code, platform::LPARAM) {
            progress_.push_back(static_cast<int>(code));
            return platform::LRESULT{0};
        });
        owner_.MapCommandRange(0x8000, 0x80FF, [this](int id) { commands_.push_back(id); });
        owner_.CreateWindow("Authorization");
        tekra::SetHostLinkSettingsProvider([this] { return settings_; });
    }
    void TearDown() override {
        owner_.SetCommandTarget(nullptr);
        processor_.reset();
        owner_.DestroyWindow();
        tekra::SetHostLinkSettingsProvider(nullptr);
        platform::SetClock(nullptr);
        platform::Headless().Clear();
        RegistryTempDirTest::TearDown();
    }
    // Starts the processor simulator (HTTPS on loopback) with `script`, turns
    // the online link on and points both hosts at it.
    void StartProcessor(const std::string& script) {
        processor_ = std::make_unique<testsupport::ProcessorPeer>(Dir(), script);
        ASSERT_TRUE(processor_->Ready());
        settings_.onlineEnabled = true;
        settings_.visaNetHost = processor_->Host();
        settings_.canadaHost = processor_->Host();
    }
    // The same, with the login the run sends.
    void StartProcessor(const std::string& script, const std::string& user,
                        const std::string& password) {
        StartProcessor(script);
        settings_.onlineUser = user;
        settings_.onlinePassword = password;
    }
    // Pumps the owner's thread until `done`; fails only past the hang guard.
    bool PumpFor(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + testsupport::kHangGuard;
        while (!done()) {
            platform::PumpPending();
            if (done()) break;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Pumps for `ms` of real time (to see that nothing more happens).
    void PumpQuietly(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            platform::PumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Advance(std::int64_t ms) {
        clock_.Advance(ms);
        platform::PumpPending();
    }
    std::string Log() const { return testsupport::ReadFileBytes(tekra::VitalLogPath()); }
    // The log writes each "\n" of a line as "\r\n".
    bool LogHas(const std::string& text) const {
        std::string lines;
        for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return Log().find(lines) != std::string::npos;
    }
    bool BoxShown(const std::string& text) const {
        for (const auto& box : platform::Headless().Boxes())
            if (box.text == text) return true;
        return false;
    }

    platform::FakeClock clock_{1700000000, 1000000};
    platform::Wnd owner_;
    std::vector<int> progress_;
    std::vector<int> commands_;
    tekra::HostLinkSettings settings_;
    std::unique_ptr<testsupport::ProcessorPeer> processor_;
};

// A frame as the processor sends it: STX, data and ETX with 7-bit even
// parity, the XOR of every byte after STX through ETX.
inline tekra::CUCharArray Bytes(const std::vector<unsigned char>& bytes) {
    return tekra::CUCharArray(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::vector<unsigned char> Framed(const std::string& text, unsigned char* lrcOut = nullptr) {
    auto parity = [](unsigned char c) {
        c &= 0x7F;
        return static_cast<unsigned char>(__builtin_popcount(c) % 2 ? c | 0x80 : c);
    };
    std::vector<unsigned char> bytes{tekra::STX};
    unsigned char lrc = 0;
    for (unsigned char c : text) bytes.push_back(parity(c));
    bytes.push_back(parity(tekra::ETX));
    for (std::size_t i = 1; i < bytes.size(); ++i) lrc ^= bytes[i];
    bytes.push_back(lrc);
    if (lrcOut) *lrcOut = lrc;
    return bytes;
}

inline std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline int CountOf(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

}  // namespace hostlinktest
