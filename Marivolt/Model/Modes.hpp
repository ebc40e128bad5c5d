#pragma once

#include "Marivolt/Model/ModelCoding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// How the displays share desktop queues: one per display, or one for all.
enum class DisplayMode { individual, mirrored };

const std::vector<DisplayMode>& allDisplayModes();
std::string label(DisplayMode mode);
// {"individual": {}} or {"mirrored": {}}.
coding::Json toJSON(DisplayMode mode);
platform::foundation::PropertyList toPropertyList(DisplayMode mode);
// Exactly one of the two keys, holding an object; other keys are not counted.
// Throws coding::DecodingError.
DisplayMode displayModeFromJSON(coding::Value json);

// How a video is fitted to its screen.
enum class ScalingMode { fill, fit };

const std::vector<ScalingMode>& allScalingModes();
std::string toString(ScalingMode mode);
std::optional<ScalingMode> scalingModeFromString(std::string_view text);
std::string label(ScalingMode mode);
std::string summary(ScalingMode mode);

// Whether playback runs.
enum class PlaybackState { playing, paused, stopped };

std::string toString(PlaybackState state);
std::optional<PlaybackState> playbackStateFromString(std::string_view text);

// Strict readers of the single-string forms. Throw coding::DecodingError.
ScalingMode scalingModeFromJSON(coding::Value json);
PlaybackState playbackStateFromJSON(coding::Value json);

} // namespace marivolt
