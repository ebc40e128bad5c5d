#pragma once

// The clip the end-to-end tests of the agent and the extension play: eight seconds of ffmpeg's
// moving test pattern at 320x180 and 30 frames a second, H.264, made on the spot.

#include "Platform/foundation/Process.hpp"

#include <filesystem>

namespace marivolt::wallpaper::testing {

// Writes the clip to `clip`; false when ffmpeg could not make it.
inline bool makeTestPatternClip(const std::filesystem::path& clip) {
    platform::foundation::Process::Configuration make;
    make.executable = "/usr/bin/ffmpeg";
    make.arguments = {"-v",         "error",    "-f",
                      "lavfi",      "-i",       "testsrc=size=320x180:rate=30:duration=8",
                      "-c:v",       "libx264",  "-preset",
                      "ultrafast",  "-pix_fmt", "yuv420p",
                      clip.string()};
    return platform::foundation::Process::run(make).termination.succeeded();
}

} // namespace marivolt::wallpaper::testing
