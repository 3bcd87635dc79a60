// The seal of the journals and import records: a MAC under the
// installation's key that no one without the key can make, and the note
// that a record was seen sealed on this workstation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "tests/records/cardkeys/card_fixture.h"

namespace {

using namespace tekra;

class RecordSealTest : public cardtest::CardDataTest {
  protected:
    void UseStore(const char* name) { ::setenv("TEKRA_REGISTRY_ROOT", PathOf(name).c_str(), 1); }
};

TEST_F(RecordSealTest, AMacIsBoundToItsKeyItsRecordAndItsBytes) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const std::string mac = RecordMac("CCSettle.jnl", "A 0 1 7 45000 0 2500 -");
    ASSERT_TRUE(LooksLikeRecordMac(mac)) << mac;
    EXPECT_TRUE(RecordMacMatches("CCSettle.jnl", "A 0 1 7 45000 0 2500 -", mac));
    EXPECT_FALSE(RecordMacMatches("CCSettle.jnl", "A 0 2 7 45000 0 2500 -", mac));
    EXPECT_FALSE(RecordMacMatches("CCAuthorized.jnl", "A 0 1 7 45000 0 2500 -", mac));
    std::string upper = mac;
    upper[0] = upper[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(RecordMacMatches("CCSettle.jnl", "A 0 1 7 45000 0 2500 -", upper));
    EXPECT_FALSE(LooksLikeRecordMac(mac.substr(1)));
    EXPECT_FALSE(LooksLikeRecordMac("0123456789abcdef"));  // an unkeyed hash's length

    // Another installation's key makes another MAC; a workstation without
    // the pair makes none and accepts none.
    std::filesystem::remove_all(PathOf("data"));
    std::filesystem::create_directory(PathOf("data"));
    UseStore("second");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    EXPECT_FALSE(RecordMacMatches("CCSettle.jnl", "A 0 1 7 45000 0 2500 -", mac));
    UseStore("third");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    EXPECT_EQ(RecordMac("CCSettle.jnl", "A"), "");
    EXPECT_FALSE(NoteRecordSealedHere("CCSettle.jnl"));
}

TEST_F(RecordSealTest, ARecordSeenSealedIsNotedPerWorkstationAndRecord) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    EXPECT_FALSE(RecordSealedHere("CCSettle.jnl"));
    EXPECT_TRUE(NoteRecordSealedHere("CCSettle.jnl"));
    EXPECT_TRUE(NoteRecordSealedHere("CCSettle.jnl"));
    EXPECT_TRUE(RecordSealedHere("CCSettle.jnl"));
    EXPECT_FALSE(RecordSealedHere("OnlineImported.txt"));
}

}  // namespace
