// The Exclusions tab: the sorted list, the applications the sheet offers, and adding by hand or by pick.
#include <gtest/gtest.h>

#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Settings/ExclusionsSettingsModel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

using namespace quenvale;
using platform::ActivationPolicy;
using platform::RunningApplication;

namespace {

// Runs the model against a real BlacklistManager, while the running applications and the unassign
// requests are plain vectors. The collaborators capture the fixture, so a test may fill running
// long after the model was built.
class ExclusionsSettingsModelTest : public ::testing::Test {
  protected:
    ExclusionsSettingsModelTest() {
        // Removes the identifiers a new manager starts with, so the tests can compare complete
        // lists.
        for (const char* seeded : BlacklistManager::defaultBundleIdentifiers) blacklist.remove(seeded);
    }
    ExclusionsSettingsModel::Collaborators collaborators() {
        ExclusionsSettingsModel::Collaborators c;
        c.runningApplications = [this] { return running; };
        c.unassignWindowsOnCommandTargetScreen = [this](const std::string& id) { unassigned.push_back(id); };
        return c;
    }
    std::vector<std::string> identifiers() {
        std::vector<std::string> out;
        for (const auto& e : model.sortedExcludedEntries()) out.push_back(e.bundleIdentifier);
        return out;
    }

    platform::UserDefaults defaults;
    AppLanguageStore language{defaults};
    BlacklistManager blacklist{&defaults, nullptr, "com.vesk.quenvale"};
    std::vector<RunningApplication> running;
    std::vector<std::string> unassigned;
    // Has to stay last: it takes blacklist and language, and its collaborators refer to running
    // and unassigned, so all of them must be built before it.
    ExclusionsSettingsModel model{blacklist, language, collaborators()};
};

TEST_F(ExclusionsSettingsModelTest, ListsByDisplayNameIgnoringCase) {
    EXPECT_TRUE(model.sortedExcludedEntries().empty());
    // Plain byte order would put "C.app" and "Zed" ahead of "a.app"; the expected order shows that
    // case is ignored.
    for (const char* id : {"b.app", "C.app", "a.app", "Zed"}) blacklist.add(id);
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"a.app", "b.app", "C.app", "Zed"}));
    EXPECT_FALSE(model.sortedExcludedEntries()[0].showsIdentifier())
        << "without a workspace the name is the id";
}

TEST_F(ExclusionsSettingsModelTest, SheetOffersRegularApplicationsWithAnIdentifierByName) {
    // The accessory application and the one without an identifier are left out. A missing name is
    // no reason to drop an application, so three of the five remain.
    running = {{1, "org.zeta", "zeta", ActivationPolicy::regular, {}},
               {2, "org.helper", "Helper", ActivationPolicy::accessory, {}},
               {3, std::nullopt, "Nameless id", ActivationPolicy::regular, {}},
               {4, "org.alpha", "Alpha", ActivationPolicy::regular, {}},
               {5, "org.unnamed", std::nullopt, ActivationPolicy::regular, {}}};
    model.setManualBundleIdentifier("typed");
    model.openAddSheet();
    EXPECT_TRUE(model.showingAddSheet());
    EXPECT_EQ(model.manualBundleIdentifier(), "");
    std::vector<std::string> offered;
    for (const auto& app : model.runningApplications()) offered.push_back(model.applicationName(app));
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ(model.applicationName(model.runningApplications()[0]), "Unnamed");
    // The unnamed application comes first although its label "Sans nom" would sort after "Alpha":
    // the order does not follow the translated label. The names were collected before the switch
    // to English, hence the French text.
    EXPECT_EQ(offered, (std::vector<std::string>{"Sans nom", "Alpha", "zeta"}));

    running.push_back({6, "org.late", "Late", ActivationPolicy::regular, {}});
    EXPECT_EQ(model.runningApplications().size(), 3u) << "the list is taken when the sheet opens";
}

TEST_F(ExclusionsSettingsModelTest, SeveralProcessesOfOneApplicationAreOfferedOnce) {
    running = {{1, "XTerm", "XTerm", ActivationPolicy::regular, {}},
               {2, "XCalc", "XCalc", ActivationPolicy::regular, {}},
               {3, "XTerm", "XTerm", ActivationPolicy::regular, {}},
               {4, "XTerm", "XTerm", ActivationPolicy::regular, {}}};
    model.openAddSheet();
    std::vector<int32_t> offered;
    for (const auto& app : model.runningApplications()) offered.push_back(app.processIdentifier);
    // Processes 1, 3 and 4 share one identifier and the first of them stands for all. XCalc sorts
    // ahead of XTerm, which gives 2, then 1.
    EXPECT_EQ(offered, (std::vector<int32_t>{2, 1}));
}

TEST_F(ExclusionsSettingsModelTest, AddingExcludesAndUnassignsEvenWhenAlreadyExcluded) {
    running = {{1, "org.alpha", "Alpha", ActivationPolicy::regular, {}}};
    model.openAddSheet();
    const auto& app = model.runningApplications()[0];
    EXPECT_TRUE(model.canAdd(app));
    model.addExclusion(*app.bundleIdentifier);
    EXPECT_FALSE(model.canAdd(app));
    EXPECT_TRUE(model.showingAddSheet());

    // Typing an identifier that is already excluded still unassigns its windows, so unassigned
    // holds it twice while the list holds it once. The spaces and the line break around it are cut
    // first.
    model.setManualBundleIdentifier("  org.alpha \n");
    model.addManualBundleIdentifier();
    EXPECT_EQ(unassigned, (std::vector<std::string>{"org.alpha", "org.alpha"}));
    EXPECT_EQ(identifiers(), std::vector<std::string>{"org.alpha"});
    EXPECT_EQ(model.manualBundleIdentifier(), "");
}

TEST_F(ExclusionsSettingsModelTest, ManualEntryIsTrimmedAndBlankTextRefused) {
    for (const char* blank : {"", "   ", "\n\t"}) {
        model.setManualBundleIdentifier(blank);
        EXPECT_FALSE(model.canAddManualBundleIdentifier());
        // Adding is tried although the check above said no: the call itself has to ignore blank
        // text, leaving both the list and the windows alone.
        model.addManualBundleIdentifier();
    }
    EXPECT_TRUE(blacklist.excludedBundleIdentifiers().empty());
    EXPECT_TRUE(unassigned.empty());

    // Only the ends are trimmed; the spaces inside stay part of the identifier.
    model.setManualBundleIdentifier("  my app id  ");
    EXPECT_TRUE(model.canAddManualBundleIdentifier());
    model.addManualBundleIdentifier();
    EXPECT_EQ(identifiers(), std::vector<std::string>{"my app id"});

    // Removed behind the model's back: the sorted list must follow the manager, not a copy made
    // earlier.
    blacklist.remove("my app id");
    EXPECT_TRUE(model.sortedExcludedEntries().empty());
}

}  // namespace
