// Opening a web address on an X11 desktop through the desktop's own opener, started without a shell.
#pragma once

#include <string>
#include <string_view>

namespace quenvale::platform::x11 {

// An address the opener may be given: the scheme "https" (any case), a host, and no blank or control
// character anywhere.
bool isOpenableHttpsURL(std::string_view url);

// Starts `opener`, looked up on PATH, with the address as its only argument, and does not wait for it;
// false when the address is refused or the program cannot be started.
bool openHttpsURL(const std::string& url, const std::string& opener = "xdg-open");

}  // namespace quenvale::platform::x11
