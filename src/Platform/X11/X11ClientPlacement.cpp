// A client's place and visibility from reads and events.
#include "Platform/X11/X11ClientPlacement.hpp"

namespace quenvale::platform::x11 {

// Keeps the latest value of each part with its request serial, and derives the client's root
// position and visibility from those parts. The box and mapping setters go through tell(), which
// drops a value with a lower serial; an equal serial replaces, so the later of two such calls
// wins.
template <typename T>
void X11ClientPlacement::tell(std::optional<Told<T>>& part, const T& value, unsigned long serial) {
    if (part && serial < part->serial) return;
    part = Told<T>{value, serial};
}

void X11ClientPlacement::setFrame(const WindowBox& box, unsigned long serial) {
    tell(frame_, box, serial);
}

void X11ClientPlacement::setClient(const WindowBox& box, unsigned long serial) {
    if (framed_) tell(client_, box, serial);
}

void X11ClientPlacement::setFrameMapped(bool mapped, unsigned long serial) {
    tell(frameMapped_, mapped, serial);
}

void X11ClientPlacement::setClientMapped(bool mapped, unsigned long serial) {
    if (framed_) tell(clientMapped_, mapped, serial);
}

std::optional<WindowBox> X11ClientPlacement::frame() const {
    if (!frame_) return std::nullopt;
    return frame_->value;
}

std::optional<ClientGeometry> X11ClientPlacement::geometry() const {
    // knowsClient() also covers the parent offset, so both can be dereferenced below.
    if (!frame_ || !knowsClient()) return std::nullopt;
    const WindowBox& f = frame_->value;
    if (!framed_) return ClientGeometry{f.x + f.border, f.y + f.border, f.width, f.height, f.border};
    const WindowBox& c = client_->value;
    // A frame at 100,50 with border 1, a parent offset of 4,20 and a borderless client at 0,0 give
    // 105,71.
    return ClientGeometry{f.x + f.border + parentOffset_->x + c.x + c.border,
                          f.y + f.border + parentOffset_->y + c.y + c.border, c.width, c.height, c.border};
}

std::optional<bool> X11ClientPlacement::isViewable() const {
    if (!knowsMapping()) return std::nullopt;
    return frameMapped_->value && (!framed_ || clientMapped_->value);
}

}  // namespace quenvale::platform::x11
