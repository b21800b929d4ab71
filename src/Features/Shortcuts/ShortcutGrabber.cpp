// The shortcut grabs: which combinations the bindings and the state ask for, kept in step with them.
#include "Features/Shortcuts/ShortcutGrabber.hpp"

#include <utility>

#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

namespace {

// Works out the key combinations to take from the desktop and pushes them to the key grabs when
// they change. A shortcut change rebuilds the cached key sets and then refreshes; a state or
// picker change only refreshes, adding the join or Escape keys to the cached ones. After a new set
// is pushed, or when the grabs signal a conflict change, the conflicting keys are mapped back to
// bindings and handed to the conflict record. The cached sets must be loaded before the first
// refresh, and the callbacks do their work only between start and stop.
constexpr uint16_t kGrabEscapeKeyCode = 53;

// The combinations whose key-down events match the definition under the current keyboard profile.
std::set<platform::KeyCombination> triggeringKeys(const ShortcutManager& manager,
                                                  const ShortcutManager::ShortcutDefinition& definition) {
    std::set<platform::KeyCombination> keys;
    platform::Event event;
    event.type = platform::EventType::keyDown;
    event.keyCode = definition.keyCode;
    // Each modifier combination is tried against the manager's own matching, so the grabbed keys
    // follow the same rule as key events. One definition can therefore yield several combinations,
    // or none.
    for (const uint64_t flags : ShortcutManager::allShortcutModifierCombinations()) {
        event.modifierFlags = flags;
        if (manager.matches(definition, event)) keys.insert({definition.keyCode, flags});
    }
    return keys;
}

}  // namespace

std::shared_ptr<ShortcutGrabber> ShortcutGrabber::create(Dependencies dependencies) {
    if (!dependencies.conflicts) dependencies.conflicts = ShortcutGrabConflicts::shared();
    // Shared ownership is required: start() takes a weak reference to this object, which would be
    // empty for one not held by a shared_ptr.
    return std::make_shared<ShortcutGrabber>(Passkey{}, std::move(dependencies));
}

ShortcutGrabber::ShortcutGrabber(Passkey, Dependencies dependencies) : deps_(std::move(dependencies)) {}

ShortcutGrabber::~ShortcutGrabber() {
    // Uses the raw keyGrabs pointer if still started, so the key grabs must outlive this object.
    stop();
}

// Rebuilds the full list with labels on each call, for matching conflicts to names. It must cover
// the same shortcuts as reloadBindings() and refresh(): a key added only there would be grabbed,
// but its conflict would be reported under no binding.
std::vector<ShortcutGrabber::Binding> ShortcutGrabber::bindings() const {
    const ShortcutManager& m = *deps_.shortcutManager;
    std::vector<Binding> out;
    auto add = [&](const ShortcutManager::ShortcutDefinition& definition, std::string_view action) {
        out.push_back({definition, std::string(action), triggeringKeys(m, definition)});
    };
    using EditingAction = ShortcutManager::EditingAction;
    add(m.editingShortcut(EditingAction::toggleEditor),
        ShortcutManager::settingsLabel(EditingAction::toggleEditor));
    for (const auto direction :
         {LayoutEngine::Direction::left, LayoutEngine::Direction::right, LayoutEngine::Direction::top,
          LayoutEngine::Direction::bottom, LayoutEngine::Direction::center}) {
        add(m.shortcut(direction), ShortcutManager::settingsLabel(direction));
    }
    for (const auto action : ShortcutManager::allWorkspaceActions)
        add(m.workspaceShortcut(action), ShortcutManager::settingsLabel(action));
    for (const auto action : ShortcutManager::allGlobalActions)
        add(m.globalShortcut(action), ShortcutManager::settingsLabel(action));

    // A key that does nothing at the moment stays with the focused application.
    if (isEditing())
        add(m.editingShortcut(EditingAction::join), ShortcutManager::settingsLabel(EditingAction::join));
    if (escapeEndsSomething()) {
        // Escape acts whatever modifier keys are held: each combination is a binding of its own, so that a
        // conflict names the one another client holds (window managers bind Alt+Escape).
        for (const uint64_t flags : ShortcutManager::allShortcutModifierCombinations()) {
            // The translated flags serve only the displayed name. The key set keeps the
            // untranslated ones, because these are what refresh() grabs and what conflicts are
            // compared with.
            const ShortcutManager::ShortcutDefinition shown(kGrabEscapeKeyCode,
                                                            m.translatedEventFlags(flags));
            out.push_back({shown, "Escape (fermeture, annulation)", {{kGrabEscapeKeyCode, flags}}});
        }
    }
    return out;
}

