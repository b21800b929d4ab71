// A client's place and visibility as kept from reads and events, without a server.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/X11/X11ClientPlacement.hpp"

namespace x11_client_placement_tests {

using quenvale::platform::x11::ClientGeometry;
using quenvale::platform::x11::WindowBox;
using quenvale::platform::x11::X11ClientPlacement;

std::ostream& operator<<(std::ostream& out, const ClientGeometry& g) {
    return out << g.x << "," << g.y << " " << g.width << "x" << g.height << " border " << g.border;
}

// Expected x is frame.x + frame.border + offsetX + client.x + client.border, and y likewise, so it
// names the corner inside the client's own border. In the row with borders that is 10 + 2 + 0 + 3
// + 1 = 16 and 10 + 2 + 0 + 4 + 1 = 17.
TEST(X11ClientPlacement, TheClientsInsideIsFoundThroughItsFrame) {
    struct Case {
        const char* name;
        WindowBox frame, client;
        // Where the client's direct parent sits inside the frame: 0, 0 when the frame is that
        // parent. The nested row gives 100 + 10 + 0 = 110 and 50 + 25 + 0 = 75.
        long offsetX, offsetY;
        ClientGeometry expected;
    };
    const std::vector<Case> cases = {
        // Openbox: the client sits in the frame below the title bar.
        {"in the frame", {300, 200, 246, 159, 0}, {1, 20, 244, 134, 0}, 0, 0, {301, 220, 244, 134, 0}},
        {"frame and client with borders",
         {10, 10, 100, 100, 2},
         {3, 4, 50, 60, 1},
         0,
         0,
         {16, 17, 50, 60, 1}},
        {"in a window inside the frame",
         {100, 50, 400, 300, 0},
         {0, 0, 380, 270, 0},
         10,
         25,
         {110, 75, 380, 270, 0}},
        {"off the root's corner", {-200, -50, 100, 80, 0}, {1, 20, 98, 55, 0}, 0, 0, {-199, -30, 98, 55, 0}},
    };
    for (const Case& c : cases) {
        X11ClientPlacement p;
        p.setFrame(c.frame, 1);
        p.setClient(c.client, 1);
        p.setParentOffset(c.offsetX, c.offsetY);
        EXPECT_EQ(p.geometry(), c.expected) << c.name;
    }
}

TEST(X11ClientPlacement, AnUnframedClientIsItsOwnFrame) {
    X11ClientPlacement p(false);
    // The client counts as known from the start, yet the geometry still waits for the frame's box.
    EXPECT_TRUE(p.knowsClient());
    EXPECT_EQ(p.geometry(), std::nullopt);
    p.setFrame({40, 30, 200, 100, 1}, 5);
    // Serial 6 is newer than the frame's 5, and the box must be ignored all the same.
    p.setClient({0, 0, 1, 1, 0}, 6);  // nothing else to tell
    // 40 + 1 = 41 and 30 + 1 = 31: the border is added once, as frame and client are one window,
    // and no parent offset is needed.
    EXPECT_EQ(p.geometry(), (ClientGeometry{41, 31, 200, 100, 1}));
}

TEST(X11ClientPlacement, NothingIsKnownUntilFrameClientAndParentAre) {
    X11ClientPlacement p;
    EXPECT_EQ(p.geometry(), std::nullopt);
    p.setFrame({0, 0, 100, 100, 0}, 1);
    EXPECT_EQ(p.geometry(), std::nullopt);
    p.setClient({1, 20, 98, 75, 0}, 1);
    EXPECT_EQ(p.geometry(), std::nullopt);
    // Even a zero offset has to be told; until then the place is unknown, not assumed to be 0, 0.
    p.setParentOffset(0, 0);
    EXPECT_EQ(p.geometry(), (ClientGeometry{1, 20, 98, 75, 0}));
}

// An event made before a read but handled after it must not bring the old place back.
TEST(X11ClientPlacement, AnEventOlderThanWhatWasReadChangesNothing) {
    struct Step {
        bool frame;  // else the client
        WindowBox box;
        // Compared only with the serial last taken for the same part: an equal or higher one is
        // taken, a lower one dropped.
        unsigned long serial;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        ClientGeometry expected;
    };
    const WindowBox oldFrame{100, 100, 246, 159, 0}, newFrame{500, 300, 246, 159, 0};
    const WindowBox oldClient{1, 20, 244, 134, 0}, newClient{1, 20, 400, 290, 0};
    // A part without a step keeps its old box, so a new frame alone gives 500 + 1 = 501, 300 + 20
    // = 320 and the old client's 244x134.
    const std::vector<Case> cases = {
        {"older frame event after a read",
         {{true, newFrame, 10}, {true, oldFrame, 9}},
         {501, 320, 244, 134, 0}},
        {"event as new as the read", {{true, oldFrame, 10}, {true, newFrame, 10}}, {501, 320, 244, 134, 0}},
        {"later event", {{true, oldFrame, 10}, {true, newFrame, 12}}, {501, 320, 244, 134, 0}},
        {"older client event after a read",
         {{false, newClient, 20}, {false, oldClient, 19}},
         {101, 120, 400, 290, 0}},
        // Each part has its own serial: a newer frame does not make an older client event stale.
        {"parts apart", {{true, newFrame, 30}, {false, newClient, 25}}, {501, 320, 400, 290, 0}},
    };
    for (const Case& c : cases) {
        X11ClientPlacement p;
        // Both parts start at serial 1, below every step's serial, so only the order within a row
        // decides what is stale.
        p.setFrame(oldFrame, 1);
        p.setClient(oldClient, 1);
        p.setParentOffset(0, 0);
        for (const Step& s : c.steps) {
            if (s.frame) {
                p.setFrame(s.box, s.serial);
            } else {
                p.setClient(s.box, s.serial);
            }
        }
        EXPECT_EQ(p.geometry(), c.expected) << c.name;
    }
}

// The answer has three values. For a framed client, one unknown part leaves it unknown even when
// the other is mapped; an unframed one goes by the frame's flag alone.
TEST(X11ClientPlacement, AClientShowsWhenItAndItsFrameAreMapped) {
    struct Case {
        const char* name;
        bool framed;
        std::optional<bool> frameMapped, clientMapped;
        std::optional<bool> expected;
    };
    const std::vector<Case> cases = {
        {"both mapped", true, true, true, true},
        {"minimised: client unmapped", true, true, false, false},
        {"other desktop: frame unmapped", true, false, true, false},
        {"frame unknown", true, std::nullopt, true, std::nullopt},
        {"client unknown", true, true, std::nullopt, std::nullopt},
        {"unframed and mapped", false, true, std::nullopt, true},
        {"unframed and unmapped", false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        X11ClientPlacement p(c.framed);
        // An empty optional leaves the setter uncalled, which is how a row says "unknown".
        if (c.frameMapped) p.setFrameMapped(*c.frameMapped, 1);
        if (c.clientMapped) p.setClientMapped(*c.clientMapped, 1);
        EXPECT_EQ(p.isViewable(), c.expected) << c.name;
    }
    X11ClientPlacement p;
    p.setFrameMapped(true, 10);
    p.setClientMapped(true, 10);
    p.setClientMapped(false, 9);  // an unmap from before the read
    EXPECT_EQ(p.isViewable(), true);
    // The same value as the dropped call, but 11 is above 10, so it counts: the earlier one was
    // refused for its age.
    p.setClientMapped(false, 11);
    EXPECT_EQ(p.isViewable(), false);
}

}  // namespace x11_client_placement_tests
