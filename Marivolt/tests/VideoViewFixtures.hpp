#pragma once

// Movie clips made on the spot with the ffmpeg tool, in a temporary folder, and the waits the video
// view tests need: work from the decoding threads arrives on the main executor in real time, while
// the playback clock is a manual one that only the test moves.

#include "Marivolt/Players/VideoView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace marivolt::testing {

// Runs `argv` without a shell; its standard output, or nothing when it failed.
inline std::optional<std::string> runTool(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = read(fds[0], buffer.data(), buffer.size())) > 0) {
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

inline bool ffmpegAvailable() {
    static bool available = runTool({"ffmpeg", "-hide_banner", "-version"}).has_value();
    return available;
}

// An H.264 clip of a lavfi source (a test pattern by default) of `seconds` at `fps` and `size`; throws when
// ffmpeg fails.
inline std::filesystem::path makeClip(const std::filesystem::path& folder, int fps, double seconds,
                                      const std::string& size = "160x90",
                                      const std::string& source = "testsrc") {
    std::string stem = source;
    std::replace_if(
        stem.begin(), stem.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
    std::string options = "size=" + size + ":rate=" + std::to_string(fps);
    std::string filter =
        source.find('=') == std::string::npos ? source + "=" + options : source + ":" + options;
    auto path = folder / (stem + "-" + std::to_string(fps) + "fps-" + std::to_string(int(seconds * 1000)) +
                          "ms-" + size + ".mp4");
    if (std::filesystem::exists(path)) {
        return path;
    }
    auto ok = runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter,
                       "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", path.string()});
    if (!ok) {
        throw std::runtime_error("ffmpeg could not make " + path.string());
    }
    return path;
}

// `clip` with a display matrix turning it by `degrees` (written on a stream copy).
inline std::filesystem::path makeRotatedCopy(const std::filesystem::path& clip, int degrees) {
    auto path = clip.parent_path() / (clip.stem().string() + "-rotated" + std::to_string(degrees) + ".mp4");
    auto ok = runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", clip.string(), "-c",
                       "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees), path.string()});
    if (!ok) {
        throw std::runtime_error("ffmpeg could not make " + path.string());
    }
    return path;
}

// A movie file with sound only.
inline std::filesystem::path makeSoundOnlyClip(const std::filesystem::path& folder) {
    auto path = folder / "sound-only.m4a";
    auto ok = runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=1", "-c:a", "aac", path.string()});
    if (!ok) {
        throw std::runtime_error("ffmpeg could not make " + path.string());
    }
    return path;
}

// Runs main-executor work until `done` or the real-time limit (for the decoding threads).
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return platform::core::MainExecutor::shared().runUntil(done, limit);
}

inline platform::core::Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(s));
}

// Clips shared by every test of a suite (made once), a manual clock and views made on it.
class VideoViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ffmpegAvailable()) {
            folder_ = new platform::foundation::TemporaryDirectory("video-view");
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!ffmpegAvailable()) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
    }
    void TearDown() override {
        for (auto& view : views_) {
            view->dispose();
        }
        views_.clear();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    static std::filesystem::path clip(int fps, double seconds = 1.2) {
        return makeClip(folder_->path(), fps, seconds);
    }
    static const std::filesystem::path& folder() { return folder_->path(); }

    VideoView::Options options() {
        VideoView::Options o;
        o.clock = &clock;
        o.decoderThreads = 1;
        return o;
    }

    std::shared_ptr<VideoView> makeView(const std::filesystem::path& file, double speed = 1.0) {
        auto view = VideoView::make(file.string(), speed, options());
        view->setFrame({0, 0, 160, 90});
        views_.push_back(view);
        return view;
    }
    template <class View> std::shared_ptr<View> keep(std::shared_ptr<View> view) {
        view->setFrame({0, 0, 160, 90});
        views_.push_back(view);
        return view;
    }

    // Waits until the preparation has ended (with or without a player).
    static bool waitPrepared(const VideoView& view) {
        return waitFor([&] { return !view.isPreparing(); });
    }
    // Waits until the player's current item is ready and a picture is on the layer.
    static bool waitShowing(const VideoView& view) {
        return waitFor([&] {
            auto player = view.player();
            auto item = player ? player->currentItem() : nullptr;
            return item && item->status() != platform::media::PlayerItem::Status::unknown &&
                   view.playerLayer()->isReadyForDisplay();
        });
    }

    // Moves the clock in small steps, letting the decoder keep ahead of the time after each.
    void play(const VideoView& view, double duration, double step = 1.0 / 60) {
        for (double t = 0; t < duration - 1e-9; t += step) {
            clock.advance(seconds(std::min(step, duration - t)));
            waitFor([&] {
                auto player = view.player();
                if (!player || !player->currentItem() ||
                    player->currentItem()->status() == platform::media::PlayerItem::Status::failed) {
                    return true;
                }
                auto buffered = player->bufferedUntil();
                return buffered.isValid() && buffered > player->currentTime();
            });
        }
    }

    platform::core::ManualClock clock;

private:
    static inline platform::foundation::TemporaryDirectory* folder_ = nullptr;
    std::vector<std::shared_ptr<VideoView>> views_;
};

} // namespace marivolt::testing
