// The automation backend's collaborators and the selectors by which a client names a screen, a window
// and a workspace.
#include "Services/IPC/AppAutomationBackend.hpp"

#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/HUD/AutoLayoutToastPresenter.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Models/TextNormalization.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

AppAutomationBackend::AppAutomationBackend(std::shared_ptr<StateManager> stateManager)
    : AppAutomationBackend(std::move(stateManager), Collaborators{}) {}

// Members are initialised in declaration order, and orchestrator_ is declared before c_, so it is
// chosen while the parameter is still whole. The other way round, a given orchestrator would
// already be moved out and the shared one taken. The choice is not written back to c_, so methods
// must use orchestrator_.
AppAutomationBackend::AppAutomationBackend(std::shared_ptr<StateManager> stateManager,
                                           Collaborators collaborators)
    : stateManager_(std::move(stateManager)),
      orchestrator_(collaborators.orchestrator ? collaborators.orchestrator
                                               : LayoutTransactionOrchestrator::shared()),
      c_(std::move(collaborators)) {
    // Every command that changes presets or workspaces goes through it.
    if (!stateManager_) throw std::invalid_argument("AppAutomationBackend needs a state manager");
    // From here on each missing service is filled in, which is why the other methods call through
    // these pointers without testing them.
    auto& p = platform::current();
    if (!c_.windowManager) c_.windowManager = WindowManager::shared();
    if (!c_.screens) c_.screens = p.screens;
    if (!c_.workspace) c_.workspace = p.workspace;
    if (!c_.accessibility) c_.accessibility = p.accessibility;
    if (!c_.mainQueue) c_.mainQueue = p.mainQueue;
    if (!c_.appInfo) c_.appInfo = p.appInfo;
    if (!c_.screenResolver) c_.screenResolver = &ActiveScreenResolver::shared();
    if (!c_.spaceResolver) c_.spaceResolver = &ActiveSpaceResolver::shared();
    if (!c_.layoutEngine) c_.layoutEngine = &LayoutEngine::shared();
    if (!c_.presetStore) c_.presetStore = PresetStore::shared();
    if (!c_.languageStore) c_.languageStore = &AppLanguageStore::shared();
    if (!c_.systemUptime) {
        c_.systemUptime = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    // The presenter is looked up when a toast is shown, not while the backend is built; the
    // menu-bar store below is treated alike.
    if (!c_.presentAutoLayoutToast) {
        c_.presentAutoLayoutToast = [](bool isEnabled) {
            AutoLayoutToastPresenter::shared()->present(isEnabled);
        };
    }
    if (!c_.refreshMenuBarAutoTiling) {
        c_.refreshMenuBarAutoTiling = [] {
            MenuBarSettingsStore::shared()->refreshAutoTilingForCurrentSpace();
        };
    }
}

std::shared_ptr<AppAutomationBackend> AppAutomationBackend::create(
    std::shared_ptr<StateManager> stateManager) {
    return create(std::move(stateManager), Collaborators{});
}

std::shared_ptr<AppAutomationBackend> AppAutomationBackend::create(std::shared_ptr<StateManager> stateManager,
                                                                   Collaborators collaborators) {
    auto backend = std::make_unique<AppAutomationBackend>(std::move(stateManager), std::move(collaborators));
    // Read after construction, when a missing queue has been replaced by the platform's. The
    // deleter keeps a raw pointer, so the queue must outlive the last owner of the backend.
    platform::MainQueue* queue = backend->c_.mainQueue;
    return std::shared_ptr<AppAutomationBackend>(backend.release(), [queue](AppAutomationBackend* doomed) {
        if (queue->isMainThread()) {
            delete doomed;
        } else {
            // The releasing thread does not wait: the object is deleted when the queue runs the
            // block.
            queue->async([doomed] { delete doomed; });
        }
    });
}

// The text is checked before parsing, since from_chars takes no leading plus and would stop at a
// stray character without an error. "+42" gives 42 and "-7" gives -7, while "1.2", "--5" and a
// lone sign give 0.
int64_t AppAutomationBackend::buildNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
    }
    // Parsed with its sign so that the most negative 64-bit value still fits.
    std::string signedText = negative ? "-" + std::string(text) : std::string(text);
    int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // With the digits already checked, only the range can still fail: 9223372036854775807 is
    // returned, 9223372036854775808 gives 0.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return 0;
    return value;
}

std::string AppAutomationBackend::versionString(const platform::AppInfo& info) {
    return info.version.empty() ? std::string("0") : info.version;
}

// Worked out on each call, because the key depends on the Space resolver and may change with the
// active Space.
ScreenID AppAutomationBackend::screenKey(const Screen& screen) const {
    return LayoutStorage::screenID(screen, *c_.spaceResolver);
}

