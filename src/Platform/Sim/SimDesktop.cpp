// The simulated desktop's screens, Spaces, applications, windows, window list, keyboard layout and login
// item.
#include "Platform/Sim/SimDesktop.hpp"

#include "Platform/Platform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <unistd.h>

namespace quenvale::platform::sim {

namespace {

// Keeps a model of a desktop in memory and answers the platform interfaces from it, with install()
// putting the one object behind them. Changes to screens, Spaces and applications take effect at
// once, but their notifications are queued on queue_; accessibility notifications go to emit()
// during the change itself. Windows live in windows_ by id, stack_ holds their front-to-back
// order, and windowTokens_ leads from an accessibility element to its window. Window frames have
// their origin at the top left and screen frames at the bottom left, so screenOf() converts before
// it compares.
double overlapArea(const Rect& a, const Rect& b) {
    const Rect i = a.intersection(b);
    return i.isNull() || i.isEmpty() ? 0 : i.area();
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The characters of the US layout for the ANSI keys, by virtual key code.
std::map<uint16_t, std::string> usLayout() {
    // A code that is not listed, such as 0x24, has no character: character() returns none for it
    // until setCharacter() adds one.
    return {
        {0x00, "a"}, {0x01, "s"}, {0x02, "d"}, {0x03, "f"}, {0x04, "h"}, {0x05, "g"},  {0x06, "z"},
        {0x07, "x"}, {0x08, "c"}, {0x09, "v"}, {0x0B, "b"}, {0x0C, "q"}, {0x0D, "w"},  {0x0E, "e"},
        {0x0F, "r"}, {0x10, "y"}, {0x11, "t"}, {0x12, "1"}, {0x13, "2"}, {0x14, "3"},  {0x15, "4"},
        {0x16, "6"}, {0x17, "5"}, {0x18, "="}, {0x19, "9"}, {0x1A, "7"}, {0x1B, "-"},  {0x1C, "8"},
        {0x1D, "0"}, {0x1E, "]"}, {0x1F, "o"}, {0x20, "u"}, {0x21, "["}, {0x22, "i"},  {0x23, "p"},
        {0x25, "l"}, {0x26, "j"}, {0x27, "'"}, {0x28, "k"}, {0x29, ";"}, {0x2A, "\\"}, {0x2B, ","},
        {0x2C, "/"}, {0x2D, "n"}, {0x2E, "m"}, {0x2F, "."}, {0x32, "`"},
    };
}

}  // namespace

// An ownPid of 0 stands for the pid of the running process. launch() skips ownPid_ when it picks a
// pid itself.
SimDesktop::SimDesktop(MainQueue& queue, NotificationCenter& appNotifications, int32_t ownPid)
    : queue_(queue),
      appNotifications_(appNotifications),
      workspaceCenter_(&queue),
      lifetime_(std::make_shared<int>(0)),
      ownPid_(ownPid != 0 ? ownPid : static_cast<int32_t>(::getpid())),
      keyboard_(usLayout()) {}

// The platform receives pointers to this object and to its compositing_ member, so the desktop
// must outlive their use.
void SimDesktop::install(Platform& platform) {
    platform.screens = this;
    platform.spaces = this;
    platform.workspace = this;
    platform.accessibility = this;
    platform.windowList = this;
    platform.events = this;
    platform.keyGrabs = this;
    platform.keyboardLayout = this;
    platform.loginItems = this;
    platform.compositing = &compositing_;
}

SimDesktop::~SimDesktop() {
    // Runs before any member is destroyed, so a queued closure that locks its weak pointer from
    // here on gets null.
    lifetime_.reset();
}

// The aliasing constructor yields a pointer to this object that owns only the token. Locking the
// result tells whether the desktop still exists; it does not keep the desktop alive.
std::weak_ptr<SimDesktop> SimDesktop::weakSelf() const {
    // Shares the lifetime token's count: queued work and observers see the desktop vanish.
    return std::shared_ptr<SimDesktop>(lifetime_, const_cast<SimDesktop*>(this));
}

// Delivery waits for a later turn of queue_, so observers run after the calling method has
// finished its change, not in the middle of it.
void SimDesktop::postLater(NotificationCenter& center, std::string name,
                           std::map<std::string, std::any> userInfo) {
    // The address of the Workspace base can differ from `this` in an object with several bases.
    // The cast makes the sender equal to the pointer that install() stored as platform.workspace.
    const void* sender = static_cast<const Workspace*>(this);
    if (&center == &appNotifications_) sender = nullptr;
    queue_.async(
        [weak = weakSelf(), &center, sender, name = std::move(name), userInfo = std::move(userInfo)] {
            // The check also protects `center`, which is captured by reference: workspaceCenter_
            // is a member and goes with the desktop.
            if (weak.lock()) center.post(name, sender, userInfo);
        });
}

// A screen change is under way from now until its notification has been delivered and the window manager's
// settle time has passed.
void SimDesktop::postScreensChanged() {
    // A count and not a flag, because changes can overlap. Two changes in a row raise it to 2, and
    // refusesFrameWrites() stays true until both have taken their one away.
    ++screenChangesUnderWay_;
    // Read now, so a later edit of the faults does not alter the settle time of a change already
    // under way.
    const double settle = windowManagerFaults_.screenChangeSettle;
    queue_.async([weak = weakSelf(), settle] {
        auto self = weak.lock();
        if (!self) return;
        // The count drops only after post() returns, so a frame write made during the call still
        // meets refusesFrameWrites() as true when that fault is set.
        self->appNotifications_.post(Screens::didChangeScreenParametersNotification, nullptr, {});
        if (settle <= 0) {
            --self->screenChangesUnderWay_;
            return;
        }
        self->queue_.asyncAfter(settle, [weak] {
            if (auto later = weak.lock()) --later->screenChangesUnderWay_;
        });
    });
}

// std::any holds a copy of the application, so the notification can still describe one that
// terminate() has erased before delivery.
void SimDesktop::postWorkspace(const char* name, const RunningApplication& app) {
    postLater(workspaceCenter_, name, {{Workspace::applicationKey, std::any(app)}});
}

// ---- Screens

std::vector<Screen> SimDesktop::screens() const {
    std::vector<Screen> result;
    for (const auto& s : screens_) result.push_back(s.screen);
    return result;
}

// The override comes first, then the screen of the frontmost application's focused window, then
// the first screen. An override that matches no screen falls through to the next choice.
std::optional<Screen> SimDesktop::mainScreen() const {
    if (screens_.empty()) return std::nullopt;
    if (mainScreenOverride_) {
        if (auto s = screenState(*mainScreenOverride_)) return s->screen;
    }
    if (auto focused = focusedWindowOfFrontmost()) {
        if (auto id = screenOf(frame(*focused))) return screenState(*id)->screen;
    }
    return screens_.front().screen;
}

std::optional<std::string> SimDesktop::displayUUID(uint32_t screenNumber) const {
    for (const auto& s : screens_) {
        // A screen without a number compares unequal to any number, so its UUID cannot be found
        // this way.
        if (s.screen.screenNumber == screenNumber) return s.uuid;
    }
    return std::nullopt;
}

ScreenId SimDesktop::addScreen(const Screen& screen, std::optional<std::string> displayUUID,
                               SpaceSetup firstSpace) {
    ScreenState state;
    state.id = ScreenId{nextScreenId_++};
    state.screen = screen;
    state.uuid = std::move(displayUUID);
    // The screen goes in before its first Space, because addSpace() looks it up by id to list the
    // Space under it. Its `current` therefore names an existing Space by the time the change is
    // announced.
    screens_.push_back(std::move(state));
    const ScreenId id = screens_.back().id;
    screens_.back().current = addSpace(id, std::move(firstSpace));
    postScreensChanged();
    return id;
}

ScreenId SimDesktop::addScreen(const Screen& screen, std::optional<std::string> displayUUID) {
    return addScreen(screen, std::move(displayUUID), SpaceSetup{});
}

// An unknown id is ignored. A known one announces a change even when the new description equals
// the old.
void SimDesktop::updateScreen(ScreenId id, const Screen& screen) {
    if (auto s = screenState(id)) {
        s->screen = screen;
        postScreensChanged();
    }
}

void SimDesktop::removeScreen(ScreenId id) {
    auto it =
        std::find_if(screens_.begin(), screens_.end(), [&](const ScreenState& s) { return s.id == id; });
    if (it == screens_.end()) return;
    // Copied, because erasing the screen destroys its list, which is still needed to remove the
    // Spaces and rehome their windows.
    const std::vector<SpaceId> gone = it->spaces;
    screens_.erase(it);
    for (SpaceId space : gone) spaces_.erase(space);
    // Windows of the lost Spaces move to the Space showing on the first remaining screen, with
    // their frames unchanged. When no screen is left they keep the id of an erased Space, and
    // isShown() then reports them as hidden.
    if (!screens_.empty()) {
        for (auto& [_, w] : windows_) {
            if (w.setup.space && std::find(gone.begin(), gone.end(), *w.setup.space) != gone.end()) {
                w.setup.space = screens_.front().current;
            }
        }
    }
    if (mainScreenOverride_ == id) mainScreenOverride_.reset();
    postScreensChanged();
}

std::vector<ScreenId> SimDesktop::screenIds() const {
    std::vector<ScreenId> ids;
    for (const auto& s : screens_) ids.push_back(s.id);
    return ids;
}

// The pointer leads into screens_, so do not hold it across addScreen() or removeScreen().
SimDesktop::ScreenState* SimDesktop::screenState(ScreenId id) {
    auto it =
        std::find_if(screens_.begin(), screens_.end(), [&](const ScreenState& s) { return s.id == id; });
    return it == screens_.end() ? nullptr : &*it;
}

const SimDesktop::ScreenState* SimDesktop::screenState(ScreenId id) const {
    return const_cast<SimDesktop*>(this)->screenState(id);
}

// Flips y about the top edge of the first screen. With that edge at 1080, a rectangle at y 100 and
// 200 high has its upper edge at 300 and comes out at y 780. Without screens the edge counts as 0.
Rect SimDesktop::toAXRect(const Rect& r) const {
    const double top = screens_.empty() ? 0 : screens_.front().screen.frame.maxY();
    return Rect(r.minX(), top - r.maxY(), r.width(), r.height());
}

// The inverse of toAXRect(), about the same edge: y 780 with height 200 gives 1080 - 780 - 200 =
// 100.
Rect SimDesktop::toScreenRect(const Rect& r) const {
    const double top = screens_.empty() ? 0 : screens_.front().screen.frame.maxY();
    return Rect(r.minX(), top - r.minY() - r.height(), r.width(), r.height());
}

// Largest overlap, else the screen holding the centre, else the nearest centre; earliest wins ties.
std::optional<ScreenId> SimDesktop::screenOf(const Rect& axFrame) const {
    if (screens_.empty()) return std::nullopt;
    const Rect r = toScreenRect(axFrame);
    const ScreenState* best = nullptr;
    double bestArea = 0;
    for (const auto& s : screens_) {
        const double area = overlapArea(r, s.screen.frame);
        // The strict comparison keeps the earlier screen on a tie, and leaves `best` null when
        // nothing overlaps, which sends the search on to the centre.
        if (area > bestArea) best = &s, bestArea = area;
    }
    if (best) return best->id;
    for (const auto& s : screens_) {
        // A frame with no area overlaps nothing even when it lies within a screen, so its centre
        // has to decide.
        if (mouseInRect(r.center(), s.screen.frame)) return s.id;
    }
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& s : screens_) {
        const double d = distance(r.center(), s.screen.frame.center());
        if (d < bestDistance) best = &s, bestDistance = d;
    }
    return best->id;
}

// ---- Spaces

SpaceId SimDesktop::addSpace(ScreenId screen, SpaceSetup setup) {
    const SpaceId id{nextSpaceId_++};
    // Only a Space given none of the three identifiers receives defaults, both numbers taken from
    // its own id. Setting just one keeps the others absent, which lets copyManagedDisplaySpaces()
    // report a Space with fields missing.
    if (!setup.uuid && !setup.id64 && !setup.managedSpaceID) setup.id64 = setup.managedSpaceID = id.value;
    spaces_[id] = SpaceState{screen, std::move(setup)};
    // With an unknown screen the Space is still recorded, but no screen lists it and switchSpace()
    // ignores it.
    if (auto s = screenState(screen)) s->spaces.push_back(id);
    return id;
}

SpaceId SimDesktop::addSpace(ScreenId screen) {
    return addSpace(screen, SpaceSetup{});
}

SpaceId SimDesktop::currentSpace(ScreenId screen) const {
    auto s = screenState(screen);
    return s ? s->current : SpaceId{};
}

void SimDesktop::switchSpace(SpaceId space) {
    auto it = spaces_.find(space);
    if (it == spaces_.end()) return;
    auto s = screenState(it->second.screen);
    if (!s || s->current == space) return;
    s->current = space;
    // This only queues the notification, so the windows held by the next line are already hidden
    // when observers hear of the switch.
    postLater(workspaceCenter_, Workspace::activeSpaceDidChangeNotification);
    if (windowManagerFaults_.showsSpaceWindowsLate) holdSpaceWindows(space);
}

void SimDesktop::holdSpaceWindows(SpaceId space) {
    const ScreenId screen = spaces_.at(space).screen;
    // What an earlier switch of the screen held is on a Space not shown now.
    std::erase_if(windowsToShow_, [&](const auto& entry) {
        // window() throws for an id without a window. The lookup holds because destroyWindow()
        // also removes the id from windowsToShow_.
        const WindowSetup& setup = window(entry.first).setup;
        auto it = setup.space ? spaces_.find(*setup.space) : spaces_.end();
        // Windows held on other screens stay held, since this switch does not touch them.
        return it == spaces_.end() || it->second.screen == screen;
    });
    // Marks the windows with their switch, so that an old timer cannot release those of a newer
    // one. If switch 1 holds window 7, switch 2 leaves that Space and switch 3 returns to it,
    // window 7 carries 3 and the timer of switch 1 passes it by.
    const uint64_t switchNumber = ++spaceSwitches_;
    for (const auto& [id, w] : windows_) {
        if (w.setup.space == space && !w.setup.onAllSpaces && !w.setup.minimized)
            windowsToShow_[id] = switchNumber;
    }
    const auto delay = windowManagerFaults_.spaceWindowsShowDelay;
    // Without a delay there is no timer: the windows stay held until showSpaceWindows() is called,
    // another switch drops them or they are destroyed.
    if (!delay) return;
    queue_.asyncAfter(*delay, [weak = weakSelf(), switchNumber] {
        if (auto self = weak.lock())
            std::erase_if(self->windowsToShow_,
                          [&](const auto& entry) { return entry.second == switchNumber; });
    });
}

// Returns whether any window was being held, so a caller can tell a release from a call that
// changed nothing.
bool SimDesktop::showSpaceWindows() {
    const bool any = !windowsToShow_.empty();
    windowsToShow_.clear();
    return any;
}

bool SimDesktop::refusesFrameWrites() const {
    return windowManagerFaults_.refusesWritesDuringScreenChange && screenChangesUnderWay_ > 0;
}

// The Space is not checked here: with an unknown one the window exists but isShown() is false. A
// change of Space alone makes edit() emit nothing.
void SimDesktop::moveWindowToSpace(WindowId id, SpaceId space) {
    edit(id, [&](WindowSetup& s) {
        s.space = space;
        s.onAllSpaces = false;
    });
}

void SimDesktop::setDisplayIdentifierOverride(ScreenId screen, std::optional<std::string> identifier) {
    if (auto s = screenState(screen)) s->identifierOverride = std::move(identifier);
}

SpaceId SimDesktop::openingSpace(const Rect& axFrame) const {
    auto screen = screenOf(axFrame);
    return screen ? screenState(*screen)->current : SpaceId{};
}

std::optional<PropertyValue> SimDesktop::copyManagedDisplaySpaces() {
    // Unavailability wins over an override, and an override wins over the list built from the
    // model.
    if (!spaceServiceAvailable_ || spacesReturnNone_) return std::nullopt;
    if (spacesOverride_) return spacesOverride_;
    // Identifiers that a Space lacks are left out of its dictionary, not written as empty values.
    auto describe = [&](SpaceId id) {
        const SpaceSetup& setup = spaces_.at(id).setup;
        PropertyValue::Dictionary d{{"type", int64_t{0}}};
        if (setup.uuid) d["uuid"] = *setup.uuid;
        if (setup.id64) d["id64"] = *setup.id64;
        if (setup.managedSpaceID) d["ManagedSpaceID"] = *setup.managedSpaceID;
        return PropertyValue(std::move(d));
    };
    PropertyValue::Array displays;
    for (const auto& s : screens_) {
        auto identifier = s.identifierOverride ? s.identifierOverride : s.uuid;
        // A screen with neither an override nor a UUID has nothing to be listed under, so it and
        // its Spaces are missing from the result.
        if (!identifier) continue;
        PropertyValue::Array all;
        for (SpaceId id : s.spaces) all.push_back(describe(id));
        displays.push_back(PropertyValue::Dictionary{{"Display Identifier", *identifier},
                                                     {"Current Space", describe(s.current)},
                                                     {"Spaces", std::move(all)}});
    }
    return PropertyValue(std::move(displays));
}

// ---- Workspace

std::vector<RunningApplication> SimDesktop::runningApplications() const {
    std::vector<RunningApplication> result;
    for (const auto& a : apps_) result.push_back(a.info);
    return result;
}

std::optional<RunningApplication> SimDesktop::frontmostApplication() const {
    if (!frontmost_) return std::nullopt;
    auto a = app(*frontmost_);
    return a ? std::optional(a->info) : std::nullopt;
}

// An installed entry takes precedence over a running application. A running one without a name
// does not end the search, since another with the same bundle identifier may have one.
std::optional<std::string> SimDesktop::applicationBundleName(const std::string& bundleIdentifier) const {
    if (auto it = installedApplications_.find(bundleIdentifier); it != installedApplications_.end())
        return it->second;
    for (const auto& a : apps_) {
        if (a.info.bundleIdentifier == bundleIdentifier && a.info.localizedName) return a.info.localizedName;
    }
    return std::nullopt;
}

std::optional<ApplicationIcon> SimDesktop::applicationIcon(int32_t pid, int) const {
    // Counts each request, including those answered with none. The second argument plays no part
    // in the answer.
    ++iconRequests_;
    if (!app(pid)) return std::nullopt;
    if (auto it = icons_.find(pid); it != icons_.end()) return it->second;
    return std::nullopt;
}

// The pid need not be running yet: the icon is kept, and applicationIcon() returns it only while
// an application has that pid.
void SimDesktop::setApplicationIcon(int32_t pid, std::optional<ApplicationIcon> icon) {
    if (icon)
        icons_[pid] = std::move(*icon);
    else
        icons_.erase(pid);
}

void SimDesktop::setInstalledApplication(const std::string& bundleIdentifier,
                                         std::optional<std::string> bundleName) {
    if (bundleName)
        installedApplications_[bundleIdentifier] = std::move(*bundleName);
    else
        installedApplications_.erase(bundleIdentifier);
}

bool SimDesktop::activate(int32_t pid) {
    AppState* a = app(pid);
    if (!a || a->info.activationPolicy == ActivationPolicy::prohibited) return false;
    // Activating the frontmost application again succeeds without a notification and without
    // restacking its windows.
    if (frontmost_ == pid) return true;
    frontmost_ = pid;
    // Removing the pid before adding it keeps one entry for each application, the latest last.
    // Activating 10 in the history 10, 20, 30 gives 20, 30, 10, so terminate(10) then hands over
    // to 30.
    std::erase(activationHistory_, pid);
    activationHistory_.push_back(pid);
    // Only the focused window comes forward; the application's other windows keep their places in
    // the stack.
    if (a->focused) bringToFront(*a->focused);
    postWorkspace(Workspace::didActivateApplicationNotification, a->info);
    return true;
}

bool SimDesktop::openURL(const std::string& url) {
    // Recorded before the outcome is known, so URLs that are set to fail appear in the list too.
    openedURLs_.push_back(url);
    return openURLSucceeds_;
}

// A pid of 0 asks for the next free one. An explicit pid may equal ownPid_, but one that is
// negative or already running throws. Launching does not make the application frontmost.
int32_t SimDesktop::launch(AppSetup setup) {
    if (setup.pid == 0) {
        while (app(nextPid_) || nextPid_ == ownPid_) ++nextPid_;
        setup.pid = nextPid_++;
    } else if (setup.pid < 0 || app(setup.pid)) {
        throw std::invalid_argument("pid " + std::to_string(setup.pid) + " is taken or invalid");
    }
    AppState state;
    state.info = RunningApplication{setup.pid, std::move(setup.bundleIdentifier), std::move(setup.name),
                                    setup.policy, std::move(setup.executablePath)};
    apps_.push_back(std::move(state));
    postWorkspace(Workspace::didLaunchApplicationNotification, apps_.back().info);
    return setup.pid;
}

void SimDesktop::terminate(int32_t pid) {
    AppState* a = app(pid);
    if (!a) return;
    // A closing application hands its focus to nobody, so no focus change is told window by window.
    a->focused.reset();
    a->main.reset();
    // windows() returns its own vector, so destroyWindow() can change stack_ while this loop runs.
    for (WindowId id : windows(pid)) destroyWindow(id);
    std::erase_if(others_, [&](const auto& entry) { return entry.second.pid == pid; });
    // Copied because the next statement erases the state that `a` points to, and the notification
    // still needs the description.
    const RunningApplication info = a->info;
    std::erase_if(apps_, [&](const AppState& s) { return s.info.processIdentifier == pid; });
    // Must come before the successor is chosen, or the history could name the application that has
    // just ended.
    std::erase(activationHistory_, pid);
    postWorkspace(Workspace::didTerminateApplicationNotification, info);
    // The successor is activated after the termination has been queued, so observers hear of the
    // two in that order.
    if (frontmost_ == pid) {
        frontmost_.reset();
        if (!activationHistory_.empty()) activate(activationHistory_.back());
    }
}

// The pointer leads into apps_, so launch() and terminate() can invalidate it.
SimDesktop::AppState* SimDesktop::app(int32_t pid) {
    auto it = std::find_if(apps_.begin(), apps_.end(),
                           [&](const AppState& a) { return a.info.processIdentifier == pid; });
    return it == apps_.end() ? nullptr : &*it;
}

const SimDesktop::AppState* SimDesktop::app(int32_t pid) const {
    return const_cast<SimDesktop*>(this)->app(pid);
}

void SimDesktop::setAppLatency(int32_t pid, double seconds) {
    if (auto a = app(pid)) a->latency = seconds;
}

// Like the setters below, this ignores an unknown pid, and an empty optional removes the entry.
// The entries live in the application's state, so they end with terminate() and a new application
// with the same pid starts without them.
void SimDesktop::setAppReadError(int32_t pid, const std::string& attribute, std::optional<AXError> error) {
    if (auto a = app(pid)) {
        if (error)
            a->readErrors[attribute] = *error;
        else
            a->readErrors.erase(attribute);
    }
}

void SimDesktop::setAppWriteError(int32_t pid, const std::string& attribute, std::optional<AXError> error) {
    if (auto a = app(pid)) {
        if (error)
            a->writeErrors[attribute] = *error;
        else
            a->writeErrors.erase(attribute);
    }
}

void SimDesktop::setAppValueOverride(int32_t pid, const std::string& attribute,
                                     std::optional<AXValue> value) {
    if (auto a = app(pid)) {
        if (value)
            a->valueOverrides[attribute] = *value;
        else
            a->valueOverrides.erase(attribute);
    }
}

void SimDesktop::setNotificationError(int32_t pid, const std::string& notification,
                                      std::optional<AXError> error) {
    if (auto a = app(pid)) {
        if (error)
            a->notificationErrors[notification] = *error;
        else
            a->notificationErrors.erase(notification);
    }
}

void SimDesktop::setObserverCreationError(int32_t pid, std::optional<AXError> error) {
    if (auto a = app(pid)) a->observerError = error;
}

void SimDesktop::postWillSleep() {
    postLater(workspaceCenter_, Workspace::willSleepNotification);
}

void SimDesktop::postDidWake() {
    postLater(workspaceCenter_, Workspace::didWakeNotification);
}

// ---- Windows

WindowId SimDesktop::addWindow(int32_t pid, WindowSetup setup) {
    // An unknown pid throws before anything is stored, so a failed call leaves the model as it
    // was. The same holds for a window number that is taken.
    AppState* a = app(pid);
    if (!a) throw std::invalid_argument("no running application with pid " + std::to_string(pid));
    WindowId id{setup.number.value_or(0)};
    if (!setup.number) {
        while (windows_.count(WindowId{nextWindowNumber_})) ++nextWindowNumber_;
        id.number = nextWindowNumber_++;
    } else if (windows_.count(id)) {
        throw std::invalid_argument("window number " + std::to_string(id.number) + " is taken");
    }
    // Written back so that setup() reports the number even when it was picked here.
    setup.number = id.number;
    // A window given no Space opens on the one showing on the screen its frame belongs to. Without
    // screens it stays on none, and isShown() treats that as visible.
    if (!setup.space && !setup.onAllSpaces && !screens_.empty()) setup.space = openingSpace(setup.frame);

    WindowState w;
    w.id = id;
    w.pid = pid;
    w.token = nextToken_++;
    w.defaultButtonToken = nextToken_++;
    w.cancelButtonToken = nextToken_++;
    w.driftStart = queue_.uptime();
    w.remainingCalls = setup.faults.vanishAfterCalls;
    w.setup = std::move(setup);
    // The buttons are registered as elements of their own, found by token. destroyWindow() has to
    // erase both, or they would outlive the window.
    others_[w.defaultButtonToken] = OtherElement{pid, "AXButton", std::nullopt};
    others_[w.cancelButtonToken] = OtherElement{pid, "AXButton", std::nullopt};
    windowTokens_[w.token] = id;
    // These values are taken now because `w` is moved into windows_ below and its setup must not
    // be read after that.
    const bool inAX = w.setup.inAXWindows;
    const bool takesFocus = inAX && !w.setup.minimized;
    const AXElement element{AXElement::Kind::window, pid, w.token};
    windows_.emplace(id, std::move(w));
    stack_.insert(stack_.begin(), id);

    // Creation is emitted before the focus change, so an observer hears of the window before it
    // hears that the window has focus. The window is already in windows_ and stack_ by then.
    if (inAX) emit(pid, element, id, ax::windowCreatedNotification);
    if (takesFocus) setFocusedWithinApp(*a, id);
    return id;
}

// Unlike most calls that take a window id, this one accepts an id that no longer exists and does
// nothing.
void SimDesktop::close(WindowId id) {
    if (findWindow(id)) destroyWindow(id);
}

void SimDesktop::destroyWindow(WindowId id) {
    WindowState& w = window(id);
    const int32_t pid = w.pid;
    // Emitted while the window is still stored, since element() looks it up and would throw
    // afterwards.
    if (w.setup.inAXWindows) emit(pid, element(id), id, ax::uiElementDestroyedNotification);
    // Searches by window and not by token, because renewElement() can have left several tokens
    // leading to the same window.
    std::erase_if(windowTokens_, [&](const auto& entry) { return entry.second == id; });
    others_.erase(w.defaultButtonToken);
    others_.erase(w.cancelButtonToken);
    std::erase(stack_, id);
    windows_.erase(id);
    windowsToShow_.erase(id);
    // Comes last, when the window has left stack_, so it cannot be chosen as its own successor.
    // After terminate() has cleared the focus this changes nothing.
    if (AppState* a = app(pid)) refocusAfterLoss(*a, id);
}

bool SimDesktop::exists(WindowId id) const {
    return windows_.count(id) > 0;
}

SimDesktop::WindowState* SimDesktop::findWindow(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

// For callers that need the window to exist: it throws std::out_of_range where findWindow()
// returns null.
SimDesktop::WindowState& SimDesktop::window(WindowId id) {
    auto w = findWindow(id);
    if (!w) throw std::out_of_range("no window " + std::to_string(id.number));
    return *w;
}

const SimDesktop::WindowState& SimDesktop::window(WindowId id) const {
    return const_cast<SimDesktop*>(this)->window(id);
}

SimDesktop::WindowState* SimDesktop::windowForToken(uint64_t token) {
    auto it = windowTokens_.find(token);
    return it == windowTokens_.end() ? nullptr : findWindow(it->second);
}

const SimDesktop::WindowSetup& SimDesktop::setup(WindowId id) const {
    return window(id).setup;
}

int32_t SimDesktop::owner(WindowId id) const {
    return window(id).pid;
}

std::vector<WindowId> SimDesktop::windows(int32_t pid) const {
    std::vector<WindowId> result;
    for (WindowId id : stack_) {
        if (window(id).pid == pid) result.push_back(id);
    }
    return result;
}

// Front to back like windows(), but only those that accessibility lists. refocusAfterLoss() picks
// the next focus from this order.
std::vector<WindowId> SimDesktop::appWindowOrder(int32_t pid) const {
    std::vector<WindowId> result;
    for (WindowId id : stack_) {
        const WindowState& w = window(id);
        if (w.pid == pid && w.setup.inAXWindows) result.push_back(id);
    }
    return result;
}

// The common path for changes to a window's setup: it applies `change`, compares the result with a
// copy of the old state and emits what differs. The frame is handled first, then the title, then
// minimising with its effect on focus. Changes to other fields are stored without a notification.
void SimDesktop::edit(WindowId id, const std::function<void(WindowSetup&)>& change) {
    WindowState& w = window(id);
    const WindowSetup before = w.setup;
    const Rect beforeFrame = effectiveFrame(w);
    change(w.setup);
    // The number is the key in windows_, so a change to it by the callback is undone.
    w.setup.number = id.number;
    // Any change of faults refills the call budget, but drift starts afresh only if the drift
    // itself changed. With a base x of 100 and three steps of 10 the window stands at 130; a new
    // drift puts it back at 100. This precedes applyFrameChange() so that the jump is emitted as a
    // move.
    if (w.setup.faults != before.faults) {
        w.remainingCalls = w.setup.faults.vanishAfterCalls;
        if (w.setup.faults.drift != before.faults.drift) w.driftStart = queue_.uptime();
    }
    applyFrameChange(w, beforeFrame);
    const AXElement subject = element(id);
    if (w.setup.inAXWindows && w.setup.title != before.title)
        emit(w.pid, subject, id, ax::titleChangedNotification);
    if (w.setup.minimized == before.minimized || !w.setup.inAXWindows) return;
    AppState* a = app(w.pid);
    if (w.setup.minimized) {
        emit(w.pid, subject, id, ax::windowMiniaturizedNotification);
        // If this window had the focus, it passes on only after the minimising has been emitted.
        if (a) refocusAfterLoss(*a, id);
    } else {
        emit(w.pid, subject, id, ax::windowDeminiaturizedNotification);
        // A restored window returns in front and takes its application's focus, but the
        // application itself is not activated.
        bringToFront(id);
        if (a) setFocusedWithinApp(*a, id);
    }
}

// Replaces the base frame only. A drift under way keeps its elapsed steps, which are added on top
// of the new position.
void SimDesktop::setFrame(WindowId id, const Rect& axFrame) {
    edit(id, [&](WindowSetup& s) { s.frame = axFrame; });
}

void SimDesktop::setFaults(WindowId id, WindowFaults faults) {
    edit(id, [&](WindowSetup& s) { s.faults = std::move(faults); });
}

void SimDesktop::setMinimized(WindowId id, bool minimized) {
    edit(id, [&](WindowSetup& s) { s.minimized = minimized; });
}

void SimDesktop::focus(WindowId id) {
    // Restored first, because a minimised window is not shown wherever it stands in the stack.
    if (window(id).setup.minimized) setMinimized(id, false);
    const int32_t pid = window(id).pid;
    activate(pid);
    // Must follow activate(), which brings the application's previously focused window forward and
    // would otherwise leave that one on top.
    raise(id);
}

// Changes the stacking and the focus within the application, not which application is frontmost. A
// window outside the accessibility list is restacked without taking focus.
void SimDesktop::raise(WindowId id) {
    bringToFront(id);
    if (AppState* a = app(window(id).pid); a && window(id).setup.inAXWindows) setFocusedWithinApp(*a, id);
}

void SimDesktop::bringToFront(WindowId id) {
    std::erase(stack_, id);
    stack_.insert(stack_.begin(), id);
}

void SimDesktop::setFocusedWithinApp(AppState& a, std::optional<WindowId> id) {
    // Set even when the focus stays the same, since the main window can differ from the focused
    // one, for instance after its reset in refocusAfterLoss().
    a.main = id;
    if (a.focused == id) return;
    a.focused = id;
    emitFocusChanged(a);
}

// The app's next window in front-to-back order that is not minimised takes the focus.
void SimDesktop::refocusAfterLoss(AppState& a, WindowId lost) {
    if (a.main == lost) a.main.reset();
    // Losing a window that did not have the focus leaves the focus where it is.
    if (a.focused != lost) return;
    std::optional<WindowId> next;
    for (WindowId id : appWindowOrder(a.info.processIdentifier)) {
        // A window that was just minimised is still in the stack, unlike a destroyed one, so it
        // has to be passed over here.
        if (id != lost && !window(id).setup.minimized) {
            next = id;
            break;
        }
    }
    // With no candidate left `next` is empty, which clears the focus and still emits the change.
    setFocusedWithinApp(a, next);
}

std::optional<WindowId> SimDesktop::focusedWindow(int32_t pid) const {
    auto a = app(pid);
    return a ? a->focused : std::nullopt;
}

std::optional<WindowId> SimDesktop::focusedWindowOfFrontmost() const {
    return frontmost_ ? focusedWindow(*frontmost_) : std::nullopt;
}

// Drift is worked out from the time at each call and never stored. With an interval of 0.5 and a
// step of 10 in x, 1.25 seconds give floor(2.5) = 2 steps, so x is 20 further on. In doubles 0.3 /
// 0.1 falls just below 3 and would give 2 steps; the bias makes it 3.
Rect SimDesktop::effectiveFrame(const WindowState& w) const {
    Rect r = w.setup.frame;
    if (const auto& drift = w.setup.faults.drift; drift && drift->interval > 0) {
        // The small bias keeps sums of decimal delays from landing just short of a step.
        const double steps = std::floor((queue_.uptime() - w.driftStart) / drift->interval + 1e-9);
        r.origin.x += drift->step.x * steps;
        r.origin.y += drift->step.y * steps;
    }
    return r;
}

// `before` includes the drift up to the edit, so steps already taken are not reported as part of
// it. A change of both origin and size emits two notifications, the move first.
void SimDesktop::applyFrameChange(WindowState& w, const Rect& before) {
    if (!w.setup.inAXWindows) return;
    const Rect after = effectiveFrame(w);
    const AXElement subject = element(w.id);
    if (after.origin != before.origin) emit(w.pid, subject, w.id, ax::windowMovedNotification);
    if (after.size != before.size) emit(w.pid, subject, w.id, ax::windowResizedNotification);
}

Rect SimDesktop::frame(WindowId id) const {
    return effectiveFrame(window(id));
}

AXElement SimDesktop::element(WindowId id) const {
    const WindowState& w = window(id);
    return AXElement{AXElement::Kind::window, w.pid, w.token};
}

// The earlier token stays in windowTokens_, so elements handed out before still lead to the
// window, while element() returns the new token from now on.
AXElement SimDesktop::renewElement(WindowId id) {
    WindowState& w = window(id);
    w.token = nextToken_++;
    windowTokens_[w.token] = id;
    return element(id);
}

const std::vector<SimDesktop::Write>& SimDesktop::writes(WindowId id) const {
    return window(id).writes;
}

size_t SimDesktop::writeCount(WindowId id, std::string_view attribute) const {
    const auto& all = window(id).writes;
    // An empty attribute counts the writes to all attributes together.
    if (attribute.empty()) return all.size();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const Write& w) { return w.attribute == attribute; }));
}

