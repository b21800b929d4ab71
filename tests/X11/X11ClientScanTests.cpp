// The batched first reads of client windows against the same reads made one by one, on windows whose
// properties are missing, oddly typed or in old forms, unmapped, framed, nested or gone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/X11/X11ClientScan.hpp"
#include "Platform/X11/X11Connection.hpp"
#include "X11/DesktopFixture.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace x11_client_scan_tests {

using namespace quenvale::platform;
using namespace quenvale::platform::x11;
using quenvale::testing::x11::XvfbSession;

// Two connections to one server: `display` builds the windows and asks plain Xlib for geometry,
// tree and map state, while `connection` runs the scan and the single property reads it is
// compared with.
class X11ClientScan : public ::testing::Test {
  protected:
    // The session comes first because both connections need its display name. A failed assertion
    // here skips the test body but not TearDown.
    void SetUp() override {
        session = XvfbSession::start();
        display = XOpenDisplay(session->display().c_str());
        ASSERT_NE(display, nullptr);
        connection = X11Connection::open(session->display());
        ASSERT_NE(connection, nullptr);
    }
    // Both connections are closed before the session they talk to is released. `display` is still
    // null if opening it failed.
    void TearDown() override {
        connection.reset();
        if (display) XCloseDisplay(display);
        session.reset();
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    // The window starts unmapped, and the request may wait in Xlib's buffer, so another connection
    // can rely on the window only after a sync.
    Window window(Window parent, int x, int y) {
        return XCreateSimpleWindow(display, parent, x, y, 120, 80, 0, 0, 0);
    }
    // `items` counts elements, not bytes. For format 32 Xlib expects an array of long, even where
    // long has 64 bits, so callers pass longs and not 32-bit integers.
    void set(Window w, const char* name, Atom type, int format, const void* data, int items) {
        XChangeProperty(display, w, atom(name), type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), items);
    }
    void setText(Window w, const char* name, Atom type, const std::string& text) {
        set(w, name, type, 8, text.data(), static_cast<int>(text.size()));
    }

    // The window's frame and first parent as a walk up the tree one request at a time finds them.
    std::pair<Window, Window> frameOneByOne(Window id) {
        // These are the answers if the walk fails at once: a destroyed window is its own frame and
        // has the root as its parent.
        Window current = id, firstParent = connection->root();
        // The bound ends the walk after 16 levels; a window nested deeper is reported as its own
        // frame.
        for (int depth = 0; depth < 16; ++depth) {
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, current, &root, &parent, &children, &count)) return {id, firstParent};
            // Xlib allocates the child list even though only the parent is wanted here.
            if (children) XFree(children);
            if (depth == 0 && parent != None) firstParent = parent;
            // The window just below the root is the frame. For `nested` the walk goes nested,
            // inner, outer and returns outer as frame and inner as first parent.
            if (parent == None || parent == root) return {current, firstParent};
            current = parent;
        }
        return {id, firstParent};
    }
    // x and y are relative to the window's parent, not to the root. A window that no longer exists
    // gives nullopt.
    std::optional<WindowBox> boxOneByOne(Window w) {
        Window root = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
        return WindowBox{x, y, width, height, border};
    }
    // One of IsUnmapped, IsUnviewable (mapped, but an ancestor is not) or IsViewable, or nullopt
    // for a window that is gone.
    std::optional<int> mapStateOneByOne(Window w) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, w, &attributes)) return std::nullopt;
        return attributes.map_state;
    }

    std::unique_ptr<XvfbSession> session;
    Display* display = nullptr;
    std::unique_ptr<X11Connection> connection;
};