std::string AppAutomationBackend::spaceID(const Screen& screen) const {
    return c_.spaceResolver->activeSpaceID(screen);
}

std::optional<WorkspaceID> AppAutomationBackend::activeWorkspaceID(const ScreenID& screenID) const {
    auto active = orchestrator_->activeWorkspace(screenID);
    if (!active) return std::nullopt;
    return active->id;
}

std::vector<platform::AXElement> AppAutomationBackend::visibleElements(const Screen& screen) const {
    std::vector<platform::AXElement> elements;
    for (const auto& window : c_.windowManager->visibleWindows(screen))
        elements.push_back(window.windowElement);
    return elements;
}

// Duplicates are collected over the whole list before a window is resolved, so an identity depends
// on the list it came from. Compare identities only if they were resolved against the same
// windows.
std::vector<WindowID> AppAutomationBackend::runtimeIdentities(
    const std::vector<platform::AXElement>& elements) const {
    const auto duplicates = WindowID::duplicateBaseWindowIDs(elements, *c_.accessibility);
    std::vector<WindowID> identities;
    identities.reserve(elements.size());
    for (const auto& element : elements) {
        identities.push_back(WindowID::resolveForRuntime(element, duplicates, *c_.accessibility));
    }
    return identities;
}

// An absent or empty selector means the command's target screen, or the first listed screen if the
// resolver finds none. Otherwise it is "main", a name, a full key or the screen number inside a
// key.
AppAutomationBackend::Screen AppAutomationBackend::resolveScreen(const Selector& selector) const {
    const auto screens = c_.screens->screens();
    if (screens.empty()) throw AutomationBackendError::notAvailable("No screen available");
    if (!selector || selector->empty()) {
        if (auto target =
                c_.screenResolver->commandTargetScreen([this] { return c_.screens->mouseLocation(); }))
            return *target;
        return screens.front();
    }
    // Tested before the names, so "main" means the main screen even if another screen bears that
    // name.
    if (*selector == "main") {
        if (auto main = c_.screens->mainScreen()) return *main;
        return screens.front();
    }
    // Each screen is tried by name, key and number before the next, so the first to match in any
    // way wins. Of two displays with one name, the name gives the first; the other needs its key
    // or number.
    for (const auto& screen : screens) {
        // The name first: it costs nothing, while the key is worked out from the screen's Space.
        if (screen.localizedName == *selector) return screen;
        const auto key = screenKey(screen).rawValue;
        if (key == *selector) return screen;
        if (auto parsed = LayoutStorage::parsedScreenIdentifier(key);
            parsed && parsed->screenNumber == *selector)
            return screen;
    }
    throw AutomationBackendError::invalidArgs("Unknown screen '" + *selector + "'");
}

// Searches the visible windows of each screen, not just the target one, and returns the first
// exact match. A window that visibleWindows leaves out is reported as unknown.
platform::AXElement AppAutomationBackend::resolveWindowElement(const std::string& selector) const {
    for (const auto& screen : c_.screens->screens()) {
        for (const auto& window : c_.windowManager->visibleWindows(screen)) {
            if (WindowID::resolve(window.windowElement, *c_.accessibility).canonicalValue() == selector)
                return window.windowElement;
        }
    }
    throw AutomationBackendError::invalidArgs("Unknown window '" + selector + "'");
}

// A given selector goes straight to the window search. Without one, permission is checked before
// the focused window is asked for, so a missing grant is not reported as a missing window.
platform::AXElement AppAutomationBackend::resolveFocusedElement(const Selector& selector) const {
    if (selector) return resolveWindowElement(*selector);
    if (!c_.windowManager->checkAccessibilityPermissions())
        throw AutomationBackendError::notAvailable("Accessibility permission is not granted");
    auto focused = c_.windowManager->getFocusedWindow();
    if (!focused) throw AutomationBackendError::notAvailable("No focused window");
    return *focused;
}

WorkspaceID AppAutomationBackend::resolveWorkspaceID(const std::string& selector,
                                                     const Screen& screen) const {
    const auto workspaces = orchestrator_->workspaces(screenKey(screen));
    // Ids get a full pass before names. With A (id "1", name "2") and B (id "2", name "Mail"), the
    // selector "2" gives B, where one mixed pass would stop at A. Ids must match exactly; names
    // ignore case.
    for (const auto& workspace : workspaces) {
        if (workspace.id.rawValue == selector) return workspace.id;
    }
    for (const auto& workspace : workspaces) {
        if (text::equalIgnoringCase(workspace.name, selector)) return workspace.id;
    }
    throw AutomationBackendError::invalidArgs("Unknown workspace '" + selector + "'");
}

}  // namespace quenvale
