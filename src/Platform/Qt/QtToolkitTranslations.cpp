// Qt's translation of its own texts, loaded from the Qt installation and swapped at a language change.
#include "Platform/Qt/QtToolkitTranslations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quenvale::platform::qt {

QtToolkitTranslations::QtToolkitTranslations(ChangeSignal& changed, std::function<std::string()> languageCode)
    : changed_(changed), languageCode_(std::move(languageCode)) {
    token_ = changed_.subscribe([this] { apply(); });
    apply();
}

QtToolkitTranslations::~QtToolkitTranslations() {
    changed_.unsubscribe(token_);
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

void QtToolkitTranslations::apply() {
    const std::string language = languageCode_();
    if (language == translated_) return;
    // Qt's texts are written in English: English needs no translation.
    auto translator = std::make_unique<QTranslator>();
    const bool loaded =
        language != "en" && translator->load(QString::fromStdString("qtbase_" + language),
                                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    translated_.clear();
    if (!loaded) return;
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    translated_ = language;
}

}  // namespace quenvale::platform::qt
