// The General tab: its value labels, diagnostics rows, permission card and the settings backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Settings/GeneralSettingsModel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PropertyList.hpp"
#include "Services/Persistence/SettingsBackupManager.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using platform::PropertyValue;

namespace {

// Joins a real settings store, language store and simulated platform with fake panels that log
// their calls in events. The model is created at the first model() call, so whatever a test sets
// before that is what the model sees when it starts.
class GeneralSettingsModelTest : public ::testing::Test {
  protected:
    GeneralSettingsModelTest() {
        sim.addScreen();
        auto c = MenuBarSettingsStore::Collaborators::current();
        // Empty replacements, so changing a setting in a test neither rearranges windows nor shows
        // a toast.
        c.resnapOccupiedWindows = [](const platform::Screen&) {};
        c.resetAutoTiling = [](const platform::Screen&) {};
        c.presentAutoLayoutToast = [](bool) {};
        store = MenuBarSettingsStore::create(c);
        // Most expected texts are English. The choice is also written to the defaults as a
        // setting, which matters to the tests that count or clear stored settings.
        language.setLanguage(AppLanguage::english);
    }

    // Leaves relaunch unset, which is why the messages in most tests end in "Restart Quenvale.";
    // the test that sets it gets "Quenvale is restarting…" instead.
    GeneralSettingsModel::Collaborators collaborators() {
        GeneralSettingsModel::Collaborators c;
        c.isAccessibilityTrusted = [this] { return trusted; };
        c.requestAccessibilityPrompt = [this] { events.push_back("prompt"); };
        c.captureDiagnostics = [this] {
            DiagnosticsSnapshot s;
            s.workspaceName = workspaceName;
            s.accessibilityTrusted = trusted;
            // Numbers the captures, so a test can tell whether the model took a new snapshot or
            // kept the old one.
            s.appVersion = "v" + std::to_string(++captures);
            return s;
        };
        c.panels.runSavePanel = [this](const SettingsPanels::SaveRequest& request) {
            events.push_back("save:" + request.suggestedFileName);
            // This panel answers before it returns, so a test sets savePath ahead of the export.
            // An empty optional means the user cancelled.
            return savePath;
        };
        c.panels.runOpenPanel = [this](const std::string&) {
            events.push_back("open");
            return openResult;
        };
        c.panels.setPasteboardText = [this](const std::string& text) { pasteboard = text; };
        c.panels.openURL = [this](const std::string& url) {
            events.push_back("url:" + url);
            return true;
        };
        c.files = sim.files;
        c.userDefaults = &sim.defaults;
        return c;
    }
    GeneralSettingsModel& model() {
        // Builds the model once and keeps it. Later changes to trusted or workspaceName reach it
        // only when it captures again.
        if (!model_) model_.emplace(*store, language, collaborators());
        return *model_;
    }
    void writeFile(const std::string& path, const std::string& text) {
        // A std::error_code is true on failure, hence ASSERT_FALSE. A failed ASSERT leaves only
        // this helper, not the test that called it.
        ASSERT_FALSE(sim.files->writeFileAtomically(path, text));
    }

    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<MenuBarSettingsStore> store;
    bool trusted = false;
    std::string workspaceName = "Workspace 2";
    int captures = 0;
    std::vector<std::string> events;
    std::optional<std::string> savePath;
    SettingsPanels::OpenResult openResult;
    std::string pasteboard;
    // Optional so that a test can replace the model with one built from other collaborators. Being
    // last, it is destroyed first, before the store and language it was given.
    std::optional<GeneralSettingsModel> model_;
};

TEST_F(GeneralSettingsModelTest, AnimationAndSpacingLabels) {
    // Seconds are shown as rounded milliseconds: 0.0125 is 12.5 ms and gives "13 ms". Zero has a
    // word of its own, which is translated.
    const std::pair<double, const char*> durations[] = {
        {0, "Instant"}, {0.01, "10 ms"}, {0.5, "500 ms"}, {0.1, "100 ms"}, {0.0125, "13 ms"}};
    for (const auto& [seconds, label] : durations) {
        store->setAnimationDuration(seconds);
        EXPECT_EQ(model().animationDurationLabel(), label) << seconds;
    }
    language.setLanguage(AppLanguage::french);
    store->setAnimationDuration(0);
    EXPECT_EQ(model().animationDurationLabel(), "Instantané");

    // Points are cut to a whole number, not rounded: 7.9 shows as "7 pt".
    const std::pair<double, const char*> paddings[] = {
        {12, "12 pt"}, {7.9, "7 pt"}, {0, "0 pt"}, {32, "32 pt"}};
    for (const auto& [points, label] : paddings) {
        store->setWindowPadding(points);
        EXPECT_EQ(model().windowPaddingLabel(), label) << points;
    }
}

TEST_F(GeneralSettingsModelTest, AccordionSpacingShowsOnlyForTheAccordion) {
    store->setAutoTilingLayout(LayoutEngine::AutoTilingLayout::tiles);
    EXPECT_FALSE(model().showsAccordionSpacing());
    // Set while the tiles layout is still active, so the value has to be kept even when its row is
    // hidden.
    store->setAccordionPadding(40);
    store->setAutoTilingLayout(LayoutEngine::AutoTilingLayout::accordion);
    EXPECT_TRUE(model().showsAccordionSpacing());
    EXPECT_EQ(model().accordionPaddingLabel(), "40 pt");
}

TEST_F(GeneralSettingsModelTest, DefaultWorkspaceNamesAreTranslatedExactlyOnly) {
    // The row that changes is "Workspace 1" in French, shown as "Espace 1". A name that differs in
    // case, a number beyond the translated ones and the dash for a missing name come back as they
    // are.
    const std::tuple<const char*, AppLanguage, const char*> cases[] = {
        {"Workspace 2", AppLanguage::english, "Workspace 2"},
        {"Workspace 1", AppLanguage::french, "Espace 1"},
        {"workspace 2", AppLanguage::english, "workspace 2"},
        {"Workspace 4", AppLanguage::english, "Workspace 4"},
        {"—", AppLanguage::french, "—"}};
    for (const auto& [name, lang, shown] : cases) {
        workspaceName = name;
        language.setLanguage(lang);
        // The same model serves all cases and shows its last snapshot, so the new name appears
        // only after a refresh.
        model().refreshDiagnostics();
        EXPECT_EQ(model().diagnosticsWorkspaceName(), shown) << name;
        EXPECT_EQ(model().diagnosticsRows()[4].value, shown);
    }
}

TEST_F(GeneralSettingsModelTest, RowsFollowTheLanguageAndCopyTakesTheSnapshotOnScreen) {
    trusted = true;
    EXPECT_EQ(model().diagnosticsRows()[1].label, "Accessibility");
    EXPECT_EQ(model().diagnosticsRows()[1].value, "Enabled");
    language.setLanguage(AppLanguage::french);
    EXPECT_EQ(model().diagnosticsRows()[3].label, "Espace macOS actif");

    pasteboard = "old";
    model().copyDiagnostics();
    // Still v1, the capture made when the model was built: copying takes what is on screen and
    // captures nothing. The 30 characters are the first line with its break (20) and "version=v1"
    // (10).
    EXPECT_EQ(pasteboard.substr(0, 30), "Quenvale diagnostic\nversion=v1");
    model().refreshDiagnostics();
    model().copyDiagnostics();
    EXPECT_EQ(pasteboard.substr(0, 30), "Quenvale diagnostic\nversion=v2");
}

TEST_F(GeneralSettingsModelTest, PermissionButtonsPromptAndOnlyTryAgainRefreshes) {
    EXPECT_EQ(model().accessibilityStatusText(), "Permission required");
    // Granted after the line above has built the model, which therefore still holds the refused
    // state.
    trusted = true;
    model().openSystemSettings();
    // The order matters here: the prompt is requested first, then the settings page is opened.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "prompt", std::string("url:") + GeneralSettingsModel::accessibilitySettingsURL}));
    // Opening the settings does not read the permission again; tryAgain() does, and the card's
    // text changes with it.
    EXPECT_FALSE(model().isAccessibilityTrusted());
    model().tryAgain();
    EXPECT_TRUE(model().isAccessibilityTrusted());
    EXPECT_EQ(model().accessibilityExplanation(), "Quenvale can manage windows.");
}

TEST_F(GeneralSettingsModelTest, TheLiveDesktopSaysWhetherItHasAPermissionToGrant) {
    for (bool required : {true, false}) {
        sim.desktop.setPermissionRequired(required);
        auto c = collaborators();
        // Only this one collaborator is the live one, reading the simulated desktop; the others
        // stay fakes. Each pass builds its own model, since the fixture's was not given it.
        c.isPermissionRequired = GeneralSettingsModel::Collaborators::live().isPermissionRequired;
        GeneralSettingsModel live(*store, language, c);
        EXPECT_EQ(live.isPermissionRequired(), required);
        EXPECT_EQ(live.permissionCardTitle(), required ? "macOS permission" : "Window access");
    }
}

TEST_F(GeneralSettingsModelTest, ExportWithNothingToSaveOpensNoPanel) {
    // Needed because the constructor has already stored the language, which alone would be enough
    // to back up.
    SettingsBackupManager::reset(sim.defaults);
    model().exportSettings();
    EXPECT_EQ(model().backupMessage(), "Nothing to back up.");
    // The check comes before the panel, so the user is not asked for a file name with nothing to
    // write.
    EXPECT_TRUE(events.empty());
}

TEST_F(GeneralSettingsModelTest, ExportWritesADecodableBackupAndACancelKeepsTheMessage) {
    store->setWindowPadding(20);
    savePath = sim.home.file("backup.json");
    model().exportSettings();
    EXPECT_EQ(model().backupMessage(), "Settings exported.");
    EXPECT_EQ(events, std::vector<std::string>{"save:Quenvale-settings.json"});
    platform::Bytes bytes;
    ASSERT_FALSE(sim.files->readFile(*savePath, bytes));
    EXPECT_TRUE(SettingsBackupManager::decode(bytes).has_value());

    // A cancelled panel leaves the last message standing. A failed write, below, replaces it.
    savePath.reset();
    model().exportSettings();
    EXPECT_EQ(model().backupMessage(), "Settings exported.");

    // The folder does not exist, so the write itself fails after the panel has given a path.
    savePath = sim.home.file("missing-folder/backup.json");
    model().exportSettings();
    EXPECT_EQ(model().backupMessage(), "Export failed.");
}

TEST_F(GeneralSettingsModelTest, ImportRestoresAValidBackupAndRefusesOtherFiles) {
    store->setWindowPadding(20);
    const auto backup = SettingsBackupManager::exportBackup(sim.defaults);
    ASSERT_TRUE(backup);
    const auto encoded = SettingsBackupManager::encode(*backup);
    const std::string good = sim.home.file("good.json"), bad = sim.home.file("bad.json");
    writeFile(good, std::string(encoded.begin(), encoded.end()));
    writeFile(bad, R"({"hello": "world"})");
    // Clears the settings once the backup is on disk. The copy taken next lets the test prove that
    // a refused file changed nothing at all.
    SettingsBackupManager::reset(sim.defaults);
    const auto before = sim.defaults.dictionaryRepresentation();

    openResult = {true, bad};
    model().importSettings();
    EXPECT_EQ(model().backupMessage(), "Invalid file.");
    EXPECT_EQ(sim.defaults.dictionaryRepresentation(), before);

    // Neither of the two answers without a path, cancelled or accepted, may claim a restore: the
    // message stays "Invalid file."
    openResult = {false, std::nullopt};
    model().importSettings();
    EXPECT_EQ(model().backupMessage(), "Invalid file.");

    openResult = {true, std::nullopt};
    model().importSettings();
    EXPECT_EQ(model().backupMessage(), "Invalid file.");

    openResult = {true, good};
    model().importSettings();
    // The number is taken from the backup itself, so the test does not depend on how many settings
    // the fixture happens to store.
    EXPECT_EQ(model().backupMessage(),
              std::to_string(backup->entries.size()) + " settings restored. Restart Quenvale.");
}

// Files that say how much each read was allowed to take.
class GeneralSettingsBoundedReads : public platform::FileSystem {
  public:
    // Mutable because readFile() is const and still has to note the limit it was given.
    mutable std::vector<size_t> limits;
    std::error_code readFile(const std::string& path, platform::Bytes& out, size_t maxBytes) const override {
        limits.push_back(maxBytes);
        // Passes the call on unchanged, so the import meets the real file and the real result of
        // the limit.
        return FileSystem::readFile(path, out, maxBytes);
    }
};

TEST_F(GeneralSettingsModelTest, AnImportReadsNoMoreThanTheCapAndRefusesALargerFile) {
    // Sparse: past the cap without taking the space.
    const std::string huge = sim.home.file("huge.json");
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Makes the file 1 MiB (1 << 20 bytes) larger than the cap without writing any data.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SettingsBackupManager::maximumFileSize) + (1 << 20)), 0);
    ::close(fd);
    auto files = std::make_shared<GeneralSettingsBoundedReads>();
    auto c = collaborators();
    c.files = files;
    // Replaces the fixture's model, so the model() calls below reach the one that uses the
    // recording files.
    model_.emplace(*store, language, c);
    const auto before = sim.defaults.dictionaryRepresentation();

    openResult = {true, huge};
    model().importSettings();
    EXPECT_EQ(model().backupMessage(), "Invalid file.");
    EXPECT_EQ(sim.defaults.dictionaryRepresentation(), before);
    // Comparing the whole vector proves two things: there was a single read, and it was limited to
    // exactly the cap.
    EXPECT_EQ(files->limits, std::vector<size_t>{SettingsBackupManager::maximumFileSize});
}