TEST_F(X11ClientScan, EveryWindowReadsAsItsOneByOneReadsDo) {
    const Window root = DefaultRootWindow(display);
    const Atoms& a = connection->atoms();

    // Unmapped; no WM_CLASS, no _NET_WM_NAME, a Latin-1 WM_NAME; on every desktop (all bits set).
    const Window bare = window(root, 10, 10);
    setText(bare, "WM_NAME", XA_STRING, "caf\xe9");
    // Only 32 bits are stored, and Xlib sign-extends them when read into a 64-bit long, so
    // 4294967295 comes back as -1.
    const long everyDesktop = 0xFFFFFFFFL;
    set(bare, "_NET_WM_DESKTOP", XA_CARDINAL, 32, &everyDesktop, 1);

    // Old 15-item size hints that claim a base size they cannot hold, a WM_CLASS without a class, a
    // window type of the wrong type, a transient owner and only the old strut.
    const Window odd = window(root, 200, 10);
    // Slots 5 and 6 hold the minimum size 50x40, slots 9 and 10 the increments 7x9. Base size and
    // gravity would be slots 15 to 17, which this array lacks, so their flags must be disregarded.
    long oldHints[15] = {
        PMinSize | PBaseSize | PResizeInc | PWinGravity, 0, 0, 0, 0, 50, 40, 0, 0, 7, 9, 0, 0, 0, 0};
    set(odd, "WM_NORMAL_HINTS", XA_WM_SIZE_HINTS, 32, oldHints, 15);
    // WM_CLASS normally holds two NUL-terminated strings. This value has no NUL at all, so "solo"
    // is the instance and the class is empty.
    setText(odd, "WM_CLASS", XA_STRING, "solo");
    // Stored as a cardinal but requested as an atom: the server then reports the property's actual
    // type and returns no data.
    const long notAnAtom = 5;
    set(odd, "_NET_WM_WINDOW_TYPE", XA_CARDINAL, 32, &notAnAtom, 1);
    const long owner = static_cast<long>(bare);
    set(odd, "WM_TRANSIENT_FOR", XA_WINDOW, 32, &owner, 1);
    const long strut[4] = {0, 0, 24, 0};
    set(odd, "_NET_WM_STRUT", XA_CARDINAL, 32, strut, 4);

    // Two levels below a top-level window that is not the window manager's: the parent is not the frame.
    const Window outer = window(root, 400, 300);
    const Window inner = window(outer, 5, 6);
    // Its own position, 3, 4, differs from inner's 5, 6, so the check on the parent offset would
    // notice if the two were mixed up.
    const Window nested = window(inner, 3, 4);
    const long states[2] = {static_cast<long>(a.netWmStateHidden), static_cast<long>(a.netWmStateModal)};
    set(nested, "_NET_WM_STATE", XA_ATOM, 32, states, 2);
    // `outer` stays unmapped. That makes `nested` mapped yet unviewable, and gives the window
    // manager no map request for `outer`, so it remains the topmost window.
    XMapWindow(display, nested);
    XMapWindow(display, inner);

    // Framed by the window manager, with every usual property set.
    const Window framed = window(root, 600, 100);
    // The explicit length 9 keeps both NULs (4 + 1 + 3 + 1); without it the string would end after
    // "inst".
    setText(framed, "WM_CLASS", XA_STRING, std::string("inst\0Cls\0", 9));
    setText(framed, "_NET_WM_NAME", atom("UTF8_STRING"), "na\xc3\xafve");
    // Flags; x, y, width, height; min, max, increment, aspects; base; gravity.
    long hints[18] = {PMinSize | PMaxSize | PBaseSize | PResizeInc | PWinGravity};
    // Pairs of slot and value. Slots not named stay zero, among them the aspect ratios in 11 to
    // 14, whose flag is not set.
    for (auto [at, value] : {std::pair{5, 60L},
                             {6, 50L},
                             {7, 900L},
                             {8, 800L},
                             {9, 10L},
                             {10, 20L},
                             {15, 4L},
                             {16, 6L},
                             {17, long{SouthWestGravity}}}) {
        hints[at] = value;
    }
    set(framed, "WM_NORMAL_HINTS", XA_WM_SIZE_HINTS, 32, hints, 18);
    const long pid = 4242;
    set(framed, "_NET_WM_PID", XA_CARDINAL, 32, &pid, 1);
    const long dialog = static_cast<long>(a.netWmWindowTypeDialog);
    set(framed, "_NET_WM_WINDOW_TYPE", XA_ATOM, 32, &dialog, 1);
    // Mapped only after its properties are set, so that the window manager finds them when it
    // takes the window over.
    XMapWindow(display, framed);

    const Window gone = window(root, 0, 0);
    XDestroyWindow(display, gone);
    // The scan runs on the other connection, and the server keeps no order between connections.
    // Without this sync it could run before the windows exist or before `gone` is destroyed.
    XSync(display, False);
    // Framing happens in another process, so it is polled for: up to 500 waits of 10 ms, about 5
    // seconds.
    for (int i = 0; i < 500 && frameOneByOne(framed).first == framed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(frameOneByOne(framed).first, framed) << "the window manager did not frame the window";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it sets its properties meanwhile

    // The order matters: results come back by position, and the checks below use fixed indexes,
    // such as 1 for WM_CLASS, 5 and 6 for the two names, 7 for the size hints and 9 for the
    // transient owner.
    const std::vector<PropertyRequest> requests{
        {a.netWmPid, XA_CARDINAL},     {XA_WM_CLASS, XA_STRING},
        {a.netWmWindowType, XA_ATOM},  {a.netWmState, XA_ATOM},
        {a.netWmDesktop, XA_CARDINAL}, {a.netWmName, a.utf8String},
        {XA_WM_NAME, AnyPropertyType}, {XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS},
        {a.netWmStrut, XA_CARDINAL},   {XA_WM_TRANSIENT_FOR, XA_WINDOW},
    };
    // Also indexed below: 0 bare, 1 odd, 2 nested, 3 framed, 4 gone.
    const std::vector<Window> windows{bare, odd, nested, framed, gone};
    const unsigned long before = connection->nextRequest();
    const auto scanned = scanClientWindows(*connection, windows, requests);
    ASSERT_EQ(scanned.size(), windows.size());
    // A read that follows is stamped after the scan's requests, as events will be compared against it.
    const unsigned long after = connection->nextRequest();

    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const ScannedWindow& s = scanned[i];
        EXPECT_EQ(s.id, windows[i]);
        // Fatal, because the loop and the decoding below index into this vector.
        ASSERT_EQ(s.properties.size(), requests.size());
        for (size_t r = 0; r < requests.size(); ++r) {
            // Both sides are optional, so a property that is missing must be missing in both.
            EXPECT_EQ(s.properties[r], connection->property(windows[i], requests[r].name, requests[r].type))
                << "property " << r;
        }
        const auto [frame, parent] = frameOneByOne(windows[i]);
        EXPECT_EQ(s.frame, frame);
        EXPECT_EQ(s.parent, parent);
        // A window that is its own frame has its box and map state in the frame fields, and its
        // client box stays empty. For `gone` both sides are nullopt and so still match.
        if (frame == windows[i]) {
            // `first` is the value and `second` the serial; the serial is dropped because a single
            // read has none to compare.
            EXPECT_EQ(s.frameBox ? std::optional(s.frameBox->first) : std::nullopt, boxOneByOne(frame));
            EXPECT_EQ(s.frameMapState ? std::optional(s.frameMapState->first) : std::nullopt,
                      mapStateOneByOne(frame));
            EXPECT_FALSE(s.clientBox);
        } else {
            EXPECT_EQ(s.frameBox ? std::optional(s.frameBox->first) : std::nullopt, boxOneByOne(frame));
            EXPECT_EQ(s.clientBox ? std::optional(s.clientBox->first) : std::nullopt,
                      boxOneByOne(windows[i]));
            EXPECT_EQ(s.clientMapState ? std::optional(s.clientMapState->first) : std::nullopt,
                      mapStateOneByOne(windows[i]));
            EXPECT_EQ(s.frameMapState ? std::optional(s.frameMapState->first) : std::nullopt,
                      mapStateOneByOne(frame));
        }
        // Decoded as the one-by-one reads decode them.
        EXPECT_EQ(connection->titleFrom(s.properties[5], s.properties[6]), connection->title(windows[i]));
        EXPECT_EQ(X11Connection::classFrom(s.properties[1]), connection->windowClass(windows[i]));
        EXPECT_EQ(X11Connection::sizeHintsFrom(s.properties[7]), connection->sizeHints(windows[i]));
        EXPECT_EQ(X11Connection::cardinalFrom(s.properties[4]),
                  connection->cardinal(windows[i], a.netWmDesktop));
        // Stamped with the serials of the scan's own requests, as events are compared against them.
        if (s.frameBox) {
            // `before` is the serial the next request will get, so the scan's first request may
            // equal it; `after` is not used yet, so it is excluded.
            EXPECT_GE(s.frameBox->second, before);
            EXPECT_LT(s.frameBox->second, after);
        }
        if (s.clientMapState) {
            EXPECT_GE(s.clientMapState->second, before);
            EXPECT_LT(s.clientMapState->second, after);
        }
    }

    // What those reads are, so that both cannot agree on a wrong value.
    EXPECT_EQ(connection->titleFrom(scanned[0].properties[5], scanned[0].properties[6]), "caf\xc3\xa9");
    EXPECT_FALSE(X11Connection::classFrom(scanned[0].properties[1]));
    // `bare` is its own frame, hence the frame's map state and not the client's.
    EXPECT_EQ(scanned[0].frameMapState->first, IsUnmapped);
    EXPECT_EQ(X11Connection::cardinalFrom(scanned[0].properties[4]), -1) << "sign-extended, as Xlib gives it";
    const SizeHints oldForm = X11Connection::sizeHintsFrom(scanned[1].properties[7]);
    EXPECT_EQ(oldForm.minSize, (Size{50, 40}));
    EXPECT_EQ(oldForm.increment, (Size{7, 9}));
    // The flag for a base size was set, but 15 items end before slots 15 and 16.
    EXPECT_FALSE(oldForm.baseSize);
    EXPECT_FALSE(oldForm.gravity);
    EXPECT_EQ(X11Connection::classFrom(scanned[1].properties[1]),
              (std::pair<std::string, std::string>{"solo", ""}));
    // The fallback vector is not empty, so a nullopt fails here too: the property has to be
    // reported as present but without values.
    EXPECT_TRUE(X11Connection::longsFrom(scanned[1].properties[2]).value_or(std::vector<long>{1}).empty());
    EXPECT_EQ(X11Connection::windowFrom(scanned[1].properties[9]), bare);
    EXPECT_EQ(scanned[2].frame, outer);
    EXPECT_EQ(scanned[2].parent, inner);
    // The place of `inner` in `outer`, which a client's position has to be added to.
    EXPECT_EQ(scanned[2].parentOffset, (std::pair<long, long>{5, 6}));
    EXPECT_EQ(scanned[2].clientMapState->first, IsUnviewable) << "mapped inside an unmapped frame";
    EXPECT_EQ(scanned[3].clientMapState->first, IsViewable);
    EXPECT_EQ(connection->titleFrom(scanned[3].properties[5], scanned[3].properties[6]), "na\xc3\xafve");
    EXPECT_EQ(X11Connection::classFrom(scanned[3].properties[1]),
              (std::pair<std::string, std::string>{"inst", "Cls"}));
    EXPECT_EQ(X11Connection::sizeHintsFrom(scanned[3].properties[7]).baseSize, (Size{4, 6}));
    EXPECT_EQ(X11Connection::sizeHintsFrom(scanned[3].properties[7]).gravity, SouthWestGravity);
    // With nothing to walk, the window stands as its own frame, but no box and no property is
    // reported for it.
    EXPECT_EQ(scanned[4].frame, gone);
    EXPECT_FALSE(scanned[4].frameBox);
    for (const auto& p : scanned[4].properties) EXPECT_FALSE(p);
}

}  // namespace x11_client_scan_tests

