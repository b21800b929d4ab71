// A small X client for the X11 tests: opens windows with the given class, title, type, size hints
// and struts, prints "ready" and their ids, and lives until its windows are closed or it is killed.
//
//   quenvale_x11_test_client --class Editor --title Doc --size 640x480 [--at 10,20] [--count 3]
//       [--inc 7x13] [--base 3x5] [--min WxH] [--max WxH] [--type normal|dialog|utility|dock]
//       [--strut-top N] [--no-pid] [--color RRGGBB] [--icon] [--icon-huge] [--icon-color RRGGBB]
//       [--spread]
//       [--print-input] [--grab ctrl+alt+Left] [--xi-grab ctrl+alt+Left] [--variants lock,lock+num]
//       [--grab-keyboard] [--gravity N]
//       [--title-bytes N] [--title-flood] [--stay] [--hold-place] [--forge N] [--forge-every MS]
//       [--flip N] [--flip-every MS] [--flip-mapped]
// With --spread, each further window opens to the right of the one before, 20 pixels apart.
// --icon publishes _NET_WM_ICON with two images: 16x16 opaque red and 48x48 opaque blue; --icon-color
// one 32x32 image of the colour with a white square in its middle; --icon-huge three: 1500x1500 green,
// 512x512 blue and 16x16 red.
// --print-input prints "key <keysym>" for each key press but those of modifier and lock keys and "button <n>"
// for each button press its windows receive; --grab takes a key combination on the root window before
// "ready", as a window manager's binding does; --xi-grab takes it with an XInput2 passive grab on the
// core keyboard instead, as GNOME's window manager does (its presses are printed too). --variants names the
// lock-key variants both take, of plain, lock (Caps Lock), num (Num Lock) and lock+num; all four when not
// given (GNOME's window manager ends up holding only the Caps Lock ones of some keys). --grab-keyboard takes
// the whole keyboard for its first window once that window shows, before "ready", as an open menu or a screen
// locker does. --gravity declares the windows' win_gravity (an X gravity number, 10 for static).
// --title-bytes gives each window a title of about N bytes: "x" and then "é" (two bytes) repeated.
// --title-flood rewrites every window's _NET_WM_NAME in a loop after "ready", as a terminal printing
// its title does, until killed.
// --stay puts each window back to the size it opened with (and to --at, when given) after every configure
// that gave it another size, as an application that insists on its own geometry does.
// --hold-place makes each window keep the place and size it was mapped with: after every ConfigureNotify
// that shows it elsewhere, it asks for its own frame again, as an application that restores its geometry
// does. "ready" then comes once every window is mapped.
// --forge N, once the window manager lists the client's windows, appends N ids that are no windows (fresh
// ids of the client's own range, never created) to the root's _NET_CLIENT_LIST, as a hostile client may,
// and prints "forged"; with --forge-every it does so again every MS milliseconds, each time with N new ids
// after what the window manager lists then, until killed.
// --flip N, once the window manager lists the client's windows, creates N further windows of its own that
// the window manager does not manage (unmapped, or with --flip-mapped mapped override-redirect), each with
// the class, title, type and pid of a normal window, appends them to the root's _NET_CLIENT_LIST and prints
// "flipped"; with --flip-every it takes them out of the list again after MS milliseconds, puts them back
// after another MS, and so on until killed.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string cls = "QuenvaleTestClient";
    std::string title = "Test window";
    int width = 400, height = 300;
    bool positioned = false;
    int x = 0, y = 0;
    int count = 1;
    int gravity = 0;  // none declared
    int incW = 0, incH = 0, baseW = -1, baseH = -1, minW = -1, minH = -1, maxW = -1, maxH = -1;
    std::string type = "normal";
    long strutTop = 0;
    long titleBytes = 0;
    bool titleFlood = false;
    bool holdPlace = false;
    long forge = 0;
    long forgeEveryMs = 0;
    long flip = 0;
    long flipEveryMs = 0;
    bool flipMapped = false;
    bool setPid = true;
    bool spread = false;
    bool stay = false;
    std::optional<unsigned long> color;  // background, else white
    bool printInput = false;
    std::vector<std::string> grabs;
    std::vector<std::string> xiGrabs;
    std::vector<unsigned int> variants{0u, LockMask, Mod2Mask, LockMask | Mod2Mask};
    bool grabKeyboard = false;
    bool icon = false;
    bool iconHuge = false;
    std::optional<unsigned long> iconColor;  // _NET_WM_ICON of one colour
};

