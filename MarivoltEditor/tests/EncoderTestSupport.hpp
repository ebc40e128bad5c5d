#pragma once

// What the encoder's tests share: clips made on the spot with the ffmpeg tool in a private
// folder, the log lines of a test, and running an encoder operation on the main executor.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::test {

// Runs argv without a shell; its standard output, or nothing when it failed to run or exited
// non-zero.
std::optional<std::string> runTool(const std::vector<std::string>& argv);
bool mediaToolsAvailable();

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

// `ffmpeg -y <args> folder/name`; throws when the tool fails.
std::filesystem::path makeMedia(const TemporaryFolder& folder, const std::string& name,
                                const std::vector<std::string>& args);
// A value of ffprobe's flat output for one stream ("v:0", "stream=codec_tag_string").
std::string probe(const std::filesystem::path& file, const std::string& stream, const std::string& entry);

// The messages of the system log while it lives (debug and up).
class LogLines {
public:
    LogLines();
    ~LogLines();
    std::vector<std::string> lines() const;
    // Whether some line ends with `text` (the message comes last on a line).
    bool has(const std::string& text) const;
    void clear();

private:
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_ =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previous_;
    platform::foundation::LogType previousThreshold_;
};

// Runs a task on the main executor to its end (driving the main executor meanwhile) and returns
// its result; fails the test when it takes longer than `seconds`.
template <class T> T runOnMain(platform::core::Task<T> task, int seconds = 60) {
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(std::chrono::seconds(seconds))) << "the operation did not finish";
    return handle.result();
}

// A URL asset of a file.
std::shared_ptr<platform::media::URLAsset> assetOf(const std::filesystem::path& file);

} // namespace marivolt::test

#define ENCODER_REQUIRE_FFMPEG()                                                                             \
    do {                                                                                                     \
        if (!::marivolt::test::mediaToolsAvailable()) {                                                      \
            GTEST_SKIP() << "the ffmpeg and ffprobe tools are not installed (scripts/setup installs them)";  \
        }                                                                                                    \
    } while (0)
