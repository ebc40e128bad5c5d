#pragma once

// Localised texts. This layer sits below the executables' strings tables, so it keeps only a
// lookup hook (key, table, bundle and language to text) that each executable sets at start to
// its bundle lookup; while none is set a key stands for itself. Arguments go into the looked-up
// format afterwards, by one formatter that never depends on the process's C locale.

#include "Platform/declarative/Environment.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::declarative {

struct LocalizationRequest {
    std::string_view key;
    std::string_view table;    // "Localizable" unless a text names another
    std::string_view bundle;   // a bundle's path; empty: the main bundle
    std::string_view language; // empty: the process's current language
};

using LocalizationLookup = std::function<std::string(const LocalizationRequest&)>;

/// Installs the process's lookup (none: keys stand for themselves). Set it before the first
/// window; it is read from the main thread.
void setLocalizationLookup(LocalizationLookup lookup);
std::string lookUpLocalization(const LocalizationRequest& request);

/// One argument of a format: text, an integer or a floating-point number.
using FormatArgument = std::variant<std::string, std::int64_t, double>;

/// Puts `arguments` into `format`: "%@" (any argument as text), "%d" "%i" "%ld" "%lld" "%u"
/// "%lu" "%llu" (integers; a number of another kind is shown as it is), "%f" "%.Nf" "%g" (floating
/// point, always with a full stop), "%%", and positional forms such as "%1$@" and "%2$lld". A
/// conversion without an argument is left as written; so is an unknown one.
std::string formatLocalized(std::string_view format, const std::vector<FormatArgument>& arguments);

/// A text to look up (the English text as the key) with the arguments to put in.
struct LocalizedStringKey {
    std::string key;
    std::vector<FormatArgument> arguments;
    std::string table = "Localizable";
    std::string bundle;

    LocalizedStringKey() = default;
    LocalizedStringKey(std::string k) : key(std::move(k)) {}
    LocalizedStringKey(const char* k) : key(k) {}
    LocalizedStringKey(std::string k, std::vector<FormatArgument> args)
        : key(std::move(k)), arguments(std::move(args)) {}
    bool operator==(const LocalizedStringKey&) const = default;
    /// A text shown as it is: its key is never looked up.
    static LocalizedStringKey verbatim(std::string text) {
        LocalizedStringKey k(std::move(text));
        k.isVerbatim = true;
        return k;
    }
    bool isVerbatim = false;

    /// The text in `language` (empty: the process's).
    std::string resolve(std::string_view language = {}) const;
};

/// The language texts are shown in ("de", "en", ...); empty is the process's current language.
struct LocaleLanguageKey {
    using Value = std::string;
    static std::string defaultValue() { return {}; }
};

} // namespace platform::declarative
