// The shortcut recorder.
#include "Features/Shortcuts/ShortcutRecorder.hpp"

#include <utility>

#include "Platform/Platform.hpp"

namespace quenvale {

namespace shortcut_recorder {
// Shows the shortcut of one action and records a new one from a single key press. Overloaded joins
// several lambdas into one callable, from which std::visit picks by the kind of action held in the
// target, so reading and storing both reach the matching method of the manager. Recording runs
// from startRecording through handleKeyDown to stopRecording, which closes what the start opened:
// the manager's recording state and the key monitor.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang 16 does not deduce aggregate template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace shortcut_recorder

ShortcutRecorder::ShortcutRecorder(Target target, std::shared_ptr<ShortcutManager> shortcutManager,
                                   platform::EventMonitors* events)
    : target_(std::move(target)),
      shortcutManager_(shortcutManager ? std::move(shortcutManager) : ShortcutManager::shared()),
      events_(events ? events : platform::current().events) {}

// The monitor's handler captures a bare this, so it must be removed before the object is gone.
ShortcutRecorder::~ShortcutRecorder() {
    stopRecording();
}

// Each kind of action in the target needs its own lambda here and in store; a missing one fails to
// compile.
ShortcutManager::ShortcutDefinition ShortcutRecorder::currentShortcut() const {
    const auto& m = *shortcutManager_;
    return std::visit(shortcut_recorder::Overloaded{
                          [&](LayoutEngine::Direction d) { return m.shortcut(d); },
                          [&](ShortcutManager::EditingAction a) { return m.editingShortcut(a); },
                          [&](ShortcutManager::WorkspaceAction a) { return m.workspaceShortcut(a); },
                          [&](ShortcutManager::GlobalAction a) { return m.globalShortcut(a); },
                      },
                      target_.value);
}

std::string ShortcutRecorder::currentDisplayString() const {
    return shortcutManager_->displayString(currentShortcut());
}

std::string ShortcutRecorder::label() const {
    return isRecording_ ? listeningLabel : currentDisplayString();
}

void ShortcutRecorder::toggleRecording() {
    if (isRecording_) {
        stopRecording();
    } else {
        startRecording();
    }
}

void ShortcutRecorder::startRecording() {
    // Ends a recording already under way, so that a second start neither leaves the first monitor
    // behind nor calls beginRecording twice without an endRecording.
    stopRecording();
    isRecording_ = true;
    shortcutManager_->beginRecording();
    if (!events_) return;
    // Removed by stopRecording, at the latest when the recorder goes away.
    localMonitor_ =
        events_->addLocalMonitor(platform::eventMask(platform::EventType::keyDown),
                                 [this](const platform::Event& event) { return handleKeyDown(event); });
}

// Can be called at any time and repeatedly: endRecording is sent only if a recording was running,
// and the token is cleared once used.
void ShortcutRecorder::stopRecording() {
    if (isRecording_) shortcutManager_->endRecording();
    isRecording_ = false;
    if (localMonitor_ && events_) events_->removeMonitor(*localMonitor_);
    localMonitor_.reset();
}

std::optional<platform::Event> ShortcutRecorder::handleKeyDown(const platform::Event& event) {
    // Any key ends the recording, but Escape skips the store and leaves the old shortcut in place.
    if (event.keyCode != escapeKeyCode) store(shortcutManager_->shortcutDefinition(event));
    stopRecording();
    // The recorded key reaches no window or control.
    return std::nullopt;
}

void ShortcutRecorder::store(const ShortcutManager::ShortcutDefinition& definition) {
    auto& m = *shortcutManager_;
    std::visit(shortcut_recorder::Overloaded{
                   [&](LayoutEngine::Direction d) { m.setShortcut(definition, d); },
                   [&](ShortcutManager::EditingAction a) { m.setEditingShortcut(definition, a); },
                   [&](ShortcutManager::WorkspaceAction a) { m.setWorkspaceShortcut(definition, a); },
                   [&](ShortcutManager::GlobalAction a) { m.setGlobalShortcut(definition, a); },
               },
               target_.value);
}

}  // namespace quenvale
