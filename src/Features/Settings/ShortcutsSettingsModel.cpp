// The Shortcuts tab's rows, drag-role choices, mouse bindings and mouse capture.
#include "Features/Settings/ShortcutsSettingsModel.hpp"

#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Platform/Events.hpp"
#include "Platform/Platform.hpp"
#include "Services/Input/MouseEventTapController.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

using SM = ShortcutManager;

// Turns the state of the shortcut manager and mouse store into rows and texts for the tab, and
// passes the user's choices back to them. Rows are rebuilt on each call, so a view must ask again
// after recordingChanged_ or a capture change. Key recorders are created on demand, one per
// target, and share the manager; its changes and those of the grab conflicts are forwarded as
// recordingChanged_. Collaborators supply the outside effects, and the model skips those effects
// whose function is empty.
ShortcutsSettingsModel::Collaborators ShortcutsSettingsModel::Collaborators::live() {
    Collaborators collaborators;
    collaborators.resetPresets = [] { PresetStore::shared()->resetToDefaults(); };
    collaborators.startMouseCapture = [](std::function<void(const MouseTrigger&)> handler) {
        MouseEventTapController::shared()->startCapture(std::move(handler));
    };
    collaborators.cancelMouseCapture = [] { MouseEventTapController::shared()->cancelCapture(); };
    if (auto* workspace = platform::current().workspace)
        collaborators.openURL = [workspace](const std::string& url) { return workspace->openURL(url); };
    collaborators.grabConflicts = ShortcutGrabConflicts::shared();
    collaborators.desktopKind = platform::current().desktopKind;
    return collaborators;
}

// Built on the first call and kept for the rest of the program, so callers may hold the reference.
// The order of the entries is the order of the returned list.
const std::vector<ShortcutsSettingsModel::CardStyle>& ShortcutsSettingsModel::cards() {
    static const std::vector<CardStyle> all{
        {Card::keyboardLayout, "Disposition des touches", 8, 6, 0},
        {Card::recommended, "Raccourcis recommandés", 8, 6, 18},
        {Card::layouts, "Dispositions", 8, 4, 18},
        {Card::snapping, "Aimantation", 8, 4, 18},
        {Card::focus, "Focus", 8, 4, 18},
        {Card::zones, "Zones", 8, 4, 18},
        {Card::workspaces, "Espaces", 8, 4, 18},
        {Card::dragModifiers, "Modificateurs de déplacement", 8, 10, 18},
        {Card::gridEditor, "Éditeur de grille", 8, 4, 18},
        {Card::mouse, "Souris", 8, 8, 18},
    };
    return all;
}

// The manager must not be null, as it is dereferenced here. The shared pointer keeps the object
// behind the plain reference alive, and it must be declared before that reference because members
// are initialized in declaration order.
ShortcutsSettingsModel::ShortcutsSettingsModel(std::shared_ptr<ShortcutManager> shortcutManager,
                                               std::shared_ptr<MouseSettingsStore> mouseStore,
                                               Collaborators collaborators)
    : sharedShortcutManager_(std::move(shortcutManager)),
      shortcutManager_(*sharedShortcutManager_),
      mouseStore_(std::move(mouseStore)),
      collaborators_(std::move(collaborators)) {
    // A recorded key press ends that recorder's listening through the manager's change.
    managerToken_ = shortcutManager_.changed().subscribe([this] { recordingChanged_.emit(); });
    // Grab conflicts are optional. Without them there is no subscription here, none to undo in the
    // destructor, and no row reports a shortcut as held elsewhere.
    if (collaborators_.grabConflicts)
        grabConflictsToken_ = collaborators_.grabConflicts->heldElsewhereChanged().subscribe(
            [this] { recordingChanged_.emit(); });
}

// Both subscriptions capture this, and the manager and conflicts are shared objects that can
// outlive the model. Without unsubscribing, a later change would call into a destroyed model.
ShortcutsSettingsModel::~ShortcutsSettingsModel() {
    shortcutManager_.changed().unsubscribe(managerToken_);
    if (collaborators_.grabConflicts)
        collaborators_.grabConflicts->heldElsewhereChanged().unsubscribe(grabConflictsToken_);
}

// Refreshes the permission status on showing the tab, since inputMonitoringText reads the status
// held by the store.
void ShortcutsSettingsModel::appear() {
    mouseStore_->refreshInputMonitoringStatus();
}

bool ShortcutsSettingsModel::showsLabelInversion() const {
    return shortcutManager_.keyboardProfile() == SM::KeyboardProfile::pcWindows;
}

