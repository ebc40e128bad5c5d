#pragma once

// Test clips made on the spot with the ffmpeg command-line tool, in a temporary folder that
// the fixture removes again.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::media::testing {

// Runs `argv` (no shell) and returns its standard output, or nothing when it could not be
// started or exited with a non-zero status.
std::optional<std::string> runTool(const std::vector<std::string>& argv);

bool toolAvailable(const std::string& name);

// A private temporary folder, removed with everything in it on destruction.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ClipSpec {
    std::string source = "testsrc=size=320x180"; // a lavfi source without its rate
    int frameRate = 24;
    double seconds = 1.2;
    std::string codec = "libx264";
    int rotation = 0;        // the "rotate" tag written into the track's display matrix
    std::string extraFilter; // appended to the filter chain, e.g. "noise=alls=80:allf=t"
    std::string container = "mp4";
    int gop = 0; // key frame interval; 0 keeps the encoder's default
    std::string pixelFormat = "yuv420p";
    std::vector<std::string> encoderArguments; // passed to ffmpeg before the output file
};

// Encodes a clip as described; throws std::runtime_error when ffmpeg fails.
std::filesystem::path makeClip(const TemporaryFolder& folder, const std::string& name, const ClipSpec& spec);

// One value of ffprobe's flat output for the first video stream ("stream=avg_frame_rate") or
// the container ("format=duration").
std::string ffprobeValue(const std::filesystem::path& file, const std::string& entry);

// Parses "24/1" or "1.208" into a double.
double parseRational(const std::string& text);

} // namespace platform::media::testing

#define MEDIA_REQUIRE_FFMPEG()                                                                               \
    do {                                                                                                     \
        if (!::platform::media::testing::toolAvailable("ffmpeg") ||                                          \
            !::platform::media::testing::toolAvailable("ffprobe")) {                                         \
            GTEST_SKIP() << "the ffmpeg and ffprobe tools are not installed (scripts/setup installs them)";  \
        }                                                                                                    \
    } while (0)