// ---- The backend's state after the batched first reads against its state read again one by one.

namespace x11_first_sight_tests {

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

// Compares what the backend reports through its public calls, before and after it has been made to
// read the properties again.
class X11FirstSight : public DesktopFixture {
  protected:
    // An attribute that cannot be read stays empty, so failing in one way of reading and not in
    // the other also counts as a difference. Equality covers every field.
    struct Seen {
        std::optional<std::string> title, subrole;
        std::optional<Point> position;
        std::optional<Size> size, declared;
        std::optional<bool> minimized;
        int32_t pid = 0;
        std::optional<std::string> application;
        bool listed = false;
        friend bool operator==(const Seen&, const Seen&) = default;
        // Lets a failed comparison print both states in full, with "-" for what is empty.
        friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
            auto size = [&](const std::optional<Size>& z) {
                return z ? std::to_string(z->width) + "x" + std::to_string(z->height) : "-";
            };
            return out << "title " << s.title.value_or("-") << ", subrole " << s.subrole.value_or("-")
                       << ", at "
                       << (s.position ? std::to_string(s.position->x) + "," + std::to_string(s.position->y)
                                      : "-")
                       << ", size " << size(s.size) << ", declared " << size(s.declared) << ", minimized "
                       << (s.minimized ? (*s.minimized ? "yes" : "no") : "-") << ", pid " << s.pid
                       << ", application " << s.application.value_or("-") << (s.listed ? ", listed" : "");
        }
    };
    static Seen seen(x11::X11Desktop& d, unsigned long window, int32_t pid) {
        Seen s;
        const AXElement w{AXElement::Kind::window, pid, window};
        // Any result other than success becomes nullopt; the error code itself is not compared.
        auto value = [&](const char* attribute) {
            AXValue v;
            return d.copyAttributeValue(w, attribute, v) == AXError::success ? std::optional(v)
                                                                             : std::nullopt;
        };
        if (auto v = value("AXTitle")) s.title = std::get<std::string>(*v);
        if (auto v = value("AXSubrole")) s.subrole = std::get<std::string>(*v);
        if (auto v = value("AXPosition")) s.position = std::get<Point>(*v);
        if (auto v = value("AXSize")) s.size = std::get<Size>(*v);
        if (auto v = value("AXMinimized")) s.minimized = std::get<bool>(*v);
        // An arbitrary size that does not fit the odd window's increments, so snapping changes it:
        // with base 4 and step 10, widths of 324 and 334 fit but 333 does not.
        s.declared = d.declaredFrameSize(w, Size{333, 222});
        d.getPid(w, s.pid);
        // Looked up by the pid the caller passed, not by the one just read into s.pid.
        if (auto app = d.runningApplication(pid)) s.application = app->localizedName;
        // If the list cannot be had it is taken as empty, and `listed` stays false.
        for (const WindowListEntry& e : d.onScreenWindows(false).value_or(std::vector<WindowListEntry>{})) {
            if (e.windowNumber == static_cast<int64_t>(window)) s.listed = true;
        }
        return s;
    }
    // Rewrites every property of the window with itself (an empty append), so that the backend hears
    // each one changed and reads it again on its own.
    static void touchProperties(Display* display, unsigned long window) {
        int count = 0;
        Atom* names = XListProperties(display, window, &count);
        for (int i = 0; i < count; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // A read of length zero brings only the type and format. The append below has to
            // repeat both, since the server refuses an append whose type or format differs.
            XGetWindowProperty(display, window, names[i], 0, 0, False, AnyPropertyType, &type, &format,
                               &items, &after, &data);
            if (data) XFree(data);
            // The type is None when the property has vanished since it was listed.
            if (type != None)
                XChangeProperty(display, window, names[i], type, format, PropModeAppend, nullptr, 0);
        }
        if (names) XFree(names);
        // After this the server has handled every append, so the change events are on their way
        // before the caller starts waiting.
        XSync(display, False);
    }
};

