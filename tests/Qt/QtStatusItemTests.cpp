// The tray icon and its popover on the offscreen platform, where no tray exists.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "Platform/Qt/QtHostedView.hpp"
#include "Platform/Qt/QtStatusItem.hpp"

using namespace quenvale::platform;
using quenvale::platform::qt::QtStatusItem;
using quenvale::platform::qt::QtWidgetView;

namespace {

// A view that fills itself with one colour, so a grab shows which view the popover hosts.
std::shared_ptr<HostedView> colourView(const std::string& name, QColor colour) {
    return std::make_shared<QtWidgetView>(name, [colour] {
        auto widget = std::make_unique<QWidget>();
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        return widget;
    });
}

// A view that asks for a height, which the test may change while it is shown.
class SizedWidget final : public QWidget {
  public:
    int wanted = 200;
    QSize sizeHint() const override { return {120, wanted}; }
};

std::shared_ptr<HostedView> sizedView(SizedWidget** made, int height) {
    return std::make_shared<QtWidgetView>("sized", [made, height] {
        auto widget = std::make_unique<SizedWidget>();
        widget->wanted = height;
        *made = widget.get();
        return widget;
    });
}

struct NamedOnly final : HostedView {
    std::string viewName() const override { return "plain"; }
};

QImage popoverImage(const QtStatusItem& item) {
    return item.popoverWidget()->grab().toImage();
}

// Threads of Qt's global pool in this process, by the name the pool gives them.
int pooledThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "Thread (pooled)";
    }
    return count;
}

int pixelsOfColour(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).rgb() == colour.rgb()) ++count;
    return count;
}

}  // namespace

TEST(QtStatusItem, WithoutATrayItIsUnavailableYetShowsAndKeepsItsIcon) {
    QtStatusItem item;
    EXPECT_FALSE(item.isAvailable());
    item.show();
    item.show();
    EXPECT_TRUE(item.isShown());
    EXPECT_FALSE(item.icon().isNull()) << "showing without a symbol draws the fallback";
}

TEST(QtStatusItem, DrawsEveryPresetSymbolAndRefusesUnknownOnes) {
    QtStatusItem item;
    for (const char* name :
         {"rectangle.split.2x1.fill", "rectangle.split.1x2.fill", "rectangle.split.2x2.fill",
          "rectangle.split.3x1.fill", "rectangle.lefthalf.filled", "rectangle.righthalf.filled"}) {
        EXPECT_TRUE(item.setSymbol(name, "Quenvale")) << name;
        EXPECT_GT(pixelsOfColour(QtStatusItem::drawSymbol(name, Qt::red, 22).toImage(), Qt::red), 20) << name;
    }
    const qint64 before = item.icon().cacheKey();
    EXPECT_FALSE(item.setSymbol("no.such.symbol", "Quenvale"));
    EXPECT_EQ(item.icon().cacheKey(), before);
    EXPECT_TRUE(QtStatusItem::drawSymbol("no.such.symbol", Qt::red, 22).isNull());

    // Halves differ from each other: the drawing follows the name.
    EXPECT_NE(QtStatusItem::drawSymbol("rectangle.lefthalf.filled", Qt::red, 22).toImage(),
              QtStatusItem::drawSymbol("rectangle.righthalf.filled", Qt::red, 22).toImage());
}

TEST(QtStatusItem, OrangeTintColoursTheIconAndNoTintDoesNot) {
    QtStatusItem item;
    ASSERT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    const auto orangePixels = [&] {
        return pixelsOfColour(item.icon().pixmap(22, 22).toImage(), QtStatusItem::orangeTint());
    };
    EXPECT_EQ(orangePixels(), 0);
    item.setTint(StatusItemTint::orange);
    EXPECT_GT(orangePixels(), 20);
    item.setTint(StatusItemTint::none);
    EXPECT_EQ(orangePixels(), 0);
}

// Qt spreads an anti-aliased fill of many spans over its global thread pool: the icon plates drawn that
// way left two threads idling in the program from its start.
TEST(QtStatusItem, DrawingTheIconStartsNoPooledThread) {
    for (const char* name :
         {"rectangle.split.2x1.fill", "rectangle.split.1x2.fill", "rectangle.split.2x2.fill",
          "rectangle.split.3x1.fill", "rectangle.lefthalf.filled", "rectangle.righthalf.filled"}) {
        QThreadPool::globalInstance()->waitForDone();  // ends the threads earlier drawing left idle
        ASSERT_EQ(pooledThreads(), 0);
        QtStatusItem item;
        ASSERT_TRUE(item.setSymbol(name, "Quenvale"));
        item.setTint(StatusItemTint::orange);
        item.show();
        EXPECT_FALSE(item.icon().isNull());
        EXPECT_EQ(pooledThreads(), 0) << name;
    }
}

