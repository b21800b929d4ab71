// Screenshots and the program's windows, read from the server.
#include "Desktop/Support/ScreenReader.hpp"

#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "X11/Support/XProperties.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace quenvale::testing::x11 {
// Asks the X server, over a connection of its own, what is on screen: pixels as 0xRRGGBB, and
// windows with their frames, titles and hints. Windows are tied to a process by the _NET_WM_PID
// found while walking the window tree down from the root. A Screenshot is a copy, so its measuring
// and cropping need no server and clip the box they are given to the picture. No window or pixel
// is remembered between calls, so two calls may see different moments.
void PrintTo(const ServerProbe::Box& box, std::ostream* out) {
    *out << box.x << "," << box.y << " " << box.width << "x" << box.height;
}
}  // namespace quenvale::testing::x11

namespace quenvale::testing::desktop {

namespace {

Display* readerDisplay(void* p) {
    return static_cast<Display*>(p);
}

std::optional<pid_t> pidOf(Display* d, Window w) {
    const auto v = x11::longsOf(d, w, "_NET_WM_PID", XA_CARDINAL);
    if (v.empty()) return std::nullopt;
    return static_cast<pid_t>(v[0]);
}

// The window's outer box on the root. The translated origin lies inside the border and the width
// leaves the border out, so both are corrected: contents of 300x200 at 100,50 with a border of 2
// give 98,48 304x204.
std::optional<Box> rootBox(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
    return Box{x - a.border_width, y - a.border_width, a.width + 2L * a.border_width,
               a.height + 2L * a.border_width};
}

std::vector<Window> childrenOf(Display* d, Window w) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    // The server lists children from the bottom of the stack to the top, and the callers keep that
    // order. Xlib allocates the list, so it is copied and then freed.
    if (XQueryTree(d, w, &root, &parent, &children, &n) && children) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

// The first window at or below `w` (depth first) that carries _NET_WM_PID.
std::optional<Window> clientBelow(Display* d, Window w, int depth = 0) {
    // The window itself is tested before the depth limit, so an unframed window is found at once
    // and the search reaches five levels below the starting window.
    if (pidOf(d, w)) return w;
    if (depth > 4) return std::nullopt;
    for (Window c : childrenOf(d, w)) {
        if (auto found = clientBelow(d, c, depth + 1)) return found;
    }
    return std::nullopt;
}

}  // namespace

// Pixels of the box that lie off the picture count neither as hits nor in the total: a 10x10 box
// at x = -5 is judged by its 50 visible pixels. A box wholly outside gives 0.
double Screenshot::share(const Box& box, bool (*test)(uint32_t)) const {
    size_t hits = 0, total = 0;
    for (long y = std::max(0L, box.y); y < std::min<long>(height, box.y + box.height); ++y) {
        for (long x = std::max(0L, box.x); x < std::min<long>(width, box.x + box.width); ++x) {
            ++total;
            if (test(at(static_cast<int>(x), static_cast<int>(y)))) ++hits;
        }
    }
    return total ? static_cast<double>(hits) / static_cast<double>(total) : 0;
}

// Finds the connected areas of exactly this colour within the box and gives the bounding box of
// each. Pixels connect by their sides only, so two areas that touch at a corner stay separate.
std::vector<Box> Screenshot::regions(const Box& box, uint32_t rgb, size_t minPixels) const {
    const long x0 = std::max(0L, box.x), y0 = std::max(0L, box.y);
    const long x1 = std::min<long>(width, box.x + box.width), y1 = std::min<long>(height, box.y + box.height);
    if (x1 <= x0 || y1 <= y0) return {};
    const long w = x1 - x0;
    // One flag for each pixel of the clipped box, indexed from its corner rather than from the
    // picture's.
    std::vector<bool> seen(static_cast<size_t>(w * (y1 - y0)), false);
    std::vector<Box> out;
    for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
            const size_t index = static_cast<size_t>((y - y0) * w + (x - x0));
            if (seen[index] || at(int(x), int(y)) != rgb) continue;
            // Flood fill from here.
            long minX = x, minY = y, maxX = x, maxY = y;
            size_t count = 0;
            // The fill keeps a stack of its own instead of recursing, so an area as large as a
            // monitor cannot exhaust the call stack.
            std::vector<std::pair<long, long>> stack{{x, y}};
            seen[index] = true;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++count;
                minX = std::min(minX, px), maxX = std::max(maxX, px);
                minY = std::min(minY, py), maxY = std::max(maxY, py);
                for (const auto& [nx, ny] :
                     {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
                    if (nx < x0 || nx >= x1 || ny < y0 || ny >= y1) continue;
                    const size_t n = static_cast<size_t>((ny - y0) * w + (nx - x0));
                    if (seen[n] || at(int(nx), int(ny)) != rgb) continue;
                    // Marked when pushed, not when popped; otherwise a pixel reached from two
                    // neighbours would be stacked and counted twice.
                    seen[n] = true;
                    stack.emplace_back(nx, ny);
                }
            }
            // The limit applies to the pixels filled, not to the area of the bounding box, so a
            // thin outline counts for little. The extremes are inclusive, hence the + 1: columns 3
            // to 5 are 3 wide.
            if (count >= minPixels) out.push_back(Box{minX, minY, maxX - minX + 1, maxY - minY + 1});
        }
    }
    // The stable sort keeps regions that share a top row in the order the scan met them, from left
    // to right.
    std::stable_sort(out.begin(), out.end(), [](const Box& a, const Box& b) { return a.y < b.y; });
    return out;
}