// The flag is cleared whatever the answer, and before the restore, so a listener that the restore
// notifies already sees the confirmation closed.
void ShortcutsSettingsModel::dismissRestore(bool confirmed) {
    showingRestoreConfirmation_ = false;
    if (confirmed) shortcutManager_.restoreRecommendedDefaults();
}

void ShortcutsSettingsModel::dismissPresetReset(bool confirmed) {
    showingPresetResetConfirmation_ = false;
    if (confirmed && collaborators_.resetPresets) collaborators_.resetPresets();
}

std::vector<ShortcutsSettingsModel::ShortcutRow> ShortcutsSettingsModel::shortcutRows(Card card) const {
    std::vector<ShortcutRow> rows;
    // A listening row shows the recorder's prompt in place of its current shortcut. The check goes
    // through recorder, which creates nothing, so building rows has no side effects.
    const auto shown = [this](ShortcutTarget target, std::string current) {
        return isRecording(target) ? std::string(ShortcutRecorder::listeningLabel) : current;
    };
    // The lookup key is the row's settings label rather than the action itself, so the text passed
    // here must match the label by which the conflict was recorded.
    const auto heldElsewhere = [this](std::string_view label) -> std::optional<std::string> {
        const auto& conflicts = collaborators_.grabConflicts;
        if (!conflicts || !conflicts->isHeldElsewhere(std::string(label))) return std::nullopt;
        return std::string(shortcuts_texts::heldElsewhere);
    };
    // Three cards differ only in their category, so they share this row builder. The snapping,
    // workspace and grid editor cards use other target types, each with its own conflict query.
    const auto addGlobal = [&](SM::GlobalActionCategory category) {
        for (auto action : SM::actions(category))
            rows.push_back({action, std::string(SM::settingsLabel(action)),
                            shown(action, shortcutManager_.displayString(action)),
                            shortcutManager_.globalConflictMessage(action),
                            heldElsewhere(SM::settingsLabel(action))});
    };
    switch (card) {
        case Card::layouts:
            addGlobal(SM::GlobalActionCategory::layouts);
            break;
        case Card::focus:
            addGlobal(SM::GlobalActionCategory::focus);
            break;
        case Card::zones:
            addGlobal(SM::GlobalActionCategory::zones);
            break;
        case Card::snapping:
            for (auto direction : LayoutEngine::allDirections)
                rows.push_back({direction, std::string(SM::settingsLabel(direction)),
                                shown(direction, shortcutManager_.displayString(direction)),
                                shortcutManager_.conflictMessage(direction),
                                heldElsewhere(SM::settingsLabel(direction))});
            break;
        case Card::workspaces:
            for (auto action : SM::allWorkspaceActions)
                rows.push_back({action, std::string(SM::settingsLabel(action)),
                                shown(action, shortcutManager_.displayString(action)),
                                shortcutManager_.workspaceConflictMessage(action),
                                heldElsewhere(SM::settingsLabel(action))});
            break;
        case Card::gridEditor:
            for (auto action : SM::allEditingActions)
                rows.push_back({action, std::string(SM::settingsLabel(action)),
                                shown(action, shortcutManager_.displayString(action)),
                                shortcutManager_.editingConflictMessage(action),
                                heldElsewhere(SM::settingsLabel(action))});
            break;
        // The keyboard layout, recommended, drag modifier and mouse cards have no shortcut rows
        // and yield an empty list.
        default:
            break;
    }
    return rows;
}

namespace shortcuts_settings_detail {

void assignShortcut(SM& manager, const ShortcutsSettingsModel::ShortcutTarget& target,
                    const SM::ShortcutDefinition& definition) {
    // Taking the value by copy makes T the plain type, without const or reference, so the is_same
    // tests match. The last branch takes whatever type is left; a new alternative in
    // ShortcutTarget needs its own branch, or it would be handed to setEditingShortcut.
    std::visit(
        [&](auto value) {
            using T = decltype(value);
            if constexpr (std::is_same_v<T, LayoutEngine::Direction>)
                manager.setShortcut(definition, value);
            else if constexpr (std::is_same_v<T, SM::GlobalAction>)
                manager.setGlobalShortcut(definition, value);
            else if constexpr (std::is_same_v<T, SM::WorkspaceAction>)
                manager.setWorkspaceShortcut(definition, value);
            else
                manager.setEditingShortcut(definition, value);
        },
        target);
}

}  // namespace shortcuts_settings_detail

