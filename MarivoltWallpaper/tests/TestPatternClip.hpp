#pragma once

// The clip the agent's and the extension's tests play: ffmpeg's moving test pattern, H.264, made
// on the spot; by default eight seconds at 320x180 and 30 frames a second.

#include "Platform/foundation/Process.hpp"

#include <filesystem>
#include <string>

namespace marivolt::wallpaper::testing {

// Writes the clip to `clip`; false when ffmpeg could not make it. `pattern` is the test source's
// size, rate and duration.
inline bool makeTestPatternClip(const std::filesystem::path& clip,
                                const std::string& pattern = "size=320x180:rate=30:duration=8") {
    platform::foundation::Process::Configuration make;
    make.executable = "/usr/bin/ffmpeg";
    make.arguments = {"-v",         "error",    "-f",
                      "lavfi",      "-i",       "testsrc=" + pattern,
                      "-c:v",       "libx264",  "-preset",
                      "ultrafast",  "-pix_fmt", "yuv420p",
                      clip.string()};
    return platform::foundation::Process::run(make).termination.succeeded();
}

} // namespace marivolt::wallpaper::testing
