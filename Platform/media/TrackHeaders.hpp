#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

namespace platform::media::detail {

// What a QuickTime or MP4 file's track headers ('tkhd') say that FFmpeg does not report.
struct TrackHeader {
    bool enabled = true;
    float volume = 1.0f; // 8.8 fixed point in the file
};

// The track headers by track ID, read from the movie box of a QuickTime or MP4 file; empty for
// another file or one whose boxes cannot be read (at most a 64 MB movie box is read).
std::map<std::uint32_t, TrackHeader> readTrackHeaders(const std::filesystem::path& path);

} // namespace platform::media::detail