size_t Screenshot::colours(const Box& box, size_t cap) const {
    std::set<uint32_t> seen;
    for (long y = std::max(0L, box.y); y < std::min<long>(height, box.y + box.height); ++y) {
        for (long x = std::max(0L, box.x); x < std::min<long>(width, box.x + box.width); ++x) {
            seen.insert(at(static_cast<int>(x), static_cast<int>(y)));
            // Stops as soon as the cap is reached, so a result equal to the cap means that many
            // colours or more.
            if (seen.size() >= cap) return cap;
        }
    }
    return seen.size();
}

Screenshot Screenshot::cropped(const Box& box) const {
    Screenshot out;
    const long x0 = std::clamp<long>(box.x, 0, width), y0 = std::clamp<long>(box.y, 0, height);
    // The far edges are clamped no lower than the near ones, so a box off the picture gives an
    // empty crop, never a negative size. In a picture 100 wide, a box at x = 90 with width 30
    // keeps columns 90 to 99.
    const long x1 = std::clamp<long>(box.x + box.width, x0, width);
    const long y1 = std::clamp<long>(box.y + box.height, y0, height);
    out.width = int(x1 - x0);
    out.height = int(y1 - y0);
    out.pixels.reserve(static_cast<size_t>(out.width) * out.height);
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x) out.pixels.push_back(at(int(x), int(y)));
    return out;
}

bool Screenshot::savePNG(const std::string& path) const {
    // An empty picture, as from a failed capture or a crop outside the screen, writes no file.
    if (pixels.empty()) return false;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // Format_RGB32 expects the unused top byte to be 0xff, while the stored pixels have it
        // cleared.
        for (int x = 0; x < width; ++x) line[x] = 0xff000000u | at(x, y);
    }
    return image.save(QString::fromStdString(path), "PNG");
}

bool isBlack(uint32_t rgb) {
    return (rgb & 0xffffff) == 0;
}

// Each channel must be below 24 by itself: 0x171717 passes, 0x180000 does not.
bool isNearlyBlack(uint32_t rgb) {
    return ((rgb >> 16) & 0xff) < 24 && ((rgb >> 8) & 0xff) < 24 && (rgb & 0xff) < 24;
}

ScreenReader::ScreenReader(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // After a throw here the destructor does not run, so it can close the display without a check.
    if (!display_) throw std::runtime_error("cannot open " + display);
}

