// Our overlays on a real X server, drawn by Qt's own connection and read back from the root window as
// a user would see them: without a compositing manager the windows behind stay visible around what an
// overlay draws; with one, the overlay is translucent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QPushButton>
#include <QStyleFactory>
#include <QWidget>

#include "Features/HUD/Views/QtSnapHUDPanel.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Qt/QtMainQueue.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "X11/Support/XvfbSession.hpp"

// Xlib's macros (Bool, Status, None) break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace overlay_tests {

using namespace quenvale;
using namespace quenvale::testing::x11;
using hud_views::QtSnapHUDPanel;
using Mode = HUDRenderModel::PresentationMode;

// One desktop and one QApplication for the program: Qt cannot move to another display.
struct OverlayDesktop {
    std::unique_ptr<XvfbSession> session;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<platform::qt::QtMainQueue> queue;
    std::unique_ptr<platform::NotificationCenter> notifications;
    std::unique_ptr<platform::x11::X11Desktop> desktop;
    Display* reader = nullptr;
};

OverlayDesktop* shared = nullptr;

class OverlayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        shared = new OverlayDesktop;
        shared->session = XvfbSession::start();
        const std::string& display = shared->session->display();
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "quenvale_x11_overlay_tests";
        static char* argv[] = {name, nullptr};
        shared->application = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        shared->queue = std::make_unique<platform::qt::QtMainQueue>();
        shared->notifications = std::make_unique<platform::NotificationCenter>(shared->queue.get());
        platform::x11::X11Desktop::Options options;
        options.displayName = display;
        shared->desktop = platform::x11::X11Desktop::open(*shared->queue, shared->queue.get(),
                                                          *shared->notifications, options);
        ASSERT_NE(shared->desktop, nullptr);
        shared->reader = XOpenDisplay(display.c_str());
        ASSERT_NE(shared->reader, nullptr);
    }
    void TearDown() override {
        if (!shared) return;
        if (shared->reader) XCloseDisplay(shared->reader);
        shared->desktop.reset();
        shared->notifications.reset();
        shared->queue.reset();
        shared->application.reset();
        shared->session.reset();
        delete shared;
        shared = nullptr;
    }
};

struct Pixel {
    int r = 0, g = 0, b = 0;
    bool isWhite() const { return r == 255 && g == 255 && b == 255; }
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "rgb(" << p.r << "," << p.g << "," << p.b << ")";
}

// What the screen shows at a root position.
Pixel screenPixel(int x, int y) {
    Display* d = shared->reader;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
            static_cast<int>(value & 0xff)};
}

// Runs Qt's loop and the desktop's events until `done` holds or the timeout passes.
bool spinUntil(const std::function<bool()>& done, double seconds = 5) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        shared->desktop->processEvents();
        if (done()) return true;
    }
    return false;
}

class X11Overlays : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(shared, nullptr);
        // A plain white client across the border of the two zones below.
        client = shared->session->launch({.cls = "Backdrop", .size = "500x400", .at = "700,200"});
        ASSERT_TRUE(
            spinUntil([] { return screenPixel(1050, 400).isWhite() && screenPixel(800, 400).isWhite(); }));
        panel = std::make_unique<QtSnapHUDPanel>(QtSnapHUDPanel::Collaborators{
            nullptr, [] { return 8.0; }, [] { return true; }, &shared->desktop->compositing()});
    }
    void TearDown() override {
        panel.reset();
        QCoreApplication::processEvents();
    }

    // The left monitor (1280 by 1024, the primary) in two columns split at x = 900; the right one is
    // the drop target, its outline inset by the 8-point padding.
    void showDragOverlay() {
        const platform::Screen left{1, "LEFT", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 1};
        HUDRenderModel model{left, Mode::drag, {}, std::string("Glisser pour placer")};
        model.zoneItems.push_back({{"a", "a", {0, 0, 900, 1024}}, ZoneViewState::passiveContext});
        model.zoneItems.push_back({{"b", "b", {900, 0, 380, 1024}}, ZoneViewState::activeTarget});
        panel->show(model);
    }

    TestClient client;
    std::unique_ptr<QtSnapHUDPanel> panel;
};