std::optional<unsigned long> rgb(const char* text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (!end || *end != '\0' || std::strlen(text) != 6) return std::nullopt;
    return value;
}

bool pair(const char* text, char sep, int& a, int& b) {
    char* end = nullptr;
    a = static_cast<int>(std::strtol(text, &end, 10));
    if (!end || *end != sep) return false;
    b = static_cast<int>(std::strtol(end + 1, &end, 10));
    return end && *end == '\0';
}

bool parseVariants(const std::string& list, std::vector<unsigned int>& variants) {
    variants.clear();
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        if (name == "plain") {
            variants.push_back(0);
        } else if (name == "lock") {
            variants.push_back(LockMask);
        } else if (name == "num") {
            variants.push_back(Mod2Mask);
        } else if (name == "lock+num") {
            variants.push_back(LockMask | Mod2Mask);
        } else {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto next = [&] { return value != nullptr && ++i; };
        if (arg == "--no-pid") {
            o.setPid = false;
        } else if (arg == "--spread") {
            o.spread = true;
        } else if (arg == "--stay") {
            o.stay = true;
        } else if (arg == "--print-input") {
            o.printInput = true;
        } else if (arg == "--grab" && next()) {
            o.grabs.push_back(value);
        } else if (arg == "--xi-grab" && next()) {
            o.xiGrabs.push_back(value);
        } else if (arg == "--variants" && next()) {
            if (!parseVariants(value, o.variants)) return false;
        } else if (arg == "--grab-keyboard") {
            o.grabKeyboard = true;
        } else if (arg == "--icon") {
            o.icon = true;
        } else if (arg == "--icon-huge") {
            o.iconHuge = true;
        } else if (arg == "--class" && next()) {
            o.cls = value;
        } else if (arg == "--title" && next()) {
            o.title = value;
        } else if (arg == "--type" && next()) {
            o.type = value;
        } else if (arg == "--count" && next()) {
            o.count = std::atoi(value);
        } else if (arg == "--gravity" && next()) {
            o.gravity = std::atoi(value);
        } else if (arg == "--title-bytes" && next()) {
            o.titleBytes = std::atol(value);
        } else if (arg == "--title-flood") {
            o.titleFlood = true;
        } else if (arg == "--forge" && next()) {
            o.forge = std::atol(value);
        } else if (arg == "--forge-every" && next()) {
            o.forgeEveryMs = std::atol(value);
        } else if (arg == "--flip" && next()) {
            o.flip = std::atol(value);
        } else if (arg == "--flip-every" && next()) {
            o.flipEveryMs = std::atol(value);
        } else if (arg == "--flip-mapped") {
            o.flipMapped = true;
        } else if (arg == "--hold-place") {
            o.holdPlace = true;
        } else if (arg == "--strut-top" && next()) {
            o.strutTop = std::atol(value);
        } else if (arg == "--size" && next()) {
            if (!pair(value, 'x', o.width, o.height)) return false;
        } else if (arg == "--at" && next()) {
            if (!pair(value, ',', o.x, o.y)) return false;
            o.positioned = true;
        } else if (arg == "--inc" && next()) {
            if (!pair(value, 'x', o.incW, o.incH)) return false;
        } else if (arg == "--base" && next()) {
            if (!pair(value, 'x', o.baseW, o.baseH)) return false;
        } else if (arg == "--min" && next()) {
            if (!pair(value, 'x', o.minW, o.minH)) return false;
        } else if (arg == "--max" && next()) {
            if (!pair(value, 'x', o.maxW, o.maxH)) return false;
        } else if (arg == "--color" && next()) {
            if (!(o.color = rgb(value))) return false;
        } else if (arg == "--icon-color" && next()) {
            if (!(o.iconColor = rgb(value))) return false;
        } else {
            return false;
        }
    }
    return o.count > 0;
}