void ShortcutsSettingsModel::setShortcut(const ShortcutTarget& target,
                                         const SM::ShortcutDefinition& definition) {
    shortcuts_settings_detail::assignShortcut(shortcutManager_, target, definition);
}

// Returns null for a target that has never been recorded. The result is owned by recorders_, so
// callers must not delete it.
ShortcutRecorder* ShortcutsSettingsModel::recorder(const ShortcutTarget& target) const {
    // The target is rewrapped in the recorder's own variant type so that the two can be compared.
    const ShortcutRecorder::Target wanted{
        std::visit([](auto value) -> decltype(ShortcutRecorder::Target::value) { return value; }, target)};
    for (const auto& existing : recorders_)
        if (existing->target() == wanted) return existing.get();
    return nullptr;
}

// The first use of a row creates its recorder and later ones reuse it. The other recorders are
// stopped before the chosen one is toggled, so two rows never listen together through this method.
void ShortcutsSettingsModel::toggleRecording(const ShortcutTarget& target) {
    ShortcutRecorder* chosen = recorder(target);
    if (!chosen) {
        ShortcutRecorder::Target recorderTarget{std::visit(
            [](auto value) -> decltype(ShortcutRecorder::Target::value) { return value; }, target)};
        recorders_.push_back(std::make_unique<ShortcutRecorder>(recorderTarget, sharedShortcutManager_,
                                                                collaborators_.events));
        // The pointer refers to the recorder on the heap, not to the vector's slot, so it stays
        // valid when recorders_ grows.
        chosen = recorders_.back().get();
    }
    // One row listens at a time.
    for (const auto& other : recorders_)
        if (other.get() != chosen) other->stopRecording();
    chosen->toggleRecording();
    // Emitted after all recorders have settled, so rows rebuilt by a listener show the final
    // state.
    recordingChanged_.emit();
}

bool ShortcutsSettingsModel::isRecording(const ShortcutTarget& target) const {
    const ShortcutRecorder* existing = recorder(target);
    return existing && existing->isRecording();
}

// Recorders are stopped but kept for reuse. The signal is sent even if none was listening.
void ShortcutsSettingsModel::stopRecording() {
    for (const auto& existing : recorders_) existing->stopRecording();
    recordingChanged_.emit();
}

std::string ShortcutsSettingsModel::dragInstruction() const {
    return "Quenvale n'intervient plus pendant un déplacement normal. Maintenez " +
           shortcutManager_.dragModifierInstructionLabel(SM::DragModifierRole::revealHUD) +
           " pour activer le HUD de déplacement, puis utilisez les autres modificateurs selon l'action "
           "souhaitée.";
}

// Bits outside the modifier mask are ignored, so a definition holding only such bits also counts
// as disabled.
bool ShortcutsSettingsModel::isDragHUDDisabled() const {
    return (shortcutManager_.dragModifier(SM::DragModifierRole::revealHUD).modifierFlags() &
            SM::modifierMask) == 0;
}

// A definition can contain several keys while the choice shows one, so the first match in the
// order of allDragModifierKeys wins.
SM::DragModifierKey ShortcutsSettingsModel::selectedKey(SM::DragModifierRole role) const {
    const auto definition = shortcutManager_.dragModifier(role);
    for (auto key : SM::allDragModifierKeys)
        if (definition.contains(key)) return key;
    return SM::DragModifierKey::none;
}

// Replaces the role's whole definition with the single key. A stored combination is therefore lost
// once the user picks a key, even the one selectedKey was showing.
void ShortcutsSettingsModel::selectKey(SM::DragModifierKey key, SM::DragModifierRole role) {
    shortcutManager_.setDragModifier(SM::DragModifierDefinition(SM::modifierFlags(key)), role);
}

std::vector<ShortcutsSettingsModel::RoleRow> ShortcutsSettingsModel::roleRows() const {
    std::vector<RoleRow> rows;
    for (auto role : SM::allDragModifierRoles) {
        const auto key = selectedKey(role);
        rows.push_back({role, std::string(SM::settingsLabel(role)), key,
                        std::string(SM::accessibilityLabel(key)),
                        shortcutManager_.dragModifierConflictMessage(role)});
    }
    return rows;
}

