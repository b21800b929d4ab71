// Process entry: picks the platform backend, runs the main loop until SIGINT, SIGTERM or SIGHUP.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include "App/AppDelegate.hpp"
#include "App/CommandLine.hpp"
#include "App/ExitDeadline.hpp"
#include "App/InstanceLock.hpp"
#include "App/SignalWatcher.hpp"
#include "App/StartSignalGuard.hpp"
#include "Features/AccessibilityOnboarding/Views/AccessibilityOnboardingWindowController.hpp"
#include "Features/Drag/Views/DragLayoutChooserView.hpp"
#include "Features/HUD/Views/HUDViews.hpp"
#include "Features/MenuBar/Views/MenuBarView.hpp"
#include "Features/Settings/Views/SettingsWindow.hpp"
#include "Platform/MemoryRelease.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtMainQueue.hpp"
#include "Platform/Qt/QtPaintGate.hpp"
#include "Platform/Qt/QtStatusItem.hpp"
#include "Platform/Qt/QtToolkitTranslations.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/SerialQueue.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Platform/Sim/SimScenario.hpp"
#include "Platform/Sim/SimStatusItem.hpp"
#include "Platform/StandardError.hpp"
#include "Platform/WaitingRequests.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "Platform/X11/X11ManagerSelection.hpp"
#include "Platform/X11/X11ToolkitDisplay.hpp"
#include "Platform/XdgLoginItems.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

using namespace quenvale;

namespace {

// Start-up is over well before this on any desktop; its settings are written then, together.
constexpr double kStartupWritesHeldSeconds = 1.0;
// The end of a run takes milliseconds on a desktop that answers. Together the two bounds stay under the
// ten seconds a session manager or a service supervisor commonly gives before it kills.
constexpr std::chrono::milliseconds kEndBound{6000};
constexpr std::chrono::milliseconds kTeardownBound{2000};
// A signal that comes while the start waits for the display is taken within a second all told.
constexpr std::chrono::milliseconds kStartSignalBound{800};

void say(const std::string& line) {
    platform::StandardError::process().write(line);
}

// Qt keeps references to the arguments for its whole life.
struct ApplicationArguments {
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    int count = 0;
};

// Without a choice of Qt platform, an X display that Qt cannot open falls back to the offscreen
// platform instead of aborting, so our own connection can report the display clearly. A -platform among
// the arguments comes later and wins.
std::unique_ptr<QApplication> makeApplication(int argc, char** argv, const platform::Environment& environment,
                                              ApplicationArguments& arguments) {
    arguments.storage.assign(argv, argv + argc);
    if (!environment.get("QT_QPA_PLATFORM")) {
        arguments.storage.insert(arguments.storage.begin() + 1, {"-platform", "xcb;offscreen"});
    }
    for (auto& argument : arguments.storage) arguments.pointers.push_back(argument.data());
    arguments.pointers.push_back(nullptr);
    arguments.count = static_cast<int>(arguments.storage.size());
    auto application = std::make_unique<QApplication>(arguments.count, arguments.pointers.data());
    platform::qt::QtDarkAppearance::installForApplication();
    // No pixmap cache: Qt keeps the name of every pixmap it ever cached, and the styled buttons of every
    // panel shown take new names, which a stream of commands grew without end. What it saved is a few
    // small bevels and icons drawn again.
    QPixmapCache::setCacheLimit(0);
    // The popover and windows come and go; only a signal or Quit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    return application;
}

// The onboarding window, the popover's widgets and the settings window, which need the QApplication.
void addToolkitWindows(AppDelegate::Collaborators& shell) {
    hud_views::installHUDViews();
    drag_views::installChooserView();
    shell.configureShortcutOverlays = [](ShortcutMonitor::Overlays& overlays) {
        hud_views::connectPresetPicker(overlays);
    };
    using Controller = AccessibilityOnboardingWindowController;
    const auto toMode = [](AppDelegate::OnboardingMode mode) {
        return mode == AppDelegate::OnboardingMode::revoked ? Controller::Mode::revoked
                                                            : Controller::Mode::initial;
    };
    shell.makeOnboardingWindow = [toMode](AppDelegate::OnboardingMode mode, std::function<void()> onRetry,
                                          std::function<void()> onOpenSettings) {
        auto controller =
            std::make_shared<Controller>(toMode(mode), std::move(onRetry), std::move(onOpenSettings));
        auto link = std::make_shared<AppDelegate::OnboardingWindowLink>();
        Controller* window = controller.get();
        link->instance = controller;
        link->update = [window, toMode](AppDelegate::OnboardingMode m) { window->update(toMode(m)); };
        link->isVisible = [window] { return window->window() && window->window()->isVisible(); };
        link->present = [window] { window->present(); };
        link->dismiss = [window] { window->dismiss(); };
        return link;
    };
    // The popover, menus and overlays are not raised: only the program's ordinary windows are.
    shell.activateApplication = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowType() != Qt::Window) continue;
            window->raise();
            window->activateWindow();
        }
    };
    shell.configureMenu = [](MenuManager::Collaborators& menu) {
        menu.makePopoverView =
            [](std::shared_ptr<MenuBarViewModel> model) -> std::shared_ptr<platform::HostedView> {
            return std::make_shared<MenuBarView>(std::move(model));
        };
        menu.makeSettingsWindow = [](const std::string& title) -> std::function<void()> {
            auto window = std::make_shared<settings_views::SettingsWindow>(
                settings_views::SettingsWindowServices::live());
            window->setWindowTitle(QString::fromStdString(title));
            return [window] {
                window->show();
                window->raise();
                window->activateWindow();
            };
        };
    };
}