TEST_F(GeneralSettingsModelTest, ResetAsksFirstAndReportsTheCount) {
    SettingsBackupManager::reset(sim.defaults);
    model().requestReset();
    EXPECT_TRUE(model().showingResetConfirmation());
    model().cancelReset();
    EXPECT_FALSE(model().showingResetConfirmation());
    // Asking and cancelling must leave no message, because nothing was reset yet.
    EXPECT_EQ(model().backupMessage(), std::nullopt);

    model().requestReset();
    model().confirmReset();
    // The defaults were emptied at the start, so the count is 0, and a reset that finds nothing
    // still reports it.
    EXPECT_EQ(model().backupMessage(), "0 settings reset. Restart Quenvale.");
}

TEST_F(GeneralSettingsModelTest,
       AResetCountsTheStoredSettingsAndNoRunningStoreWritesThemBackBeforeTheRestart) {
    // The spacing and the interface language are both backed-up settings.
    store->setWindowPadding(21);
    language.setLanguage(AppLanguage::french);
    model().confirmReset();
    // Two stored settings, the spacing and the language. The text is French although the language
    // setting has just been erased: the running store keeps its value in memory.
    EXPECT_EQ(model().backupMessage(), "2 réglages réinitialisés. Redémarre Quenvale.");

    // The stores keep their values in memory; what they write now would undo the reset at the next start.
    store->setWindowPadding(30);
    language.setLanguage(AppLanguage::english);
    // Both keys have to stay absent after the two changes above, which shows that the stores no
    // longer write to the defaults after a reset.
    EXPECT_FALSE(sim.defaults.object(LayoutStorage::settingsDefaultsKey));
    EXPECT_FALSE(sim.defaults.object(AppLanguageStore::defaultsKey));
}

