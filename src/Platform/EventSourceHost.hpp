// A main loop that can watch file descriptors: how backends with a socket (the X connection) get their
// events.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace quenvale::platform {

class EventSourceHost {
  public:
    using Token = uint64_t;
    virtual ~EventSourceHost() = default;
    // `onReadable` runs on the main thread whenever `fd` can be read.
    virtual Token addReadSource(int fd, std::function<void()> onReadable) = 0;
    // `hook` runs on the main thread each time before the loop blocks (to drain buffered input).
    virtual Token addBeforeWaitHook(std::function<void()> hook) = 0;
    // `filter` sees every event that the toolkit's own connection to the display receives, before the
    // toolkit does, as (the toolkit's name for the kind of event, the event); true keeps the event from
    // the toolkit. Main thread. Token 0: this loop has no toolkit connection.
    virtual Token addNativeEventFilter(std::function<bool(std::string_view kind, void* event)> /*filter*/) {
        return 0;
    }
    virtual void removeSource(Token token) = 0;
};

}  // namespace quenvale::platform