// An unmanaged window is override-redirect, and mapped only with --flip-mapped.
Window openWindow(Display* d, Options o, int index, bool unmanaged = false) {
    const int screen = DefaultScreen(d);
    if (o.spread) o.x += index * (o.width + 20);
    // The default visual is TrueColor 24-bit on Xvfb, so a pixel value is its RGB.
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), o.x, o.y, static_cast<unsigned>(o.width),
                                         static_cast<unsigned>(o.height), 0, BlackPixel(d, screen),
                                         o.color.value_or(WhitePixel(d, screen)));
    if (unmanaged) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(d, w, CWOverrideRedirect, &attributes);
    }
    std::string title = o.count > 1 ? o.title + " " + std::to_string(index + 1) : o.title;
    if (o.titleBytes > 0) {
        title = "x";
        while (static_cast<long>(title.size()) + 2 <= o.titleBytes) title += "\xc3\xa9";
    }
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = 0;
    if (o.positioned) {
        hints->flags |= USPosition;
        hints->x = o.x;
        hints->y = o.y;
    }
    if (o.gravity > 0) {
        hints->flags |= PWinGravity;
        hints->win_gravity = o.gravity;
    }
    if (o.incW > 0) {
        hints->flags |= PResizeInc;
        hints->width_inc = o.incW;
        hints->height_inc = o.incH;
    }
    if (o.baseW >= 0) {
        hints->flags |= PBaseSize;
        hints->base_width = o.baseW;
        hints->base_height = o.baseH;
    }
    if (o.minW >= 0) {
        hints->flags |= PMinSize;
        hints->min_width = o.minW;
        hints->min_height = o.minH;
    }
    if (o.maxW >= 0) {
        hints->flags |= PMaxSize;
        hints->max_width = o.maxW;
        hints->max_height = o.maxH;
    }
    XClassHint* classHint = XAllocClassHint();
    std::string instance = o.cls;
    for (char& ch : instance) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    classHint->res_name = instance.data();
    classHint->res_class = const_cast<char*>(o.cls.c_str());
    XTextProperty name{};
    char* titleText = const_cast<char*>(title.c_str());
    Xutf8TextListToTextProperty(d, &titleText, 1, XUTF8StringStyle, &name);
    XSetWMProperties(d, w, &name, &name, nullptr, 0, hints, nullptr, classHint);
    XFree(name.value);
    XFree(hints);
    XFree(classHint);

    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    if (o.setPid) {
        const long pid = static_cast<long>(getpid());
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    const std::string typeName = "_NET_WM_WINDOW_TYPE_" + [&] {
        std::string upper = o.type;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return upper;
    }();
    const long type = static_cast<long>(XInternAtom(d, typeName.c_str(), False));
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    if (o.strutTop > 0) {
        const long partial[12] = {0, 0, o.strutTop, 0, 0, 0, 0, 0, o.x, o.x + o.width - 1, 0, 0};
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 12);
    }
    if (o.icon || o.iconHuge || o.iconColor) {
        std::vector<long> icon;
        if (o.iconColor) {
            // One 32x32 icon: the colour with a white square in its middle, opaque.
            icon = {32, 32};
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const bool inner = x >= 10 && x < 22 && y >= 10 && y < 22;
                    icon.push_back(static_cast<long>(0xff000000UL | (inner ? 0xffffffUL : *o.iconColor)));
                }
            }
        } else {
            const auto sizes = o.iconHuge
                                   ? std::vector<std::pair<long, long>>{{1500, 0xFF00FF00L},
                                                                        {512, 0xFF0000FFL},
                                                                        {16, 0xFFFF0000L}}
                                   : std::vector<std::pair<long, long>>{{16, 0xFFFF0000L}, {48, 0xFF0000FFL}};
            for (const auto& [side, pixel] : sizes) {
                icon.push_back(side);
                icon.push_back(side);
                icon.insert(icon.end(), static_cast<size_t>(side * side), pixel);
            }
        }
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    }
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    XSelectInput(d, w, StructureNotifyMask | (o.printInput ? KeyPressMask | ButtonPressMask : 0));
    if (!unmanaged || o.flipMapped) XMapWindow(d, w);
    return w;
}

