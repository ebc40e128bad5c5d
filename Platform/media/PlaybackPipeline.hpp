#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/MediaError.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::media {

class PlayerItem;

// Where and how converted pictures are wanted: one entry per player layer.
struct OutputTarget {
    std::uint64_t id = 0;
    graphics::Size size; // pixels; empty: the picture's own size
    VideoGravity gravity = VideoGravity::resizeAspect;
    bool operator==(const OutputTarget&) const = default;
};

// One composed picture, converted for every output that wanted it.
struct PipelineFrame {
    MediaTime time;     // on the item's timeline
    MediaTime duration; // how long the source frame lasts
    struct Output {
        std::uint64_t id;
        std::shared_ptr<const graphics::Image> image;
        graphics::Rect destination;
        graphics::Size targetSize;
    };
    std::vector<Output> outputs;
};

// The decoding side of one player item: a worker thread reads the item's asset, decodes its
// video with FFmpeg's threads, keeps at most one picture per composition interval, converts the
// kept pictures to BGRA for the outputs and queues a few of them for the presenter. The queue is
// small and the converted images are recycled, so memory stays bounded whatever the length.
//
// The presenter (the player, on its executor) takes frames by time; the events come from the
// worker thread and must be passed on to the player's executor by the receiver.
class PlaybackPipeline {
public:
    struct Events {
        std::function<void(const PlaybackSource&)> ready;          // the asset could be read
        std::function<void(const MediaError&)> failed;             // it could not; the worker stops
        std::function<void(std::uint64_t generation)> seekSettled; // first frame after a seek
    };
    struct Options {
        int decoderThreads = 0;
        std::size_t queueCapacity = 3;
    };

    PlaybackPipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const PlayerItem> item,
                     Options options, Events events, std::vector<OutputTarget> outputs);
    ~PlaybackPipeline(); // stops the worker and waits for it
    PlaybackPipeline(const PlaybackPipeline&) = delete;
    PlaybackPipeline& operator=(const PlaybackPipeline&) = delete;

    // Drops what is queued and continues from `target`: frames ending before `target - before`
    // are skipped (an infinite tolerance skips nothing after the key frame).
    void seek(MediaTime target, MediaTime toleranceBefore, std::uint64_t generation);

    void setOutputs(std::vector<OutputTarget> outputs);

    // Removes every queued frame that starts at or before `time` and returns the last of them.
    std::optional<PipelineFrame> takeFrame(MediaTime time);
    // The start of the next queued frame, if any.
    std::optional<MediaTime> nextFrameTime() const;
    // The start of the last queued frame; invalid when none is queued.
    MediaTime lastFrameTime() const;
    // The worker has queued the last frame of the asset.
    bool reachedEnd() const;
    std::size_t queuedFrameCount() const;
    long framesDecoded() const;

private:
    void run();
    void decodeLoop(const PlaybackSource& source);
    std::shared_ptr<graphics::Image> pooledImage(std::uint64_t outputId);

    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<const PlayerItem> item_;
    Options options_;
    Events events_;

    mutable std::mutex mutex_; // guards every field below and the queue
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<OutputTarget> outputs_;
    std::deque<PipelineFrame> queue_;
    bool ended_ = false;
    struct SeekRequest {
        MediaTime target;
        MediaTime toleranceBefore;
        std::uint64_t generation;
    };
    std::optional<SeekRequest> pendingSeek_;
    std::uint64_t generation_ = 0; // of the frames being produced
    long framesDecoded_ = 0;

    // Worker-only state.
    std::map<std::uint64_t, std::vector<std::shared_ptr<graphics::Image>>> pool_;
    std::thread worker_;
};

} // namespace platform::media
