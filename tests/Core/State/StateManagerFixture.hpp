// A simulated desktop with one screen, a state manager on it, and a scripted orchestration: transactions
// are planned by the real planner and stored in the real layout engine after a chosen virtual delay, or
// fail; every request is recorded.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionCoordinator.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

// Takes the place of the transaction orchestrator behind a StateManager, so a test decides how
// long a layout transaction lasts and whether it fails. The fixture hands make() to
// StateManager::create on the first use of manager(); after that each request adds an entry to
// calls, and both transaction requests end in finish(), which stores zones in the shared
// LayoutEngine or passes an exception to the completion. The closures read the public fields when
// they run, so a test can change the script between requests. They hold this and the queue by
// reference, so both must outlive the manager.
class ScriptedOrchestration {
  public:
    // Virtual seconds a transaction takes; 0 completes it inside the call, like the orchestrator does.
    double transactionSeconds = 0;
    // The next transactions throw this message instead of committing.
    std::optional<std::string> failure;
    // One answer shared by the workspace, move, lock and assign requests; their closures return it
    // unchanged, so false makes them look refused by the orchestrator.
    bool workspaceAnswer = true;
    // Requests in order of arrival, some with their argument after a colon, such as
    // "moveWindow:workspace-3:follow". The entry is made before the work, so a transaction that
    // fails in planning is still listed.
    std::vector<std::string> calls;
    // Filled by executeTransaction alone, so intents[1] belongs to the second "executeTransaction"
    // entry in calls; a resize transaction leaves nothing here.
    std::vector<LayoutMutationIntent> intents;

    StateManager::Orchestration make(platform::ManualMainQueue& queue) {
        StateManager::Orchestration o;
        o.executeTransaction = [this, &queue](const LayoutMutationIntent& intent, const ScreenID& id,
                                              const platform::Screen& screen, const platform::Task& task,
                                              StateManager::Orchestration::Completion done) {
            calls.push_back("executeTransaction");
            intents.push_back(intent);
            auto& engine = LayoutEngine::shared();
            // Stays empty unless the intent is one of the two preset kinds; other intents are
            // planned from the screen's current zones.
            std::optional<std::vector<LayoutEngine::Zone>> presetZones;
            if (const auto* p = std::get_if<LayoutMutationIntent::ApplyPreset>(&intent.value))
                presetZones = LayoutEngine::zones(p->preset, screen);
            if (const auto* p = std::get_if<LayoutMutationIntent::ApplyPresetWithPrimary>(&intent.value))
                presetZones = LayoutEngine::zones(p->preset, screen);
            std::vector<LayoutEngine::Zone> zones;
            // A planner exception goes to the completion instead of escaping into the
            // StateManager. It is reported at once, even if transactionSeconds asks for a delay,
            // and nothing is stored.
            try {
                zones = LayoutTransactionCoordinator()
                            .prepareTransaction(intent, id, screen, engine.zones(screen), {}, presetZones)
                            .zones;
            } catch (...) {
                done(std::current_exception());
                return;
            }
            finish(queue, screen, zones, task, std::move(done));
        };
        // A resize arrives with its final zones, so planning is skipped and the zones go straight
        // to finish().
        o.executeResizeZonesTransaction =
            [this, &queue](const std::vector<LayoutEngine::Zone>& zones,
                           const std::optional<std::vector<LayoutEngine::Zone>>&, const ScreenID&,
                           const platform::Screen& screen, const platform::Task& task,
                           StateManager::Orchestration::Completion done) {
                calls.push_back("executeResizeZonesTransaction");
                finish(queue, screen, zones, task, std::move(done));
            };
        o.reconcileState = [this](const platform::Screen&) { calls.push_back("reconcileState"); };
        o.bootstrapState = [this](const platform::Screen&) { calls.push_back("bootstrapState"); };
        o.applyStoredAssignments = [this](const platform::Screen&, const ScreenID&) {
            calls.push_back("applyStoredAssignments");
        };
        // Records the first id in set order only, so the set must hold at least one; for {"b",
        // "a"} the entry ends in ":a".
        o.resnapAssignedWindows = [this](const std::set<std::string>& ids, const platform::Screen&) {
            calls.push_back("resnapAssignedWindows:" + *ids.begin());
        };
        // The returned closure is the undo for this selection. Calling it leaves its own entry,
        // which lets a test see that a failed preset was reverted.
        o.recordManualPresetSelection = [this](LayoutEngine::LayoutPreset preset,
                                               const ScreenID&) -> std::function<void()> {
            calls.push_back("recordManualPresetSelection:" + std::string(LayoutEngine::rawValue(preset)));
            return [this] { calls.push_back("revertManualPresetSelection"); };
        };
        o.clearScreenRuleSessionState = [this](const ScreenID&) {
            calls.push_back("clearScreenRuleSessionState");
        };
        o.cycleWorkspace = [this](const platform::Screen&, ScreenSessionStore::WorkspaceCycleDirection) {
            calls.push_back("cycleWorkspace");
            return workspaceAnswer;
        };
        o.activateWorkspace = [this](const WorkspaceID& id, const platform::Screen&) {
            calls.push_back("activateWorkspace:" + id.rawValue);
            return workspaceAnswer;
        };
        o.moveWindow = [this](const platform::AXElement&, const WorkspaceID& id, bool follow) {
            calls.push_back("moveWindow:" + id.rawValue + (follow ? ":follow" : ""));
            return workspaceAnswer;
        };
        o.lockCurrentPreset = [this](const platform::Screen&) {
            calls.push_back("lockCurrentPreset");
            return workspaceAnswer;
        };
        o.assignCurrentPresetToActiveWorkspace = [this](const platform::Screen&) {
            calls.push_back("assignCurrentPresetToActiveWorkspace");
            return workspaceAnswer;
        };
        return o;
    }