// The menu sets the symbol and tint again on every preset and permission change, and a preset cycle
// goes through the same few symbols again and again.
TEST(QtStatusItem, TheIconIsReplacedOnlyWhenItsSymbolOrTintChanges) {
    QtStatusItem item;
    ASSERT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    const qint64 first = item.icon().cacheKey();
    ASSERT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    item.setTint(StatusItemTint::none);
    item.show();
    EXPECT_EQ(item.icon().cacheKey(), first);
    ASSERT_TRUE(item.setSymbol("rectangle.split.3x1.fill", "Quenvale"));
    const qint64 second = item.icon().cacheKey();
    EXPECT_NE(second, first);
    item.setTint(StatusItemTint::orange);
    const qint64 orange = item.icon().cacheKey();
    EXPECT_NE(orange, second);
    // Back to an icon shown before: the same icon again, so the panel's pixmaps of it stay valid.
    item.setTint(StatusItemTint::none);
    EXPECT_EQ(item.icon().cacheKey(), second);
    ASSERT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    EXPECT_EQ(item.icon().cacheKey(), first);
    item.setTint(StatusItemTint::orange);
    ASSERT_TRUE(item.setSymbol("rectangle.split.3x1.fill", "Quenvale"));
    EXPECT_EQ(item.icon().cacheKey(), orange);
}

TEST(QtStatusItem, PopoverHostsTheViewAtItsSizeInsideTheScreen) {
    QtStatusItem item;
    item.showPopover(colourView("menu", QColor(10, 120, 200)), Size{380, 580});
    ASSERT_TRUE(item.isPopoverShown());
    const QImage image = popoverImage(item);
    const double ratio = item.popoverWidget()->devicePixelRatioF();
    EXPECT_EQ(image.width(), static_cast<int>(380 * ratio));
    EXPECT_EQ(image.height(), static_cast<int>(580 * ratio));
    EXPECT_EQ(pixelsOfColour(image, QColor(10, 120, 200)), image.width() * image.height());

    const auto frame = item.popoverFrame();
    const auto visible = item.anchorVisibleFrame();
    ASSERT_TRUE(frame && visible);
    EXPECT_EQ(frame->size, (Size{380, 580}));
    EXPECT_TRUE(visible->contains(*frame)) << toString(*frame) << " in " << toString(*visible);
}

TEST(QtStatusItem, ReplacedContentShowsAtOnceAndUnknownContentLeavesAnEmptyPanel) {
    QtStatusItem item;
    item.showPopover(colourView("first", QColor(200, 0, 0)), Size{200, 100});
    item.setPopoverContent(colourView("second", QColor(0, 160, 0)));
    QImage image = popoverImage(item);
    EXPECT_EQ(pixelsOfColour(image, QColor(200, 0, 0)), 0);
    EXPECT_EQ(pixelsOfColour(image, QColor(0, 160, 0)), image.width() * image.height());

    item.setPopoverContent(std::make_shared<NamedOnly>());
    image = popoverImage(item);
    EXPECT_TRUE(item.isPopoverShown());
    EXPECT_EQ(pixelsOfColour(image, QColor(0, 160, 0)), 0);
}

TEST(QtStatusItem, OnlyAClosingItDidNotAskForReachesTheClosedHandler) {
    QtStatusItem item;
    int closedByItself = 0;
    item.setPopoverClosedHandler([&] { ++closedByItself; });
    item.showPopover(colourView("menu", Qt::blue), Size{100, 100});
    item.closePopover();
    EXPECT_FALSE(item.isPopoverShown());
    EXPECT_FALSE(item.popoverFrame());
    EXPECT_EQ(closedByItself, 0);

    item.showPopover(colourView("menu", Qt::blue), Size{100, 100});
    item.popoverWidget()->hide();  // what Qt does to a popup on a click outside it
    EXPECT_EQ(closedByItself, 1);
}

