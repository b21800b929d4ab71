// A backend that records each call as one line of text and answers what the test set up.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Services/IPC/AutomationBackend.hpp"

namespace quenvale::testing {

// Stands in for the real backend by turning each call into one line of text and handing back a
// prepared value. Queries pass through query(), which records and then returns queryResult; the
// other operations go straight to record(). The text format, an operation name followed by its
// arguments with single spaces between, is what the router tests compare against, so changing it
// breaks their tables. calls keeps growing until a test clears it.
class FakeAutomationBackend final : public AutomationBackend {
  public:
    std::vector<std::string> calls;
    // Runs at every call after it was recorded; may throw.
    std::function<void(const std::string& call)> onCall;
    JSONValue queryResult = JSONValue::object({{"answer", JSONValue::integer(42)}});

    JSONValue ping() override { return query("ping"); }
    JSONValue listScreens() override { return query("listScreens"); }
    JSONValue listSpaces() override { return query("listSpaces"); }
    JSONValue listPresets() override { return query("listPresets"); }
    JSONValue listWorkspaces(const Selector& screen) override {
        return query("listWorkspaces " + text(screen));
    }
    // Both selectors are printed even when absent, which keeps their positions apart: "listWindows
    // - workspace-2" can only mean a workspace without a screen.
    JSONValue listWindows(const Selector& screen, const Selector& workspace) override {
        return query("listWindows " + text(screen) + " " + text(workspace));
    }
    JSONValue getState(const Selector& screen) override { return query("getState " + text(screen)); }
    // The direction is printed by its raw value in the layout engine, not by the word in the
    // request, so a request for up shows as top.
    void focus(LayoutEngine::Direction direction, const Selector& window) override {
        record("focus " + std::string(LayoutEngine::rawValue(direction)) + " " + text(window));
    }
    void move(LayoutEngine::Direction direction, const Selector& window) override {
        record("move " + std::string(LayoutEngine::rawValue(direction)) + " " + text(window));
    }
    // std::to_string writes six decimals, so a step of 40 appears as 40.000000.
    void resize(AutomationResizeAction action, double step, const Selector& window) override {
        record(std::string("resize ") + (action == AutomationResizeAction::enlarge ? "enlarge" : "shrink") +
               " " + std::to_string(step) + " " + text(window));
    }
    void rebalance() override { record("rebalance"); }
    void layout(LayoutEngine::LayoutPreset preset, const Selector& screen) override {
        record("layout " + std::string(LayoutEngine::rawValue(preset)) + " " + text(screen));
    }
    void cyclePreset(AutomationCycleDirection direction, const Selector& screen) override {
        record(std::string("cyclePreset ") +
               (direction == AutomationCycleDirection::forward ? "forward" : "backward") + " " +
               text(screen));
    }
    void activateWorkspace(const std::string& workspace, const Selector& screen) override {
        record("activateWorkspace " + workspace + " " + text(screen));
    }
    void moveNodeToWorkspace(const std::string& workspace, const Selector& window, bool follow) override {
        record("moveNodeToWorkspace " + workspace + " " + text(window) + (follow ? " follow" : " stay"));
    }
    // Three states are kept apart: on, off, and switch when no value was given.
    void toggleAutoTiling(std::optional<bool> enabled, const Selector& screen) override {
        record("toggleAutoTiling " +
               (enabled ? std::string(*enabled ? "on" : "off") : std::string("switch")) + " " + text(screen));
    }
    void setFloating(bool floating, const Selector& window) override {
        record(std::string("setFloating ") + (floating ? "true" : "false") + " " + text(window));
    }
    void setLayoutMode(LayoutEngine::AutoTilingLayout mode, const Selector& screen) override {
        record("setLayoutMode " + std::string(LayoutEngine::rawValue(mode)) + " " + text(screen));
    }

  private:
    // An absent selector prints like one whose text is "-", so tests should not use that text as a
    // real selector.
    static std::string text(const Selector& selector) { return selector.value_or("-"); }
    // The call is stored before the hook runs, so it stays visible when the hook throws.
    void record(const std::string& call) {
        calls.push_back(call);
        // The hook is optional; calling an empty std::function would throw std::bad_function_call.
        if (onCall) onCall(call);
    }
    // queryResult is read after the hook, so a hook may still change the answer to the current
    // call, and a hook that throws leaves the caller without one.
    JSONValue query(const std::string& call) {
        record(call);
        return queryResult;
    }
};

}  // namespace quenvale::testing