// Translates the mouse modifier set into the platform's flags, which modifierDisplayString takes.
// Control with shift gives the control flag combined with the shift flag; anything beyond these
// four is dropped.
uint64_t ShortcutsSettingsModel::modifierFlags(const MouseModifiers& modifiers) {
    uint64_t flags = 0;
    if (modifiers.contains(MouseModifiers::control)) flags |= platform::modifiers::control;
    if (modifiers.contains(MouseModifiers::option)) flags |= platform::modifiers::option;
    if (modifiers.contains(MouseModifiers::shift)) flags |= platform::modifiers::shift;
    if (modifiers.contains(MouseModifiers::command)) flags |= platform::modifiers::command;
    return flags;
}

std::string ShortcutsSettingsModel::mouseTriggerLabel(const MouseTrigger& trigger) const {
    const std::string modifiers = shortcutManager_.modifierDisplayString(modifierFlags(trigger.modifiers));
    // The separator appears only when there is modifier text, so a plain button does not start
    // with a plus sign.
    return modifiers.empty() ? trigger.baseLabel() : modifiers + " + " + trigger.baseLabel();
}

// The action is looked up in the store by trigger, so each row shows what the store currently
// returns for that trigger.
std::vector<ShortcutsSettingsModel::MouseRow> ShortcutsSettingsModel::mouseRows() const {
    std::vector<MouseRow> rows;
    for (const auto& binding : mouseStore_->bindings())
        rows.push_back(
            {binding.trigger, mouseTriggerLabel(binding.trigger), mouseStore_->action(binding.trigger)});
    return rows;
}

void ShortcutsSettingsModel::setMouseAction(std::optional<MouseAction> action, const MouseTrigger& trigger) {
    mouseStore_->setAction(action, trigger);
}

// Only the X11 desktop gets the caption that leaves out the permission; other desktop kinds get
// the standard one.
std::string ShortcutsSettingsModel::mouseCaption() const {
    return collaborators_.desktopKind == platform::DesktopKind::x11
               ? shortcuts_texts::mouseCaptionWithoutPermission
               : shortcuts_texts::mouseCaption;
}

std::string ShortcutsSettingsModel::inputMonitoringText() const {
    return mouseStore_->inputMonitoringGranted() ? shortcuts_texts::inputMonitoringGranted
                                                 : shortcuts_texts::inputMonitoringMissing;
}

void ShortcutsSettingsModel::retryInputMonitoring() {
    mouseStore_->refreshInputMonitoringStatus();
}

// The permission is requested before the settings page is opened. The page is skipped when there
// is no way to open links, and the result of opening it is ignored.
void ShortcutsSettingsModel::authorizeInputMonitoring() {
    mouseStore_->requestInputMonitoring();
    if (collaborators_.openURL) collaborators_.openURL(inputMonitoringSettingsURL);
}

// The enabled state is checked here and not again in startMouseCapture, so a caller should ask
// this first.
bool ShortcutsSettingsModel::canStartMouseCapture() const {
    return mouseStore_->isEnabled() && static_cast<bool>(collaborators_.startMouseCapture);
}

std::string ShortcutsSettingsModel::captureButtonTitle() const {
    return capture_->isCapturing ? shortcuts_texts::captureWaiting : shortcuts_texts::captureStart;
}

void ShortcutsSettingsModel::startMouseCapture() {
    // A second press while waiting is ignored, so a running capture keeps its handler.
    if (capture_->isCapturing || !collaborators_.startMouseCapture) return;
    // The flag is set before the capture starts. If the handler ran at once, setting it afterwards
    // would leave the button waiting for a capture that had already ended.
    capture_->isCapturing = true;
    capture_->changed.emit();
    // The handler holds weak pointers and no this, so it may run after the model is gone and does
    // not keep the store or the capture state alive. Each is checked separately: a binding is
    // still added if only the store remains.
    collaborators_.startMouseCapture(
        [weakCapture = std::weak_ptr<CaptureState>(capture_),
         store = std::weak_ptr<MouseSettingsStore>(mouseStore_)](const MouseTrigger& trigger) {
            // The binding is added before the change is announced, so a listener that rebuilds the
            // mouse rows already finds it.
            if (auto mouseStore = store.lock()) mouseStore->addBinding(trigger);
            if (auto capture = weakCapture.lock()) {
                capture->isCapturing = false;
                capture->changed.emit();
            }
        });
}

void ShortcutsSettingsModel::cancelMouseCapture() {
    if (collaborators_.cancelMouseCapture) collaborators_.cancelMouseCapture();
    // Besides this line, only the capture handler clears the flag, and it needs a trigger to run.
    // Clearing it here lets a new capture start, even when there is no cancel function.
    capture_->isCapturing = false;
    capture_->changed.emit();
}

}  // namespace quenvale
