/*
 * Turns a key and its arguments into shown text in two steps: a process-wide lookup hook gives the
 * format, then a small printf-like formatter puts the arguments in. Resolving a key with an
 * integer argument first tries a plural form of the key, then the key itself. The hook is shared
 * state behind a mutex; the formatter keeps no state and writes numbers with std::to_chars,
 * whatever the C locale. A conversion it cannot serve stays in the output as written, so a bad
 * format shows up in the text and does not fail.
 */
#include "Platform/declarative/Localization.hpp"

#include "Platform/foundation/PluralRules.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>

namespace platform::declarative {

namespace {

std::mutex& lookupMutex() {
    static std::mutex m;
    return m;
}
// Created at first use, so a hook can be installed from another file's static initialiser. The
// reference is valid to use only while lookupMutex() is held.
LocalizationLookup& installedLookup() {
    static LocalizationLookup lookup; // guarded by lookupMutex()
    return lookup;
}

std::string integerText(std::int64_t value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Shows the same 64 bits as unsigned, as "%llu" does: -1 becomes 18446744073709551615.
std::string unsignedText(std::int64_t value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint64_t>(value));
    return std::string(buffer, result.ptr);
}

// std::to_chars never consults the C locale, so the decimal separator is always a full stop.
std::string fixedText(double value, int precision) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // Fixed notation can outgrow the buffer: 1e300 with precision 250 needs 301 digits, a point
    // and 250 more, 552 characters. Scientific notation needs one digit before the point and so
    // fits.
    if (result.ec != std::errc()) {
        result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
    }
    return std::string(buffer, result.ptr);
}

std::string generalText(double value, int precision) {
    char buffer[128];
    // A precision of 0 counts as 1 here, as in printf's "%g".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                precision < 1 ? 1 : precision);
    return std::string(buffer, result.ptr);
}

// The fewest digits that read back as the same double: 0.1 gives "0.1".
std::string shortestText(double value) {
    char buffer[128];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string asText(const FormatArgument& argument) {
    if (auto* s = std::get_if<std::string>(&argument)) {
        return *s;
    }
    if (auto* i = std::get_if<std::int64_t>(&argument)) {
        return integerText(*i);
    }
    return shortestText(std::get<double>(argument));
}

// ASCII digits only. Unlike std::isdigit it takes a negative char, such as a byte of UTF-8 text,
// without undefined behaviour.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void setLocalizationLookup(LocalizationLookup lookup) {
    std::lock_guard lock(lookupMutex());
    installedLookup() = std::move(lookup);
}

std::string lookUpLocalization(const LocalizationRequest& request) {
    LocalizationLookup lookup;
    {
        // The hook is copied under the lock and called after its release: the mutex is not
        // recursive, so a hook that itself looks up a text or installs another hook would
        // otherwise deadlock.
        std::lock_guard lock(lookupMutex());
        lookup = installedLookup();
    }
    return lookup ? lookup(request) : std::string(request.key);
}

// One pass over the bytes. UTF-8 text goes through untouched, because no byte of a multi-byte
// character equals '%'. After a '%', `start` remembers where the conversion began so that it can
// be copied back whole if it cannot be served.
std::string formatLocalized(std::string_view format, const std::vector<FormatArgument>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // Optional position "N$".
        std::optional<std::size_t> position;
        {
            std::size_t j = i;
            std::size_t n = 0;
            while (j < format.size() && isDigit(format[j])) {
                n = n * 10 + static_cast<std::size_t>(format[j] - '0');
                ++j;
            }
            // Digits count as a position only when '$' follows and the number is at least 1;
            // "%2$@" gives index 1. Otherwise `i` stays on the first digit, which is then taken
            // for an unknown conversion: "%5d" comes out as "%5" and then a plain "d", so
            // unchanged.
            if (j > i && j < format.size() && format[j] == '$' && n > 0) {
                position = n - 1;
                i = j + 1;
            }
        }
        // Optional precision ".N".
        std::optional<int> precision;
        if (i < format.size() && format[i] == '.') {
            std::size_t j = i + 1;
            int n = 0;
            while (j < format.size() && isDigit(format[j]) && n < 100) {
                n = n * 10 + (format[j] - '0');
                ++j;
            }
            // A point without digits means precision 0, as in printf: "%.f" shows 3.0 as "3".
            precision = n;
            i = j;
        }
        // Length modifiers.
        while (i < format.size() &&
               (format[i] == 'l' || format[i] == 'h' || format[i] == 'q' || format[i] == 'z')) {
            ++i;
        }
        // The format ended inside a conversion, as in "100%"; the tail is kept as written.
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conversion = format[i++];
        std::size_t index = position ? *position : nextArgument;
        bool known = conversion == '@' || conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                     conversion == 'f' || conversion == 'g' || conversion == 's';
        // Neither case uses up an argument: "%x %d" with the argument 7 gives "%x 7".
        if (!known || index >= arguments.size()) {
            out.append(format.substr(start, i - start));
            continue;
        }
        // Positional conversions leave the running index alone: "%2$@ %@" with "a" and "b" gives
        // "b a".
        if (!position) {
            ++nextArgument;
        }
        const auto& argument = arguments[index];
        switch (conversion) {
        case 'd':
        case 'i':
            if (auto* d = std::get_if<double>(&argument)) {
                // The cast drops the fraction towards zero: 2.9 shows as "2" and -2.9 as "-2".
                out += integerText(static_cast<std::int64_t>(*d));
            } else {
                out += asText(argument);
            }
            break;
        case 'u':
            if (auto* v = std::get_if<std::int64_t>(&argument)) {
                out += unsignedText(*v);
            } else {
                out += asText(argument);
            }
            break;
        case 'f':
        case 'g': {
            double value = 0;
            if (auto* d = std::get_if<double>(&argument)) {
                value = *d;
            } else if (auto* v = std::get_if<std::int64_t>(&argument)) {
                value = static_cast<double>(*v);
            } else {
                out += asText(argument);
                break;
            }
            out += conversion == 'f' ? fixedText(value, precision.value_or(6))
                                     : generalText(value, precision.value_or(6));
            break;
        }
        default:
            out += asText(argument);
            break;
        }
    }
    return out;
}

