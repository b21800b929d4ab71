// The interface language: reading, choosing and announcing it.
#include "Services/Persistence/AppLanguageStore.hpp"

#include "PersistenceFixture.hpp"

using namespace quenvale;

namespace {

// Checks how the interface language is read from the defaults, changed and announced. One test
// puts values under the key and builds a new store on each; another changes the shared store and
// looks at the same defaults, the subscriber and a second store. The last covers the plain mapping
// between languages, codes and names.
class AppLanguageStoreTest : public quenvale::testing::PersistenceTest {};

TEST_F(AppLanguageStoreTest, StoredValueChoosesTheLanguageAndLeavesUnknownTextInPlace) {
    struct Case {
        const char* name;
        std::optional<platform::PropertyValue> stored;
        AppLanguage expected;
    } cases[] = {
        {"nothing", std::nullopt, AppLanguage::french},
        {"english", platform::PropertyValue("en"), AppLanguage::english},
        {"french", platform::PropertyValue("fr"), AppLanguage::french},
        {"unknown code", platform::PropertyValue("de"), AppLanguage::french},
        {"wrong type", platform::PropertyValue(int64_t{1}), AppLanguage::french},
    };
    for (const auto& c : cases) {
        // The defaults are shared by all cases, so the value of the one before has to go first;
        // the case without a value relies on it.
        defaults_.remove(AppLanguageStore::defaultsKey);
        if (c.stored) defaults_.set(AppLanguageStore::defaultsKey, *c.stored);
        AppLanguageStore store(defaults_);
        EXPECT_EQ(store.language(), c.expected) << c.name;
        // The French text comes first and the English second; anything but a stored "en" picks the
        // first.
        EXPECT_EQ(store.text("Ouvrir les Réglages Système", "Open System Settings"),
                  c.expected == AppLanguage::english ? "Open System Settings" : "Ouvrir les Réglages Système")
            << c.name;
        // Falling back to French does not repair the entry: "de" and the number 1 are still stored
        // afterwards.
        EXPECT_EQ(defaults_.object(AppLanguageStore::defaultsKey), c.stored) << c.name;
    }
}

TEST_F(AppLanguageStoreTest, ChoosingAnotherLanguageStoresAndAnnouncesItOnce) {
    auto& store = AppLanguageStore::shared();
    int changes = 0;
    AppLanguage seen = AppLanguage::french;
    store.languageChanged().subscribe([&] {
        ++changes;
        // Read inside the callback, which shows that the new language is already set when the
        // change is announced.
        seen = store.language();
    });

    // French already applies with nothing stored, so choosing it neither announces nor writes; the
    // key stays absent.
    store.setLanguage(AppLanguage::french);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(defaults_.object(AppLanguageStore::defaultsKey));

    store.setLanguage(AppLanguage::english);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, AppLanguage::english);
    EXPECT_EQ(defaults_.string(AppLanguageStore::defaultsKey), "en");
    EXPECT_EQ(AppLanguageStore(defaults_).language(), AppLanguage::english);
}

TEST(AppLanguage, RawValuesAndNamesMapBothWays) {
    // Goes through the list of languages, so one added there without a matching code fails here.
    for (auto language : allAppLanguages) EXPECT_EQ(appLanguage(rawValue(language)), language);
    EXPECT_EQ(rawValue(AppLanguage::french), "fr");
    EXPECT_EQ(displayName(AppLanguage::french), "Français");
    EXPECT_EQ(displayName(AppLanguage::english), "English");
    // Codes are matched with their case, so "FR" is no language.
    EXPECT_FALSE(appLanguage("FR"));
}

}  // namespace