// "ctrl+alt+Left": modifier names, then a keysym name.
bool parseCombination(Display* d, const std::string& combination, KeyCode& keycode, unsigned int& mods);

bool grabKey(Display* d, const std::string& combination, const std::vector<unsigned int>& variants) {
    KeyCode keycode = 0;
    unsigned int mods = 0;
    if (!parseCombination(d, combination, keycode, mods)) return false;
    for (const unsigned int lock : variants)
        XGrabKey(d, keycode, mods | lock, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    return true;
}

// The virtual core keyboard, device 3, whatever other keyboards exist.
constexpr int kCoreKeyboard = 3;

bool xiGrabKey(Display* d, const std::string& combination, const std::vector<unsigned int>& variants) {
    KeyCode keycode = 0;
    unsigned int mods = 0;
    if (!parseCombination(d, combination, keycode, mods)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{kCoreKeyboard, static_cast<int>(sizeof bits), bits};
    std::vector<XIGrabModifiers> grabbed;
    for (const unsigned int lock : variants) grabbed.push_back({static_cast<int>(mods | lock), 0});
    return XIGrabKeycode(d, kCoreKeyboard, keycode, DefaultRootWindow(d), XIGrabModeAsync, XIGrabModeAsync,
                         False, &mask, static_cast<int>(grabbed.size()), grabbed.data()) == 0;
}

bool parseCombination(Display* d, const std::string& combination, KeyCode& keycode, unsigned int& mods) {
    mods = 0;
    size_t start = 0;
    for (size_t plus; (plus = combination.find('+', start)) != std::string::npos; start = plus + 1) {
        const std::string mod = combination.substr(start, plus - start);
        if (mod == "ctrl") {
            mods |= ControlMask;
        } else if (mod == "alt") {
            mods |= Mod1Mask;
        } else if (mod == "shift") {
            mods |= ShiftMask;
        } else if (mod == "super") {
            mods |= Mod4Mask;
        } else {
            return false;
        }
    }
    const KeySym sym = XStringToKeysym(combination.substr(start).c_str());
    if (sym == NoSymbol) return false;
    keycode = XKeysymToKeycode(d, sym);
    return keycode != 0;
}

// A window's client area in root coordinates.
struct Place {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

std::optional<Place> placeOf(Display* d, Window w) {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
    return Place{x, y, width, height};
}

// The decorations the window manager draws left of and above the window.
std::pair<long, long> leftAndTopExtents(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<long, long> out{0, 0};
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32 && n == 4) {
        const long* extents = reinterpret_cast<const long*>(data);
        out = {extents[0], extents[2]};
    }
    if (data) XFree(data);
    return out;
}

// Asks for the window's own place again when it shows elsewhere; with north-west gravity x and y place
// the frame's corner.
void holdPlace(Display* d, Window w, const Place& home) {
    const auto now = placeOf(d, w);
    if (!now || *now == home) return;
    const auto [left, top] = leftAndTopExtents(d, w);
    XMoveResizeWindow(d, w, home.x - static_cast<int>(left), home.y - static_cast<int>(top), home.width,
                      home.height);
    XFlush(d);
}

std::vector<long> rootWindows(Display* d, Atom list) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 1 << 24, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
        const long* ids = reinterpret_cast<const long*>(data);
        out.assign(ids, ids + n);
    }
    if (data) XFree(data);
    return out;
}

