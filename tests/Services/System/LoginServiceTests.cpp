// The login item behind the launch-at-login switch, on the simulated desktop's login items.
#include <gtest/gtest.h>

#include "Services/System/LoginService.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using platform::LoginItemStatus;

namespace {

// With every desktop call set to fail, a request that needs no call is the only one that succeeds.
TEST(LoginServiceTest, OnlyAChangeOfTheEnabledStateCallsTheDesktop) {
    struct Case {
        LoginItemStatus status;
        bool request;
        bool callsDesktop;
    };
    // Both requests are tried from the enabled, notRegistered and requiresApproval states. An item
    // awaiting approval counts as off, so asking for off needs no call while asking for on does.
    const Case cases[] = {
        {LoginItemStatus::enabled, true, false},           {LoginItemStatus::enabled, false, true},
        {LoginItemStatus::notRegistered, false, false},    {LoginItemStatus::notRegistered, true, true},
        {LoginItemStatus::requiresApproval, false, false}, {LoginItemStatus::requiresApproval, true, true},
        {LoginItemStatus::notFound, true, true},
    };
    for (const auto& c : cases) {
        quenvale::testing::SimPlatform sim;
        sim.desktop.setLoginItemStatus(c.status);
        // The refusal makes a call visible: setEnabled throws if it reached the desktop and
        // returns quietly if it found nothing to change.
        sim.desktop.setLoginItemFailure("refused by the desktop");
        LoginService service(&sim.desktop);
        EXPECT_EQ(service.isEnabled(), c.status == LoginItemStatus::enabled);
        if (c.callsDesktop) {
            EXPECT_THROW(service.setEnabled(c.request), LoginService::Error) << static_cast<int>(c.status);
        } else {
            EXPECT_NO_THROW(service.setEnabled(c.request)) << static_cast<int>(c.status);
        }
    }
}

TEST(LoginServiceTest, RegisteringAndUnregisteringFollowTheDesktopAndReportItsRefusal) {
    quenvale::testing::SimPlatform sim;
    // The shared service is given no desktop here, so the simulated platform must be installed
    // before it is used.
    auto service = LoginService::shared();
    service->setEnabled(true);
    EXPECT_TRUE(service->isEnabled());
    service->setEnabled(false);
    EXPECT_FALSE(service->isEnabled());

    // The item is off by now, so the next request is a real change. Asking for off again would
    // skip the desktop and never meet this refusal.
    sim.desktop.setLoginItemFailure("no autostart folder");
    try {
        service->setEnabled(true);
        FAIL() << "a refused registration must reach the caller";
    } catch (const LoginService::Error& error) {
        EXPECT_STREQ(error.what(), "no autostart folder");
    }
    // A refused registration leaves the state as it was, so the switch still reads off.
    EXPECT_FALSE(service->isEnabled());
}

TEST(LoginServiceTest, WithoutLoginItemsTheItemIsOffAndChangesFail) {
    // With a null desktop, reading the state gives false, but turning the item on throws instead
    // of being silently ignored.
    LoginService service(nullptr);
    EXPECT_FALSE(service.isEnabled());
    EXPECT_THROW(service.setEnabled(true), LoginService::Error);
}

}  // namespace