ScreenReader::~ScreenReader() {
    XCloseDisplay(readerDisplay(display_));
}

Screenshot ScreenReader::screenshot() const {
    Display* d = readerDisplay(display_);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    Screenshot shot;
    XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return shot;
    // The size is set only once there is an image, so a failed capture returns an empty picture
    // rather than a size without pixels.
    shot.width = a.width;
    shot.height = a.height;
    shot.pixels.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x)
            shot.pixels[static_cast<size_t>(y) * a.width + x] =
                static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff);
    }
    // Frees the pixel data together with the image structure.
    XDestroyImage(image);
    return shot;
}

std::vector<ProgramWindow> ScreenReader::windowsOf(pid_t pid) const {
    Display* d = readerDisplay(display_);
    std::vector<ProgramWindow> out;
    for (Window top : childrenOf(d, DefaultRootWindow(d))) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, top, &a) || a.map_state != IsViewable) continue;
        // A managed window sits inside the window manager's frame; an override-redirect one is its own.
        const auto client = clientBelow(d, top);
        if (!client || pidOf(d, *client) != pid) continue;
        XWindowAttributes ca{};
        // The frame may be on screen while the client inside it is not, so the client is checked
        // too.
        if (!XGetWindowAttributes(d, *client, &ca) || ca.map_state != IsViewable) continue;
        ProgramWindow w;
        // The id is the client's, for reading its properties, while the box is that of the
        // top-level window, so for a managed window it takes in the title bar and borders of its
        // frame.
        w.id = *client;
        w.box = rootBox(d, top).value_or(Box{});
        w.overrideRedirect = a.override_redirect;
        w.title = title(*client);
        out.push_back(std::move(w));
    }
    return out;
}

namespace {

// The program's icon window inside the tray's panel.
std::optional<Window> trayIconWindow(Display* d, pid_t pid) {
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    // A tray announces itself by owning this selection; without an owner there is no tray, and the
    // tree need not be searched.
    const Window tray = XGetSelectionOwner(d, selection);
    if (tray == None) return std::nullopt;
    // The tray's panel embeds the icons; search every dock client for a window of the process.
    std::vector<Window> pending = {DefaultRootWindow(d)};
    // Searches level by level, at most eight levels down. Hidden windows are dropped together with
    // everything below them.
    for (int depth = 0; depth < 8 && !pending.empty(); ++depth) {
        std::vector<Window> next;
        for (Window w : pending) {
            for (Window c : childrenOf(d, w)) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(d, c, &a) || a.map_state != IsViewable) continue;
                // Top-level windows, at depth 0, are never taken for the icon, since an icon
                // inside the tray has a parent other than the root. The size limit passes over
                // larger windows of the same process.
                if (depth > 0 && pidOf(d, c) == pid && a.width < 64 && a.height < 64) return c;
                next.push_back(c);
            }
        }
        pending = std::move(next);
    }
    return std::nullopt;
}

// The window's own contents (a compositor keeps them off screen), 0xRRGGBB, and with `opaque` which pixels
// hide what lies beneath: a 32-bit window carries its alpha in the top byte.
Screenshot contentsOf(Display* d, Window w, std::vector<bool>* opaque = nullptr) {
    Screenshot out;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return out;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = a.width;
    out.height = a.height;
    const size_t count = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
    out.pixels.reserve(count);
    // Every pixel starts as opaque, and only a 32-bit window can change that, since other depths
    // carry no alpha.
    if (opaque) opaque->assign(count, true);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out.pixels.push_back(static_cast<uint32_t>(pixel & 0xffffff));
            // Only full alpha hides what lies beneath; even 0xfe counts as see-through.
            if (opaque && a.depth == 32) (*opaque)[out.pixels.size() - 1] = ((pixel >> 24) & 0xff) == 0xff;
        }
    }
    XDestroyImage(image);
    return out;
}

}  // namespace

