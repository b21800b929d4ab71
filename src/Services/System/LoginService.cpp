// The login item behind the launch-at-login switch.
#include "Services/System/LoginService.hpp"

#include "Platform/LoginItems.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

// The pointer is kept as given and may be null, so the two instance methods below test it before
// use.
LoginService::LoginService(platform::LoginItems* loginItems) : loginItems_(loginItems) {}

std::shared_ptr<LoginService> LoginService::shared() {
    return platform::sharedService<LoginService>(
        [] { return std::make_shared<LoginService>(platform::current().loginItems); });
}

bool LoginService::isEnabled() const {
    return loginItems_ && loginItems_->status() == platform::LoginItemStatus::enabled;
}

void LoginService::setEnabled(bool enabled) {
    if (!loginItems_) throw Error("Login items are not available on this desktop");
    // The state is read again from the desktop here, so asking for the present state calls neither
    // method below.
    if (enabled == isEnabled()) return;
    const auto failure = enabled ? loginItems_->registerItem() : loginItems_->unregisterItem();
    // A value here is the desktop's message.
    if (failure) throw Error(*failure);
}

}  // namespace quenvale
