#pragma once

// A player the renderer service can drive without media: it records what it is told and answers
// snapshots with a picture of the test's choice, optionally after a capture time on a clock.

#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Subjects.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marivolt::extension::testing {

namespace core = platform::core;
namespace graphics = platform::graphics;
namespace reactive = platform::reactive;
namespace wallpaper = marivolt::wallpaper;

class FakePlayer final : public wallpaper::RendererPlayer {
public:
    reactive::CurrentValueSubject<wallpaper::HostedPlayer::VideoPlayer> video{nullptr};
    reactive::CurrentValueSubject<std::shared_ptr<marivolt::WallpaperContent>> content{nullptr};
    reactive::CurrentValueSubject<std::optional<platform::foundation::Date>> ramp{std::nullopt};
    bool suspended = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> presentations;
    std::optional<graphics::Image> picture;
    core::Clock* captureClock = nullptr;
    core::Clock::Duration captureTime{};
    // Snapshot captures begun and answered: a test that moves the capture clock waits until the
    // capture waits on it, else the capture's time starts after the move and never ends.
    std::atomic<int> capturesStarted{0};
    std::atomic<int> capturesAnswered{0};

    reactive::AnyPublisher<wallpaper::HostedPlayer::VideoPlayer> visiblePlayer() const override {
        return video.eraseToAnyPublisher();
    }
    reactive::AnyPublisher<std::shared_ptr<marivolt::WallpaperContent>> visibleContent() const override {
        return content.eraseToAnyPublisher();
    }
    reactive::AnyPublisher<std::optional<platform::foundation::Date>> lockRampSettledAt() const override {
        return ramp.eraseToAnyPublisher();
    }
    bool revealIsSurfaceSwitch() const override { return false; }
    std::string hostMode() const override {
        return presentations.empty() ? "default" : presentations.back().first;
    }
    void beginRemoteHosting() override {}
    void endRemoteHosting() override {}
    bool isDestroyed() const override { return false; }
    bool isHostSuspended() const override { return suspended; }
    void setHostSuspended(bool value) override { suspended = value; }
    void setNeedsPlaybackVerification() override {}
    void updatePausedState(bool) override {}
    void setHostPresentation(const std::string& mode, const std::optional<std::string>& appearance) override {
        presentations.emplace_back(mode, appearance);
    }
    core::Task<std::optional<graphics::Image>> snapshotImage(int, int) override {
        ++capturesStarted;
        if (captureClock) {
            co_await core::sleepFor(captureTime, *captureClock);
        }
        ++capturesAnswered;
        co_return picture;
    }
};

} // namespace marivolt::extension::testing
