/*
 * Finds the plural category of a count, keeping ICU's rules for each language in a map shared by
 * the whole process under one lock.
 */
#include "Platform/foundation/PluralRules.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

namespace platform::foundation {

std::optional<std::string> pluralCategory(std::int64_t count, const Locale& locale) {
    // The rules of each language, made once; a language whose rules failed stays without.
    static std::mutex lock;
    static auto* rulesByLanguage = new std::map<std::string, std::unique_ptr<icu::PluralRules>>();
    const std::string language = locale.languageCode();
    std::lock_guard guard(lock);
    // The key is the language alone, and a new entry starts out null, so the call that made it
    // must load the rules.
    auto [entry, made] = rulesByLanguage->try_emplace(language);
    if (made) {
        UErrorCode status = U_ZERO_ERROR;
        entry->second.reset(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
        if (U_FAILURE(status)) {
            entry->second.reset();
        }
    }
    if (!entry->second) {
        return std::nullopt;
    }
    std::string category;
    // select() takes 32 bits, so 3000000000 is read as 2147483647.
    entry->second->select(static_cast<int32_t>(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX)))
        .toUTF8String(category);
    return category;
}

} // namespace platform::foundation
