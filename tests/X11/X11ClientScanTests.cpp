// The batched first reads of client windows against the same reads made one by one, on windows whose
// properties are missing, oddly typed or in old forms, unmapped, framed, nested or gone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/X11/X11ClientScan.hpp"
#include "Platform/X11/X11Connection.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace x11_client_scan_tests {

using namespace quenvale::platform;
using namespace quenvale::platform::x11;
using quenvale::testing::x11::XvfbSession;

class X11ClientScan : public ::testing::Test {
  protected:
    void SetUp() override {
        session = XvfbSession::start();
        display = XOpenDisplay(session->display().c_str());
        ASSERT_NE(display, nullptr);
        connection = X11Connection::open(session->display());
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override {
        connection.reset();
        if (display) XCloseDisplay(display);
        session.reset();
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    Window window(Window parent, int x, int y) {
        return XCreateSimpleWindow(display, parent, x, y, 120, 80, 0, 0, 0);
    }
    void set(Window w, const char* name, Atom type, int format, const void* data, int items) {
        XChangeProperty(display, w, atom(name), type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), items);
    }
    void setText(Window w, const char* name, Atom type, const std::string& text) {
        set(w, name, type, 8, text.data(), static_cast<int>(text.size()));
    }

    // The window's frame and first parent as a walk up the tree one request at a time finds them.
    std::pair<Window, Window> frameOneByOne(Window id) {
        Window current = id, firstParent = connection->root();
        for (int depth = 0; depth < 16; ++depth) {
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, current, &root, &parent, &children, &count)) return {id, firstParent};
            if (children) XFree(children);
            if (depth == 0 && parent != None) firstParent = parent;
            if (parent == None || parent == root) return {current, firstParent};
            current = parent;
        }
        return {id, firstParent};
    }
    std::optional<WindowBox> boxOneByOne(Window w) {
        Window root = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
        return WindowBox{x, y, width, height, border};
    }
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
    const long everyDesktop = 0xFFFFFFFFL;
    set(bare, "_NET_WM_DESKTOP", XA_CARDINAL, 32, &everyDesktop, 1);

    // Old 15-item size hints that claim a base size they cannot hold, a WM_CLASS without a class, a
    // window type of the wrong type, a transient owner and only the old strut.
    const Window odd = window(root, 200, 10);
    long oldHints[15] = {PMinSize | PBaseSize | PResizeInc, 0, 0, 0, 0, 50, 40, 0, 0, 7, 9, 0, 0, 0, 0};
    set(odd, "WM_NORMAL_HINTS", XA_WM_SIZE_HINTS, 32, oldHints, 15);
    setText(odd, "WM_CLASS", XA_STRING, "solo");
    const long notAnAtom = 5;
    set(odd, "_NET_WM_WINDOW_TYPE", XA_CARDINAL, 32, &notAnAtom, 1);
    const long owner = static_cast<long>(bare);
    set(odd, "WM_TRANSIENT_FOR", XA_WINDOW, 32, &owner, 1);
    const long strut[4] = {0, 0, 24, 0};
    set(odd, "_NET_WM_STRUT", XA_CARDINAL, 32, strut, 4);

    // Two levels below a top-level window that is not the window manager's: the parent is not the frame.
    const Window outer = window(root, 400, 300);
    const Window inner = window(outer, 5, 6);
    const Window nested = window(inner, 3, 4);
    const long states[2] = {static_cast<long>(a.netWmStateHidden), static_cast<long>(a.netWmStateModal)};
    set(nested, "_NET_WM_STATE", XA_ATOM, 32, states, 2);
    XMapWindow(display, nested);
    XMapWindow(display, inner);

    // Framed by the window manager, with every usual property set.
    const Window framed = window(root, 600, 100);
    setText(framed, "WM_CLASS", XA_STRING, std::string("inst\0Cls\0", 9));
    setText(framed, "_NET_WM_NAME", atom("UTF8_STRING"), "na\xc3\xafve");
    long hints[18] = {PMinSize | PMaxSize | PBaseSize | PResizeInc,
                      0,
                      0,
                      0,
                      0,
                      60,
                      50,
                      900,
                      800,
                      10,
                      20,
                      0,
                      0,
                      0,
                      0,
                      4,
                      6,
                      0};
    set(framed, "WM_NORMAL_HINTS", XA_WM_SIZE_HINTS, 32, hints, 18);
    const long pid = 4242;
    set(framed, "_NET_WM_PID", XA_CARDINAL, 32, &pid, 1);
    const long dialog = static_cast<long>(a.netWmWindowTypeDialog);
    set(framed, "_NET_WM_WINDOW_TYPE", XA_ATOM, 32, &dialog, 1);
    XMapWindow(display, framed);

    const Window gone = window(root, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    for (int i = 0; i < 500 && frameOneByOne(framed).first == framed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(frameOneByOne(framed).first, framed) << "the window manager did not frame the window";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it sets its properties meanwhile

    const std::vector<PropertyRequest> requests{
        {a.netWmPid, XA_CARDINAL},     {XA_WM_CLASS, XA_STRING},
        {a.netWmWindowType, XA_ATOM},  {a.netWmState, XA_ATOM},
        {a.netWmDesktop, XA_CARDINAL}, {a.netWmName, a.utf8String},
        {XA_WM_NAME, AnyPropertyType}, {XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS},
        {a.netWmStrut, XA_CARDINAL},   {XA_WM_TRANSIENT_FOR, XA_WINDOW},
    };
    const std::vector<Window> windows{bare, odd, nested, framed, gone};
    const unsigned long before = connection->nextRequest();
    const auto scanned = scanClientWindows(*connection, windows, requests);
    ASSERT_EQ(scanned.size(), windows.size());

    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const ScannedWindow& s = scanned[i];
        EXPECT_EQ(s.id, windows[i]);
        ASSERT_EQ(s.properties.size(), requests.size());
        for (size_t r = 0; r < requests.size(); ++r) {
            EXPECT_EQ(s.properties[r], connection->property(windows[i], requests[r].name, requests[r].type))
                << "property " << r;
        }
        const auto [frame, parent] = frameOneByOne(windows[i]);
        EXPECT_EQ(s.frame, frame);
        EXPECT_EQ(s.parent, parent);
        if (frame == windows[i]) {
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
            EXPECT_GE(s.frameBox->second, before);
        }
        if (s.clientMapState) {
            EXPECT_GE(s.clientMapState->second, before);
        }
    }

    // What those reads are, so that both cannot agree on a wrong value.
    EXPECT_EQ(connection->titleFrom(scanned[0].properties[5], scanned[0].properties[6]), "caf\xc3\xa9");
    EXPECT_FALSE(X11Connection::classFrom(scanned[0].properties[1]));
    EXPECT_EQ(scanned[0].frameMapState->first, IsUnmapped);
    EXPECT_EQ(X11Connection::cardinalFrom(scanned[0].properties[4]), -1) << "sign-extended, as Xlib gives it";
    const SizeHints oldForm = X11Connection::sizeHintsFrom(scanned[1].properties[7]);
    EXPECT_EQ(oldForm.minSize, (Size{50, 40}));
    EXPECT_EQ(oldForm.increment, (Size{7, 9}));
    EXPECT_FALSE(oldForm.baseSize);
    EXPECT_EQ(X11Connection::classFrom(scanned[1].properties[1]),
              (std::pair<std::string, std::string>{"solo", ""}));
    EXPECT_TRUE(X11Connection::longsFrom(scanned[1].properties[2]).value_or(std::vector<long>{1}).empty());
    EXPECT_EQ(X11Connection::windowFrom(scanned[1].properties[9]), bare);
    EXPECT_EQ(scanned[2].frame, outer);
    EXPECT_EQ(scanned[2].parent, inner);
    EXPECT_EQ(scanned[2].parentOffset, (std::pair<long, long>{5, 6}));
    EXPECT_EQ(scanned[2].clientMapState->first, IsUnviewable) << "mapped inside an unmapped frame";
    EXPECT_EQ(scanned[3].clientMapState->first, IsViewable);
    EXPECT_EQ(connection->titleFrom(scanned[3].properties[5], scanned[3].properties[6]), "na\xc3\xafve");
    EXPECT_EQ(X11Connection::classFrom(scanned[3].properties[1]),
              (std::pair<std::string, std::string>{"inst", "Cls"}));
    EXPECT_EQ(X11Connection::sizeHintsFrom(scanned[3].properties[7]).baseSize, (Size{4, 6}));
    EXPECT_EQ(scanned[4].frame, gone);
    EXPECT_FALSE(scanned[4].frameBox);
    for (const auto& p : scanned[4].properties) EXPECT_FALSE(p);
}

}  // namespace x11_client_scan_tests
