// The state machine's frame: construction, the transition table, publishing and the state summary.
#include "Core/State/StateManager.hpp"

#include <unistd.h>
#include <cassert>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace state_manager_frame {

// Builds a manager with its collaborators filled in, then gives its state changes one gate. A
// request is checked against the table of allowed moves; when accepted, it cancels the pending
// return to idle, replaces the state and queues a copy for the subscribers. Publications and tasks
// hold the manager weakly and lock it when they run, so those left over after its destruction do
// nothing. Editor tasks also run under the window manager's animation owner reserved at
// construction.
StateManager::Dependencies completed(StateManager::Dependencies d) {
    platform::Platform& p = platform::current();
    if (!d.mainQueue) d.mainQueue = p.mainQueue;
    if (!d.notifications) d.notifications = p.notifications;
    if (!d.layoutEngine) d.layoutEngine = &LayoutEngine::shared();
    if (!d.windowManager) d.windowManager = WindowManager::shared();
    // A caller that supplies only its own orchestration keeps a null orchestrator here, and the
    // shared one is not fetched.
    if (!d.transactionOrchestrator && !d.orchestration)
        d.transactionOrchestrator = LayoutTransactionOrchestrator::shared();
    // Comes after the orchestrator is settled, because the bound entries take the pointer chosen
    // just above.
    if (!d.orchestration) d.orchestration = StateManager::Orchestration::bound(d.transactionOrchestrator);
    if (!d.activateApplication) {
        platform::Workspace* workspace = p.workspace;
        // The workspace pointer is captured now and tested at each call, so without a workspace
        // the activation does nothing.
        d.activateApplication = [workspace] {
            if (workspace) workspace->activate(static_cast<int32_t>(::getpid()));
        };
    }
    if (!d.screenForWindowFrame) {
        d.screenForWindowFrame = [](const platform::Rect& frame) {
            return ActiveScreenResolver::shared().screen(std::optional<platform::Rect>(frame));
        };
    }
    return d;
}

}  // namespace state_manager_frame

std::shared_ptr<StateManager> StateManager::create() {
    return create(Dependencies{});
}

// The manager has to be owned by a shared_ptr: weak_from_this() would otherwise be empty, and
// publications and tasks would find nothing to lock.
std::shared_ptr<StateManager> StateManager::create(Dependencies dependencies) {
    return std::make_shared<StateManager>(PrivateTag{},
                                          state_manager_frame::completed(std::move(dependencies)));
}

// Expects dependencies that went through completed(): the queue, notification center, engine and
// orchestration are dereferenced without a check. The first three are kept as references, so they
// must outlive the manager.
StateManager::StateManager(PrivateTag, Dependencies d)
    : mainQueue_(*d.mainQueue),
      notifications_(*d.notifications),
      layoutEngine_(*d.layoutEngine),
      windowManager_(std::move(d.windowManager)),
      activateApplication_(std::move(d.activateApplication)),
      screenForWindowFrame_(std::move(d.screenForWindowFrame)),
      transactionOrchestrator(std::move(d.transactionOrchestrator)),
      orchestration(std::move(*d.orchestration)) {
    editorAnimations_ = windowManager_->makeAnimationOwner();
}

// The last shared_ptr must be released on the main thread, since the destructor runs wherever that
// happens; the assert checks it in builds that keep asserts.
StateManager::~StateManager() {
    assert(mainQueue_.isMainThread());
    idleTransitionWorkItem_.cancel();
    editingCommitTimeoutWorkItem_.cancel();
    editingCommitTask_.cancel();
}

// Answers with a copy, which stays valid after the next transition. The kind is tested as well as
// the pointer, so a commit in progress never counts as a drag.
std::optional<DragSession> StateManager::dragSession() const {
    if (const auto* s = state_.dragSession(); s && state_.is(SnapState::Case::dragging)) return *s;
    return std::nullopt;
}

std::optional<EditSession> StateManager::editSession() const {
    if (const auto* s = state_.editSession()) return *s;
    return std::nullopt;
}

// Tokens start at 1 and rise, so handlers run in the order they subscribed. The current state is
// not sent on subscribing. The shared_ptr lets the delivery loop copy the map without copying the
// handlers.
StateManager::Subscription StateManager::subscribe(std::function<void(const SnapState&)> handler) {
    const Subscription token = nextSubscription_++;
    subscribers_.emplace(token, std::make_shared<std::function<void(const SnapState&)>>(std::move(handler)));
    return token;
}

void StateManager::unsubscribe(Subscription subscription) {
    subscribers_.erase(subscription);
}

