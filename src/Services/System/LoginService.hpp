// Starting the program at login: reads and changes the login item, which lives only in the desktop.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace quenvale {

namespace platform {
class LoginItems;
}

class LoginService {
  public:
    // The desktop refused to register or unregister the login item; the message is the desktop's own.
    class Error : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    // Without login items (a test platform without them) the item reads as off and changes fail.
    explicit LoginService(platform::LoginItems* loginItems);
    // The current platform's login service.
    static std::shared_ptr<LoginService> shared();

    // True exactly when the login item is enabled; pending approval or missing reads as false.
    bool isEnabled() const;
    // Registers or unregisters only when the item is not already in the requested state; throws Error.
    void setEnabled(bool enabled);

  private:
    platform::LoginItems* loginItems_;
};

}  // namespace quenvale
