// The Win32 serial device over a double of the standard Windows serial driver,
// which answers where wine's differs: it refuses a mask with any bit outside
// its own set and then keeps none (as its ioctl handling does), and fails a
// wait on an empty mask with 87 (its wait-mask handling). Everything else goes
// on to COM1 of the rig, whose far end echoes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "serial/collecting_port.h"
#include "serial/comm_driver_win.h"
#include "win_test_support.h"

namespace ormisto {
namespace {

class StandardDriverDouble final : public CommDriver {
  public:
    // SERIAL_EV_RXCHAR .. SERIAL_EV_EVENT2.
    static constexpr DWORD kValidEvents = 0x1FFF;

    // Applied to the DCB the driver reports: what another program left.
    std::function<void(DCB&)> leftByAnother = [](DCB&) {};

    BOOL SetMask(HANDLE port, DWORD mask) override {
        {
            std::lock_guard lock(lock_);
            masksAsked_.push_back(mask);
        }
        if ((mask & ~kValidEvents) != 0) {
            mask_ = 0;
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        mask_ = mask;
        return SystemCommDriver().SetMask(port, mask);
    }
    BOOL SetTimeouts(HANDLE port, COMMTIMEOUTS& timeouts) override {
        timeoutsSet_ = true;
        return SystemCommDriver().SetTimeouts(port, timeouts);
    }
    BOOL GetState(HANDLE port, DCB& dcb) override {
        if (!SystemCommDriver().GetState(port, dcb)) return FALSE;
        leftByAnother(dcb);
        return TRUE;
    }
    BOOL SetState(HANDLE port, DCB& dcb) override {
        {
            std::lock_guard lock(lock_);
            written_.push_back(dcb);
        }
        return SystemCommDriver().SetState(port, dcb);
    }
    BOOL WaitEvent(HANDLE port, DWORD& events, OVERLAPPED& overlapped) override {
        if (mask_ == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return SystemCommDriver().WaitEvent(port, events, overlapped);
    }

    std::vector<DWORD> MasksAsked() const {
        std::lock_guard lock(lock_);
        return masksAsked_;
    }
    std::vector<DCB> Written() const {
        std::lock_guard lock(lock_);
        return written_;
    }
    bool TimeoutsSet() const { return timeoutsSet_; }

  private:
    mutable std::mutex lock_;
    std::vector<DWORD> masksAsked_;
    std::vector<DCB> written_;
    std::atomic<DWORD> mask_{0};
    std::atomic<bool> timeoutsSet_{false};
};

class DoublePort : public test::CollectingPort {
  public:
    explicit DoublePort(StandardDriverDouble& driver)
        : CollectingPort(1, [&driver](uint16_t n) { return OpenWin32SerialDevice(n, driver); }) {}
};

TEST(StandardSerialDriver, ThePortOpensWithTheStandardMaskAndItsTimeOutsAndCarriesBytes) {
    StandardDriverDouble driver;
    DoublePort port(driver);
    ASSERT_TRUE(port.Opened());
    const auto masks = driver.MasksAsked();
    ASSERT_GE(masks.size(), 2u);
    EXPECT_EQ(masks[0], 0x21FDu);
    EXPECT_EQ(masks[1], 0x01FDu) << "the standard set at once, not after a failed wait";
    EXPECT_TRUE(driver.TimeoutsSet());
    const std::vector<uint8_t> block{0x10, 0x01, 0x02, 0x1B, 0x55};
    port.PutBlock(block.data(), static_cast<uint16_t>(block.size()));
    ASSERT_TRUE(wintest::WaitFor([&] { return port.Received().size() >= block.size(); }))
        << "no line event came: the wait has no mask";
    EXPECT_EQ(port.Received(), block);
}

struct LeftFlag {
    const char* name;
    std::function<void(DCB&)> set;
    std::function<bool(const DCB&)> isSet;
};

// Each of the flags that hold, drop or change bytes, as another program (or
// "mode COM1 xon=on") may leave it, is cleared on the way to the driver.
class ByteHoldingFlag : public ::testing::TestWithParam<LeftFlag> {};

TEST_P(ByteHoldingFlag, IsClearedWhenTheLineIsSet) {
    StandardDriverDouble driver;
    driver.leftByAnother = GetParam().set;
    DoublePort port(driver);
    ASSERT_TRUE(port.Opened());
    const auto written = driver.Written();
    ASSERT_FALSE(written.empty());
    for (const DCB& dcb : written) EXPECT_FALSE(GetParam().isSet(dcb)) << GetParam().name;
}

// Bit fields have no member pointers: each row names its flag once.
#define ORMISTO_LEFT_FLAG(flag) \
    (LeftFlag{#flag, [](DCB& d) { d.flag = TRUE; }, [](const DCB& d) { return d.flag != 0; }})

INSTANTIATE_TEST_SUITE_P(
    LeftByAnotherProgram, ByteHoldingFlag,
    ::testing::Values(ORMISTO_LEFT_FLAG(fOutX), ORMISTO_LEFT_FLAG(fInX),
                      ORMISTO_LEFT_FLAG(fOutxCtsFlow), ORMISTO_LEFT_FLAG(fOutxDsrFlow),
                      ORMISTO_LEFT_FLAG(fDsrSensitivity), ORMISTO_LEFT_FLAG(fNull),
                      ORMISTO_LEFT_FLAG(fErrorChar), ORMISTO_LEFT_FLAG(fAbortOnError)),
    [](const ::testing::TestParamInfo<LeftFlag>& flag) { return std::string(flag.param.name); });
#undef ORMISTO_LEFT_FLAG

// DTR may power the line's converter: whatever the port had, it keeps.
class DtrControl : public ::testing::TestWithParam<DWORD> {};

TEST_P(DtrControl, StaysAsTheDriverHadIt) {
    StandardDriverDouble driver;
    const DWORD dtr = GetParam();
    driver.leftByAnother = [dtr](DCB& d) {
        d.fDtrControl = dtr;
        d.fOutX = TRUE;
    };
    DoublePort port(driver);
    ASSERT_TRUE(port.Opened());
    const auto written = driver.Written();
    ASSERT_FALSE(written.empty());
    for (const DCB& dcb : written) EXPECT_EQ(dcb.fDtrControl, dtr);
}

INSTANTIATE_TEST_SUITE_P(AnyDtr, DtrControl,
                         ::testing::Values(DWORD{DTR_CONTROL_DISABLE}, DWORD{DTR_CONTROL_ENABLE},
                                           DWORD{DTR_CONTROL_HANDSHAKE}));

}  // namespace
}  // namespace ormisto
