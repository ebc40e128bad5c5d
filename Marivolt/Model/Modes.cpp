/*
 * Gives the display, scaling and playback modes their stored forms and the first two their
 * user-visible labels. Scaling and playback are stored as single strings, read by a lenient parser
 * that returns nullopt and a strict JSON reader built on it that throws. The display mode is
 * stored as an object whose one key names the case, so it has its own checks. Stored names are
 * fixed, while labels go through localizedModelString.
 */
#include "Marivolt/Model/Modes.hpp"

#include "Marivolt/Model/ModelStrings.hpp"
#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

const std::vector<DisplayMode>& allDisplayModes() {
    // The list is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    static const std::vector<DisplayMode> all = {DisplayMode::individual, DisplayMode::mirrored};
    return all;
}

std::string label(DisplayMode mode) {
    // The text is looked up on each call, so a localizer installed later takes effect on the next
    // one.
    return localizedModelString(mode == DisplayMode::individual ? "Per Display" : "Mirrored");
}

Json toJSON(DisplayMode mode) {
    Json json = Json::object();
    json[mode == DisplayMode::individual ? "individual" : "mirrored"] = Json::object();
    return json;
}

platform::foundation::PropertyList toPropertyList(DisplayMode mode) {
    platform::foundation::PropertyList::Dictionary d;
    d.emplace(mode == DisplayMode::individual ? "individual" : "mirrored",
              platform::foundation::PropertyList());
    return d;
}

DisplayMode displayModeFromJSON(Value json) {
    requireObject(json, "DisplayMode");
    bool hasIndividual = json.contains("individual");
    bool hasMirrored = json.contains("mirrored");
    // Equal flags mean neither key or both. A key holding null counts as present, so
    // {"individual": {}, "mirrored": null} is refused here, while {"individual": null} passes and
    // fails the object check below.
    if (hasIndividual == hasMirrored)
        fail("Invalid number of keys found, expected one.");
    const char* key = hasIndividual ? "individual" : "mirrored";
    if (!json.member(key).isObject())
        fail("Expected to decode the case \"" + std::string(key) + "\" from an object.");
    return hasIndividual ? DisplayMode::individual : DisplayMode::mirrored;
}

const std::vector<ScalingMode>& allScalingModes() {
    static const std::vector<ScalingMode> all = {ScalingMode::fill, ScalingMode::fit};
    return all;
}

std::string toString(ScalingMode mode) {
    return mode == ScalingMode::fill ? "fill" : "fit";
}

std::optional<ScalingMode> scalingModeFromString(std::string_view text) {
    if (text == "fill")
        return ScalingMode::fill;
    if (text == "fit")
        return ScalingMode::fit;
    return std::nullopt;
}

std::string label(ScalingMode mode) {
    return localizedModelString(mode == ScalingMode::fill ? "Fill Screen" : "Fit to Screen");
}

std::string summary(ScalingMode mode) {
    return localizedModelString(
        mode == ScalingMode::fill
            ? "Zoom video to fill the entire screen. May crop parts of the video on ultra-wide displays."
            : "Show the entire video without cropping. May show black bars on ultra-wide displays.");
}

std::string toString(PlaybackState state) {
    switch (state) {
    case PlaybackState::playing:
        return "playing";
    case PlaybackState::paused:
        return "paused";
    case PlaybackState::stopped:
        // Leaving the switch for the final return gives every path a value, which a switch without
        // a default does not guarantee to the compiler.
        break;
    }
    return "stopped";
}

std::optional<PlaybackState> playbackStateFromString(std::string_view text) {
    if (text == "playing")
        return PlaybackState::playing;
    if (text == "paused")
        return PlaybackState::paused;
    if (text == "stopped")
        return PlaybackState::stopped;
    return std::nullopt;
}

ScalingMode scalingModeFromJSON(Value json) {
    auto mode = scalingModeFromString(decodeString(json, "scalingMode"));
    // decodeString has already thrown for anything but a string, so json.string() may be used in
    // the message.
    if (!mode)
        fail("Cannot initialize ScalingMode from invalid String value " + json.string());
    return *mode;
}

PlaybackState playbackStateFromJSON(Value json) {
    auto state = playbackStateFromString(decodeString(json, "playbackState"));
    if (!state)
        fail("Cannot initialize PlaybackState from invalid String value " + json.string());
    return *state;
}

} // namespace marivolt