// Qt ends the process with exit(1) when its own X connection breaks, right after saying so on its
// message handler. That line is replaced by ours, and the run is ended properly first.
std::function<void()> endRunOnBrokenDisplay;
// Qt's Xlib display, which Xlib would end the process with at the first call after the server went away
// (Qt makes a few, at moments of its own): the run stops as on our own connection's loss.
std::function<void()> stopOnToolkitDisplayLoss;

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("The X11 connection broke"))) {
        if (auto end = std::exchange(endRunOnBrokenDisplay, nullptr)) end();
        return;
    }
    // Qt's own handler writes standard error with a write that waits for its reader.
    say(qFormatLogMessage(type, context, message).toStdString());
}

// One program per application folder. Gives the exit status when this start must end.
std::optional<int> takeInstanceLock(const platform::Environment& environment,
                                    std::unique_ptr<InstanceLock>& lock) {
    auto outcome = InstanceLock::acquire(ProductIdentity::applicationSupportDirectory(environment));
    if (outcome.lock) {
        lock = std::move(outcome.lock);
        return std::nullopt;
    }
    if (outcome.heldElsewhere) {
        const std::string pid = outcome.holder ? std::to_string(*outcome.holder) : std::string("unknown");
        say("quenvale: another instance is already running (pid " + pid + ")");
        return 2;
    }
    say("quenvale: " + outcome.error + "; a second instance would not be noticed");
    return std::nullopt;
}

// One program per X display. Gives the exit status when this start must end; a display that cannot be
// opened is left for the desktop to report.
std::optional<int> takeDisplaySelection(const platform::Environment& environment, const CommandLine& line,
                                        std::unique_ptr<platform::x11::X11ManagerSelection>& selection) {
    auto outcome = platform::x11::X11ManagerSelection::acquire(std::nullopt, line.replace);
    if (outcome.heldElsewhere) {
        const std::string pid = outcome.ownerPid ? std::to_string(*outcome.ownerPid) : std::string("unknown");
        const std::string display = "the display \"" + environment.get("DISPLAY").value_or("") + "\"";
        if (outcome.ownerIsInstance) {
            say("quenvale: another instance is already running on " + display + " (pid " + pid +
                "); --replace takes over");
        } else {
            say("quenvale: " + display +
                " is held by a program that does not answer as a Quenvale instance (pid " + pid +
                "); --replace takes over");
        }
        return 2;
    }
    selection = std::move(outcome.selection);
    return std::nullopt;
}