// The icon's window is looked up at each call, so a new window taken in by the tray is found
// without any state to reset.
std::optional<Box> ScreenReader::trayIcon(pid_t pid) const {
    Display* d = readerDisplay(display_);
    const auto icon = trayIconWindow(d, pid);
    if (!icon) return std::nullopt;
    return rootBox(d, *icon);
}

std::optional<Screenshot> ScreenReader::trayIconContents(pid_t pid) const {
    Display* d = readerDisplay(display_);
    const auto icon = trayIconWindow(d, pid);
    if (!icon) return std::nullopt;
    return contentsOf(d, *icon);
}

std::optional<ScreenReader::WindowPicture> ScreenReader::windowPicture(unsigned long window) const {
    Display* d = readerDisplay(display_);
    WindowPicture picture;
    // Inside the border, where the client draws.
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return std::nullopt;
    picture.pixels = contentsOf(d, static_cast<Window>(window), &picture.opaque);
    if (picture.pixels.pixels.empty()) return std::nullopt;
    // Unlike rootBox, this leaves the border out, so box and pixels match one to one: with the box
    // at 100,50, pixel 3,4 of the picture lies at 103,54 on the screen.
    picture.box = Box{x, y, picture.pixels.width, picture.pixels.height};
    return picture;
}

std::vector<Box> ScreenReader::docks() const {
    Display* d = readerDisplay(display_);
    std::vector<Box> out;
    const long dock = static_cast<long>(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False));
    // The window manager keeps this list, so a dock appears here only once it is managed.
    for (long w : x11::longsOf(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
        // The property may name several types in order of preference, so each one is compared with
        // the dock type.
        for (long type : x11::longsOf(d, static_cast<Window>(w), "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
            if (type != dock) continue;
            if (auto box = rootBox(d, static_cast<Window>(w))) out.push_back(*box);
        }
    }
    return out;
}

std::string ScreenReader::title(unsigned long window) const {
    Display* d = readerDisplay(display_);
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The length counts units of 32 bits, so 1024 reads up to 4096 bytes of the title.
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &actual, &format, &n, &after,
                           &data) == Success &&
        data && format == 8) {
        out.assign(reinterpret_cast<const char*>(data), n);
    }
    // Xlib may hand back data of another format too, so it is freed whether or not it was used.
    if (data) XFree(data);
    // Clients such as xterm may set only the older WM_NAME.
    if (out.empty()) {
        XTextProperty text{};
        if (XGetWMName(d, window, &text) && text.value) {
            out.assign(reinterpret_cast<const char*>(text.value), text.nitems);
            XFree(text.value);
        }
    }
    return out;
}

std::optional<long> ScreenReader::desktopOf(unsigned long client) const {
    const auto v = x11::longsOf(readerDisplay(display_), client, "_NET_WM_DESKTOP", XA_CARDINAL);
    // No property means no known desktop, which must not be mistaken for desktop 0, the first one.
    if (v.empty()) return std::nullopt;
    return v[0];
}

bool ScreenReader::isViewable(unsigned long client) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(readerDisplay(display_), client, &a)) return false;
    // Viewable means that the window and all its ancestors are mapped, so a client that is itself
    // mapped inside a hidden frame gives false.
    return a.map_state == IsViewable;
}

ScreenReader::SizeHints ScreenReader::sizeHints(unsigned long client) const {
    SizeHints out;
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(readerDisplay(display_), client, &hints, &supplied)) return out;
    // The flags tell which fields the client has set; the others must not be read as hints, so the
    // defaults stay in place for them.
    if ((hints.flags & PResizeInc) != 0) {
        // An increment below 1 is raised to 1, so a caller can divide by it. A terminal usually
        // gives its character cell here, which is why its frame may fall short of a zone.
        out.widthIncrement = std::max(1, hints.width_inc);
        out.heightIncrement = std::max(1, hints.height_inc);
    }
    if ((hints.flags & PMinSize) != 0) {
        out.minWidth = hints.min_width;
        out.minHeight = hints.min_height;
    }
    return out;
}

}  // namespace quenvale::testing::desktop