// Qt closes its popups when the application loses the focus, also when it learns of that late, after
// the popover opened (a window of ours closed a moment before): the popover stays open. A click outside
// it and Escape still close it, and reach the closed handler.
TEST(QtStatusItem, ThePopoverOutlivesALateLossOfFocusAndClosesOnAClickOutsideOrEscape) {
    QtStatusItem item;
    int closedByItself = 0;
    item.setPopoverClosedHandler([&] { ++closedByItself; });
    item.showPopover(colourView("menu", Qt::blue), Size{200, 200});
    ASSERT_TRUE(item.isPopoverShown());
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_TRUE(item.isPopoverShown());
    EXPECT_EQ(closedByItself, 0);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(item.popoverWidget(), &escape);
    EXPECT_FALSE(item.isPopoverShown());
    EXPECT_EQ(closedByItself, 1);

    item.showPopover(colourView("menu", Qt::blue), Size{200, 200});
    ASSERT_TRUE(item.isPopoverShown());
    QWidget* popover = item.popoverWidget();
    const QPointF outside(-20, -20);
    QMouseEvent press(QEvent::MouseButtonPress, outside, popover->mapToGlobal(outside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popover, &press);
    EXPECT_FALSE(item.isPopoverShown());
    EXPECT_EQ(closedByItself, 2);
}

TEST(QtStatusItem, PopoverFrameCanBeMovedInScreenCoordinates) {
    QtStatusItem item;
    item.showPopover(colourView("menu", Qt::blue), Size{300, 200});
    const auto visible = item.anchorVisibleFrame();
    ASSERT_TRUE(visible);
    // Bottom-left origin: a frame at y = 50 lies 50 points above the screen's bottom edge.
    const Rect wanted(40, 50, 300, 200);
    item.setPopoverFrame(wanted);
    EXPECT_EQ(item.popoverFrame(), wanted);
    EXPECT_EQ(item.popoverWidget()->geometry().bottom() + 1, static_cast<int>(visible->maxY() - 50));
}

TEST(QtStatusItem, ClickAndMenuEntriesReachTheirCallbacks) {
    QtStatusItem item;
    int clicks = 0;
    std::string chosen;
    item.setClickHandler([&] { ++clicks; });
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Context);  // the menu's business, not a click
    EXPECT_EQ(clicks, 1);

    item.setMenu({{"Settings…", true, false, [&] { chosen += "settings;"; }},
                  {"", true, true, {}},
                  {"Disabled", false, false, [&] { chosen += "disabled;"; }},
                  {"Quit", true, false, [&] { chosen += "quit;"; }}});
    ASSERT_NE(item.contextMenu(), nullptr);
    const auto actions = item.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[0]->trigger();
    actions[2]->trigger();  // disabled actions do not fire
    actions[3]->trigger();
    EXPECT_EQ(chosen, "settings;quit;");

    item.setMenu({});
    EXPECT_EQ(item.contextMenu(), nullptr);
}

TEST(QtStatusItem, PopoverTakesItsContentsHeightUpToTheVisibleFrameLessTheMargin) {
    QtStatusItem item;
    SizedWidget* content = nullptr;
    item.showPopover(sizedView(&content, 300), Size{380, 580});
    EXPECT_EQ(item.popoverWidget()->size(), QSize(380, 300)) << "the width is the one asked for";

    // A content that grows while shown is followed, the edge next to the icon staying where it was.
    const QRect before = item.popoverWidget()->geometry();
    content->wanted = 420;
    content->updateGeometry();
    QApplication::processEvents();
    const QRect after = item.popoverWidget()->geometry();
    EXPECT_EQ(after.height(), 420);
    const bool belowIcon = before.top() == after.top();
    const bool aboveIcon = before.bottom() == after.bottom();
    EXPECT_TRUE(belowIcon || aboveIcon);
    item.closePopover();

    const auto visible = item.anchorVisibleFrame();
    ASSERT_TRUE(visible);
    item.showPopover(sizedView(&content, 5000), Size{380, 580});
    const auto frame = item.popoverFrame();
    ASSERT_TRUE(frame);
    EXPECT_LE(frame->height(), visible->height() - QtStatusItem::popoverVerticalMargin);
    EXPECT_LT(frame->height(), 5000);
    EXPECT_TRUE(visible->contains(*frame)) << toString(*frame) << " in " << toString(*visible);
}

