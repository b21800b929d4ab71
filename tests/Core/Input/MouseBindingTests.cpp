// Mouse triggers, actions, the default bindings, lookups and the JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Core/Input/MouseBinding.hpp"

namespace quenvale {
namespace {

using Dir = MouseTrigger::ScrollDirection;
// The value 3 sets the two lowest bits, both among those the factories keep, so triggers made with
// it carry it unchanged.
constexpr MouseModifiers kControlOption{3};

// The known modifiers are the low four bits. 19 is 16 + 2 + 1, so a factory drops the 16 and keeps
// 3, and 0xFF becomes 15. Decoding stores 19 as it stands.
TEST(MouseTrigger, FactoriesKeepOnlyTheKnownModifierBitsWhileDecodingKeepsThemAll) {
    const auto made = MouseTrigger::button(5, MouseModifiers{19});
    EXPECT_EQ(made.modifiers.rawValue, 3u);
    EXPECT_EQ(MouseTrigger::scroll(Dir::up, MouseModifiers{0xFF}).modifiers.rawValue, 15u);

    const auto decoded = MouseTrigger::fromJSON({{"kind", "button"}, {"buttonNumber", 5}, {"modifiers", 19}});
    EXPECT_EQ(decoded.modifiers.rawValue, 19u);
    // Same kind and same button, but modifiers 19 against 3: comparison uses the raw value, so an
    // unknown bit in stored JSON is enough to keep a trigger from matching one made by a factory.
    EXPECT_FALSE(decoded == made);
    EXPECT_FALSE(decoded.scrollDirection);
}

TEST(MouseTrigger, BaseLabelsNameButtonsAndScrollDirections) {
    struct Case {
        MouseTrigger trigger;
        std::string label;
    };
    // The scroll factory asks for a direction, so a scroll trigger without one has to be made by
    // clearing the field afterwards. Its label falls back to the upward one.
    MouseTrigger noDirection = MouseTrigger::scroll(Dir::down, {});
    noDirection.scrollDirection.reset();
    // Only buttons 2, 3 and 4 have names of their own; others, such as 1 and 12, show their
    // number. The modifiers of the second row leave no trace in the base label.
    const Case cases[] = {
        {MouseTrigger::button(1, {}), "bouton 1"},
        {MouseTrigger::button(2, kControlOption), "bouton du milieu"},
        {MouseTrigger::button(3, {}), "bouton latéral 1 (arrière)"},
        {MouseTrigger::button(4, {}), "bouton latéral 2 (avant)"},
        {MouseTrigger::button(12, {}), "bouton 12"},
        {MouseTrigger::scroll(Dir::down, {}), "molette vers le bas"},
        {MouseTrigger::scroll(Dir::up, {}), "molette vers le haut"},
        {noDirection, "molette vers le haut"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.trigger.baseLabel(), c.label);
}

TEST(MouseAction, RawValuesAndLabelsGoBothWays) {
    for (auto action : allMouseActions) EXPECT_EQ(mouseAction(rawValue(action)), action);
    EXPECT_EQ(settingsLabel(MouseAction::toggleFloat), "Flotter / ancrer");
    EXPECT_EQ(settingsLabel(MouseAction::cyclePresetBackward), "Disposition précédente");
    // Names must match in case, and an unknown or empty one gives no action instead of a default.
    EXPECT_FALSE(mouseAction("Center"));
    EXPECT_FALSE(mouseAction(""));
}

TEST(MouseBinding, DefaultBindingsHoldControlOptionOnFiveTriggers) {
    const auto& d = MouseBinding::defaultBindings();
    const std::vector<MouseBinding> expected{
        {MouseTrigger::button(2, kControlOption), MouseAction::center},
        {MouseTrigger::button(3, kControlOption), MouseAction::cyclePresetBackward},
        {MouseTrigger::button(4, kControlOption), MouseAction::cyclePresetForward},
        {MouseTrigger::scroll(Dir::up, kControlOption), MouseAction::cyclePresetForward},
        {MouseTrigger::scroll(Dir::down, kControlOption), MouseAction::cyclePresetBackward},
    };
    // Compares the order as well as the content, so moving a default binding fails here.
    EXPECT_EQ(d, expected);
    // Index 3 is the upward scroll binding. A scroll trigger has no button and carries -1 in that
    // field.
    EXPECT_EQ(d[3].trigger.buttonNumber, -1);
}

TEST(MouseBindingResolver, FirstBindingOfATriggerWinsAndTheDirectionTakesPart) {
    const auto t = MouseTrigger::button(3, kControlOption);
    // A button trigger with a direction is made by hand so that it differs from the first in that
    // one field, which must be enough to stop a match.
    MouseTrigger withDirection = t;
    withDirection.scrollDirection = Dir::up;
    const std::vector<MouseBinding> list{{t, MouseAction::snapLeft}, {t, MouseAction::snapRight}};
    EXPECT_EQ(MouseBindingResolver::resolve(t, list), MouseAction::snapLeft);
    EXPECT_FALSE(MouseBindingResolver::resolve(withDirection, list));
    EXPECT_TRUE(MouseBindingSet::contains(t, list));
    EXPECT_FALSE(MouseBindingSet::contains(withDirection, list));
}

TEST(MouseBindingSet, RemovingDropsEveryBindingOfTheTriggerOnly) {
    const auto t = MouseTrigger::button(3, kControlOption);
    const auto other = MouseTrigger::button(4, kControlOption);
    const std::vector<MouseBinding> list{
        {t, MouseAction::snapLeft}, {other, MouseAction::center}, {t, MouseAction::snapRight}};
    // Both bindings of the trigger go, not just the first. Had snapRight stayed, it would have
    // taken over from snapLeft at the next lookup.
    EXPECT_EQ(MouseBindingSet::removing(t, list), (std::vector<MouseBinding>{{other, MouseAction::center}}));
    EXPECT_EQ(MouseBindingSet::removing(MouseTrigger::button(9, {}), list), list);
    EXPECT_TRUE(MouseBindingSet::removing(t, {}).empty());
}

TEST(MouseBinding, JSONRoundTripsAndRefusesUnknownValues) {
    for (const auto& b : MouseBinding::defaultBindings()) EXPECT_EQ(MouseBinding::fromJSON(b.toJSON()), b);
    // A button trigger leaves the key out of its JSON instead of writing null.
    EXPECT_FALSE(MouseBinding::defaultBindings()[0].toJSON()["trigger"].contains("scrollDirection"));

    // A valid trigger, so the rows that use it can fail only because of their action.
    const nlohmann::json trigger = {{"kind", "button"}, {"buttonNumber", 2}, {"modifiers", 3}};
    // Each row has one defect: an unknown or missing part, or a number that is negative,
    // fractional or too large. 18446744073709551615 is the largest unsigned 64-bit value; a plain
    // cast to a signed integer would turn it into -1, the number scroll triggers carry, so it must
    // be refused before conversion.
    const nlohmann::json bad[] = {
        {{"trigger", trigger}, {"action", "maximize"}},
        {{"trigger", trigger}},
        {{"action", "center"}},
        {{"trigger", {{"kind", "wheel"}, {"buttonNumber", 2}, {"modifiers", 3}}}, {"action", "center"}},
        {{"trigger",
          {{"kind", "scroll"}, {"buttonNumber", -1}, {"modifiers", 3}, {"scrollDirection", "left"}}},
         {"action", "center"}},
        {{"trigger", {{"kind", "button"}, {"buttonNumber", 2}, {"modifiers", -1}}}, {"action", "center"}},
        {{"trigger", {{"kind", "button"}, {"buttonNumber", 2.5}, {"modifiers", 3}}}, {"action", "center"}},
        {{"trigger", {{"kind", "button"}, {"buttonNumber", 18446744073709551615ull}, {"modifiers", 3}}},
         {"action", "center"}},
        {{"trigger", {{"kind", "button"}, {"modifiers", 3}}}, {"action", "center"}},
    };
    for (const auto& b : bad) EXPECT_ANY_THROW(MouseBinding::fromJSON(b)) << b.dump();
}

}  // namespace
}  // namespace quenvale