  private:
    void finish(platform::ManualMainQueue& queue, const platform::Screen& screen,
                std::vector<LayoutEngine::Zone> zones, const platform::Task& task,
                StateManager::Orchestration::Completion done) {
        // Everything is captured by value because a delayed completion runs after the request has
        // returned. The copied task is asked about cancellation only then, so a cancel made during
        // the delay still counts.
        auto complete = [this, screen, zones, task, done = std::move(done)] {
            // Like the orchestrator: a cancelled caller or a failure stores nothing.
            if (task.isCancelled()) return done(std::make_exception_ptr(LayoutTransactionCancelled()));
            // Cancellation is checked first, so a cancelled transaction reports
            // LayoutTransactionCancelled even with a failure scripted. The message is not cleared
            // here: later transactions fail too until the test resets it.
            if (failure) return done(std::make_exception_ptr(std::runtime_error(*failure)));
            // Saved before done runs, so the completion already finds the new zones in the engine.
            LayoutEngine::shared().save(zones, screen);
            done(nullptr);
        };
        if (transactionSeconds <= 0) {
            complete();
        } else {
            // Completes once the test moves the virtual clock far enough: with 0.5 seconds set,
            // advancing by 0.2 leaves the transaction pending.
            queue.asyncAfter(transactionSeconds, std::move(complete));
        }
    }
};

class StateManagerTest : public ::testing::Test {
  protected:
    using Case = SnapState::Case;
    using Zone = LayoutEngine::Zone;

    StateManagerTest() {
        sim.desktop.setSpaceServiceAvailable(false);
        // The screen must exist before any test calls screen(), which takes the front of the
        // screen list.
        screenId = sim.addScreen();
        incidentObservation = platform::ScopedObservation(
            sim.notifications,
            sim.notifications.addObserver(
                NotificationName::runtimeIncidentDidChange, nullptr, platform::Delivery::postingThread,
                [this](const platform::Notification& n) {
                    if (auto* s = n.value<RuntimeIncidentSnapshot>(NotificationName::valueKey))
                        incidents.push_back(*s);
                }));
    }

    // The first screen in the list; tests that add a second one reach it as screens()[1].
    platform::Screen screen() const { return sim.desktop.screens().front(); }
    std::string key(const platform::Screen& s) const { return LayoutStorage::screenID(s).rawValue; }

    // Built on the first call, not in the constructor, so a test can prepare the desktop, the
    // stored layout and the script beforehand.
    StateManager& manager() {
        if (!built) {
            StateManager::Dependencies d;
            d.orchestration = orchestration.make(sim.queue);
            d.activateApplication = [this] { ++activations; };
            built = StateManager::create(std::move(d));
        }
        return *built;
    }
    // Gives up ownership and leaves built null, so the next manager() call creates a new
    // StateManager on the same desktop and script.
    std::shared_ptr<StateManager> release() { return std::move(built); }

    // The screen's current zones as the layout engine holds them.
    std::vector<Zone> zones() { return LayoutEngine::shared().zones(screen()); }
    // Returns a reference into the live state. Copy the session or token before an operation if it
    // is to be compared afterwards.
    const EditSession& edit() {
        EXPECT_TRUE(manager().isEditing());
        return *manager().state().editSession();
    }
    // Opens the editor on the screen's three default columns.
    void openEditor() {
        manager().enterEditing(screen());
        ASSERT_TRUE(manager().isEditing());
    }

    // Returns the message part of this level's StateManager lines: what follows the first " - ",
    // so "x - Transaction failed" gives "Transaction failed".
    std::vector<std::string> logLines(const std::string& level) const {
        std::vector<std::string> lines;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        const std::string tag = "[" + level + "] [StateManager] ";
        for (std::string line; std::getline(tail, line);) {
            // Indented lines are an incident's copy of the recent context.
            if (!line.starts_with(" ") && line.find(tag) != std::string::npos)
                lines.push_back(line.substr(line.find(" - ") + 3));
        }
        return lines;
    }
    // Counts matching lines, not occurrences: a line that holds the text twice adds one.
    size_t countLines(const std::string& level, const std::string& text) const {
        size_t count = 0;
        for (const auto& line : logLines(level)) count += line.find(text) != std::string::npos;
        return count;
    }

    SimPlatform sim;
    ScreenId screenId;
    ScriptedOrchestration orchestration;
    int activations = 0;
    std::vector<RuntimeIncidentSnapshot> incidents;
    // Declared after incidents, so it is destroyed first and the callback can no longer write to
    // the vector.
    platform::ScopedObservation incidentObservation;

  private:
    // Declared last and therefore destroyed first, while the script and the simulated desktop its
    // closures refer to are still alive.
    std::shared_ptr<StateManager> built;
};

}  // namespace quenvale::testing