// Problems with the defaults files go to the session log and, once per cause, to standard error. Those
// found while the domains open, before the platform is installed, wait for it.
class DefaultsProblemReports {
  public:
    void report(const platform::UserDefaults::Problem& problem) {
        if (!platform::hasCurrent()) {
            held_.push_back(problem);
            return;
        }
        using Kind = platform::UserDefaults::Problem::Kind;
        const std::string file = platform::paths::fileName(problem.path);
        switch (problem.kind) {
            case Kind::setAside:
                SnapFailure("Defaults", "set_aside " + problem.path,
                            "defaults.file_corrupt backedUp=" + platform::paths::fileName(problem.detail) +
                                " file=" + file + " reason=" + problem.reason,
                            problem.message);
                break;
            case Kind::cannotSetAside:
                SnapFailure("Defaults", "set_aside " + problem.path,
                            "defaults.save_skipped reason=damaged_file_in_place file=" + file +
                                " error=" + problem.detail,
                            problem.message);
                break;
            case Kind::saveFailed:
                SnapFailure("Defaults", "save_failed " + problem.path + " " + problem.reason,
                            "defaults.save_failed file=" + file + " error=" + problem.reason,
                            problem.message);
                break;
        }
    }
    void platformInstalled() {
        for (const auto& problem : std::exchange(held_, {})) report(problem);
    }

  private:
    std::vector<platform::UserDefaults::Problem> held_;
};

// Starts the program again in this process, with the arguments it was started with. Returns only when
// that fails.
void startAgain(char** argv) {
    ::execv("/proc/self/exe", argv);
    ::execvp(argv[0], argv);  // the executable was replaced or /proc is missing: the name it started as
    say(std::string("quenvale: could not start again (") + std::strerror(errno) +
        "); start Quenvale yourself");
}

int run(int argc, char** argv, bool& relaunch);

}  // namespace

int main(int argc, char** argv) {
    // First of all: even the help text may go to a reader that quits early.
    SignalWatcher::ignoreBrokenPipes();
    bool relaunch = false;
    const int status = run(argc, argv, relaunch);
    // Everything this run held (its lock, socket, display connection, threads) is gone by now.
    if (relaunch) startAgain(argv);
    return status;
}

