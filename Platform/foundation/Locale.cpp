/*
 * Keeps a locale as ICU's canonical name and rebuilds the ICU locale from it whenever a language
 * or region code is asked for.
 */
#include "Platform/foundation/Locale.hpp"

#include "Platform/foundation/IcuSupport.hpp"

namespace platform::foundation {

// Normalizing once here lets the defaulted equality compare plain strings.
Locale::Locale(std::string_view identifier)
    : identifier_(icu::Locale(std::string(identifier).c_str()).getName()) {}

Locale Locale::current() {
    return fromIcuLocale(icu::Locale::getDefault());
}

std::string Locale::currentLanguageCode() {
    return icu::Locale::getDefault().getLanguage();
}

Locale Locale::root() {
    return Locale();
}

std::string Locale::languageCode() const {
    return toIcuLocale(*this).getLanguage();
}

std::string Locale::regionCode() const {
    return toIcuLocale(*this).getCountry();
}

} // namespace platform::foundation