bool ShortcutGrabber::isEditing() const {
    return deps_.stateManager && deps_.stateManager->isEditing();
}

bool ShortcutGrabber::escapeEndsSomething() const {
    return isEditing() || (deps_.stateManager && deps_.stateManager->dragSession().has_value()) ||
           (deps_.isPresetPickerVisible && deps_.isPresetPickerVisible());
}

// Caches the key sets because matching every shortcut against every modifier combination is too
// much work for each state change. The join's keys stay apart since refresh() adds them only while
// editing.
void ShortcutGrabber::reloadBindings() {
    const ShortcutManager& m = *deps_.shortcutManager;
    using EditingAction = ShortcutManager::EditingAction;
    boundKeys_ = triggeringKeys(m, m.editingShortcut(EditingAction::toggleEditor));
    auto add = [&](const ShortcutManager::ShortcutDefinition& definition) {
        const auto keys = triggeringKeys(m, definition);
        boundKeys_.insert(keys.begin(), keys.end());
    };
    for (const auto direction :
         {LayoutEngine::Direction::left, LayoutEngine::Direction::right, LayoutEngine::Direction::top,
          LayoutEngine::Direction::bottom, LayoutEngine::Direction::center}) {
        add(m.shortcut(direction));
    }
    for (const auto action : ShortcutManager::allWorkspaceActions) add(m.workspaceShortcut(action));
    for (const auto action : ShortcutManager::allGlobalActions) add(m.globalShortcut(action));
    joinKeys_ = triggeringKeys(m, m.editingShortcut(EditingAction::join));
}

void ShortcutGrabber::start() {
    // Without key grabs or a shortcut manager this does nothing, and stop() then has nothing to
    // undo. The state manager and the picker callbacks are optional.
    if (started_ || !deps_.keyGrabs || !deps_.shortcutManager) return;
    started_ = true;
    std::weak_ptr<ShortcutGrabber> weak = weak_from_this();
    auto refreshWeak = [weak] {
        if (auto self = weak.lock()) self->refresh();
    };
    shortcutsToken_ = deps_.shortcutManager->changed().subscribe([weak] {
        if (auto self = weak.lock()) {
            // The cache has to be rebuilt first, as refresh() reads the cached sets and would
            // otherwise find nothing changed.
            self->reloadBindings();
            self->refresh();
        }
    });
    conflictsToken_ = deps_.keyGrabs->conflictsChanged().subscribe([weak] {
        auto self = weak.lock();
        // A signal raised while refresh() is still setting the grabs is skipped here; refresh()
        // reports once the call has returned.
        if (self && !self->settingGrabs_) self->reportConflicts();
    });
    if (deps_.stateManager)
        stateSubscription_ =
            deps_.stateManager->subscribe([refreshWeak](const SnapState&) { refreshWeak(); });
    if (deps_.observePresetPickerVisibility)
        stopObservingPicker_ = deps_.observePresetPickerVisibility(refreshWeak);
    reloadBindings();
    refresh();
}

void ShortcutGrabber::stop() {
    if (!started_) return;
    // Cleared first, so that a refresh() or reportConflicts() reached during the teardown returns
    // at once and cannot take the grabs again.
    started_ = false;
    if (shortcutsToken_) deps_.shortcutManager->changed().unsubscribe(*shortcutsToken_);
    if (conflictsToken_) deps_.keyGrabs->conflictsChanged().unsubscribe(*conflictsToken_);
    if (stateSubscription_) deps_.stateManager->unsubscribe(*stateSubscription_);
    if (stopObservingPicker_) stopObservingPicker_();
    shortcutsToken_.reset();
    conflictsToken_.reset();
    stateSubscription_.reset();
    stopObservingPicker_ = {};
    // An empty optional differs from every set, even an empty one, so the first refresh() after a
    // restart pushes its keys again.
    pushed_.reset();
    pushedDragEnding_.clear();
    lastConflicts_.clear();
    deps_.keyGrabs->setDragEndingKeys({});
    deps_.keyGrabs->setGrabbedKeys({});
    if (deps_.conflicts) deps_.conflicts->setHeldElsewhere({});
}