TEST(QtStatusItem, CornersAreSeeThroughOnlyWhereTheDesktopComposites) {
    bool compositing = false;
    QtStatusItem item([&] { return compositing; });
    item.showPopover(colourView("menu", Qt::blue), Size{100, 100});
    EXPECT_FALSE(item.popoverWidget()->testAttribute(Qt::WA_TranslucentBackground));
    item.closePopover();
    compositing = true;
    item.showPopover(colourView("menu", Qt::blue), Size{100, 100});
    EXPECT_TRUE(item.popoverWidget()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(pixelsOfColour(popoverImage(item), QColor(Qt::blue)), 100 * 100) << "the content moved over";
}

TEST(QtStatusItem, PopoverWidgetsAreMadeOnlyWhileThePopoverIsOpen) {
    QtStatusItem item;
    int made = 0;
    const auto counted = [&](const std::string& name) {
        return std::make_shared<QtWidgetView>(name, [&made] {
            ++made;
            return std::make_unique<QWidget>();
        });
    };
    // Contents replaced while it is closed (and where no tray ever opens it) make nothing.
    item.setPopoverContent(counted("start"));
    item.setPopoverContent(counted("permission"));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(item.popoverWidget(), nullptr);

    auto shown = counted("open");
    item.showPopover(shown, Size{200, 100});
    EXPECT_EQ(made, 1);
    item.showPopover(shown, Size{200, 120});  // the same content at another size
    EXPECT_EQ(made, 1);
    item.setPopoverContent(counted("refresh"));  // while open: at once
    EXPECT_EQ(made, 2);

    item.closePopover();
    item.setPopoverContent(counted("closed again"));
    EXPECT_EQ(made, 2);
    item.showPopover(counted("reopened"), Size{200, 100});
    EXPECT_EQ(made, 3);
}

// A tray that gives no icon geometry (a StatusNotifierItem host, or none at all here) leaves the pointer
// as the anchor: the click lands in the panel, and the popover opens beside that panel, never over it.
TEST(QtStatusItem, ThePopoverOpensBesideThePanelThatHoldsTheIcon) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect qtFrame = screen->geometry();
    const Rect frame(0, 0, qtFrame.width(), qtFrame.height());
    constexpr double panel = 27;
    const struct {
        const char* edge;
        Rect visible;
        QPoint click;  // Qt coordinates, y down
    } cases[] = {
        {"top", {0, 0, frame.width(), frame.height() - panel}, {qtFrame.width() / 2, 10}},
        {"bottom",
         {0, panel, frame.width(), frame.height() - panel},
         {qtFrame.width() / 2, qtFrame.height() - 10}},
        {"left", {panel, 0, frame.width() - panel, frame.height()}, {10, qtFrame.height() / 3}},
        {"right",
         {0, 0, frame.width() - panel, frame.height()},
         {qtFrame.width() - 10, qtFrame.height() / 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        QtStatusItem item({}, [&] { return std::vector<Screen>{Screen{1, "screen", frame, c.visible, 1}}; });
        QCursor::setPos(c.click);
        ASSERT_EQ(QCursor::pos(), c.click);
        item.showPopover(colourView("menu", QColor(10, 120, 200)), Size{300, 400});
        const auto shown = item.popoverFrame();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(c.visible.contains(*shown)) << toString(*shown) << " in " << toString(c.visible);
        item.closePopover();
    }
}

namespace {

// Stands for Qt's icon window in an XEmbed tray, which Qt names "QSystemTrayIconSys"; counts its paints.
class FakeTrayIconWindow final : public QWidget {
  public:
    FakeTrayIconWindow() { setObjectName("QSystemTrayIconSys"); }
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Runs the event loop until `done` or `seconds` have passed.
template <typename Done>
bool runEventsUntil(Done done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

}  // namespace

// A compositor may drop the paint made when the tray maps the icon: the icon window is painted again
// after the tray showed it, and again after each time the tray gives it another size.
TEST(QtStatusItem, TheIconWindowIsPaintedAgainAfterTheTrayPlacesIt) {
    QtStatusItem item;
    item.show();
    FakeTrayIconWindow icon;
    icon.resize(22, 22);
    icon.show();
    ASSERT_TRUE(runEventsUntil([&] { return icon.paints > 0; }, 2)) << "the window was never painted";
    const int mapped = icon.paints;
    EXPECT_TRUE(runEventsUntil([&] { return icon.paints >= mapped + 2; }, 5))
        << "painted " << icon.paints - mapped << " more times after it was shown";

    const int placed = icon.paints;
    icon.resize(22, 26);
    EXPECT_TRUE(runEventsUntil([&] { return icon.paints >= placed + 3; }, 5))
        << "painted " << icon.paints - placed << " more times after the tray resized it";
}
