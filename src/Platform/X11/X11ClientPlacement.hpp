// Where a client window is and whether it shows, as the server last told: the window manager's frame
// (the client's ancestor that is a child of the root) and the client inside it, each from a read or from
// its own ConfigureNotify, MapNotify and UnmapNotify. Pure bookkeeping, no server calls.
//
// Every part remembers the request serial it was read or told at. An event carries the serial of the
// last request the server had handled when it made the event, so an event made before a read (and
// handled after it) is older than what was read and changes nothing.
#pragma once

#include <optional>

namespace quenvale::platform::x11 {

// A window's box as XGetGeometry and ConfigureNotify give it: the outer corner (border included) in its
// parent, the inside size and the border width.
struct WindowBox {
    long x = 0, y = 0, width = 0, height = 0, border = 0;
    friend bool operator==(const WindowBox&, const WindowBox&) = default;
};

// A client's inside, in root coordinates.
struct ClientGeometry {
    long x = 0, y = 0;
    long width = 0, height = 0;
    long border = 0;
    friend bool operator==(const ClientGeometry&, const ClientGeometry&) = default;
};

namespace x11_client_placement {
// A part as the server told it, and the serial of the request it was told at. Outside the class: clang 16
// cannot compile it as a nested template.
template <typename T>
struct Told {
    T value{};
    unsigned long serial = 0;
};
}  // namespace x11_client_placement

class X11ClientPlacement {
  public:
    // `framed`: the client sits in a frame of the window manager; else it is a child of the root and
    // its own frame.
    explicit X11ClientPlacement(bool framed = true) : framed_(framed) {}

    bool isFramed() const { return framed_; }

    // The frame, in root coordinates. Unframed, the client itself.
    void setFrame(const WindowBox& box, unsigned long serial);
    // The client in its parent. Ignored when unframed: the frame is the client.
    void setClient(const WindowBox& box, unsigned long serial);
    // Where the client's parent has its inside, from the frame's inside (0,0 when the parent is the frame).
    void setParentOffset(long x, long y) { parentOffset_ = Offset{x, y}; }
    void setFrameMapped(bool mapped, unsigned long serial);
    void setClientMapped(bool mapped, unsigned long serial);

    bool knowsFrame() const { return frame_.has_value(); }
    bool knowsClient() const { return !framed_ || (client_.has_value() && parentOffset_.has_value()); }
    bool knowsParentOffset() const { return parentOffset_.has_value(); }
    bool knowsMapping() const { return frameMapped_.has_value() && (!framed_ || clientMapped_.has_value()); }

    // The frame as told, in root coordinates.
    std::optional<WindowBox> frame() const;
    // None until both parts are known.
    std::optional<ClientGeometry> geometry() const;
    // Mapped, and so is its frame. None until both are known.
    std::optional<bool> isViewable() const;

  private:
    struct Offset {
        long x = 0, y = 0;
    };
    template <typename T>
    using Told = x11_client_placement::Told<T>;
    template <typename T>
    static void tell(std::optional<Told<T>>& part, const T& value, unsigned long serial);

    bool framed_;
    std::optional<Told<WindowBox>> frame_;
    std::optional<Told<WindowBox>> client_;
    std::optional<Offset> parentOffset_;
    std::optional<Told<bool>> frameMapped_;
    std::optional<Told<bool>> clientMapped_;
};

}  // namespace quenvale::platform::x11