// Runs on every state change (drags change it many times a second): cheap unless the set changes.
void ShortcutGrabber::refresh() {
    if (!started_) return;
    std::set<platform::KeyCombination> wanted = boundKeys_;
    if (isEditing()) wanted.insert(joinKeys_.begin(), joinKeys_.end());
    if (escapeEndsSomething()) {
        for (const uint64_t flags : ShortcutManager::allShortcutModifierCombinations())
            wanted.insert({kGrabEscapeKeyCode, flags});
    }
    // Escape ends a drag even while the window manager holds the keyboard for its own move of the window.
    std::set<platform::KeyCombination> dragEnding;
    if (deps_.stateManager && deps_.stateManager->dragSession()) {
        for (const uint64_t flags : ShortcutManager::allShortcutModifierCombinations())
            dragEnding.insert({kGrabEscapeKeyCode, flags});
    }
    // Handled before the early return below because the two sets change independently. If a drag
    // begins while the grid editor is open, Escape is already among the wanted keys and that set
    // stays equal, yet the drag-ending keys go from empty to full.
    if (dragEnding != pushedDragEnding_) {
        pushedDragEnding_ = dragEnding;
        deps_.keyGrabs->setDragEndingKeys(dragEnding);
    }
    if (wanted == pushed_) return;
    // Recorded before the call, so a refresh() re-entered from it with the same wanted set stops
    // at the comparison above.
    pushed_ = wanted;
    settingGrabs_ = true;
    deps_.keyGrabs->setGrabbedKeys(wanted);
    settingGrabs_ = false;
    reportConflicts();
}

// Reports each binding another client holds (once per run), marks them for the settings, notes the ones
// it holds only with Caps Lock on, and logs the ones a retry took back.
void ShortcutGrabber::reportConflicts() {
    if (!started_ || !deps_.conflicts) return;
    const auto conflicting = deps_.keyGrabs->conflictingKeys();
    const auto withoutCapsLock = deps_.keyGrabs->keysHeldWithoutCapsLock();
    const auto wanted = deps_.keyGrabs->grabbedKeys();
    std::set<platform::KeyCombination> regained;
    for (const auto& key : lastConflicts_) {
        // A key counts as regained only if it is still asked for. When a drag ends and Escape is
        // no longer wanted, a conflict on Alt+Escape disappears without the key having been taken.
        if (wanted.count(key) && !conflicting.count(key)) regained.insert(key);
    }
    lastConflicts_ = conflicting;
    std::vector<ShortcutGrabConflicts::Entry> heldElsewhere;
    std::vector<ShortcutGrabConflicts::Entry> heldWithCapsLock;
    for (const Binding& binding : bindings()) {
        bool held = false;
        bool capsLock = false;
        bool taken = false;
        // A binding is judged over all its combinations, and one held key outweighs the rest: with
        // two keys, one still conflicting and one regained, the binding is reported as held and no
        // regained message is logged.
        for (const auto& key : binding.keys) {
            held = held || conflicting.count(key);
            capsLock = capsLock || withoutCapsLock.count(key);
            taken = taken || regained.count(key);
        }
        if (!held && !capsLock && !taken) continue;
        // Naming a key asks the keyboard layout: only for the ones reported.
        const ShortcutGrabConflicts::Entry entry{deps_.shortcutManager->displayString(binding.definition),
                                                 binding.action};
        if (held) {
            heldElsewhere.push_back(entry);
            deps_.conflicts->report(entry);
            continue;
        }
        if (capsLock) heldWithCapsLock.push_back(entry);
        if (taken) {
            SnapLog(ShortcutGrabConflicts::logCategory,
                    "Raccourci désormais pris par Quenvale, libéré par l'autre application: " +
                        entry.shortcut + " (" + entry.action + ")",
                    SessionLogLevel::info);
        }
    }
    deps_.conflicts->noteHeldWithCapsLockElsewhere(heldWithCapsLock);
    // Called even with an empty list, which clears the marks of conflicts that have ended. It
    // comes after the report() calls, so listeners it wakes find the new entries already recorded.
    deps_.conflicts->setHeldElsewhere(std::move(heldElsewhere));
}

}  // namespace quenvale
