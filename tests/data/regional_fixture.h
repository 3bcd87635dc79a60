#pragma once
// Fixes "now" and the user's regional values for a test, and restores both.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "QN_TEKRA/data/RegionalSettings.h"
#include "platform/os/clock.h"
#include "platform/os/regional.h"

// The user's regional values `values` (items of the International key
// itself) until the next call, the settings read again; nullptr: none.
inline void UseRegionalValues(const std::map<std::string, std::string>* values) {
    if (values == nullptr) {
        platform::SetRegionalValueSource(nullptr);
    } else {
        platform::SetRegionalValueSource(
            [copy = *values](const std::string& subkey,
                             const std::string& item) -> std::optional<std::string> {
                auto found = copy.find(item);
                if (!subkey.empty() || found == copy.end()) return std::nullopt;
                return found->second;
            });
    }
    tekra::ReloadRegionalSettings();
}

class RegionalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_.Set(platform::MakeLocalTime(2026, 3, 15, 12, 0, 0));
        platform::SetClock(&clock_);
        platform::SetRegionalValueSource(
            [this](const std::string& subkey,
                   const std::string& item) -> std::optional<std::string> {
                auto found = values_.find(subkey + "|" + item);
                if (found == values_.end()) return std::nullopt;
                return found->second;
            });
        tekra::ReloadRegionalSettings();
    }
    void TearDown() override {
        platform::SetRegionalValueSource(nullptr);
        platform::SetClock(nullptr);
        tekra::ReloadRegionalSettings();
    }
    // Sets a user value ("" subkey for the International key itself).
    void SetValue(const std::string& item, const std::string& value,
                  const std::string& subkey = "") {
        values_[subkey + "|" + item] = value;
        tekra::ReloadRegionalSettings();
    }
    void SetNow(int year, int month, int day, int hour, int minute) {
        clock_.Set(platform::MakeLocalTime(year, month, day, hour, minute, 0));
    }

  private:
    platform::FakeClock clock_;
    std::map<std::string, std::string> values_;
};