namespace {

int run(int argc, char** argv, bool& relaunch) {
    // Through C's streams: <iostream>'s set-up of the standard streams would bring the C++ library's locale
    // machinery (some 400 KB resident) into every start, also the many that print nothing.
    if (argc > 1) {
        std::ostringstream out;
        std::ostringstream err;
        const auto status = CommandLine::handle({argv + 1, argv + argc}, platform::ProcessEnvironment(),
                                                platform::AppInfo::current(), out, err);
        std::fputs(out.str().c_str(), stdout);
        say(err.str());
        if (status) return *status;
        // The display Qt is told to open is the one whose windows are managed.
        if (const auto display = CommandLine::parse({argv + 1, argv + argc}).display)
            ::setenv("DISPLAY", display->c_str(), 1);
    }
    // Before any thread starts (Qt starts its own), so that only the watcher receives these signals.
    SignalWatcher::blockWatchedSignals();
    // A reply that lists many windows frees a few hundred KB at the top of the heap. Handing that back to
    // the system after every request costs a TLB flush on each core the threads ran on, and page faults
    // on the next request: keep up to 1 MiB of it.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    platform::ProcessEnvironment environment;

    // The X11 desktop when asked for, or by default when there is a display; else the simulated one.
    const std::string backend =
        environment.get("QUENVALE_PLATFORM").value_or(platform::x11::isSelected(environment) ? "x11" : "sim");
    if (backend != "sim" && backend != "x11") {
        say("quenvale: unknown platform \"" + backend + "\" (expected sim or x11)");
        return 2;
    }
    // Once the loop has stopped, the end of the run is bounded: a display server that is frozen, or swamped
    // by another client, would otherwise hold the process for as long as it pleases. Past the bound the
    // server frees what this run held when its connection goes with the process. Made first, so that it
    // outlives every connection to the server.
    std::atomic<bool> endWritten = false;
    ExitDeadline exitDeadline([&](int status) {
        say(endWritten ? "quenvale: the display did not answer while the program let go of it; stopped "
                         "without waiting longer"
                       : "quenvale: the end of the run took longer than " +
                             std::to_string(kEndBound.count() / 1000) + " s; stopped without finishing it");
        if (relaunch) startAgain(argv);
        std::fflush(nullptr);
        ::_exit(status);
    });

    // Until the loop runs, a signal the start cannot get to ends the run here: nothing is changed yet.
    std::optional<StartSignalGuard> startSignalGuard;
    startSignalGuard.emplace(kStartSignalBound, [](int signal) {
        say(std::string("quenvale: SIG") + sigabbrev_np(signal) +
            " came while the start waited for the X display; stopped without waiting longer");
        std::fflush(nullptr);
        ::_exit(1);
    });

    // One program per display, whatever its home, and then one per application folder. The selection goes
    // last at the end: a program that takes over waits for it, and may then need the folder's lock.
    std::unique_ptr<platform::x11::X11ManagerSelection> displaySelection;
    if (backend == "x11") {
        if (const auto status = takeDisplaySelection(environment, CommandLine::parse({argv + 1, argv + argc}),
                                                     displaySelection))
            return *status;
    }
    std::unique_ptr<InstanceLock> instanceLock;
    if (const auto status = takeInstanceLock(environment, instanceLock)) return *status;

    // The X11 desktop runs on Qt's loop beside the tray icon; the simulated one stays headless.
    ApplicationArguments applicationArguments;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<platform::qt::QtMainQueue> qtQueue;
    std::unique_ptr<platform::RunLoopMainQueue> runLoopQueue;
    platform::MainQueue* queue = nullptr;
    platform::EventSourceHost* eventSources = nullptr;
    if (backend == "x11") {
        application = makeApplication(argc, argv, environment, applicationArguments);
        qtQueue = std::make_unique<platform::qt::QtMainQueue>();
        queue = qtQueue.get();
        eventSources = qtQueue.get();
    } else {
        runLoopQueue = std::make_unique<platform::RunLoopMainQueue>();
        queue = runLoopQueue.get();
        eventSources = runLoopQueue.get();
    }
    platform::MainQueue& mainQueue = *queue;
    auto stopMainQueue = [&] {
        if (qtQueue) qtQueue->stop();
        if (runLoopQueue) runLoopQueue->stop();
    };
    // A stream of requests leaves the heap at its highest: its free pages go back once it has passed.
    platform::MemoryRelease memoryRelease(mainQueue, *eventSources);
    SignalWatcher signalWatcher(*eventSources, [&](int signal) {
        SnapLog("App", std::string("Signal received: SIG") + sigabbrev_np(signal), SessionLogLevel::info);
        stopMainQueue();
    });

    // Another instance that takes the display over ends this one as SIGTERM would.
    if (displaySelection) {
        displaySelection->watch(*eventSources, [&] {
            SnapLog("App", "Display taken over by another instance", SessionLogLevel::info);
            say("quenvale: another instance took over the display \"" +
                environment.get("DISPLAY").value_or("") + "\"");
            stopMainQueue();
        });
    }

    // Our own X connection reports its loss on the main loop; Qt's may be the first to notice.
    bool displayLost = false;
    auto loseDisplay = [&] {
        displayLost = true;
        stopMainQueue();
    };
    if (application) {
        stopOnToolkitDisplayLoss = loseDisplay;
        if (const auto* x11Application = application->nativeInterface<QNativeInterface::QX11Application>()) {
            platform::x11::keepThroughLoss(x11Application->display(), [] {
                if (stopOnToolkitDisplayLoss) stopOnToolkitDisplayLoss();
            });
        }
    }

    auto files = std::make_shared<platform::FileSystem>();
    platform::NotificationCenter notifications(&mainQueue);
    const auto appInfo = platform::AppInfo::current();
    DefaultsProblemReports defaultsProblems;
    // Settings files are written and synced to disk here, off the main thread; it outlives the domains.
    platform::SerialQueue defaultsWriter("defaults-write");
    platform::UserDefaultsDomains domains(
        platform::paths::join(platform::paths::configDirectory(environment), "Quenvale"), files,
        [&](const platform::UserDefaults::Problem& problem) { defaultsProblems.report(problem); });
    domains.setPersistenceQueue(&mainQueue, &defaultsWriter);
    domains.holdWrites(true);
    auto& standardDefaults = domains.domain(appInfo.bundleIdentifier);
    standardDefaults.setNotificationCenter(&notifications);

    std::unique_ptr<platform::x11::X11Desktop> x11;  // outlives the platform's shared services
    std::unique_ptr<platform::StatusItem> statusItem;
    platform::XdgLoginItems loginItems(environment, files, appInfo,
                                       {.notices = [](const std::string& text) { say(text); }});
    platform::Platform platform;
    platform.mainQueue = &mainQueue;
    platform.notifications = &notifications;
    platform.environment = &environment;
    platform.files = files;
    platform.standardDefaults = &standardDefaults;
    platform.defaultsDomains = &domains;
    platform.appInfo = appInfo;
    platform.relaunch = [&] {
        SnapLog("App", "Relaunch requested", SessionLogLevel::info);
        relaunch = true;
        stopMainQueue();
    };

    // Socket requests on their way to the main queue: the desktop's batch waits give way to them.
    const auto waitingRequests = std::make_shared<platform::WaitingRequests>();
    std::unique_ptr<platform::sim::SimDesktop> simDesktop;
    if (backend == "sim") {
        simDesktop = std::make_unique<platform::sim::SimDesktop>(mainQueue, notifications);
        if (auto scenario = environment.get("QUENVALE_SIM_SCENARIO"); scenario && !scenario->empty()) {
            if (auto error = platform::sim::SimScenario::loadInto(*scenario, *files, *simDesktop)) {
                say("quenvale: " + error->message);
                return 2;
            }
        }
        simDesktop->install(platform);
        statusItem = std::make_unique<platform::sim::SimStatusItem>();
    } else {
        platform::x11::X11Desktop::Options options;
        options.onConnectionLost = loseDisplay;
        // What other clients do wrong, which they may do again and again.
        options.onWarning = [](const std::string& line) {
            SnapLogFolding("X11Desktop", line, SessionLogLevel::warn);
        };
        options.requestWaiting = [waitingRequests] { return waitingRequests->any(); };
        x11 = platform::x11::X11Desktop::open(mainQueue, eventSources, notifications, std::move(options));
        if (!x11) {
            say("quenvale: cannot open the X display \"" + environment.get("DISPLAY").value_or("") + "\"");
            return 2;
        }
        x11->install(platform);
        statusItem = std::make_unique<platform::qt::QtStatusItem>(
            [compositing = platform.compositing] { return !compositing || compositing->isCompositing(); },
            [screens = platform.screens] { return screens->screens(); });
        platform.loginItems = &loginItems;
    }
    platform.statusItem = statusItem.get();
    platform::ScopedPlatform installed(platform);
    std::optional<platform::qt::QtPaintGate> paintGate;
    if (application) paintGate.emplace([] { return platform::desktopAnswersNow(); });
    defaultsProblems.platformInstalled();
    // The former product's settings move over once, before anything reads them; the launch logs the outcome.
    AppDelegate::runPreLaunchMigration();
    AppDelegate::Collaborators shell;
    shell.terminate = stopMainQueue;
    shell.waitingRequests = waitingRequests;
    if (application) addToolkitWindows(shell);
    // Qt's own dialogs speak the interface language; read once the settings have moved over.
    std::optional<platform::qt::QtToolkitTranslations> toolkitTexts;
    if (application) {
        toolkitTexts.emplace(AppLanguageStore::shared().languageChanged(),
                             [] { return std::string(rawValue(AppLanguageStore::shared().language())); });
    }
    const auto delegate = AppDelegate::install(std::move(shell));
    delegate->applicationDidFinishLaunching();
    // Start-up goes on for some turns after this (screens, workspaces, shortcuts): what it stores is
    // written together once it is over. The end of the run writes whatever is still held.
    const auto startupWrites =
        mainQueue.asyncAfter(kStartupWritesHeldSeconds, [&] { domains.holdWrites(false); });

    say("quenvale " + appInfo.version + " (" + appInfo.build + ") started on the " + backend + " desktop");
    if (const auto log = SessionFileLogger::shared()->currentLogURL()) say("quenvale: session log " + *log);
    // The popover's widgets observe the shared stores, so they go before the platform's services do. They
    // talk to the display as they go: after the run's end is written.
    const auto letGoOfStatusItem = [&] {
        platform.statusItem = nullptr;
        statusItem.reset();
    };
    // Once, from here or from Qt's message handler when Qt is about to end the process.
    bool ended = false;
    const auto endRun = [&] {
        if (std::exchange(ended, true)) return;
        if (const auto dropped = platform::StandardError::process().droppedLines()) {
            SnapLog("App", "stderr_lines_dropped count=" + std::to_string(dropped), SessionLogLevel::warn);
        }
        delegate->applicationWillTerminate();
        domains.synchronizeAll();
        if (displayLost) {
            say("quenvale: the connection to the X display \"" + environment.get("DISPLAY").value_or("") +
                "\" was lost");
        } else {
            say("quenvale stopped");
        }
    };
    if (application) {
        endRunOnBrokenDisplay = [&] {
            displayLost = true;
            endRun();
            letGoOfStatusItem();
        };
        qInstallMessageHandler(handleQtMessage);
    }
    startSignalGuard.reset();
    if (qtQueue) qtQueue->run();
    if (runLoopQueue) runLoopQueue->run();
    exitDeadline.arm(kEndBound, 1);
    startupWrites.cancel();
    endRunOnBrokenDisplay = nullptr;
    // From here on the loss is told by the flag alone: the loop it would stop has ended.
    stopOnToolkitDisplayLoss = [&] { displayLost = true; };
    endRun();
    // What is left lets go of the display and the toolkit: nothing this run still has to write.
    endWritten = true;
    exitDeadline.arm(kTeardownBound, displayLost ? 1 : 0);
    letGoOfStatusItem();
    // Work the loop never got to (requests that came with the signal) may hold the last references to the
    // services: those end now, while the platform they use is still there.
    if (qtQueue) qtQueue->dropPendingWork();
    if (runLoopQueue) runLoopQueue->dropPendingWork();
    // The selection outlives the loop that watches it.
    if (displaySelection) displaySelection->stopWatching();
    // Qt cannot take down a connection that broke (it keeps its display), so a lost display ends here the
    // way Qt's own path does, without tearing down the toolkit; the run's end is done above.
    if (displayLost) {
        exitDeadline.arm(kTeardownBound, 1);
        std::exit(1);
    }
    stopOnToolkitDisplayLoss = nullptr;
    return 0;
}

}  // namespace
