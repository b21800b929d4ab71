// A simulated desktop with one 1440 x 900 screen and the orchestrator over the current platform's stores,
// plus readers for the session log lines and incidents the orchestrator leaves.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Models/WindowRule.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "Support/GeometryPrinters.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale {
inline void PrintTo(const WindowAssignment& a, std::ostream* os) {
    *os << a.windowID.canonicalValue() << " in " << a.zoneID << " on " << a.screenID.rawValue;
}
}  // namespace quenvale

namespace quenvale::testing {

// An enabled rule that sends the windows of `bundleIdentifier` to `zoneID`.
inline WindowRule zoneRule(const std::string& bundleIdentifier, const std::string& zoneID) {
    return {platform::Uuid::random(),
            "Rule " + bundleIdentifier,
            true,
            1,
            {WindowRuleCondition::bundleIdentifier(StringMatch::equals(bundleIdentifier))},
            WindowRuleAction::assignToZone(zoneID)};
}

class OrchestratorTest : public ::testing::Test {
  protected:
    using Orchestrator = LayoutTransactionOrchestrator;

    OrchestratorTest() {
        sim.desktop.setSpaceServiceAvailable(false);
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

    platform::Screen screen() const { return sim.desktop.screens().front(); }
    ScreenID screenKey() { return orchestrator().screenID(screen()); }

    // Built on first use so a test can set its dependencies first.
    Orchestrator& orchestrator() {
        if (!built) built = std::make_shared<Orchestrator>(dependencies);
        return *built;
    }

    int32_t app(const std::string& name) { return sim.addApp(name); }
    WindowId window(int32_t pid, platform::Rect screenFrame, const std::string& title = "Doc") {
        const WindowId w = sim.addWindow(pid, screenFrame, title);
        sim.settle();
        return w;
    }
    platform::AXElement element(WindowId w) const { return sim.desktop.element(w); }
    WindowID windowID(WindowId w) const { return WindowID::resolve(element(w)); }

    // The messages of the lines logged at `level` in `category`, oldest first.
    std::vector<std::string> logMessages(const std::string& level, const std::string& category) const {
        std::vector<std::string> messages;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        const std::string tag = "[" + level + "] [" + category + "] ";
        for (std::string line; std::getline(tail, line);) {
            if (line.starts_with(" ") || line.find(tag) == std::string::npos) continue;
            messages.push_back(line);
        }
        return messages;
    }
    // How many lines at `level` in `category` contain `text`.
    size_t countLines(const std::string& level, const std::string& category, const std::string& text) const {
        size_t count = 0;
        for (const auto& line : logMessages(level, category)) count += line.find(text) != std::string::npos;
        return count;
    }

    SimPlatform sim;
    ScreenId screenId;
    Orchestrator::Dependencies dependencies;
    std::vector<RuntimeIncidentSnapshot> incidents;
    platform::ScopedObservation incidentObservation;

  private:
    std::shared_ptr<Orchestrator> built;
};

}  // namespace quenvale::testing