// The plural form is tried only when there is an integer argument and a category for it. With
// arguments "Inbox" and 1, the count is 1, since text and floating-point arguments are passed
// over.
std::string LocalizedStringKey::resolve(std::string_view language) const {
    if (!isVerbatim) {
        // A text counting something may have a form per plural category of the language, under
        // its key, "|" and the category ("%lld requests|one"); the key's own entry is the other
        // form. The count is the text's first integer argument.
        const auto count = std::find_if(arguments.begin(), arguments.end(), [](const FormatArgument& a) {
            return std::holds_alternative<std::int64_t>(a);
        });
        if (count != arguments.end()) {
            // The plural rules need a real language code, so an empty `language` is replaced here;
            // the lookups below still get the empty one and apply their own default.
            const std::string shown = language.empty() ? foundation::Locale::currentLanguageCode()
                                                       : std::string(language);
            if (const auto category =
                    foundation::pluralCategory(std::get<std::int64_t>(*count), foundation::Locale(shown))) {
                // Kept in a named string because the request holds only views; it must outlive the
                // lookup and is compared with the result. A hook that returns the key itself
                // reports a missing entry that way, and the plain key is tried next.
                const std::string formKey = key + "|" + *category;
                auto form = lookUpLocalization(LocalizationRequest{formKey, table, bundle, language});
                if (form != formKey)
                    return formatLocalized(form, arguments);
            }
        }
    }
    auto format = isVerbatim ? key : lookUpLocalization(LocalizationRequest{key, table, bundle, language});
    // Without arguments the text skips the formatter, so a '%' needs no doubling, and "%%" would
    // show both signs. A verbatim text that has arguments is still formatted.
    if (arguments.empty()) {
        return format;
    }
    return formatLocalized(format, arguments);
}

} // namespace platform::declarative