// The running stores hold the settings from before an import or a reset: the program starts again at
// once, so no change made after it is shown and then dropped. A refused file changes nothing.
TEST_F(GeneralSettingsModelTest, AnImportOrAResetStartsTheProgramAgainAndSaysSo) {
    store->setWindowPadding(20);
    const auto backup = SettingsBackupManager::exportBackup(sim.defaults);
    ASSERT_TRUE(backup);
    const auto encoded = SettingsBackupManager::encode(*backup);
    const std::string good = sim.home.file("good.json"), bad = sim.home.file("bad.json");
    writeFile(good, std::string(encoded.begin(), encoded.end()));
    writeFile(bad, R"({"hello": "world"})");
    const std::string count = std::to_string(backup->entries.size());
    // The cases run in this order on the same defaults, so the reset finds what the import before
    // it has restored.
    const struct {
        const char* name;
        std::function<void(GeneralSettingsModel&)> act;
        int relaunches;
        std::function<std::string()> message;  // read before the act
    } cases[] = {
        {"refused file",
         [&](GeneralSettingsModel& m) {
             openResult = {true, bad};
             m.importSettings();
         },
         0, [] { return std::string("Invalid file."); }},
        {"import",
         [&](GeneralSettingsModel& m) {
             openResult = {true, good};
             m.importSettings();
         },
         1, [&] { return count + " settings restored. Quenvale is restarting…"; }},
        {"reset", [](GeneralSettingsModel& m) { m.confirmReset(); }, 1,
         [&] {
             // Counts the managed keys that hold a value at this moment, instead of fixing a
             // number that would change with the fixture.
             int stored = 0;
             for (const char* key : SettingsBackupManager::managedKeys)
                 stored += sim.defaults.object(key) ? 1 : 0;
             return std::to_string(stored) + " settings reset. Quenvale is restarting…";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int relaunches = 0;
        auto collaborators = this->collaborators();
        // Only counts the calls. With this collaborator present, the message announces the restart
        // instead of asking the user for one.
        collaborators.relaunch = [&] { ++relaunches; };
        GeneralSettingsModel model(*store, language, collaborators);
        // Has to run before the act: after a reset the keys are gone and the count would be 0.
        const std::string expected = c.message();
        c.act(model);
        EXPECT_EQ(relaunches, c.relaunches);
        EXPECT_EQ(model.backupMessage(), expected);
    }
}

TEST_F(GeneralSettingsModelTest, AnImportedExclusionListOutlivesTheRunningStoresNextChange) {
    // Shares its defaults with the import and already holds an exclusion in memory, which is the
    // list that could overwrite the imported one.
    BlacklistManager running(&sim.defaults, nullptr, "com.vesk.quenvale");
    running.add("com.example.Mail");
    const PropertyValue imported = PropertyValue::Array{"com.example.Chat", "com.example.Notes"};
    // Built by hand with a single entry, whose value is the list encoded as a binary property list
    // under the manager's own key.
    const SettingsBackup backup{
        1, 0, {{BlacklistManager::defaultsKey, *propertylist::encodeBinary(imported)}}};
    const auto encoded = SettingsBackupManager::encode(backup);
    const std::string path = sim.home.file("backup.json");
    writeFile(path, std::string(encoded.begin(), encoded.end()));
    openResult = {true, path};
    model().importSettings();
    ASSERT_EQ(model().backupMessage(), "1 settings restored. Restart Quenvale.");

    // "Ignore …" from the menu, before the restart.
    running.add("com.example.Browser");
    // The running manager accepted the new identifier, yet the stored list is still exactly the
    // imported one.
    EXPECT_EQ(sim.defaults.object(BlacklistManager::defaultsKey), imported);
    // A second manager on the same defaults plays the next start. It must hold the two imported
    // identifiers and nothing else: not the ones added while running, and not the built-in
    // defaults.
    BlacklistManager nextStart(&sim.defaults, nullptr, "com.vesk.quenvale");
    EXPECT_EQ(nextStart.excludedBundleIdentifiers(),
              (std::set<std::string>{"com.example.Chat", "com.example.Notes"}));
}

}  // namespace
