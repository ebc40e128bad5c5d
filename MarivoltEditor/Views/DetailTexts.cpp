/*
 * Turns the source and output facts into the localized texts of the detail rows. detailRows builds
 * each row from small helpers; the rates go through oneDecimalText into withArgument, which puts
 * them into a translated pattern. Formatters and decimal separators sit in function-local static
 * maps keyed by locale identifier. Nothing locks these maps, so the functions have to be called
 * from one thread at a time.
 */
#include "MarivoltEditor/Views/DetailTexts.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "Platform/foundation/DateFormatter.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/MeasurementFormatter.hpp"
#include "Platform/foundation/NumberFormatter.hpp"

#include <cmath>
#include <map>
#include <memory>

namespace marivolt {

namespace foundation = platform::foundation;

namespace {

// Formatters are made once per locale (the screens redraw these texts on every change).
template <class F, class Make> const F& cached(std::map<std::string, std::unique_ptr<F>>& cache,
                                                const std::string& locale, Make make) {
    // operator[] adds an empty slot for a new locale. The formatter lives behind a unique_ptr in a
    // map node, so the returned reference stays valid while other locales are added.
    auto& slot = cache[locale];
    if (!slot)
        slot = std::make_unique<F>(make());
    return *slot;
}

const foundation::NumberFormatter& oneDigitFormatter(const std::string& locale) {
    static std::map<std::string, std::unique_ptr<foundation::NumberFormatter>> cache;
    return cached(cache, locale, [&] {
        return foundation::NumberFormatter(foundation::NumberFormatter::decimalOneDigitSettings(), locale);
    });
}

// The locale's decimal separator, read from the formatter's own text of one half.
const std::string& decimalSeparator(const std::string& locale) {
    static std::map<std::string, std::string> cache;
    auto found = cache.find(locale);
    if (found != cache.end())
        return found->second;
    std::string half = oneDigitFormatter(locale).string(0.5).value_or("0.5");
    std::string separator = ".";
    // Takes the text between the first 0 and the last 5: "0,5" gives ",". The length is not fixed
    // at one byte, so multi-byte separators work too. If nothing lies between, "." stays.
    if (auto zero = half.find('0'), five = half.rfind('5');
        zero != std::string::npos && five != std::string::npos && five > zero + 1)
        separator = half.substr(zero + 1, five - zero - 1);
    return cache.emplace(locale, separator).first->second;
}

std::string localized(const std::string& key, const std::string& locale) {
    // An empty identifier looks the key up without naming a language.
    return locale.empty() ? editorLocalizedString(key)
                          : editorLocalizedString(key, foundation::Locale(locale).languageCode());
}

// A pattern of the strings table with its one "%@" argument.
std::string withArgument(const std::string& key, const std::string& argument, const std::string& locale) {
    std::string pattern = localized(key, locale);
    // Only the first placeholder is replaced, and a pattern without one comes back unchanged.
    if (auto at = pattern.find("%@"); at != std::string::npos)
        pattern.replace(at, 2, argument);
    return pattern;
}

std::string resolutionText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "\u00D7" + std::to_string(height);
}

std::string frameRateText(double rate, const std::string& locale) {
    return withArgument("%@ fps", oneDecimalText(rate, locale), locale);
}

std::string megabitsText(double bitsPerSecond, const std::string& locale) {
    return withArgument("%@ Mbps", oneDecimalText(bitsPerSecond / 1'000'000.0, locale), locale);
}

} // namespace

std::string oneDecimalText(double value, const std::string& localeIdentifier) {
    // NaN and infinities are shown as zero.
    if (!std::isfinite(value))
        value = 0;
    // The formatter gives at most one fractional digit; a whole value gets its ".0" here, in the
    // locale's separator, so every value shows exactly one.
    std::string text = oneDigitFormatter(localeIdentifier).string(value).value_or("0");
    // 24 comes from the formatter as "24" and becomes "24.0", or "24,0" in a locale with a decimal
    // comma; 23.5 already has its separator.
    const std::string& separator = decimalSeparator(localeIdentifier);
    if (text.find(separator) == std::string::npos)
        text += separator + "0";
    return text;
}

std::string durationText(double seconds) {
    return foundation::DateComponentsFormatter::positionalMinutesSeconds(std::isfinite(seconds) ? seconds : 0)
        .value_or("0:00");
}

std::string wholePercentText(double fraction, const std::string& localeIdentifier) {
    static std::map<std::string, std::unique_ptr<foundation::NumberFormatter>> cache;
    const auto& formatter = cached(cache, localeIdentifier, [&] {
        return foundation::NumberFormatter(foundation::NumberFormatter::percentWholeSettings(), localeIdentifier);
    });
    // If the formatter gives no text, the result is empty rather than a placeholder.
    return formatter.string(fraction).value_or("");
}

std::string fileSizeText(std::int64_t bytes, const std::string& localeIdentifier) {
    static std::map<std::string, std::unique_ptr<foundation::ByteCountFormatter>> cache;
    const auto& formatter = cached(cache, localeIdentifier, [&] {
        return foundation::ByteCountFormatter(foundation::ByteCountFormatter::CountStyle::file,
                                              localeIdentifier.empty() ? foundation::Locale::current()
                                                                       : foundation::Locale(localeIdentifier));
    });
    return formatter.string(bytes).value_or("");
}

std::array<DetailRowTexts, 6> detailRows(const SourceDetailFacts& source, const OutputDetailFacts& output,
                                         bool hasBeenTrimmed, std::optional<double> trimmedDuration,
                                         bool includeAudio, const std::string& locale) {
    std::string sourceRate;
    // A stored bitrate wins; otherwise the average over the file is used: 30,000,000 bytes x 8 /
    // 60 s = 4,000,000, shown as 4.0. With neither a bitrate nor a duration the rate is unknown.
    if (source.bitrate > 0)
        sourceRate = megabitsText(source.bitrate, locale);
    else if (source.duration > 0)
        sourceRate = megabitsText(double(source.fileSize) * 8.0 / source.duration, locale);
    else
        sourceRate = localized("Unknown", locale);

    std::string targetAudio;
    // A source without audio reads "No Audio" whatever includeAudio says; muting only matters when
    // there is sound.
    if (!source.hasAudio)
        targetAudio = localized("No Audio", locale);
    else
        targetAudio = localized(includeAudio ? "Audio" : "Muted", locale);

    // The trimmed length needs both the flag and a value; otherwise the target shows the source's
    // duration.
    const double targetDuration = hasBeenTrimmed && trimmedDuration ? *trimmedDuration : source.duration;
    // Each row holds a symbol name, the source text and the target text. The output codec is fixed
    // as HEVC.
    return {{
        {"viewfinder", resolutionText(source.width, source.height),
         resolutionText(output.width, output.height)},
        {"speedometer", frameRateText(source.frameRate, locale), frameRateText(output.frameRate, locale)},
        {"gauge", sourceRate, megabitsText(double(output.targetBitrate), locale)},
        {"film", source.codecType.empty() ? localized("Unknown", locale) : source.codecType, "HEVC"},
        {"speaker.wave.2", localized(source.hasAudio ? "Audio" : "No Audio", locale), targetAudio},
        {"clock", durationText(source.duration), durationText(targetDuration)},
    }};
}

} // namespace marivolt