// The state is copied at the call, so two transitions in one turn of the queue deliver two
// distinct values instead of the latest one twice.
void StateManager::publish() {
    // Subscribers never run inside a transition: they get this value on a later turn of the main queue.
    mainQueue_.async([weak = weak_from_this(), published = state_] {
        auto self = weak.lock();
        if (!self) return;
        // Looping over a copy lets a handler subscribe or unsubscribe without invalidating the
        // iteration, and keeps a handler alive while it removes itself.
        const auto snapshot = self->subscribers_;
        for (const auto& [token, handler] : snapshot) {
            // A handler removed by an earlier one in this round is skipped; one added during the
            // round waits for the next publication.
            if (self->subscribers_.contains(token)) (*handler)(published);
        }
    });
}

bool StateManager::canTransition(SnapState::Case from, SnapState::Case to) {
    using C = SnapState::Case;
    // Tested first, so idle can be reached from every state, a commit included.
    if (to == C::idle) return true;
    switch (from) {
        case C::dragging:
            // Idle is already answered, which leaves dragging, snapping and swapping. Dragging to
            // dragging must pass, because each HUD refresh replaces the session that way.
            return to != C::editing;
        case C::snapping:
        case C::swapping:
            // A commit can only end in idle: a new drag, or a second commit, is refused until
            // then.
            return false;
        case C::editing:
            return to == C::editing;
        case C::idle:
            return to == C::dragging || to == C::editing;
    }
    return false;
}

bool StateManager::canTransition(const SnapState& from, const SnapState& to) {
    return canTransition(from.kind(), to.kind());
}

// Each case dereferences the session that belongs to its kind, so the kind and the stored session
// must agree. Zone frames and selection are left out, so two different states can share a summary.
std::string StateManager::stateSummary(const SnapState& state) {
    switch (state.kind()) {
        case SnapState::Case::dragging: {
            const DragSession& s = *state.dragSession();
            return "dragging(screenID=" + LayoutStorage::screenID(s.screen).rawValue +
                   ", hovered=" + s.hoveredZoneID.value_or("<nil>") +
                   ", visible=" + (s.isHUDVisible ? "true" : "false") + ")";
        }
        case SnapState::Case::snapping:
        case SnapState::Case::swapping: {
            const SnapCommitSession& s = *state.commitSession();
            return std::string(state.is(SnapState::Case::snapping) ? "snapping" : "swapping") +
                   "(screenID=" + LayoutStorage::screenID(s.screen).rawValue +
                   ", hovered=" + s.hoveredZoneID + ")";
        }
        case SnapState::Case::editing: {
            const EditSession& s = *state.editSession();
            return "editing(screenID=" + LayoutStorage::screenID(s.screen).rawValue +
                   ", zones=" + std::to_string(s.zones.size()) + ")";
        }
        case SnapState::Case::idle:
            break;
    }
    return "idle";
}

bool StateManager::transition(const SnapState& requested) {
    if (!canTransition(state_, requested)) {
        SnapLog(logCategory,
                "Transition refusée from=" + stateSummary(state_) + " to=" + stateSummary(requested),
                SessionLogLevel::warn);
        return false;
    }
    // Done only after the check, so a refused request leaves the timer running: a drag attempted
    // while snapping is turned down and the commit still returns to idle.
    idleTransitionWorkItem_.cancel();
    idleTransitionWorkItem_ = {};
    // Has to be built before the assignment, which discards the old session.
    const std::string previous = stateSummary(state_);
    state_ = requested;
    publish();
    const std::string next = stateSummary(state_);
    // Rewrites that leave the summary alone go to debug. A drag whose hovered zone goes from none
    // to "a" logs at info; the next refresh still over "a" logs at debug.
    SnapLog(logCategory, "Transition from=" + previous + " to=" + next,
            previous == next ? SessionLogLevel::debug : SessionLogLevel::info);
    return true;
}

// The body receives the manager as an argument, so it need not capture it strongly and keep it
// alive while queued. The lock then holds it until the body returns.
platform::Task StateManager::startTask(
    std::function<void(const std::shared_ptr<StateManager>&, const platform::Task&)> body) {
    return platform::Task::sleep(mainQueue_, 0,
                                 [weak = weak_from_this(), body = std::move(body)](platform::Task task) {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     body(self, task);
                                 });
}

void StateManager::asEditor(const std::function<void()>& body) {
    windowManager_->withAnimationOwner(editorAnimations_, body);
}

platform::Task StateManager::startEditorTask(
    std::function<void(const std::shared_ptr<StateManager>&, const platform::Task&)> body) {
    return startTask(
        [body = std::move(body)](const std::shared_ptr<StateManager>& self, const platform::Task& task) {
            // The captures by reference rely on the body running before asEditor returns. Steps
            // the body defers to a later callback are outside this ownership and need their own
            // asEditor call.
            self->asEditor([&] { body(self, task); });
        });
}

ScreenID StateManager::screenIdentifier(const Screen& screen) const {
    return LayoutStorage::screenID(screen);
}

}  // namespace quenvale
