/*
 * Turns an extension request into a plain RequestInfo in two stages. readRequest first unwraps
 * nested stored properties until it reaches the level that holds a destination, and takes typed
 * values from there. It then parses the remaining choices out of that same level's description.
 * The helpers report absence with an empty result, so a missing piece leaves a default instead of
 * raising an error.
 */
#pragma once

// How a wallpaper extension reads the system's objects: an independent reader written from the
// extension's rules, for the tests and the test extension. It reads stored properties by their
// labels and the textual description only, never the builders' own types.

#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <cstdint>
#include <optional>
#include <regex>
#include <string>

namespace platform::host::testing {

// The initial values double as the answer for whatever a request lacks, and a request that is no
// object yields them unchanged.
struct RequestInfo {
    double width = 1920;
    double height = 1080;
    double scale = 2;
    std::uint32_t displayID = 0;
    bool isPreview = false;
    bool hasDestination = false;
    std::string mode = "default";
    std::string activity = "active";
    std::string appearance = "light";
};

/// The text between "<key>: " and the first "," after it (else the first ")"); nothing when
/// either is missing.
inline std::optional<std::string> describedField(const std::string& key, const std::string& text) {
    const auto at = text.find(key + ": ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The 2 skips the colon and space. For "activity" in "(activity: idle, x)", at is 1, start is
    // 1 + 8 + 2 = 11 and the comma is at 15, giving "idle".
    const auto start = at + key.size() + 2;
    auto end = text.find(',', start);
    if (end == std::string::npos) {
        end = text.find(')', start);
    }
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(start, end - start);
}

inline std::vector<std::pair<std::string, objc::Value>> storedProperties(const objc::Value& value) {
    if (const auto* object = value.get<objc::ObjectRef>(); object && *object) {
        return (*object)->storedProperties();
    }
    if (const auto* structure = value.get<objc::StructureRef>(); structure && *structure) {
        return (*structure)->fields;
    }
    return {};
}

// get yields a pointer to the held reference, so the second half of each test rejects a reference
// that is itself null.
inline bool isObject(const objc::Value& value) {
    return (value.get<objc::ObjectRef>() && *value.get<objc::ObjectRef>()) ||
           (value.get<objc::StructureRef>() && *value.get<objc::StructureRef>());
}

/// The identifier: the upper-case UUID in the description of the first stored property, else that
/// whole description.
inline std::string wallpaperIdentifier(const objc::Value& argument) {
    std::string text = "nil";
    if (isObject(argument)) {
        const auto properties = storedProperties(argument);
        text = properties.empty() ? argument.description() : properties.front().second.description();
    }
    // Compiled once, on the first call. The search accepts a UUID inside longer text, but one with
    // lower-case letters does not match and the whole text is returned.
    static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::smatch match;
    if (std::regex_search(text, match, uuid)) {
        return match.str();
    }
    return text;
}

inline RequestInfo readRequest(const objc::Value& request) {
    RequestInfo info;
    if (!isObject(request)) {
        return info;
    }
    auto properties = storedProperties(request);
    if (properties.empty()) {
        return info;
    }
    objc::Value payload = properties.front().second;
    // Unwraps at most three levels. With rawValue, then box, then a level with a destination, two
    // rounds descend and the third stops.
    for (int i = 0; i < 3; ++i) {
        const auto fields = storedProperties(payload);
        bool hasDestination = false;
        const objc::Value* next = nullptr;
        for (const auto& [label, value] : fields) {
            hasDestination = hasDestination || label == "destination";
            // The first wrapper label in stored order wins; a later one is ignored.
            if (!next && (label == "rawValue" || label == "box")) {
                next = &value;
            }
        }
        // Tested before descending, so a level with both a destination and a box is read, not
        // unwrapped.
        if (hasDestination) {
            break;
        }
        if (next) {
            // next points into fields, which ends with this round, so the value is taken out
            // before then.
            payload = objc::Value(*next);
        } else if (fields.size() == 1) {
            payload = fields.front().second;
        } else {
            break;
        }
    }
    for (const auto& [label, value] : storedProperties(payload)) {
        if (label == "isPreview" && value.get<bool>()) {
            info.isPreview = *value.get<bool>();
        } else if (label == "destination") {
            info.hasDestination = true;
            for (const auto& [key, field] : storedProperties(value)) {
                // Label and type must both match; a size of another type leaves the default width
                // and height.
                if (key == "size" && field.get<objc::Size>()) {
                    info.width = field.get<objc::Size>()->width;
                    info.height = field.get<objc::Size>()->height;
                } else if (key == "scaleFactor" && field.get<double>()) {
                    info.scale = *field.get<double>();
                } else if (key == "directDisplayID" && field.get<objc::UInt32>()) {
                    info.displayID = field.get<objc::UInt32>()->value;
                }
            }
        }
    }
    const auto text = payload.description();
    info.mode = describedField("presentationMode", text).value_or("default");
    info.activity = describedField("activity", text).value_or("active");
    info.appearance = describedField("systemAppearance", text).value_or("light");
    return info;
}

} // namespace platform::host::testing
