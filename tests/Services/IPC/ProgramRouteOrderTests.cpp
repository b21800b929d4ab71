// Requests through the program's route on a simulated desktop, one sent as soon as the other is answered:
// the later one sees the earlier one's work done, whatever work of the program's own waits on the main queue.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/State/StateManager.hpp"
#include "Services/IPC/AppAutomationBackend.hpp"
#include "Services/IPC/CommandRouter.hpp"
#include "Services/IPC/SocketServer.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

using Preset = LayoutEngine::LayoutPreset;

std::string line(const std::string& cmd, const std::string& args = "{}") {
    return R"({"api":1,"cmd":")" + cmd + R"(","args":)" + args + "}";
}

std::string replyLine(const CommandRouter::Outcome& outcome) {
    const auto* response = std::get_if<CommandRouter::Outcome::Response>(&outcome.value);
    return response ? response->line : "no reply line";
}

// One desktop of its own per run: two windows side by side in two columns, the program's backend behind
// its route on the main queue.
class Desk {
  public:
    Desk() {
        sim.defaults.set("Quenvale.WindowAnimationDuration", platform::PropertyValue(0.0));
        sim.desktop.setSpaceServiceAvailable(false);
        sim.addScreen();
        const auto editor = sim.addApp("Editor");
        sim.addWindow(editor, {0, 0, 720, 875}, "Left");
        sim.addWindow(editor, {720, 0, 720, 875}, "Right");
        sim.settle();
        LayoutEngine::shared().save(LayoutEngine::zones(Preset::twoColumns, screen()), screen());
        AppAutomationBackend::Collaborators collaborators;
        collaborators.presentAutoLayoutToast = [](bool) {};
        collaborators.refreshMenuBarAutoTiling = [] {};
        stateManager = StateManager::create();
        router = std::make_shared<CommandRouter>(AppAutomationBackend::create(stateManager, collaborators));
        route = SocketServer::routeOnMainQueue(router, sim.queue);
    }

    platform::Screen screen() const { return sim.desktop.screens().at(0); }

    // The reply to each line, each line sent from the reply to the one before, and the preset and the
    // window listing once the queue has run dry.
    struct Outcome {
        std::vector<std::string> replies;
        std::string preset;  // the one the zones match, if any
        std::string listing;
        bool operator==(const Outcome&) const = default;
        friend void PrintTo(const Outcome& o, std::ostream* out) {
            for (const auto& reply : o.replies) *out << reply << "\n";
            *out << "preset " << o.preset << "\n" << o.listing;
        }
    };
    Outcome send(std::vector<std::string> lines, int ownWork) {
        Outcome outcome;
        // The program's own work due meanwhile, such as the steps of windows appearing.
        for (int i = 0; i < ownWork; ++i) sim.queue.async([] {});
        std::function<void(size_t)> next = [&](size_t index) {
            if (index == lines.size()) return;
            route(lines[index], [&, index](CommandRouter::Outcome reply) {
                outcome.replies.push_back(replyLine(reply));
                next(index + 1);
            });
        };
        next(0);
        sim.settle();
        const auto preset = LayoutEngine::matchingPreset(LayoutEngine::shared().zones(screen()), screen());
        outcome.preset = preset ? LayoutEngine::rawValue(*preset) : "none";
        outcome.listing = replyLine(router->route(line("list-windows")));
        return outcome;
    }

    SimPlatform sim;
    std::shared_ptr<StateManager> stateManager;
    std::shared_ptr<CommandRouter> router;
    SocketServer::Route route;
};

TEST(ProgramRouteOrder, ARequestSentOnAnotherAnswerSeesItsWorkDoneWhateverWorkOfTheProgramWaits) {
    std::vector<Preset> order;
    {
        Desk desk;
        order = PresetStore::shared()->orderedKinds();
    }
    ASSERT_GE(order.size(), 3u);
    ASSERT_EQ(order[0], Preset::twoColumns);
    const auto after = [&](Preset preset) {
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            if (order[i] == preset) return order[i + 1];
        }
        return order.front();
    };
    const std::string cycle = line("cycle-preset", R"({"direction":"forward"})");
    const std::string threeColumns = line("layout", R"({"preset":"threeColumns"})");
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        Preset preset;
    } cases[] = {
        {"cycle-preset twice", {cycle, cycle}, order[2]},
        {"layout then cycle-preset", {threeColumns, cycle}, after(Preset::threeColumns)},
        {"layout then list-windows", {threeColumns, line("list-windows")}, Preset::threeColumns},
    };
    for (const auto& c : cases) {
        Desk::Outcome quiet, busy;
        {
            Desk desk;
            quiet = desk.send(c.lines, 0);
        }
        {
            Desk desk;
            busy = desk.send(c.lines, 20);
        }
        EXPECT_EQ(busy, quiet) << c.name;
        EXPECT_EQ(busy.preset, LayoutEngine::rawValue(c.preset)) << c.name;
        if (c.lines.back() == line("list-windows")) {
            EXPECT_EQ(busy.replies.back(), busy.listing) << c.name;
        }
    }
}

}  // namespace
