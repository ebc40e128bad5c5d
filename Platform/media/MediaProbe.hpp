#pragma once

#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/media/FormatDescription.hpp"
#include "Platform/media/MediaTime.hpp"
#include "Platform/media/MediaType.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace platform::media {

// What the container says about one track, read without decoding.
struct TrackInfo {
    int trackID = 0; // the stream's index + 1, so 0 never names a track
    int streamIndex = -1;
    MediaType mediaType = MediaType::other;
    std::string codecName;
    MediaTimeRange timeRange; // on the file's timeline, which starts at zero
    // Frames per second over the whole track (frame count / duration); 0 when unknown.
    float nominalFrameRate = 0;
    // The shortest distance between two frames' timestamps; invalid when unknown.
    MediaTime minFrameDuration;
    graphics::Size naturalSize; // coded picture size in pixels (video only)
    // The display matrix of the track (rotation, flips), identity when the file has none.
    graphics::AffineTransform preferredTransform;
    // The colour the container describes (its 'colr' atom, or the stream's own header), by
    // FFmpeg's names; empty when unspecified. Video only.
    std::string colorPrimaries, transferFunction, colorMatrix;
    bool fullRange = false;
    // One description per sample entry; empty when the container names no sample entry.
    std::vector<FormatDescription> formatDescriptions;
    // Bits per second: the sizes of the samples in the container's index over the track's
    // duration; 0 when the index has no sizes.
    float estimatedDataRate = 0;
    // From the track header of a QuickTime or MP4 file; other containers give enabled and 1.0.
    bool isEnabled = true;
    float preferredVolume = 1.0f;
};

struct MediaFileInfo {
    MediaTime duration; // the longest track, or the container's duration
    std::vector<TrackInfo> tracks;
};

// Reads the container of a local file. Throws MediaError.
MediaFileInfo probeMediaFile(const std::filesystem::path& path);

} // namespace platform::media
