// Qt's own texts (the buttons and labels of its file, colour and message dialogs) in the interface
// language: the Qt installation's translation of that language, while it is not English, Qt's own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/ChangeSignal.hpp"

class QTranslator;

namespace quenvale::platform::qt {

// Main thread only, while the QApplication lives.
class QtToolkitTranslations {
  public:
    // Follows the language that `languageCode` gives ("fr", "en") now and each time `changed` is emitted.
    QtToolkitTranslations(ChangeSignal& changed, std::function<std::string()> languageCode);
    // Qt's texts go back to English.
    ~QtToolkitTranslations();
    QtToolkitTranslations(const QtToolkitTranslations&) = delete;
    QtToolkitTranslations& operator=(const QtToolkitTranslations&) = delete;

    // The language whose translation is in use; empty while Qt speaks English, as it does when the
    // installation has no translation of the language.
    std::string translatedLanguage() const { return translated_; }

  private:
    void apply();

    ChangeSignal& changed_;
    std::function<std::string()> languageCode_;
    ChangeSignal::Token token_ = 0;
    std::unique_ptr<QTranslator> translator_;
    std::string translated_;
};

}  // namespace quenvale::platform::qt