// Ids of this client's own range that it never creates anything with: counted down from the top, where
// Xlib, which counts up from the bottom, does not reach.
XID unusedId(Display* d) {
    static const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(d));
    static XID next = setup->resource_id_mask;
    const XID id = setup->resource_id_base | next;
    next = next > 0x100000 ? next - 1 : setup->resource_id_mask;
    return id;
}

// What the window manager lists (the ids this client forged before left out), then `count` fresh ids that
// name no window; under a server grab, so that a list the window manager writes meanwhile is not lost.
void forgeClientList(Display* d, long count, std::set<long>& forged) {
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    XGrabServer(d);
    std::vector<long> ids;
    for (long id : rootWindows(d, list)) {
        if (!forged.contains(id)) ids.push_back(id);
    }
    forged.clear();
    for (long i = 0; i < count; ++i) {
        const long id = static_cast<long>(unusedId(d));
        forged.insert(id);
        ids.push_back(id);
    }
    XChangeProperty(d, DefaultRootWindow(d), list, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    XUngrabServer(d);
    XSync(d, False);
}

// Written before the window manager lists this client's own windows, a list would be replaced at once.
void awaitListed(Display* d, const std::set<Window>& open) {
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    for (;;) {
        const auto listed = rootWindows(d, list);
        if (std::all_of(open.begin(), open.end(), [&](Window w) {
                return std::find(listed.begin(), listed.end(), static_cast<long>(w)) != listed.end();
            }))
            return;
        usleep(1000);
    }
}

void forgeClientLists(Display* d, const Options& o, const std::set<Window>& open) {
    awaitListed(d, open);
    std::set<long> forged;
    forgeClientList(d, o.forge, forged);
    std::printf("forged\n");
    std::fflush(stdout);
    while (o.forgeEveryMs > 0) {
        usleep(static_cast<useconds_t>(o.forgeEveryMs * 1000));
        forgeClientList(d, o.forge, forged);
    }
}

// What the window manager lists, without the flipped windows, and with them when `in`; under a server grab
// like the forged lists.
void writeFlippedList(Display* d, const std::set<long>& flipped, bool in) {
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    XGrabServer(d);
    std::vector<long> ids;
    for (long id : rootWindows(d, list)) {
        if (!flipped.contains(id)) ids.push_back(id);
    }
    if (in) ids.insert(ids.end(), flipped.begin(), flipped.end());
    XChangeProperty(d, DefaultRootWindow(d), list, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    XUngrabServer(d);
    XSync(d, False);
}

void flipClientList(Display* d, const Options& o, const std::set<Window>& open) {
    awaitListed(d, open);
    std::set<long> flipped;
    for (long i = 0; i < o.flip; ++i) {
        Options unmanaged = o;
        unmanaged.count = o.flip;
        flipped.insert(static_cast<long>(openWindow(d, unmanaged, static_cast<int>(i), true)));
    }
    XSync(d, False);
    writeFlippedList(d, flipped, true);
    std::printf("flipped\n");
    std::fflush(stdout);
    if (o.flipEveryMs <= 0) return;
    // At a steady pace, however long a write takes.
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (bool in = false;; in = !in) {
        next.tv_nsec += o.flipEveryMs % 1000 * 1000000;
        next.tv_sec += o.flipEveryMs / 1000 + next.tv_nsec / 1000000000;
        next.tv_nsec %= 1000000000;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        writeFlippedList(d, flipped, in);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the comment at the top of TestClient.cpp\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    for (const auto& combination : o.grabs) {
        if (!grabKey(d, combination, o.variants)) {
            std::fprintf(stderr, "cannot grab %s\n", combination.c_str());
            return 2;
        }
    }
    int xiOpcode = 0;
    for (const auto& combination : o.xiGrabs) {
        int event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(d, "XInputExtension", &xiOpcode, &event, &error) ||
            XIQueryVersion(d, &major, &minor) != Success || !xiGrabKey(d, combination, o.variants)) {
            std::fprintf(stderr, "cannot grab %s\n", combination.c_str());
            return 2;
        }
    }
    std::set<Window> open;
    std::string ready = "ready";
    for (int i = 0; i < o.count; ++i) {
        const Window w = openWindow(d, o, i);
        open.insert(w);
        ready += " " + std::to_string(w);
    }
    XSync(d, False);
    // Where each held window was mapped is the place it keeps.
    std::map<Window, Place> homes;
    if (o.holdPlace) {
        std::set<Window> unmapped = open;
        while (!unmapped.empty()) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify) unmapped.erase(e.xmap.window);
        }
        XSync(d, False);
        for (Window w : open) {
            if (const auto place = placeOf(d, w)) homes[w] = *place;
        }
    }
    // A keyboard grab needs a viewable window: the window manager maps it in its own time.
    if (o.grabKeyboard && !open.empty()) {
        const Window w = *open.begin();
        bool grabbed = false;
        for (int attempt = 0; attempt < 500 && !grabbed; ++attempt) {
            grabbed = XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
            if (!grabbed) usleep(10000);
        }
        if (!grabbed) {
            std::fprintf(stderr, "cannot grab the keyboard\n");
            return 2;
        }
    }
    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);
    if (o.forge > 0) forgeClientLists(d, o, open);
    if (o.flip > 0) flipClientList(d, o, open);
    if (o.titleFlood) {
        const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        for (unsigned long n = 0;; ++n) {
            const std::string title = "flood " + std::to_string(n);
            for (Window w : open) {
                XChangeProperty(d, w, netWmName, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(title.data()),
                                static_cast<int>(title.size()));
            }
            // Now and then a round trip, so that the server keeps up rather than buffering without end.
            if (n % 64 == 0) {
                XSync(d, False);
            } else {
                XFlush(d);
            }
        }
    }

    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    while (!open.empty()) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow) {
            XDestroyWindow(d, e.xclient.window);
            XSync(d, False);
        } else if (e.type == DestroyNotify) {
            open.erase(e.xdestroywindow.window);
            homes.erase(e.xdestroywindow.window);
        } else if (e.type == ConfigureNotify && homes.contains(e.xconfigure.window)) {
            holdPlace(d, e.xconfigure.window, homes[e.xconfigure.window]);
        } else if (e.type == ConfigureNotify && o.stay && open.contains(e.xconfigure.window) &&
                   (e.xconfigure.width != o.width || e.xconfigure.height != o.height)) {
            const auto width = static_cast<unsigned>(o.width), height = static_cast<unsigned>(o.height);
            if (o.positioned) {
                XMoveResizeWindow(d, e.xconfigure.window, o.x, o.y, width, height);
            } else {
                XResizeWindow(d, e.xconfigure.window, width, height);
            }
            XFlush(d);
        } else if (e.type == KeyPress && !IsModifierKey(XLookupKeysym(&e.xkey, 0))) {
            const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
            std::printf("key %s\n", name ? name : "?");
            std::fflush(stdout);
        } else if (e.type == GenericEvent && xiOpcode && e.xcookie.extension == xiOpcode &&
                   XGetEventData(d, &e.xcookie)) {
            if (e.xcookie.evtype == XI_KeyPress) {
                const auto* key = static_cast<const XIDeviceEvent*>(e.xcookie.data);
                const char* name =
                    XKeysymToString(XkbKeycodeToKeysym(d, static_cast<KeyCode>(key->detail), 0, 0));
                std::printf("key %s\n", name ? name : "?");
                std::fflush(stdout);
            }
            XFreeEventData(d, &e.xcookie);
        } else if (e.type == ButtonPress) {
            std::printf("button %u\n", e.xbutton.button);
            std::fflush(stdout);
        }
    }
    XCloseDisplay(d);
    return 0;
}