TEST_F(X11FirstSight, WindowsReadTheSameFromTheBatchedFirstReadsAsOneByOne) {
    // A separate client connection for making the Latin-1 window and for touching properties,
    // apart from those of the backends.
    Display* own = XOpenDisplay(session->display().c_str());
    ASSERT_NE(own, nullptr);
    // Without _NET_WM_PID, a dialog with size increments.
    auto odd =
        session->launch({.cls = "Odd",
                         .title = "Odd one",
                         .extra = {"--no-pid", "--type", "dialog", "--inc", "10x20", "--base", "4x6"}});
    // No WM_CLASS and no name at all.
    const unsigned long bare = probe->openWindow();
    // Only a Latin-1 WM_NAME, transient for the bare window, then minimised (unmapped).
    const Window latin = XCreateSimpleWindow(own, DefaultRootWindow(own), 50, 60, 200, 100, 0, 0, 0);
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(own, latin, XInternAtom(own, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Four bytes, the last being the single Latin-1 byte for the accented e; the backend has to
    // give it back as the two UTF-8 bytes c3 a9.
    XChangeProperty(own, latin, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("caf\xe9"), 4);
    XSetTransientForHint(own, latin, bare);
    XMapWindow(own, latin);
    XSync(own, False);
    // XIconifyWindow only sends a request to the window manager, so the window must be under its
    // management first; having a frame shows that.
    ASSERT_TRUE(pollUntil([&] { return probe->frame(latin).has_value() && probe->frame(bare).has_value(); }));
    XIconifyWindow(own, latin, DefaultScreen(own));
    XSync(own, False);
    // Waits for the outcome and not just the request; otherwise the first states could be taken
    // before the window is minimised.
    ASSERT_TRUE(pollUntil([&] { return probe->hasState(latin, "_NET_WM_STATE_HIDDEN"); }));

    // The order is used below: 0 is the odd window, 1 the bare one, 2 the Latin-1 one.
    const std::vector<std::pair<unsigned long, int32_t>> windows{
        {odd.windows[0], odd.process.pid()}, {bare, ::getpid()}, {latin, ::getpid()}};
    // `desktop` first saw them as they appeared, `later` in its start-up scan.
    x11::X11Desktop::Options options;
    options.displayName = session->display();
    // Opened only now, when all three windows exist, so that its start-up scan has to find them.
    auto later = x11::X11Desktop::open(queue, nullptr, appNotifications, options);
    ASSERT_NE(later, nullptr);
    spinFor(0.2);
    // Both sets must be taken before the properties are touched, since after that the backends
    // hold values read one by one.
    std::vector<Seen> first, atStart;
    for (auto [w, p] : windows) {
        first.push_back(seen(*desktop, w, p));
        atStart.push_back(seen(*later, w, p));
    }

    for (auto [w, p] : windows) touchProperties(own, w);
    spinFor(0.2);
    // The second backend's events are handled explicitly here, before its state is compared again.
    later->processEvents();
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const Seen oneByOne = seen(*desktop, windows[i].first, windows[i].second);
        // Three comparisons per window: each backend with itself after reading again, then the
        // start-up scan with the other backend's later state, which ties the two together.
        EXPECT_EQ(first[i], oneByOne);
        EXPECT_EQ(atStart[i], seen(*later, windows[i].first, windows[i].second));
        EXPECT_EQ(atStart[i], oneByOne);
    }

    // What they read, so that both ways cannot agree on a wrong value.
    EXPECT_EQ(first[0].pid, odd.process.pid());
    EXPECT_EQ(first[0].subrole, "AXDialog");
    EXPECT_EQ(first[0].application, "Odd");
    EXPECT_NE(first[0].declared, (Size{333, 222})) << "snapped to the increments";
    EXPECT_TRUE(first[0].listed);
    // With neither a window type nor a transient owner, it counts as a standard window.
    EXPECT_EQ(first[1].subrole, "AXStandardWindow");
    EXPECT_EQ(first[2].title, "caf\xc3\xa9");
    EXPECT_EQ(first[2].subrole, "AXDialog") << "untyped and transient";
    EXPECT_EQ(first[2].minimized, true);
    // Minimised windows are left out of the on-screen list, although their attributes can still be
    // read.
    EXPECT_FALSE(first[2].listed);
    XCloseDisplay(own);
}

}  // namespace x11_first_sight_tests