TEST_F(X11Overlays, WithoutACompositorTheDesktopShowsAroundWhatTheOverlayDraws) {
    ASSERT_FALSE(shared->desktop->compositing().isCompositing());
    showDragOverlay();
    // Both outlines are on screen over the white client ...
    ASSERT_TRUE(spinUntil([] { return !screenPixel(908, 400).isWhite(); })) << screenPixel(908, 400);
    ASSERT_TRUE(spinUntil([] { return !screenPixel(898, 400).isWhite(); })) << screenPixel(898, 400);
    // ... and inside both zones the client itself is seen, not a black or tinted pane.
    EXPECT_TRUE(screenPixel(1050, 400).isWhite()) << screenPixel(1050, 400);
    EXPECT_TRUE(screenPixel(800, 400).isWhite()) << screenPixel(800, 400);
}

TEST_F(X11Overlays, WithACompositorTheOverlayIsTranslucentAndSwitchesBackWhenItStops) {
    auto compositor = ChildProcess::spawn({"xcompmgr"}, shared->session->display());
    ASSERT_TRUE(spinUntil([] { return shared->desktop->compositing().isCompositing(); }));
    showDragOverlay();
    // Over the white client, the target's translucent blue tint.
    Pixel tinted;
    ASSERT_TRUE(spinUntil([&] {
        tinted = screenPixel(1050, 400);
        return !tinted.isWhite();
    })) << tinted;
    EXPECT_GT(tinted.r, 190) << tinted;
    EXPECT_LT(tinted.r, 250) << tinted;
    EXPECT_GT(tinted.b, 240) << tinted;
    EXPECT_TRUE(panel->window()->mask().isEmpty());

    compositor.kill();
    ASSERT_TRUE(spinUntil([] { return !shared->desktop->compositing().isCompositing(); }));
    EXPECT_FALSE(panel->window()->mask().isEmpty());
    EXPECT_TRUE(spinUntil([] { return screenPixel(1050, 400).isWhite(); })) << screenPixel(1050, 400);
}

// Cut to its outlines, the editor would let clicks inside its zones reach the windows below: it holds
// the pointer while it is shown, and its toolbar still gets its clicks.
TEST_F(X11Overlays, WithoutACompositorTheEditorHoldsThePointerAndItsToolbarWorks) {
    int cancelled = 0;
    panel->callbacks.onCancelEditing = [&] { ++cancelled; };
    const platform::Screen left{1, "LEFT", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 1};
    HUDRenderModel model{left, Mode::editing, {}, std::nullopt};
    model.zoneItems.push_back({{"a", "a", {0, 0, 900, 1024}}, ZoneViewState::passiveContext});
    model.zoneItems.push_back({{"b", "b", {900, 0, 380, 1024}}, ZoneViewState::passiveContext});
    panel->show(model);
    ASSERT_TRUE(spinUntil([] { return !screenPixel(898, 400).isWhite(); })) << screenPixel(898, 400);

    Display* d = shared->reader;
    const auto otherClientCanGrab = [d] {
        const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (status == GrabSuccess) XUngrabPointer(d, CurrentTime);
        XSync(d, False);
        return status == GrabSuccess;
    };
    EXPECT_FALSE(otherClientCanGrab());

    QPushButton* cancel = panel->button(hud_views::SnapHUDEditingToolbar::cancel);
    const QPoint target = cancel->mapToGlobal(cancel->rect().center());
    XTestFakeMotionEvent(d, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(spinUntil([&] { return cancelled == 1; }));

    panel->hide();
    EXPECT_TRUE(spinUntil(otherClientCanGrab));
}

}  // namespace overlay_tests

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string runtime = (std::filesystem::temp_directory_path() / "quenvale-overlay-tests-XXXXXX").string();
    if (!::mkdtemp(runtime.data())) return 1;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new overlay_tests::OverlayEnvironment);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(runtime);
    return result;
}
