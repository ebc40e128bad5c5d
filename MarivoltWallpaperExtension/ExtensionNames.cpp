/*
 * Derives the extension's service, group and folder names from one bundle identifier, and writes
 * its log lines and health markers. The identifier passes through rendererServiceName to
 * applicationGroupIdentifier, whose result picks both the group container and the suite that
 * recordHealthMarker opens. The names are worked out anew on each call, so an identifier set for
 * testing shows in the next one. That override is the shared mutable state here, and a mutex
 * guards it.
 */
#include "MarivoltWallpaperExtension/ExtensionNames.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>

namespace marivolt::extension {

namespace foundation = platform::foundation;
using foundation::PropertyList;

namespace {

// The part must not be empty, or the loop would never end. The search resumes where it erased, so
// a match formed across the gap from earlier text stays: removing "ab" from "aabb" leaves "ab".
void removeAll(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

std::mutex& identifierMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read or write this only while holding identifierMutex.
std::optional<std::string>& identifierOverride() {
    static std::optional<std::string> identifier;
    return identifier;
}

// The value as a whole number by truncation; values no 64-bit integer holds print as they are.
std::string truncatedText(double value) {
    // The bound lies just under 2^63 (about 9.223e18), which keeps the cast defined. Truncation
    // goes toward zero: -2.7 gives "-2".
    if (std::isfinite(value) && std::fabs(value) < 9.2e18) {
        return std::to_string(static_cast<long long>(std::trunc(value)));
    }
    // Finite values beyond the bound end here too, so 1e19 prints "inf".
    return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
}

// An empty array passes; a single entry that is no dictionary rejects the whole list.
bool isMarkerList(const PropertyList& value) {
    const auto* array = value.array();
    if (!array) {
        return false;
    }
    for (const auto& entry : *array) {
        if (!entry.dictionary()) {
            return false;
        }
    }
    return true;
}

} // namespace

// "com.pelwarn.MarivoltBeta.WallpaperExtension" leaves "Beta", while the release identifier, also
// used for nullopt, leaves nothing.
std::string rendererServiceName(std::optional<std::string_view> bundleIdentifier) {
    std::string flavour(bundleIdentifier.value_or(releaseBundleIdentifier));
    removeAll(flavour, "com.pelwarn.Marivolt");
    removeAll(flavour, ".WallpaperExtension");
    return "H8MW3TRV5N.group.com.pelwarn.Marivolt" + flavour + ".renderer";
}

std::string rendererServiceName() {
    return rendererServiceName(extensionBundleIdentifier());
}

std::string applicationGroupIdentifier(std::optional<std::string_view> bundleIdentifier) {
    auto name = rendererServiceName(bundleIdentifier);
    removeAll(name, ".renderer");
    return name;
}

std::string applicationGroupIdentifier() {
    return applicationGroupIdentifier(extensionBundleIdentifier());
}

std::string extensionBundleIdentifier() {
    {
        std::lock_guard lock(identifierMutex());
        if (identifierOverride()) {
            // The copy is made before the lock is released, so a concurrent setter cannot change
            // it midway.
            return *identifierOverride();
        }
    }
    return pelwarn::Bundle::main().bundleIdentifier().value_or(std::string(releaseBundleIdentifier));
}

void setExtensionBundleIdentifierForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(identifierMutex());
    identifierOverride() = std::move(identifier);
}

std::optional<std::filesystem::path> groupContainer() {
    try {
        return foundation::Paths::groupContainer(applicationGroupIdentifier());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::filesystem::path extensionCachesFolder() {
    return foundation::Paths::caches() / extensionBundleIdentifier();
}

void extensionLog(std::string_view message) {
    static const foundation::SystemLog log{std::string(logSubsystem), std::string(logCategory)};
    log.log(foundation::LogType::default_, message);
}

void recordHealthMarker(const std::string& kind, const std::string& reason, std::optional<double> value) {
    std::optional<foundation::UserDefaults> suite;
    try {
        suite.emplace(applicationGroupIdentifier());
    } catch (const std::exception&) {
        // Returning here skips the log line as well, unlike a failed update below.
        return;
    }

    PropertyList::Dictionary record;
    record["kind"] = kind;
    record["reason"] = reason;
    record["at"] = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    record["build"] = pelwarn::Bundle::main().infoString("CFBundleVersion").value_or("unknown");
    record["os"] = platform::system::OperatingSystemVersion::currentVersionString();
    if (value) {
        record["value"] = *value;
    }

    try {
        suite->update(std::string(healthMarkersKey), [&record](const foundation::UserDefaultsValue& stored) {
            PropertyList::Array markers;
            // A missing or malformed list is replaced by a new one holding just this marker.
            if (stored && isMarkerList(*stored)) {
                markers = *stored->array();
            }
            markers.emplace_back(record);
            if (markers.size() > healthMarkerLimit) {
                // With 50 stored, the append makes 51 and the oldest goes. The size check keeps
                // the end iterator's offset from reaching before the beginning.
                markers.erase(markers.begin(), markers.end() - std::ptrdiff_t(healthMarkerLimit));
            }
            return foundation::UserDefaultsValue(PropertyList(std::move(markers)));
        });
    } catch (const std::exception&) {
        // The suite's file could not be replaced: the marker is lost, as with a suite that does
        // not open. The log line still says what happened.
    }

    auto line = "health: " + kind + " " + reason;
    if (value) {
        // Only the log text is truncated; the stored marker keeps the full value.
        line += " " + truncatedText(*value);
    }
    extensionLog(line);
}

} // namespace marivolt::extension
