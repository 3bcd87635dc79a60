#pragma once
// A card-data fixture: a fresh folder with its own registry store, data
// folder "data", temporary folder "tmp" and transaction log, and the
// library's folders pointed there.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace cardtest {

class CardDataTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        std::filesystem::create_directory(PathOf("data"));
        std::filesystem::create_directory(PathOf("tmp"));
        tekra::SetDataDir(PathOf("data"));
        tekra::SetTempDir(PathOf("tmp"));
        platform::Headless().Clear();
    }
    void TearDown() override {
        tekra::ResetContext();
        platform::Headless().Clear();
        RegistryTempDirTest::TearDown();
    }

    // Names in a folder, to show that nothing was made there.
    static std::set<std::string> Listing(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static std::vector<platform::ShownBox> Boxes() { return platform::Headless().Boxes(); }
};

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace cardtest
