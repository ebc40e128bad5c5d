/*
 * Gives tests media built in memory from facts they supply, with loads that throw or stall on
 * demand. A test makes the asset, adds video tracks with their failure flags, and then asks the
 * asset for tracks; each list is built afresh from the stored facts. The gate and the failure
 * flags act inside the coroutine loads, so duration() still answers at once while loadDuration()
 * is held or set to fail.
 */
#pragma once

// Tracks and assets whose loads fail or stall on purpose, for the paths real files cannot take.

#include "Platform/core/Continuation.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaError.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace marivolt::test {

// A track over given facts whose chosen loads throw.
class StandInTrack : public platform::media::AssetTrack {
public:
    // Tests give the flags by position: {false, false, true} fails the data-rate load alone. With
    // the defaults the loads return what info() holds.
    struct Failures {
        bool naturalSize = false;
        bool formatDescriptions = false;
        bool dataRate = false;
    };
    StandInTrack(std::shared_ptr<const platform::media::Asset> asset, platform::media::TrackInfo info,
                 Failures failures)
        : AssetTrack(std::move(asset), std::move(info), {}), failures_(failures) {}

    platform::core::Task<platform::graphics::Size> loadNaturalSize() const override {
        if (failures_.naturalSize) {
            throw platform::media::MediaError(platform::media::MediaError::Code::cannotOpen, "no size");
        }
        co_return info().naturalSize;
    }
    platform::core::Task<std::vector<platform::media::FormatDescription>>
    loadFormatDescriptions() const override {
        if (failures_.formatDescriptions) {
            throw platform::media::MediaError(platform::media::MediaError::Code::cannotOpen,
                                              "no descriptions");
        }
        co_return info().formatDescriptions;
    }
    platform::core::Task<float> loadEstimatedDataRate() const override {
        if (failures_.dataRate) {
            throw platform::media::MediaError(platform::media::MediaError::Code::cannotOpen, "no data rate");
        }
        co_return info().estimatedDataRate;
    }

private:
    Failures failures_;
};

// Something the duration load waits on until the test opens it.
class Gate {
public:
    platform::core::Task<void> pass() {
        auto wait = [this](platform::core::Continuation<void> c) {
            std::lock_guard lock(mutex_);
            // open_ is tested and the waiter stored under one lock, so an open() at the same
            // moment either finds the waiter in the list or has already set open_; no waiter is
            // missed.
            if (open_) {
                c.resume();
                return;
            }
            waiting_.push_back(std::move(c));
            // Set only when a caller is really parked: going through a gate that is already open
            // leaves it false.
            reached_ = true;
        };
        co_await platform::core::withContinuation<void>(wait);
    }
    void open() {
        std::vector<platform::core::Continuation<void>> waiting;
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            // The list is emptied as it is taken, so a second open() resumes nobody twice, and the
            // resumes below run without the lock.
            waiting.swap(waiting_);
        }
        for (auto& c : waiting) {
            c.resume();
        }
    }
    bool reached() const {
        std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    mutable std::mutex mutex_;
    bool open_ = false;
    bool reached_ = false;
    std::vector<platform::core::Continuation<void>> waiting_;
};

// An asset that is not a file: a duration and video tracks made from given facts. Its duration
// load can wait at a gate. Like a real asset it keeps its tracks' facts and hands out new tracks,
// each holding the asset: kept tracks would hold the asset that holds them, and neither would go.
class StandInAsset : public platform::media::Asset {
public:
    // tracks() calls shared_from_this(), which needs a shared_ptr owner, so the constructor is
    // private and this is the way in. std::make_shared could not reach that constructor.
    static std::shared_ptr<StandInAsset> make(platform::media::MediaTime duration) {
        return std::shared_ptr<StandInAsset>(new StandInAsset(duration));
    }
    void addVideoTrack(platform::media::TrackInfo info, StandInTrack::Failures failures = {}) {
        // Overrides the type the caller gave, since tracks() hands these out as video.
        info.mediaType = platform::media::MediaType::video;
        video_.push_back(VideoTrack{std::move(info), failures});
    }
    void setGate(std::shared_ptr<Gate> gate) { gate_ = std::move(gate); }
    void setDurationFails(bool fails) { durationFails_ = fails; }

    platform::core::Task<platform::media::MediaTime> loadDuration() const override {
        // The gate comes before the failure check: with both set the load first waits and then
        // throws, and the flag is read only after the gate lets the load through.
        if (gate_) {
            co_await gate_->pass();
        }
        if (durationFails_) {
            throw platform::media::MediaError(platform::media::MediaError::Code::cannotOpen, "no duration");
        }
        co_return duration_;
    }
    platform::core::Task<platform::media::AssetTrackList>
    loadTracks(platform::media::MediaType type) const override {
        co_return tracks(type);
    }
    platform::media::MediaTime duration() const override { return duration_; }
    platform::media::AssetTrackList tracks(platform::media::MediaType type) const override {
        if (type != platform::media::MediaType::video) {
            return {};
        }
        platform::media::AssetTrackList tracks;
        for (const auto& track : video_) {
            // Each call makes new objects, and a track added later appears only in lists made
            // after it.
            tracks.push_back(std::make_shared<StandInTrack>(shared_from_this(), track.info, track.failures));
        }
        return tracks;
    }
    std::optional<platform::media::MediaTime> durationIfLoaded() const override { return duration_; }
    platform::media::PlaybackSource playbackSource() const override {
        throw platform::media::MediaError(platform::media::MediaError::Code::noVideoTrack, "a stand-in");
    }

private:
    explicit StandInAsset(platform::media::MediaTime duration) : duration_(duration) {}

    platform::media::MediaTime duration_;
    struct VideoTrack {
        platform::media::TrackInfo info;
        StandInTrack::Failures failures;
    };
    std::vector<VideoTrack> video_;
    std::shared_ptr<Gate> gate_;
    bool durationFails_ = false;
};

} // namespace marivolt::test
