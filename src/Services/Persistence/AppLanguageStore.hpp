// The interface language: French or English, kept in the user defaults, observed by the views.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/ChangeSignal.hpp"
#include "Platform/UserDefaults.hpp"

namespace quenvale {

enum class AppLanguage { french, english };

inline constexpr std::array<AppLanguage, 2> allAppLanguages{AppLanguage::french, AppLanguage::english};

// "fr" and "en", which are also the languages' ids; an unknown text gives none.
std::string_view rawValue(AppLanguage language);
std::optional<AppLanguage> appLanguage(std::string_view raw);
// "Français", "English".
std::string_view displayName(AppLanguage language);

class AppLanguageStore {
  public:
    static constexpr const char* defaultsKey = "Quenvale.Language";

    // Reads the stored language once; nothing is written until the user picks one.
    explicit AppLanguageStore(platform::UserDefaults& defaults);
    static AppLanguageStore& shared();

    AppLanguage language() const { return language_; }
    // Emitted after the language changed.
    platform::ChangeSignal& languageChanged() { return languageChanged_; }

    void setLanguage(AppLanguage language);
    // The text of the current language.
    std::string text(std::string_view french, std::string_view english) const;

  private:
    platform::UserDefaults& defaults_;
    AppLanguage language_ = AppLanguage::french;
    platform::ChangeSignal languageChanged_;
};

}  // namespace quenvale
