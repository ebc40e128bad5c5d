#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

/// A locale by its identifier ("de_DE", "en_US_POSIX", "sr_Latn_RS"), the value the formatters,
/// case mappings and calendars take. The identifier is kept in its canonical form ("de-de" and
/// "de_DE" are the same locale); the empty identifier is the root locale, whose texts follow no
/// language's conventions.
class Locale {
public:
    /// The root locale.
    Locale() = default;
    /// The locale of an identifier; unknown parts are kept as given (a locale without data of its
    /// own formats as its language's, else as the root locale).
    explicit Locale(std::string_view identifier);

    /// The process locale at the time of the call (from the environment, or as a test set it).
    static Locale current();
    static Locale root();
    /// The process locale's language code, as `current().languageCode()` gives it, without making
    /// the locale value (cheap enough for every text a search looks at).
    static std::string currentLanguageCode();

    /// The canonical identifier ("de_DE"; "" for the root locale).
    const std::string& identifier() const { return identifier_; }
    /// The ISO 639 language code ("de"), empty for the root locale.
    std::string languageCode() const;
    /// The ISO 3166 region code ("DE"), empty when the identifier names none.
    std::string regionCode() const;

    friend bool operator==(const Locale&, const Locale&) = default;

private:
    std::string identifier_;
};

} // namespace platform::foundation
