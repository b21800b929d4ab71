// What the user sees, read from the X server on a connection of its own: screenshots of the root
// window, the program's own windows (panels, overlays, the tray icon) and the tray panel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "X11/Support/XvfbSession.hpp"

namespace quenvale::testing::x11 {
// How failed expectations show a box.
void PrintTo(const ServerProbe::Box& box, std::ostream* out);
}  // namespace quenvale::testing::x11

namespace quenvale::testing::desktop {

using Box = quenvale::testing::x11::ServerProbe::Box;

// The root window's pixels, 0xRRGGBB.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The share (0..1) of the box's pixels for which `test` holds.
    double share(const Box& box, bool (*test)(uint32_t)) const;
    // The bounding boxes of the box's regions of exactly `rgb` (pixels joined by an edge) that hold at
    // least `minPixels` pixels, top to bottom.
    std::vector<Box> regions(const Box& box, uint32_t rgb, size_t minPixels = 16) const;
    // How many distinct colours the box holds (up to `cap`).
    size_t colours(const Box& box, size_t cap = 4096) const;
    bool savePNG(const std::string& path) const;
    // The part of the picture inside the box.
    Screenshot cropped(const Box& box) const;
};

struct ProgramWindow {
    unsigned long id = 0;  // the top-level window (a frame's client when managed)
    Box box;               // outer rectangle on the root
    bool overrideRedirect = false;
    std::string title;
};

class ScreenReader {
  public:
    explicit ScreenReader(const std::string& display);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    Screenshot screenshot() const;
    // The viewable top-level windows of a process (by _NET_WM_PID), bottom to top; the tray icon,
    // which lives inside the tray panel, is not among them.
    std::vector<ProgramWindow> windowsOf(pid_t pid) const;
    // The program's icon inside the tray panel, in root coordinates.
    std::optional<Box> trayIcon(pid_t pid) const;
    // What the program drew into its icon window, read from the window itself: what the screen shows
    // where the icon is, unless the tray or the compositor fails to show it.
    std::optional<Screenshot> trayIconContents(pid_t pid) const;
    // What a window holds as its client drew it, which a compositing window manager shows some frames
    // after the client drew it (and until then the screen shows what lay beneath): where the window lies,
    // its pixels, and which of them hide what lies beneath (all, in a window without alpha).
    struct WindowPicture {
        Box box;
        Screenshot pixels;
        std::vector<bool> opaque;
    };
    std::optional<WindowPicture> windowPicture(unsigned long window) const;
    // The dock panels' windows (the tray), in root coordinates.
    std::vector<Box> docks() const;
    std::string title(unsigned long window) const;
    // The _NET_WM_DESKTOP of a client.
    std::optional<long> desktopOf(unsigned long client) const;
    // Whether the client's window is mapped and all its ancestors are (what the server draws).
    bool isViewable(unsigned long client) const;
    // The client's WM_NORMAL_HINTS that bound the sizes a window manager gives it.
    struct SizeHints {
        long widthIncrement = 1, heightIncrement = 1;
        long minWidth = 0, minHeight = 0;
    };
    SizeHints sizeHints(unsigned long client) const;

  private:
    void* display_ = nullptr;
};

// Colour tests for Screenshot::share.
bool isBlack(uint32_t rgb);
bool isNearlyBlack(uint32_t rgb);

}  // namespace quenvale::testing::desktop
