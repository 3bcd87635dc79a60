#pragma once
// The check-verification service of tools/peers/check_verify_service.py on
// loopback, with a CA made at start; the registry store's settings point
// the library at it (the endpoint host, the namespace host and the CA file).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/CheckVerify.h"
#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace efttest {

constexpr const char kNamespaceHost[] = "cv.example";

class CheckVerifyPeer : public testsupport::CheckedPeer {
  public:
    CheckVerifyPeer(const std::string& folder, const std::string& script)
        : CheckedPeer(folder + "/checkverify.jsonl", R"("failed": [)") {
        testsupport::WriteFileBytes(folder + "/checkverify_script.json", script);
        peer_ = std::make_unique<testsupport::PeerProcess>(
            "check_verify_service.py",
            std::vector<std::string>{"--make-ca", folder + "/ca", "--script",
                                     folder + "/checkverify_script.json", "--transcript",
                                     transcript_, "--namespace-host", kNamespaceHost});
        if (!Ready()) return;
        host_ = "127.0.0.1:" + peer_->ReadyWords().at(0);
        SetString(CheckVerify::kSettingsKey, CheckVerify::kHostValue, host_);
        SetString(CheckVerify::kSettingsKey, CheckVerify::kNamespaceHostValue, kNamespaceHost);
        SetString("Software\\Calvora\\TEKRA\\Https", "CAFile", peer_->ReadyWords().at(1));
    }
    ~CheckVerifyPeer() override { Finish(); }
    bool Ready() const { return peer_ && peer_->Ready(); }
    const std::string& Host() const { return host_; }
    // The text of parameter `name` in transcript line `line` ("" when the
    // request did not carry it), and whether it carried it.
    static bool HasParam(const std::string& line, const std::string& name) {
        return line.find("[\"" + name + "\", ") != std::string::npos;
    }
    static std::string Param(const std::string& line, const std::string& name) {
        const std::string key = "[\"" + name + "\", \"";
        const std::size_t at = line.find(key);
        if (at == std::string::npos) return "";
        const std::size_t start = at + key.size();
        return line.substr(start, line.find("\"]", start) - start);
    }

  private:
    static void SetString(const char* key, const std::string& name, const std::string& value) {
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, key);
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, key, name, platform::REG_SZ,
                              value.c_str(), value.size() + 1);
    }
    std::string host_;
};

// An ACH-CFG.INI of merchants "Clinic <n>" (Id "M<n>", Key "K<n>-secret",
// Password "P<n>-secret") for the numbers given.
inline std::string AchConfig(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) {
        const std::string s = std::to_string(n);
        text += "[Merchant-" + s + "]\r\nName=Clinic " + s + "\r\nId=M" + s + "\r\nKey=K" + s +
                "-secret\r\nPassword=P" + s + "-secret\r\n";
    }
    return text;
}

}  // namespace efttest