// The pid is not checked. The element lasts until destroyElement() or the termination of the
// application with that pid.
AXElement SimDesktop::addElement(int32_t pid, std::string role, std::optional<std::string> subrole) {
    const uint64_t token = nextToken_++;
    others_[token] = OtherElement{pid, std::move(role), std::move(subrole)};
    return AXElement{AXElement::Kind::other, pid, token};
}

void SimDesktop::destroyElement(const AXElement& element) {
    auto it = others_.find(element.token);
    if (element.kind != AXElement::Kind::other || it == others_.end()) return;
    // Emitted before the erase, because the pid is read from the entry.
    emit(it->second.pid, element, std::nullopt, ax::uiElementDestroyedNotification);
    others_.erase(it);
}

bool SimDesktop::isShown(const WindowState& w) const {
    if (w.setup.minimized || windowsToShow_.count(w.id)) return false;
    // A window with no Space is treated like one on all Spaces.
    if (w.setup.onAllSpaces || !w.setup.space) return true;
    auto it = spaces_.find(*w.setup.space);
    // The Space went with its screen, so there is nowhere to show the window.
    if (it == spaces_.end()) return false;
    auto screen = screenState(it->second.screen);
    return screen && screen->current == *w.setup.space;
}

// ---- Window list

std::optional<std::vector<WindowListEntry>> SimDesktop::onScreenWindows(bool excludeDesktopElements) {
    if (!windowListAvailable_) return std::nullopt;
    std::vector<const WindowState*> shown;
    for (WindowId id : stack_) {
        const WindowState& w = window(id);
        if (!isShown(w) || (excludeDesktopElements && w.setup.desktopElement)) continue;
        shown.push_back(&w);
    }
    // Higher layers are in front of lower ones whatever their stacking.
    std::stable_sort(shown.begin(), shown.end(), [](const WindowState* a, const WindowState* b) {
        // The stable sort keeps the stacking within a layer: A in layer 0, B in layer 3 and C in
        // layer 0, front to back, come out as B, A, C.
        return a->setup.layer > b->setup.layer;
    });
    std::vector<WindowListEntry> entries;
    for (const WindowState* w : shown) {
        // A field named in the window's omissions stays unset, so an entry can be produced with
        // any of its parts missing.
        auto keep = [&](const char* field) { return w->listOmissions.count(field) == 0; };
        WindowListEntry e;
        if (keep("number")) e.windowNumber = w->id.number;
        if (keep("pid")) e.ownerPID = w->pid;
        if (keep("layer")) e.layer = w->setup.layer;
        // The list can report bounds that differ from the accessibility frame; without such a
        // setting it follows the frame, drift included.
        if (keep("bounds")) e.bounds = w->setup.listBounds.value_or(effectiveFrame(*w));
        if (keep("ownerName")) {
            if (const AppState* a = app(w->pid)) e.ownerName = a->info.localizedName;
        }
        if (keep("name")) e.name = w->setup.title;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Replaces the whole set, so an empty one restores all fields. Only the names passed to keep() in
// onScreenWindows() have an effect.
void SimDesktop::setWindowListOmissions(WindowId id, std::set<std::string> fields) {
    window(id).listOmissions = std::move(fields);
}

// ---- Keyboard layout and login items

std::optional<std::string> SimDesktop::character(uint16_t keyCode) const {
    auto it = keyboard_.find(keyCode);
    return it == keyboard_.end() ? std::nullopt : std::optional(it->second);
}

void SimDesktop::setCharacter(uint16_t keyCode, std::optional<std::string> character) {
    if (character)
        keyboard_[keyCode] = std::move(*character);
    else
        keyboard_.erase(keyCode);
}

// Returns the failure text, or none on success. A failure leaves the status as it was.
std::optional<std::string> SimDesktop::registerItem() {
    if (loginFailure_) return loginFailure_;
    loginStatus_ = LoginItemStatus::enabled;
    return std::nullopt;
}

std::optional<std::string> SimDesktop::unregisterItem() {
    // The same configured failure applies to registering and unregistering.
    if (loginFailure_) return loginFailure_;
    loginStatus_ = LoginItemStatus::notRegistered;
    return std::nullopt;
}

}  // namespace quenvale::platform::sim
