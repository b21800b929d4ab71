// The exclusion list: first-run seeding, persistence, tolerance of bad stored values and display names.
#include <gtest/gtest.h>

#include <map>

#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"

namespace blacklist_manager_tests {

using namespace quenvale;
using platform::PropertyValue;
using platform::UserDefaults;

namespace {

constexpr const char* kOwnIdentifier = "com.vesk.quenvale";
using Set = std::set<std::string>;
const Set kSeeds = {"com.apple.calculator", "com.apple.systempreferences", "com.apple.weather"};

platform::RunningApplication app(int32_t pid, std::optional<std::string> bundle, std::string name) {
    platform::RunningApplication a;
    a.processIdentifier = pid;
    a.bundleIdentifier = std::move(bundle);
    a.localizedName = std::move(name);
    return a;
}

std::optional<std::vector<std::string>> storedList(const UserDefaults& defaults) {
    return defaults.stringArray(BlacklistManager::defaultsKey);
}

// Just the running applications and installed bundle names the display names read.
class FakeWorkspace : public platform::Workspace {
  public:
    std::vector<platform::RunningApplication> running;
    std::map<std::string, std::string> installedNames;

    std::vector<platform::RunningApplication> runningApplications() const override { return running; }
    std::optional<platform::RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::optional<std::string> applicationBundleName(const std::string& id) const override {
        auto it = installedNames.find(id);
        if (it == installedNames.end()) return std::nullopt;
        return it->second;
    }
    bool activate(int32_t) override { return false; }
    platform::NotificationCenter& notificationCenter() override { return center_; }
    bool openURL(const std::string&) override { return false; }
    bool reduceMotion() const override { return false; }
    bool reduceTransparency() const override { return false; }
    bool increaseContrast() const override { return false; }
    void beep() override {}

  private:
    platform::NotificationCenter center_;
};

}  // namespace

// The design's default exclusions name applications X11 does not have: an X11 desktop starts with none,
// and a list stored before (from an earlier version) stays exactly as it was.
TEST(BlacklistManager, OnX11NothingIsExcludedByDefaultAndAStoredListStays) {
    const struct {
        const char* what;
        platform::DesktopKind desktop;
        std::optional<PropertyValue> storedList;
        bool seeded;
        Set expected;
    } cases[] = {
        {"x11, first run", platform::DesktopKind::x11, std::nullopt, false, {}},
        {"x11, seeded before",
         platform::DesktopKind::x11,
         PropertyValue::Array{"com.apple.calculator"},
         true,
         {"com.apple.calculator"}},
        {"x11, a list without the flag",
         platform::DesktopKind::x11,
         PropertyValue::Array{"XTerm"},
         false,
         {"XTerm"}},
        {"simulated, first run", platform::DesktopKind::simulated, std::nullopt, false, kSeeds},
    };
    for (const auto& c : cases) {
        UserDefaults defaults;
        if (c.storedList) defaults.set(BlacklistManager::defaultsKey, *c.storedList);
        if (c.seeded) defaults.set(BlacklistManager::didSeedDefaultsKey, true);
        platform::Platform platform;
        platform.standardDefaults = &defaults;
        platform.appInfo.bundleIdentifier = kOwnIdentifier;
        platform.desktopKind = c.desktop;
        platform::ScopedPlatform installed(platform);

        EXPECT_EQ(BlacklistManager::shared()->excludedBundleIdentifiers(), c.expected) << c.what;
        EXPECT_EQ(storedList(defaults), std::vector<std::string>(c.expected.begin(), c.expected.end()))
            << c.what;
    }
}

TEST(BlacklistManager, FirstRunSeedsTheDefaultsOnceAndKeepsWhatWasStored) {
    struct Case {
        const char* what;
        std::optional<PropertyValue> storedList;
        std::optional<PropertyValue> seededFlag;
        Set expected;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, kSeeds},
        {"an identifier stored before seeding",
         PropertyValue::Array{"org.example.game"},
         std::nullopt,
         {"com.apple.calculator", "com.apple.systempreferences", "com.apple.weather", "org.example.game"}},
        {"seeded, then the user removed one",
         PropertyValue::Array{"com.apple.calculator"},
         true,
         {"com.apple.calculator"}},
        {"seeded and emptied", PropertyValue::Array{}, true, {}},
        {"a list of the wrong type counts as missing", PropertyValue("com.example.a"), true, {}},
        {"a list with a non-string counts as missing", PropertyValue::Array{"com.example.a", 3}, true, {}},
        {"wrong types on the first run", PropertyValue::Dictionary{}, PropertyValue(platform::Bytes{1}),
         kSeeds},
        {"the program's own identifier and the empty one are dropped",
         PropertyValue::Array{kOwnIdentifier, "", "com.example.a"},
         true,
         {"com.example.a"}},
    };
    for (const auto& c : cases) {
        UserDefaults defaults;
        if (c.storedList) defaults.set(BlacklistManager::defaultsKey, *c.storedList);
        if (c.seededFlag) defaults.set(BlacklistManager::didSeedDefaultsKey, *c.seededFlag);
        const bool seeding = !c.seededFlag || !c.seededFlag->isBool();

        BlacklistManager manager(&defaults, nullptr, kOwnIdentifier);
        EXPECT_EQ(manager.excludedBundleIdentifiers(), c.expected) << c.what;
        EXPECT_TRUE(defaults.boolValue(BlacklistManager::didSeedDefaultsKey)) << c.what;
        if (seeding) {
            // The union is written sorted.
            EXPECT_EQ(storedList(defaults), std::vector<std::string>(c.expected.begin(), c.expected.end()))
                << c.what;
        } else {
            EXPECT_EQ(defaults.object(BlacklistManager::defaultsKey), c.storedList)
                << c.what << ": rewritten";
        }
    }
}

