// The maintenance exports through tekra-host.
#include <cstdint>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/VisanetTransLib.h"
#include "tests/maintenance/maintenance_host_fixture.h"

namespace maintenancetest {
namespace {

using namespace tekra;

constexpr const char kLinked[] = "LINKED TRANS ID";

void AddMisdated(std::uint32_t id) {
    BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
    r.Reset();
    r.LinkedTransId.SetValue(id);
    r.AcctNo = "4111111111111111";
    r.Date.SetSerial(SYSDATE::FromParts(15, 3, 1921));
    ASSERT_EQ(r.Add(), 1);
    r.DateCreated.SetSerial(SYSDATE::FromParts(2, 1, 2021));
    ASSERT_EQ(r.WriteData(), 0);
    r.UnlockRecord();
}

class ResetDatesHostTest : public MaintenanceHostTest {
  protected:
    std::uint16_t StoredDate(std::uint32_t id) {
        std::uint16_t date = 0;
        Write([&] {
            BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
            if (r.FindByValues(*IndexNamed(*r.File(), kLinked), true, {id}) > 0)
                date = r.Date.Serial();
        });
        return date;
    }
};

TEST_F(ResetDatesHostTest, TheUserRepairsAUnitedStatesFile) {
    Write([] { AddMisdated(501); });
    const testsupport::HostResult r =
        Run("window #3322\nclick 3332\nclick 3335\n", {{"ResetDatesUtility"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "ResetDatesUtility() = 0\n")) << r.out;
    EXPECT_TRUE(Has(Record(), "Tollis Toolkit Date Fix Utility")) << Record();
    EXPECT_EQ(StoredDate(501), SYSDATE::FromParts(15, 3, 2021));
}

TEST_F(ResetDatesHostTest, ACanadianPracticeIsToldItNeedsNoRepair) {
    Write([] { AddMisdated(502); });
    SetCountry("124");
    const testsupport::HostResult r = Run("", {{"ResetDatesUtility"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "ResetDatesUtility() = 0\n")) << r.out;
    EXPECT_TRUE(Has(r.err,
                    "box: Tollis Toolkit Date Fix Utility: Canadian Customers do not need to "
                    "run this utility"))
        << r.err;
    EXPECT_EQ(StoredDate(502), SYSDATE::FromParts(15, 3, 1921));
}

}  // namespace
}  // namespace maintenancetest
