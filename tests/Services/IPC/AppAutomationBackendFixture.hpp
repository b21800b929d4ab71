// The program's automation backend on a simulated desktop, driven through the command router as a
// client would: a request line in, a decoded reply out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Models/WindowID.hpp"
#include "Services/IPC/AppAutomationBackend.hpp"
#include "Services/IPC/CommandRouter.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

// Turns a command name and argument text into a request line, routes it through a real
// CommandRouter and backend, and decodes the reply. Result(), items() and failure() all go through
// reply(), which builds the router on its first use. The remaining helpers open windows on the
// simulated desktop and translate its handles and screens into the program's own identifiers and
// zones. Toasts and menu refreshes are recorded in members instead of being shown.
class AppAutomationBackendTest : public ::testing::Test {
  protected:
    AppAutomationBackendTest() { sim.desktop.setSpaceServiceAvailable(false); }

    // Built on first use, so a test can shape the desktop and the collaborators first.
    CommandRouter& router() {
        if (!router_) {
            stateManager = StateManager::create();
            // These two callbacks are set at build time and replace whatever a test had put there;
            // its other collaborators are kept.
            collaborators.presentAutoLayoutToast = [this](bool on) { toasts.push_back(on); };
            collaborators.refreshMenuBarAutoTiling = [this] { ++menuRefreshes; };
            backend = AppAutomationBackend::create(stateManager, collaborators);
            router_ = std::make_unique<CommandRouter>(backend);
        }
        return *router_;
    }

    // Hands the router over, leaving the test without it.
    std::unique_ptr<CommandRouter> releaseRouter() { return std::move(router_); }

    // The decoded reply to `cmd` with `args` (a JSON object text).
    JSONValue reply(const std::string& cmd, const std::string& args = "{}") {
        // Both strings are inserted without escaping, so args must be valid JSON itself.
        // reply("float") sends {"api":1,"cmd":"float","args":{}}.
        const auto line = R"({"api":1,"cmd":")" + cmd + R"(","args":)" + args + "}";
        const auto outcome = router().route(line);
        const auto* response = std::get_if<CommandRouter::Outcome::Response>(&outcome.value);
        // The failure does not end the test. The default value returned has no ok member, so the
        // caller's own check fails too.
        if (!response) {
            ADD_FAILURE() << "no reply line for " << line;
            return {};
        }
        auto decoded = JSONValue::decode(response->line);
        if (!decoded) ADD_FAILURE() << "unreadable reply " << response->line;
        return decoded.value_or(JSONValue{});
    }
    // The result of a successful reply.
    JSONValue result(const std::string& cmd, const std::string& args = "{}") {
        const auto r = reply(cmd, args);
        const auto* ok = r.member("ok");
        EXPECT_TRUE(ok && ok->boolValue() == true)
            << cmd << " " << args << " -> " << r.encoded().value_or("");
        const auto* value = r.member("result");
        return value ? *value : JSONValue{};
    }
    // The elements of a successful reply's array result.
    JSONValue::Array items(const std::string& cmd, const std::string& args = "{}") {
        // A result that is not an array gives an empty list without a failure of its own, so
        // callers have to check the size or look for an entry.
        return result(cmd, args).arrayValue().value_or(JSONValue::Array{});
    }
    // The code and message of a failed reply.
    std::pair<std::string, std::string> failure(const std::string& cmd, const std::string& args = "{}") {
        const auto r = reply(cmd, args);
        const auto* ok = r.member("ok");
        EXPECT_TRUE(ok && ok->boolValue() == false)
            << cmd << " " << args << " -> " << r.encoded().value_or("");
        // A refused reply must leave the result member out altogether; even a null one fails here.
        EXPECT_EQ(r.member("result"), nullptr);
        const auto* error = r.member("error");
        // Returns two empty strings, which match no expected error, so the test's comparison fails
        // as well.
        if (!error) return {};
        return {error->member("code")->stringValue().value_or(""),
                error->member("message")->stringValue().value_or("")};
    }

    platform::Screen screenAt(size_t index) const { return sim.desktop.screens().at(index); }
    std::string key(const platform::Screen& screen) const { return LayoutStorage::screenID(screen).rawValue; }
    std::string key(size_t index = 0) const { return key(screenAt(index)); }
    ScreenID screenID(size_t index = 0) const { return ScreenID(key(index)); }

    // Settles after opening, so that the work the new window sets off is done before the test goes
    // on.
    WindowId window(int32_t pid, platform::Rect screenFrame, const std::string& title = "Doc") {
        const auto w = sim.addWindow(pid, screenFrame, title);
        sim.settle();
        return w;
    }
    platform::AXElement element(WindowId w) const { return sim.desktop.element(w); }
    // Two types differ only in case: WindowId is the simulated desktop's handle, while WindowID is
    // the program's identifier, resolved from the window's accessibility element.
    WindowID windowID(WindowId w) const { return WindowID::resolve(element(w)); }
    std::string id(WindowId w) const { return windowID(w).canonicalValue(); }
    platform::Rect frame(WindowId w) const { return sim.desktop.screenFrame(w); }
    std::vector<LayoutEngine::Zone> zones(size_t index = 0) {
        return LayoutEngine::shared().zones(screenAt(index));
    }
    // Saves straight to the layout engine without applying anything to windows; place() does that
    // in the command tests.
    void useZones(const std::vector<LayoutEngine::Zone>& zones, size_t index = 0) {
        LayoutEngine::shared().save(zones, screenAt(index));
    }

    static JSONValue frameJSON(double x, double y, double width, double height) {
        return JSONValue::object({{"x", JSONValue::number(x)},
                                  {"y", JSONValue::number(y)},
                                  {"width", JSONValue::number(width)},
                                  {"height", JSONValue::number(height)}});
    }
    static std::string text(const JSONValue& value) { return value.encoded().value_or("<unencodable>"); }

    // Declared first, so the simulated platform is set up before the backend and router and
    // outlives them when the fixture is destroyed.
    SimPlatform sim;
    AppAutomationBackend::Collaborators collaborators;
    std::shared_ptr<StateManager> stateManager;
    std::shared_ptr<AppAutomationBackend> backend;
    std::vector<bool> toasts;
    int menuRefreshes = 0;

  private:
    std::unique_ptr<CommandRouter> router_;
};

}  // namespace quenvale::testing
