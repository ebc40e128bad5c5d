#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::media {

class DecodePacer;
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

namespace detail {
class SharedDecode;
}

// The decoding side of one player item, as its player sees it. A worker thread reads the item's
// asset, decodes its video with a few FFmpeg threads, keeps at most one picture per composition
// interval, converts the kept pictures to BGRA for the outputs and queues a few of them for the
// presenter. The queue is small and the converted images are recycled, so memory stays bounded
// whatever the length.
//
// Pipelines of items that show the same video from the same place (the displays of a mirrored
// wallpaper, each with its own player) share one worker: one decode, one conversion per distinct
// output size and gravity. Each pipeline keeps its own reading position; a pipeline that seeks
// elsewhere, or falls too far behind the others (its player paused), moves to a decode of its own.
//
// The presenter (the player, on its executor) takes frames by time; the events come from worker
// threads and must be passed on to the player's executor by the receiver.
class PlaybackPipeline {
public:
    struct Events {
        std::function<void(const PlaybackSource&)> ready;          // the asset could be read
        std::function<void(const MediaError&)> failed;             // it could not; the worker stops
        std::function<void(std::uint64_t generation)> seekSettled; // first frame after a seek
        // A frame was queued after nextFrameTimeOrNotify() found none (or the pipeline has to be
        // asked again: it moved to a decode of its own).
        std::function<void()> frameQueued;
    };
    struct Options {
        int decoderThreads = 0; // FFmpeg threads per decoder; 0: a few, chosen by the frame size
        std::size_t queueCapacity = 3;
        bool sharesDecoding = true; // may share a decode with pipelines of the same video
        // A budget the decoder's pictures are taken from (a stand-in for a slower computer).
        std::shared_ptr<DecodePacer> pacer;
    };

    PlaybackPipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const PlayerItem> item,
                     Options options, Events events, std::vector<OutputTarget> outputs);
    ~PlaybackPipeline(); // leaves its decode; the last one out stops the worker and waits for it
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
    // The same; when none is queued, the frameQueued event comes once one is.
    std::optional<MediaTime> nextFrameTimeOrNotify();
    // The start of the last queued frame; invalid when none is queued.
    MediaTime lastFrameTime() const;
    // The worker has queued the last frame of the asset.
    bool reachedEnd() const;
    std::size_t queuedFrameCount() const;
    long framesDecoded() const;

    // What this pipeline's player wants of the decoder to keep up: what it may skip, and its
    // threads (0: the count it started with). A shared decode does what its most demanding
    // reader wants.
    void setLoad(VideoDecoder::Skipping skipping, int threads);
    // Whether the decoder found its queue full (it was ahead of this reader) since the last call.
    bool takeWaitedForRoom();
    // The end of the newest picture this reader has queued, else of the last it took; invalid
    // before the first.
    MediaTime availableUntil() const;
    // Pictures the decoder left out (skipped while behind, or not needed by the composition).
    long framesDroppedAtDecoder() const;
    // The decoder's threads now, and what it skips now.
    int decoderThreads() const;
    VideoDecoder::Skipping skipping() const;
    // Other pipelines read from the same decode (for tests and statistics).
    bool sharesDecode() const;

    // The FFmpeg threads a player's decoder starts with for pictures of this size: enough to decode
    // in real time on most computers, never FFmpeg's one per core (more only while it falls behind).
    static int threadsForFrameSize(int width, int height);

    // Where pipelines started from now on make their converted pictures (none: images of their own
    // bytes). A window system that shows pictures straight from memory it shares with its server
    // installs its allocator here; it is called on the decoding threads.
    static void setPictureAllocator(FrameScaler::Allocator allocator);

private:
    void rehomeIfEvicted();
    void moveToDecode(MediaTime target, MediaTime toleranceBefore, std::uint64_t generation);

    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<const PlayerItem> item_;
    Options options_;
    Events events_;
    std::vector<OutputTarget> outputs_;
    std::string key_; // what decodes it may share; empty: shares none
    std::shared_ptr<detail::SharedDecode> decode_;
    std::uint64_t tap_ = 0; // this pipeline's reader in decode_
    VideoDecoder::Skipping skipping_ = VideoDecoder::Skipping::none;
    int threads_ = 0;
};

} // namespace platform::media