TEST(BlacklistManager, ChangesArePersistedSortedAndAnnouncedOnlyWhenTheSetChanges) {
    UserDefaults defaults;
    BlacklistManager manager(&defaults, nullptr, kOwnIdentifier);
    int changes = 0;
    manager.excludedBundleIdentifiersDidChange().subscribe([&] { ++changes; });

    manager.add("org.example.Zed");
    manager.add("com.example.able");
    manager.remove("com.apple.weather");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(storedList(defaults),
              (std::vector<std::string>{"com.apple.calculator", "com.apple.systempreferences",
                                        "com.example.able", "org.example.Zed"}));

    // No change, no write: a value planted behind the manager's back survives.
    defaults.set(BlacklistManager::defaultsKey, PropertyValue::Array{"planted"});
    manager.add("com.example.able");
    manager.remove("com.apple.weather");
    manager.remove("ORG.EXAMPLE.ZED");  // identifiers are exact
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(storedList(defaults), std::vector<std::string>{"planted"});
    EXPECT_TRUE(manager.isBlacklisted("org.example.Zed"));
    EXPECT_FALSE(manager.isBlacklisted("org.example.zed"));

    // The next run reads what was written and does not seed again.
    manager.remove("com.example.able");
    BlacklistManager nextRun(&defaults, nullptr, kOwnIdentifier);
    EXPECT_EQ(nextRun.excludedBundleIdentifiers(),
              (Set{"com.apple.calculator", "com.apple.systempreferences", "org.example.Zed"}));
}

TEST(BlacklistManager, NeverExcludesTheProgramItselfOrTheEmptyIdentifier) {
    UserDefaults defaults;
    BlacklistManager manager(&defaults, nullptr, kOwnIdentifier);
    int changes = 0;
    manager.excludedBundleIdentifiersDidChange().subscribe([&] { ++changes; });
    const auto before = storedList(defaults);

    manager.add(kOwnIdentifier);
    manager.add("");
    EXPECT_FALSE(manager.isBlacklisted(kOwnIdentifier));
    EXPECT_FALSE(manager.isBlacklisted(""));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(storedList(defaults), before);
}

TEST(BlacklistManager, DisplayNamesPreferTheRunningApplicationThenTheInstalledOne) {
    UserDefaults defaults;
    FakeWorkspace workspace;
    workspace.running = {app(10, "com.example.mail", "Mail Beta"), app(11, "com.example.mail", "Second Mail"),
                         app(12, "com.example.blank", ""), app(13, std::nullopt, "No Bundle")};
    workspace.installedNames = {{"com.example.mail", "Mail"},
                                {"com.example.blank", "Blank"},
                                {"com.example.stopped", "Stopped"},
                                {"com.example.nameless", ""}};
    BlacklistManager manager(&defaults, &workspace, kOwnIdentifier);

    EXPECT_EQ(manager.displayName("com.example.mail"), "Mail Beta");
    EXPECT_EQ(manager.displayName("com.example.blank"), "Blank");
    EXPECT_EQ(manager.displayName("com.example.stopped"), "Stopped");
    EXPECT_EQ(manager.displayName("com.example.nameless"), "com.example.nameless");
    EXPECT_EQ(manager.displayName("com.example.unknown"), "com.example.unknown");
    EXPECT_EQ(BlacklistManager(&defaults, nullptr, kOwnIdentifier).displayName("com.example.mail"),
              "com.example.mail");
}

TEST(BlacklistManager, TheSharedListLivesOnTheInstalledPlatformsDefaults) {
    UserDefaults standard;
    platform::Platform installed;
    installed.standardDefaults = &standard;
    installed.appInfo.bundleIdentifier = "org.example.self";
    platform::ScopedPlatform scope(installed);

    auto shared = BlacklistManager::shared();
    EXPECT_EQ(shared, BlacklistManager::shared());
    EXPECT_EQ(storedList(standard), std::vector<std::string>(kSeeds.begin(), kSeeds.end()));
    shared->add("org.example.self");
    EXPECT_FALSE(shared->isBlacklisted("org.example.self"));
}

}  // namespace blacklist_manager_tests
