// What reaches the root window from its children, seen from a connection of its own: the messages other
// clients send to the window manager, and where the window manager puts the frames of the watched clients.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

struct _XDisplay;

namespace quenvale::testing::x11 {

class RootWatcher {
  public:
    explicit RootWatcher(const std::string& display);
    ~RootWatcher();
    RootWatcher(const RootWatcher&) = delete;
    RootWatcher& operator=(const RootWatcher&) = delete;

    // Follows the client's frame (the root's child it sits in) from now on.
    void watch(unsigned long client);
    // Forgets what was seen so far.
    void clear();
    // The messages of the type sent to the root since the last clear.
    size_t messages(const std::string& type);
    // The frame positions the window manager gave the client since the last clear.
    size_t places(unsigned long client);

  private:
    void read();

    _XDisplay* d_;
    std::map<unsigned long, unsigned long> clientByFrame_;
    std::map<std::string, size_t> messages_;
    std::map<unsigned long, std::set<std::pair<int, int>>> places_;
};

}  // namespace quenvale::testing::x11
