// The interface language store.
#include "Services/Persistence/AppLanguageStore.hpp"

#include "Platform/Platform.hpp"

namespace quenvale {

namespace {

// Ties each language to its stored code and its display name in one table, and keeps the current
// choice in memory in front of the user defaults. The constructor turns the stored code into a
// language and setLanguage turns it back. text() chooses between its two arguments at the time of
// the call, so a view has to ask again after languageChanged.
struct LanguageEntry {
    AppLanguage language;
    std::string_view raw;
    std::string_view displayName;
};

constexpr std::array<LanguageEntry, 2> languageTable{{
    {AppLanguage::french, "fr", "Français"},
    {AppLanguage::english, "en", "English"},
}};

}  // namespace

std::string_view rawValue(AppLanguage language) {
    for (const auto& e : languageTable) {
        if (e.language == language) return e.raw;
    }
    return languageTable.front().raw;
}

// The match is exact: "FR" or "fr-CA" gives none, which the constructor then reads as French.
std::optional<AppLanguage> appLanguage(std::string_view raw) {
    for (const auto& e : languageTable) {
        if (e.raw == raw) return e.language;
    }
    return std::nullopt;
}

std::string_view displayName(AppLanguage language) {
    for (const auto& e : languageTable) {
        if (e.language == language) return e.displayName;
    }
    return languageTable.front().displayName;
}

AppLanguageStore::AppLanguageStore(platform::UserDefaults& defaults) : defaults_(defaults) {
    // Only text counts; another kind of value reads as nothing stored.
    const auto stored = defaults_.object(defaultsKey);
    if (stored && stored->isString())
        language_ = appLanguage(*stored->asString()).value_or(AppLanguage::french);
}

AppLanguageStore& AppLanguageStore::shared() {
    return *platform::sharedService<AppLanguageStore>(
        [] { return std::make_shared<AppLanguageStore>(*platform::current().standardDefaults); });
}

void AppLanguageStore::setLanguage(AppLanguage language) {
    // Picking French with nothing stored stops here, since the store already starts as French: no
    // signal and no write.
    if (language == language_) return;
    // Changed before the signal, so a listener that calls text() gets the new language.
    language_ = language;
    languageChanged_.emit();
    defaults_.set(defaultsKey, std::string(rawValue(language)));
}

std::string AppLanguageStore::text(std::string_view french, std::string_view english) const {
    return std::string(language_ == AppLanguage::english ? english : french);
}

}  // namespace quenvale
