/*
 * Works out the process's diagnostic switches from environment variables and the standard
 * defaults. The mode text is cut into tokens once and kept beside them, and the two flags are kept
 * likewise, each behind its own once-flag, so later queries only read. The extra debug logging
 * pair bypasses these kept values and works on the defaults directly, so its getter can report a
 * new choice while the kept switches still hold the old one. Tracing asks the kept view-changes
 * flag before it runs either closure.
 */
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

#include "Platform/foundation/UserDefaults.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

namespace marivolt {

using platform::foundation::UserDefaults;

namespace {

// Folds only A to Z, by hand, so the result does not depend on the C locale and other bytes must
// match exactly. The sizes are compared first because this form of std::equal would read past the
// end of a shorter second string.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The variable's value when it is set and not empty.
std::optional<std::string> environmentValue(std::string_view key) {
    // A string view need not end in a null character, which getenv requires, so the key is copied
    // into a string first.
    const char* value = std::getenv(std::string(key).c_str());
    if (!value || !*value)
        return std::nullopt;
    // Returns a copy, since a later change to the environment may invalidate the pointer from
    // getenv.
    return std::string(value);
}

bool holdsToken(const std::vector<std::string>& tokens, std::string_view token) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const std::string& t) { return equalsIgnoringCase(t, token); });
}

struct Mode {
    std::string text;
    std::vector<std::string> tokens;
};

// Concurrent first callers wait until both the text and its tokens are filled in. The returned
// reference stays valid because the object is static.
const Mode& cachedMode() {
    static std::once_flag once;
    static Mode mode;
    std::call_once(once, [] {
        if (auto value = environmentValue(MarivoltPerformanceIsolation::modeEnvironmentKey))
            mode.text = std::move(*value);
        else
            mode.text =
                UserDefaults::standard().string(MarivoltPerformanceIsolation::modeDefaultsKey).value_or("");
        mode.tokens = MarivoltPerformanceIsolation::tokens(mode.text);
    });
    return mode;
}

} // namespace

std::vector<std::string> MarivoltPerformanceIsolation::tokens(std::string_view mode) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // For "a,,b" start goes 0, 2, 3, 5: the pieces are "a", an empty one that is dropped, and "b",
    // and 5 exceeds the size of 4. Without the min, a search that finds no separator would give
    // npos, whose successor wraps to 0, and the loop would begin again.
    while (start <= mode.size()) {
        const std::size_t end = std::min(mode.find_first_of(",; \n\t", start), mode.size());
        if (end > start)
            out.emplace_back(mode.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

const std::string& MarivoltPerformanceIsolation::mode() {
    return cachedMode().text;
}

bool MarivoltPerformanceIsolation::isMode(std::string_view token) {
    return holdsToken(cachedMode().tokens, token);
}

bool MarivoltPerformanceIsolation::isFlagEnabled(std::string_view defaultsKey,
                                                 std::string_view environmentKey) {
    // A value such as "0", "off" or " 1" (nothing is trimmed) gives false even when the stored
    // Boolean is true.
    if (auto value = environmentValue(environmentKey)) {
        for (std::string_view yes : {"1", "true", "yes", "on"}) {
            if (equalsIgnoringCase(*value, yes))
                return true;
        }
        return false;
    }
    return UserDefaults::standard().boolean(defaultsKey);
}

bool MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled() {
    static std::once_flag once;
    static bool enabled = false;
    // The flag rule looks up its sources afresh at each call; the once-flag fixes its first answer
    // for this process.
    std::call_once(once, [] {
        enabled = isFlagEnabled(cardPromotionDiagnosticsDefaultsKey, cardPromotionDiagnosticsEnvironmentKey);
    });
    return enabled;
}

bool MarivoltPerformanceIsolation::viewChangesDiagnosticsEnabled() {
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] {
        enabled = isFlagEnabled(viewChangesDiagnosticsDefaultsKey, viewChangesDiagnosticsEnvironmentKey);
    });
    return enabled;
}

void MarivoltPerformanceIsolation::traceChanges(const std::function<std::string()>& label,
                                                const std::function<void()>& action) {
    if (!viewChangesDiagnosticsEnabled())
        return;
    // The label first: whatever it writes itself stays out of the trace line.
    const std::string text = label ? label() : std::string();
    // std::endl flushes, so this line is out before the action writes anything of its own.
    std::cout << viewChangesDiagnosticsTag << ' ' << text << std::endl;
    if (action)
        action();
}

bool MarivoltPerformanceIsolation::extraDebugLoggingDefaultsEnabled() {
    auto& defaults = UserDefaults::standard();
    // Compares whole tokens, so a stored mode that lists further tokens still counts, but a longer
    // word containing this one does not.
    return holdsToken(tokens(defaults.string(modeDefaultsKey).value_or("")), diagnoseDiscoverToken) &&
           defaults.boolean(cardPromotionDiagnosticsDefaultsKey);
}

void MarivoltPerformanceIsolation::setExtraDebugLoggingDefaultsEnabled(bool enabled) {
    auto& defaults = UserDefaults::standard();
    // The stored mode is replaced or removed as a whole, along with any other tokens it held.
    if (enabled)
        defaults.set(std::string(diagnoseDiscoverToken), modeDefaultsKey);
    else
        defaults.removeObject(modeDefaultsKey);
    defaults.set(enabled, cardPromotionDiagnosticsDefaultsKey);
    defaults.set(false, viewChangesDiagnosticsDefaultsKey);
}

} // namespace marivolt
