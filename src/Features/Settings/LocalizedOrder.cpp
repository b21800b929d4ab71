// Collation through ICU at secondary strength: accents count, letter case does not.
#include "Features/Settings/LocalizedOrder.hpp"

#include <memory>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace quenvale::settings_order {

namespace {

// The process locale, except the POSIX one ("C"), whose byte order would sort "Beta" before "alpha".
icu::Collator* makeSettingsCollator() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()).find("POSIX") != std::string_view::npos || locale.isBogus())
        locale = icu::Locale::getRoot();
    icu::Collator* collator = icu::Collator::createInstance(locale, status);
    if (U_FAILURE(status)) {
        delete collator;
        return nullptr;
    }
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    thread_local std::unique_ptr<icu::Collator> collator(makeSettingsCollator());
    if (collator) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        const auto result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), compareStatus);
        if (U_SUCCESS(compareStatus)) return static_cast<int>(result);
    }
    return a.compare(b);
}

}  // namespace quenvale::settings_order
