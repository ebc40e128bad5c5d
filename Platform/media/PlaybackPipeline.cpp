/*
 * Decodes a video on a worker thread and hands scaled pictures to one or more players through a
 * queue. Each PlaybackPipeline is one reader of a SharedDecode; readers with equal sharing keys
 * can join one decode found through a registry of weak references, and a reader that seeks
 * elsewhere or lags too far moves to another decode. The worker waits for room, reads the spans of
 * the source, drops stale or surplus pictures, scales the rest once per distinct output and queues
 * them. Readers take frames by time, which trims the queue and wakes the worker. One mutex per
 * decode guards this state, and event handlers run with it released.
 */
#include "Platform/media/PlaybackPipeline.hpp"

#include "Platform/media/DecodePacer.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <sstream>

namespace platform::media {

namespace {

// Frames a reader may lag behind the fastest reader of a shared decode before it is moved to a
// decode of its own (so a paused display never holds the playing ones back).
constexpr std::size_t kSharedSlack = 6;

// Seek targets closer than this count as the same place.
constexpr double kSamePlace = 1e-3;

// Invalid means that no cap applies and every picture is kept, so callers test isValid() first. A
// null item is allowed: firstItemLocked() returns one when no live reader is left.
MediaTime intervalOf(const std::shared_ptr<const PlayerItem>& item) {
    std::shared_ptr<const VideoComposition> composition = item ? item->videoComposition() : nullptr;
    return composition ? composition->effectiveFrameInterval() : MediaTime::invalid();
}

// Readers can share pictures only if the same ones are kept, so the cap is part of the sharing
// key. Twelve digits round away floating-point noise: an interval of 1/25 s reads "0.04".
std::string intervalKey(MediaTime interval) {
    if (!interval.isValid()) {
        return "every";
    }
    std::ostringstream out;
    out.precision(12);
    out << interval.seconds();
    return out.str();
}

// What decides the pictures of a decode: the spans of files, the transform and the composition
// interval. Empty when the asset would have to read its file to say (the player's thread must not
// wait for that); such a pipeline decodes alone.
std::string sharingKey(const Asset& asset, const std::shared_ptr<const PlayerItem>& item) {
    if (!asset.durationIfLoaded()) {
        return {};
    }
    PlaybackSource source;
    try {
        source = asset.playbackSource();
    } catch (const std::exception&) {
        // Not reported here: the empty key only turns sharing off. The worker asks the asset again
        // in run() and sends a failure through the failed event.
        return {};
    }
    if (source.segments.empty()) {
        return {};
    }
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart, so spans or transforms
    // that differ in the last bit still get different keys.
    out.precision(17);
    for (const PlaybackSegment& s : source.segments) {
        out << s.file.string() << '\n'
            << s.sourceTrackID << ' ' << s.sourceRange.start.seconds() << ' '
            << s.sourceRange.duration.seconds() << ' ' << s.targetStart.seconds() << '\n';
    }
    const graphics::AffineTransform& t = source.preferredTransform;
    out << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.d << ' ' << t.tx << ' ' << t.ty << '\n';
    // The key is built once per pipeline, while addTap() compares the intervals again at each
    // join, so an interval that differs by then still refuses the reader.
    out << intervalKey(intervalOf(item));
    return out.str();
}

// Decides which outputs can use the same scaled image. The output's id is not part of it, so two
// displays of 640x360 with the same gravity cost one scaling per picture.
struct OutputKey {
    graphics::Size size;
    VideoGravity gravity = VideoGravity::resizeAspect;
    bool operator==(const OutputKey&) const = default;
};

std::mutex& allocatorMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returned by reference so that the setter can replace it; the caller must hold allocatorMutex()
// for as long as it uses the reference.
FrameScaler::Allocator& installedAllocator() {
    static FrameScaler::Allocator allocator;
    return allocator;
}

// Returns a copy made under the lock, so the worker can go on using it while another thread
// installs a different one.
FrameScaler::Allocator pictureAllocator() {
    std::lock_guard lock(allocatorMutex());
    return installedAllocator();
}

} // namespace

namespace detail {

// One worker decoding one video for one or more readers ("taps"), each the pipeline of one player.
class SharedDecode : public std::enable_shared_from_this<SharedDecode> {
public:
    SharedDecode(std::shared_ptr<const Asset> asset, PlaybackPipeline::Options options, std::string key)
        : asset_(std::move(asset)), options_(options), key_(std::move(key)) {
        // With a capacity of 0, aheadOfFastestLocked() < queueCapacity could never hold, and the
        // worker would wait forever without decoding a picture.
        if (options_.queueCapacity < 1) {
            options_.queueCapacity = 1;
        }
    }

    // The flag is set under the mutex so that the worker cannot test its condition, miss the
    // change and then sleep through the notification. The join waits for the picture in progress.
    // A decode that was never started has no thread to join.
    ~SharedDecode() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    // Kept apart from the constructor so that the first reader, its load and its seek are in place
    // before the worker looks at them. Call it once: assigning to a std::thread that is still
    // joinable ends the program.
    void start() {
        worker_ = std::thread([this] { run(); });
    }

    const std::string& key() const { return key_; }

    // Adds a reader at `target`; false when this decode cannot serve it from there (it has moved
    // on, it is stopping or failed, or it skips frames differently).
    bool addTap(std::uint64_t id, std::shared_ptr<const PlayerItem> item, PlaybackPipeline::Events events,
                std::vector<OutputTarget> outputs, MediaTime target, bool exact, std::uint64_t generation,
                bool mustJoin) {
        // These are filled in under the lock and acted on after it, because a handler that calls
        // back into this decode would deadlock on the mutex.
        std::optional<PlaybackSource> ready;
        std::optional<MediaError> failed;
        std::function<void()> settled;
        {
            std::lock_guard lock(mutex_);
            if (!mustJoin) {
                bool samePlace = std::fabs(target.seconds() - seekTarget_.seconds()) < kSamePlace;
                // An exact and a tolerant seek differ in whether an earlier picture is shown
                // first. Within a millisecond of the start there is none to show, so the kind of
                // seek does not matter there.
                bool sameSkipping = exact == seekExact_ || target.seconds() < kSamePlace;
                // Once a reader has taken a frame, trimLocked() may have dropped the first
                // pictures after the seek, and a newcomer would miss them. Example: a decode
                // sought to 5 s accepts a reader for 5.0004 s as long as nothing was taken, but
                // not one for 5.002 s.
                if (stopping_ || failed_ || takenSinceSeek_ || !samePlace || !sameSkipping ||
                    intervalOf(item) != intervalOf(firstItemLocked())) {
                    return false;
                }
            }
            Tap tap;
            tap.id = id;
            tap.item = std::move(item);
            tap.events = std::move(events);
            tap.outputs = std::move(outputs);
            tap.target = target;
            tap.generation = generation;
            // Joining a decode that has pictures queued already: the first of them is this
            // reader's first picture too.
            bool settledNow = !queue_.empty() && tap.events.seekSettled;
            if (settledNow) {
                tap.announce = false;
                settled = [call = tap.events.seekSettled, generation] { call(generation); };
            }
            // Adding the reader and copying readySource_ happen under one lock, and run() stores
            // the source and copies the readers under one lock too. So either the worker tells
            // this reader that the asset is ready or the code below does, not both and not
            // neither.
            taps_.push_back(std::move(tap));
            ready = readySource_;
            failed = failed_;
        }
        wake_.notify_all();
        // The worker has told the others already: tell the newcomer here.
        if (ready || failed) {
            Tap* tap = nullptr;
            PlaybackPipeline::Events events;
            {
                std::lock_guard lock(mutex_);
                // Looked up again by id, since the list may have changed while the lock was free.
                // The events are copied so that they can be called after the lock is released,
                // even if the reader is removed meanwhile.
                tap = findLocked(id);
                if (tap) {
                    events = tap->events;
                }
            }
            if (ready && events.ready) {
                events.ready(*ready);
            }
            if (failed && events.failed) {
                events.failed(*failed);
            }
        }
        if (settled) {
            settled();
        }
        return true;
    }

    // Removes a reader; true when none is left.
    bool removeTap(std::uint64_t id) {
        bool empty;
        {
            std::lock_guard lock(mutex_);
            taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [&](const Tap& t) { return t.id == id; }),
                        taps_.end());
            // The removed reader may have been the slowest one, so frames that only it still
            // needed can go now. With no live reader left, the whole queue is emptied.
            trimLocked();
            empty = taps_.empty();
        }
        wake_.notify_all();
        return empty;
    }

    std::size_t tapCount() const {
        std::lock_guard lock(mutex_);
        return taps_.size();
    }

    bool isEvicted(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        const Tap* tap = findLocked(id);
        // An unknown id counts as evicted, so its pipeline looks for another decode.
        return !tap || tap->evicted;
    }

    // Where an evicted reader stood: its last frame, else its seek target.
    std::pair<MediaTime, std::uint64_t> tapPosition(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        const Tap* tap = findLocked(id);
        if (!tap) {
            return {MediaTime::zero(), 0};
        }
        // The generation goes along so that the seekSettled sent by the next decode carries the
        // number the player last asked with.
        return {tap->taken.isValid() ? tap->taken : tap->target, tap->generation};
    }

    // A seek of one reader. The decode itself moves when that disturbs nobody (the reader is alone,
    // or every other reader waits at the same place without having taken a frame); otherwise the
    // reader has to move to another decode and false is returned.
    bool seekTap(std::uint64_t id, MediaTime target, MediaTime toleranceBefore, std::uint64_t generation) {
        {
            std::lock_guard lock(mutex_);
            Tap* tap = findLocked(id);
            if (!tap || tap->evicted) {
                return false;
            }
            for (const Tap& other : taps_) {
                if (other.id == id || other.evicted) {
                    continue;
                }
                // Example: reader A seeks to 12 s. If B waits at 12 s and has taken nothing, both
                // want the same pictures and the decode moves. If B has taken a frame, or waits at
                // 8 s, A is refused before anything has changed, and PlaybackPipeline::seek()
                // moves A to another decode.
                if (other.taken.isValid() ||
                    std::fabs(other.target.seconds() - target.seconds()) >= kSamePlace) {
                    return false;
                }
            }
            tap->generation = generation;
            tap->target = target;
            tap->taken = MediaTime::invalid();
            tap->takenEnd = MediaTime::invalid();
            tap->announce = true;
            queue_.clear();
            ended_ = false;
            // The raised number makes the worker discard a picture it may be scaling right now,
            // because its own copy of the number no longer matches. A request still pending is
            // overwritten, so only the latest seek is carried out. Clearing ended_ above lets the
            // worker go on after it had reached the end.
            pendingSeek_ = SeekRequest{target, toleranceBefore, ++decodeGeneration_};
            seekTarget_ = target;
            // Any finite tolerance, zero included, counts as exact. An infinite one is the
            // tolerant seek, which may first show an earlier picture.
            seekExact_ = toleranceBefore.isNumeric();
            takenSinceSeek_ = false;
        }
        wake_.notify_all();
        return true;
    }

    // Affects pictures composed from now on. Those already queued keep the images made for the
    // outputs known when they were scaled.
    void setOutputs(std::uint64_t id, std::vector<OutputTarget> outputs) {
        {
            std::lock_guard lock(mutex_);
            if (Tap* tap = findLocked(id)) {
                tap->outputs = std::move(outputs);
            }
        }
        wake_.notify_all();
    }

    // Returns the newest queued frame that starts at or before `time` and that this reader has not
    // had, passing over older ones. With frames at 0, 40 and 80 ms and a time of 90 ms, the one at
    // 80 ms is taken and the first two are never shown. Stopping at the first later frame relies
    // on the queue being in time order.
    std::optional<PipelineFrame> takeFrame(std::uint64_t id, MediaTime time) {
        std::optional<PipelineFrame> taken;
        {
            std::lock_guard lock(mutex_);
            Tap* tap = findLocked(id);
            if (!tap || tap->evicted) {
                return std::nullopt;
            }
            const Frame* last = nullptr;
            for (const Frame& f : queue_) {
                if (f.time > time) {
                    break;
                }
                if (!tap->taken.isValid() || f.time > tap->taken) {
                    last = &f;
                }
            }
            if (last) {
                PipelineFrame out;
                out.time = last->time;
                out.duration = last->duration;
                // An output whose size or gravity has no image in this frame is left out of the
                // result, so right after setOutputs() a frame can arrive with fewer outputs than
                // the reader has, or with none.
                for (const OutputTarget& target : tap->outputs) {
                    OutputKey key{target.size, target.gravity};
                    for (const auto& image : last->images) {
                        if (image.key == key) {
                            out.outputs.push_back({target.id, image.image, image.destination, target.size});
                            break;
                        }
                    }
                }
                tap->taken = last->time;
                tap->takenEnd = last->time + last->duration;
                takenSinceSeek_ = true;
                taken = std::move(out);
                // Has to come after the last use of `last`, which points into the queue: trimming
                // may remove that very frame. It also needs the new `taken`, since that is what
                // makes the frame removable.
                trimLocked();
            }
        }
        if (taken) {
            wake_.notify_all();
        }
        return taken;
    }

    // Looking for a frame and asking to be notified happen under one lock, so a frame queued in
    // between cannot go unannounced. The request is used up by one frameQueued, sent for the next
    // frame or when the worker reaches the end.
    std::optional<MediaTime> nextFrameTime(std::uint64_t id, bool notify) {
        std::lock_guard lock(mutex_);
        Tap* tap = findLocked(id);
        if (!tap || tap->evicted) {
            return std::nullopt;
        }
        for (const Frame& f : queue_) {
            if (!tap->taken.isValid() || f.time > tap->taken) {
                return f.time;
            }
        }
        if (notify) {
            tap->wantsNotify = true;
        }
        return std::nullopt;
    }

    MediaTime lastFrameTime(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        const Tap* tap = findLocked(id);
        if (!tap || tap->evicted || queue_.empty()) {
            return MediaTime::invalid();
        }
        // The last queued frame is the latest one, so if this reader has already taken it, nothing
        // newer is waiting for it.
        const MediaTime& back = queue_.back().time;
        return !tap->taken.isValid() || back > tap->taken ? back : MediaTime::invalid();
    }

    std::size_t queuedFrameCount(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        const Tap* tap = findLocked(id);
        if (!tap || tap->evicted) {
            return 0;
        }
        // Counted for this reader: with frames 1, 2 and 3 queued and 2 taken, the answer is 1,
        // while a reader that has taken nothing gets 3.
        return std::size_t(std::count_if(queue_.begin(), queue_.end(), [&](const Frame& f) {
            return !tap->taken.isValid() || f.time > tap->taken;
        }));
    }

    // Says that the worker has run out of pictures, not that playback is over: the queue may still
    // hold frames to take. A seek makes it false again.
    bool reachedEnd() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    long framesDecoded() const {
        std::lock_guard lock(mutex_);
        return framesDecoded_;
    }

    // Only records the wish. The worker applies the highest wish among the live readers, so one
    // player that falls behind sets the load for all who share the decode.
    void setLoad(std::uint64_t id, VideoDecoder::Skipping skipping, int threads) {
        {
            std::lock_guard lock(mutex_);
            if (Tap* tap = findLocked(id)) {
                tap->skipping = skipping;
                tap->threads = threads;
            }
        }
        wake_.notify_all();
    }

    // Reading clears the flag, so each call covers the time since the one before. The worker sets
    // it when it finds the queue full, which shows that decoding is ahead of the readers.
    bool takeWaitedForRoom(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        Tap* tap = findLocked(id);
        return tap && std::exchange(tap->waitedForRoom, false);
    }

    // The instant up to which this reader has pictures. With a 40 ms frame taken at 1.00 s and
    // nothing newer queued it is 1.04 s; once a frame at 1.08 s is queued it is 1.12 s. Invalid
    // after a seek until a frame is queued.
    MediaTime availableUntil(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        const Tap* tap = findLocked(id);
        if (!tap || tap->evicted) {
            return MediaTime::invalid();
        }
        if (!queue_.empty() && (!tap->taken.isValid() || queue_.back().time > tap->taken)) {
            return queue_.back().time + queue_.back().duration;
        }
        return tap->takenEnd;
    }

    long framesDroppedAtDecoder() const {
        std::lock_guard lock(mutex_);
        return droppedAtDecoder_;
    }

    // The count the decoder reported at its last picture, which can differ from the one asked
    // through setLoad(). It is 0 until the decoder is open.
    int decoderThreads() const {
        std::lock_guard lock(mutex_);
        return threadsInUse_;
    }

    // What the worker applied, not what was asked: near the end of the item it is none even while
    // a reader wants skipping.
    VideoDecoder::Skipping skipping() const {
        std::lock_guard lock(mutex_);
        return skippingInUse_;
    }

private:
    // State of one reader, used under mutex_ by the worker and the players' threads alike. Times
    // are on the item's timeline, not the file's. An evicted entry stays in the list until its
    // pipeline removes it, so that tapPosition() can still say where it stood.
    struct Tap {
        std::uint64_t id = 0;
        std::shared_ptr<const PlayerItem> item;
        PlaybackPipeline::Events events;
        std::vector<OutputTarget> outputs;
        MediaTime target = MediaTime::zero();      // of the last seek (or the start)
        MediaTime taken = MediaTime::invalid();    // start of the last frame taken since then
        MediaTime takenEnd = MediaTime::invalid(); // end of that frame
        std::uint64_t generation = 0;
        bool announce = true; // owes a seekSettled at the next queued frame
        bool wantsNotify = false;
        bool evicted = false;
        VideoDecoder::Skipping skipping = VideoDecoder::Skipping::none;
        int threads = 0;
        bool waitedForRoom = false;
    };
    // The shared pointer also protects the pixels: as long as a queued frame or a player holds it,
    // pooledImage() does not give the image out for a new picture.
    struct Image {
        OutputKey key;
        std::shared_ptr<graphics::Image> image;
        graphics::Rect destination;
    };
    struct Frame {
        MediaTime time;
        MediaTime duration;
        std::vector<Image> images;
    };
    // The generation here is the decode's own count from decodeGeneration_, not the number that a
    // player passes with its seek and gets back in seekSettled.
    struct SeekRequest {
        MediaTime target;
        MediaTime toleranceBefore;
        std::uint64_t generation;
    };

    // The caller holds mutex_. The pointer is good only until taps_ changes, because adding or
    // erasing an entry can move the others.
    Tap* findLocked(std::uint64_t id) {
        for (Tap& t : taps_) {
            if (t.id == id) {
                return &t;
            }
        }
        return nullptr;
    }
    const Tap* findLocked(std::uint64_t id) const { return const_cast<SharedDecode*>(this)->findLocked(id); }

    // Live readers have equal composition intervals when they join, so the first one's item can
    // stand for all of them.
    std::shared_ptr<const PlayerItem> firstItemLocked() const {
        for (const Tap& t : taps_) {
            if (!t.evicted) {
                return t.item;
            }
        }
        return nullptr;
    }

    // Drops the frames every reader is done with.
    void trimLocked() {
        bool any = false;
        MediaTime oldest;
        for (const Tap& t : taps_) {
            if (t.evicted) {
                continue;
            }
            if (!t.taken.isValid()) {
                return; // this one has taken nothing yet: everything queued is still ahead of it
            }
            if (!any || t.taken < oldest) {
                oldest = t.taken;
            }
            any = true;
        }
        // Example: with readers at 80 and 160 ms the oldest position is 80 ms, so frames up to and
        // including 80 ms go and the one at 120 ms stays for the slower reader. Without a live
        // reader everything goes.
        while (!queue_.empty() && (!any || queue_.front().time <= oldest)) {
            queue_.pop_front();
        }
    }

    // Frames queued after the position of the reader furthest on.
    std::size_t aheadOfFastestLocked() const {
        // Room is measured from the fastest reader, so a paused one cannot stop the decoding for
        // the others. The queue then grows past its capacity until evictLaggardsLocked() steps in.
        bool any = false;
        MediaTime furthest;
        for (const Tap& t : taps_) {
            if (t.evicted) {
                continue;
            }
            if (!t.taken.isValid()) {
                continue;
            }
            if (!any || t.taken > furthest) {
                furthest = t.taken;
            }
            any = true;
        }
        if (!any) {
            return queue_.size();
        }
        return std::size_t(
            std::count_if(queue_.begin(), queue_.end(), [&](const Frame& f) { return f.time > furthest; }));
    }

    // Readers that hold more than the slack behind the others go to decodes of their own.
    void evictLaggardsLocked(std::vector<std::function<void()>>& notices) {
        if (queue_.size() <= options_.queueCapacity + kSharedSlack) {
            return;
        }
        // Example: with a capacity of 3 and a slack of 6, the tenth queued frame gets past the
        // check above. keepFrom is then the time of the second frame, and a reader whose last
        // taken frame is older than that has to go.
        MediaTime keepFrom = queue_[queue_.size() - options_.queueCapacity - kSharedSlack].time;
        for (Tap& t : taps_) {
            if (t.evicted) {
                continue;
            }
            // A reader that has taken nothing counts as behind every frame.
            MediaTime position = t.taken.isValid() ? t.taken : MediaTime::negativeInfinity();
            // The live readers are counted anew for each candidate, so the last one left is never
            // evicted, however far behind it is.
            if (position < keepFrom && liveTapCountLocked() > 1) {
                t.evicted = true;
                // Used here only to wake the player: its next takeFrame() or
                // nextFrameTimeOrNotify() notices the eviction and moves to another decode. The
                // calls are collected because the lock is held.
                if (t.events.frameQueued) {
                    notices.push_back(t.events.frameQueued);
                }
            }
        }
        trimLocked();
    }

    std::size_t liveTapCountLocked() const {
        return std::size_t(
            std::count_if(taps_.begin(), taps_.end(), [](const Tap& t) { return !t.evicted; }));
    }

    // Each distinct key costs one scaling per picture, so equal wishes of different readers are
    // merged here. Evicted readers no longer add any.
    std::vector<OutputKey> outputKeysLocked() const {
        std::vector<OutputKey> keys;
        for (const Tap& t : taps_) {
            if (t.evicted) {
                continue;
            }
            for (const OutputTarget& o : t.outputs) {
                OutputKey key{o.size, o.gravity};
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                    keys.push_back(key);
                }
            }
        }
        return keys;
    }

    template <typename Call> void forEachTapEvent(Call call) {
        std::vector<PlaybackPipeline::Events> events;
        {
            std::lock_guard lock(mutex_);
            for (const Tap& t : taps_) {
                events.push_back(t.events);
            }
        }
        for (const auto& e : events) {
            call(e);
        }
    }

    // Storing the error makes addTap() turn further readers away, so they start a decode of their
    // own. The worker ends after this call, while frames already queued can still be taken.
    void fail(const MediaError& error) {
        std::vector<PlaybackPipeline::Events> events;
        {
            std::lock_guard lock(mutex_);
            failed_ = error;
            for (const Tap& t : taps_) {
                events.push_back(t.events);
            }
        }
        for (const auto& e : events) {
            if (e.failed) {
                e.failed(error);
            }
        }
    }

    // Body of the worker thread. The asset is read here because that may open its file, which a
    // player's thread must not wait for. Exceptions from reading and decoding become failed
    // events, since one that left a thread's function would end the program.
    void run() {
        PlaybackSource source;
        try {
            source = asset_->playbackSource();
            if (source.segments.empty()) {
                throw MediaError(MediaError::Code::noVideoTrack, "The asset has no video");
            }
        } catch (const MediaError& e) {
            fail(e);
            return;
        } catch (const std::exception& e) {
            fail(MediaError(MediaError::Code::cannotOpen, e.what()));
            return;
        }
        std::vector<PlaybackPipeline::Events> events;
        {
            std::lock_guard lock(mutex_);
            readySource_ = source;
            for (const Tap& t : taps_) {
                events.push_back(t.events);
            }
        }
        for (const auto& e : events) {
            if (e.ready) {
                e.ready(source);
            }
        }
        try {
            decodeLoop(source);
        } catch (const MediaError& e) {
            fail(e);
        } catch (const std::exception& e) {
            fail(MediaError(MediaError::Code::decoderFailure, e.what()));
        }
    }

    // For the worker thread only. Reuses an image of the same size and gravity once nobody else
    // holds it.
    std::shared_ptr<graphics::Image> pooledImage(const OutputKey& key) {
        auto it =
            std::find_if(pool_.begin(), pool_.end(), [&](const auto& entry) { return entry.first == key; });
        if (it == pool_.end()) {
            pool_.push_back({key, {}});
            it = pool_.end() - 1;
        }
        auto& images = it->second;
        // A use count of 1 cannot rise unnoticed: the pool then has the only reference, and only
        // this thread copies from the pool.
        for (auto& image : images) {
            // Only the pool holds it: nobody is looking at these pixels any more.
            if (image.use_count() == 1) {
                return image;
            }
        }
        // Every pooled image is still held (a sink that keeps pictures): hand out one the pool does
        // not keep, so the pool stays small whatever the holder does.
        constexpr std::size_t kMaxPooled = 8;
        if (images.size() >= kMaxPooled) {
            return std::make_shared<graphics::Image>();
        }
        images.push_back(std::make_shared<graphics::Image>());
        return images.back();
    }

    // Each round waits for room or a seek, applies the load, follows the seek, decodes one
    // picture, filters it, scales it and queues it. The locals belong to the worker alone;
    // whatever the readers see goes through mutex_. Reaching the end does not leave the loop,
    // because a later seek can start it again.
    void decodeLoop(const PlaybackSource& source) {
        FrameScaler scaler;
        scaler.setAllocator(pictureAllocator());
        FrameOrientation orientation = FrameOrientation::from(source.preferredTransform);
        std::unique_ptr<VideoDecoder> decoder;
        std::size_t segmentIndex = 0;
        MediaTime nextGridTime = MediaTime::invalid(); // composition interval: next picture to keep
        MediaTime skipBefore = MediaTime::invalid();   // after a seek: frames ending before it are stale
        bool quickPicture = false;                     // a tolerant seek shows its first frame anyway
        std::uint64_t generation = 0;
        int threads = options_.decoderThreads > 0
                          ? options_.decoderThreads
                          : PlaybackPipeline::threadsForFrameSize(int(source.naturalSize.width),
                                                                  int(source.naturalSize.height));

        // Kept because `threads` follows the readers' wishes below; a wish of 0 returns to this
        // count.
        const int defaultThreads = threads;
        VideoDecoder::Skipping skipping = VideoDecoder::Skipping::none;
        MediaTime previousPts = MediaTime::invalid();  // of the last picture out of the decoder
        MediaTime lastFrameStep = MediaTime::zero();   // and its duration
        MediaTime gridInterval = MediaTime::invalid(); // the composition's frame duration, as last seen

        // Under a composition's cap, a picture whose predecessor falls in the same interval is
        // dropped once decoded: the decoder leaves it out if nothing refers to it. That rests on
        // a constant frame rate and on the first picture of each interval being decoded, which
        // this never leaves out; so the pictures kept are the same.
        auto unwanted = [&](const MediaTime& sourcePts) {
            // Without a cap, or before a grid time is set, as after a seek, no picture may be left
            // out. The same holds while frames before a seek target are being skipped.
            if (!gridInterval.isValid() || !nextGridTime.isNumeric() || skipBefore.isNumeric() || !decoder) {
                return false;
            }
            double fps = decoder->track().nominalFrameRate;
            double interval = gridInterval.seconds();
            // Dropping is considered only if an interval spans at least one and a half source
            // pictures. At 25 fps that is 0.06 s, so a cap of 1/30 s leaves every picture in.
            if (!(fps > 0) || interval < 1.5 / fps) {
                return false;
            }
            const PlaybackSegment& s = source.segments[segmentIndex];
            double t = (sourcePts - s.sourceRange.start + s.targetStart).seconds();
            // Example at 60 fps with an interval of 0.1 s: a picture at 0.25 s lies in the cell
            // that starts at 0.2 s. Its predecessor at 0.233 s is in the same cell, so it is
            // unwanted. For the picture at 0.2 s the predecessor is at 0.183 s, in the cell
            // before, so it is decoded. The small constants absorb rounding at the cell borders.
            double cell = std::floor(t / interval + 1e-9) * interval;
            return t - 1.0 / fps >= cell - 1e-6;
        };

        // Moves to a span: the decoder stays when the span is in the same file and track.
        auto openSegment = [&](std::size_t index, MediaTime sourceTime) {
            const PlaybackSegment& s = source.segments[index];
            bool reusable = decoder && source.segments[segmentIndex].file == s.file &&
                            decoder->track().trackID == s.sourceTrackID;
            if (!reusable) {
                decoder = std::make_unique<VideoDecoder>(
                    s.file, VideoDecoder::Options{.threadCount = threads, .trackID = s.sourceTrackID});
                // A new decoder knows nothing of the current load or of the cap, so both have to
                // be set on it again.
                decoder->setSkipping(skipping);
                decoder->setUnwantedPicture(unwanted);
            }
            // The jump between two spans is not a gap left by the decoder; without this reset it
            // could be counted as dropped pictures.
            previousPts = MediaTime::invalid();
            // Set before the seek, because unwanted() uses it to convert file times to item times.
            segmentIndex = index;
            // A reused decoder stands wherever the last span ended and has to be moved. A new one
            // begins at the start of the file and needs a seek only for a later time.
            if (reusable || sourceTime > MediaTime::zero()) {
                decoder->seek(sourceTime);
            }
        };
        openSegment(0, source.segments[0].sourceRange.start);
        {
            std::lock_guard lock(mutex_);
            threadsInUse_ = decoder->threadCount();
        }

        for (;;) {
            std::optional<SeekRequest> seek;
            VideoDecoder::Skipping wantedSkipping = VideoDecoder::Skipping::none;
            int wantedThreads = 0;
            {
                std::unique_lock lock(mutex_);
                // A stop or a seek always gets through. Otherwise there must be a live reader, an
                // end not yet reached, and room: with a capacity of 3 the worker sleeps while
                // three frames lie ahead of the fastest reader.
                auto mayWork = [&] {
                    return stopping_ || pendingSeek_ ||
                           (!ended_ && liveTapCountLocked() > 0 &&
                            aheadOfFastestLocked() < options_.queueCapacity);
                };
                if (!mayWork() && !ended_ && liveTapCountLocked() > 0) {
                    // Waiting for room: the decoder is ahead of every reader.
                    for (Tap& t : taps_) {
                        t.waitedForRoom = true;
                    }
                }
                wake_.wait(lock, mayWork);
                if (stopping_) {
                    return;
                }
                // Takes the request out, so a pendingSeek_ seen later in this round is a newer
                // one.
                seek = std::exchange(pendingSeek_, std::nullopt);
                for (const Tap& t : taps_) {
                    if (!t.evicted) {
                        // std::max compares the enumerators by value, so their order in
                        // VideoDecoder decides whose wish wins.
                        wantedSkipping = std::max(wantedSkipping, t.skipping);
                        wantedThreads = std::max(wantedThreads, t.threads);
                    }
                }
            }
            skipping = wantedSkipping;
            threads = wantedThreads > 0 ? wantedThreads : defaultThreads;
            // The last pictures of the item are all decoded, so a loop that skips still ends on
            // the clip's last picture. The packets in flight (a picture per thread and a few for
            // reordering) were decided already: the margin covers them.
            if (skipping != VideoDecoder::Skipping::none && previousPts.isNumeric() &&
                segmentIndex + 1 == source.segments.size()) {
                const PlaybackSegment& last = source.segments[segmentIndex];
                double step = lastFrameStep.seconds() > 0 ? lastFrameStep.seconds() : 1.0 / 30;
                // Example: 4 threads and pictures of 40 ms give a margin of 12 * 40 = 480 ms, so
                // skipping is off from 0.48 s before the end of the last span. A picture without a
                // duration is taken to last 1/30 s.
                if (previousPts.seconds() + step * (threads + 8) >= last.sourceRange.end().seconds()) {
                    skipping = VideoDecoder::Skipping::none;
                }
            }
            if (decoder->skipping() != skipping) {
                decoder->setSkipping(skipping);
            }
            decoder->setThreadCount(threads);
            if (seek) {
                MediaTime target = std::max(MediaTime::zero(), seek->target);
                // Starts with the last span, so that a target past the end of the item falls into
                // it. With spans of 4 s and 6 s, a target of 5 s picks the second one, 1 s in.
                std::size_t index = source.segments.size() - 1;
                for (std::size_t i = 0; i < source.segments.size(); ++i) {
                    const PlaybackSegment& s = source.segments[i];
                    if (target < s.targetStart + s.sourceRange.duration) {
                        index = i;
                        break;
                    }
                }
                const PlaybackSegment& s = source.segments[index];
                // A target that lies in a gap before the span would give a negative offset; it
                // starts at the span's beginning instead.
                MediaTime within = std::max(MediaTime::zero(), target - s.targetStart);
                openSegment(index, s.sourceRange.start + within);
                // Frames that end before the target are stale: only a tolerant seek shows the first
                // of them (the key frame) as a quick picture until the frame at the target comes.
                skipBefore = seek->toleranceBefore.isNumeric() ? target - seek->toleranceBefore : target;
                // Example for a target of 10 s: with a tolerance of 0.5 s, frames that end by 9.5
                // s are dropped. With an infinite tolerance the first decoded picture is shown at
                // once, and the following ones are dropped up to 10 s.
                quickPicture = !seek->toleranceBefore.isNumeric();
                // A grid time left from the old position would, after a seek backwards, drop every
                // picture up to it.
                nextGridTime = MediaTime::invalid();
                generation = seek->generation;
            }

            // The predicate lets the pacer give up waiting when a stop or a seek arrives. Nothing
            // has been decoded yet in this round, so going back to the top loses no picture.
            if (options_.pacer && !options_.pacer->take([this] {
                    std::lock_guard lock(mutex_);
                    return stopping_ || pendingSeek_.has_value();
                })) {
                continue;
            }
            const PlaybackSegment& segment = source.segments[segmentIndex];
            std::optional<DecodedFrame> frame = decoder->next();
            MediaTime pts = frame ? frame->presentationTime() : MediaTime::invalid();
            // The end of a span is exclusive: a picture that starts exactly there is not part of
            // it, and decoding moves on to the next span.
            if (!frame || (pts.isNumeric() && pts >= segment.sourceRange.end())) {
                if (segmentIndex + 1 < source.segments.size()) {
                    openSegment(segmentIndex + 1, source.segments[segmentIndex + 1].sourceRange.start);
                    continue;
                }
                std::vector<std::function<void()>> notices;
                {
                    std::lock_guard lock(mutex_);
                    // A seek may have arrived during decoder->next(). It has already cleared
                    // ended_, and setting it again here would put the worker to sleep soon after
                    // that seek was followed.
                    if (decodeGeneration_ == generation && !pendingSeek_ && !ended_) {
                        ended_ = true;
                        // A reader waiting for a picture hears that none will come.
                        for (Tap& t : taps_) {
                            if (!t.evicted && std::exchange(t.wantsNotify, false) && t.events.frameQueued) {
                                notices.push_back(t.events.frameQueued);
                            }
                        }
                    }
                }
                for (auto& call : notices) {
                    call();
                }
                continue;
            }
            // After a seek the decoder may hand out pictures from before the span, which are not
            // part of the item. A picture without a time cannot be placed at all.
            if (!pts.isNumeric() || pts < segment.sourceRange.start) {
                continue;
            }
            // Moves the time from the file to the item: in a span that starts at 10 s in the file
            // and at 4 s in the item, a picture at 10.5 s plays at 4.5 s.
            MediaTime time = pts - segment.sourceRange.start + segment.targetStart;
            MediaTime duration = frame->duration().isNumeric() ? frame->duration() : MediaTime::zero();
            std::vector<OutputKey> outputs;
            std::shared_ptr<const PlayerItem> item;
            // Pictures the decoder left out show as gaps between the times of those it gave.
            long dropped = 0;
            if (wantedSkipping != VideoDecoder::Skipping::none && previousPts.isNumeric() &&
                duration.seconds() > 0) {
                double steps = (pts - previousPts).seconds() / duration.seconds();
                // Example: pictures of 40 ms at 0 and 120 ms are 3 steps apart, so 2 were left
                // out. Up to one and a half steps counts as uneven timing and not as a loss.
                if (steps > 1.5) {
                    dropped = std::lround(steps) - 1;
                }
            }
            // Updated before the filters below, so that pictures dropped by them are not mistaken
            // for gaps left by the decoder.
            previousPts = pts;
            lastFrameStep = duration;
            {
                std::lock_guard lock(mutex_);
                ++framesDecoded_;
                droppedAtDecoder_ += dropped;
                threadsInUse_ = decoder->threadCount();
                skippingInUse_ = skipping;
                // The wishes are copied here so that the scaling below can run without the lock.
                outputs = outputKeysLocked();
                item = firstItemLocked();
            }
            // A frame that ends exactly at the limit is stale too: for 10 s, one of 40 ms at 9.96
            // s is skipped. The exchange lets a single stale picture through after a tolerant
            // seek. The first frame that reaches past the limit switches the filter off.
            if (skipBefore.isNumeric() && time + duration <= skipBefore) {
                if (!std::exchange(quickPicture, false)) {
                    continue;
                }
            } else {
                skipBefore = MediaTime::invalid();
                quickPicture = false;
            }

            // The composition's frame duration caps how many pictures are composed.
            MediaTime interval = intervalOf(item);
            gridInterval = interval;
            if (interval.isValid()) {
                if (nextGridTime.isNumeric() && time < nextGridTime) {
                    continue;
                }
                // Example with an interval of 0.1 s: a picture at 0.23 s gives floor(2.3) + 1 = 3,
                // so the next one kept starts at 0.3 s or later. Counting in multiples of the
                // interval, not from the picture's own time, keeps small delays from adding up.
                double steps = std::floor(time.seconds() / interval.seconds() + 1e-9) + 1;
                nextGridTime = MediaTime::fromSeconds(steps * interval.seconds(), 600000);
            } else {
                nextGridTime = MediaTime::invalid();
            }

            Frame composed;
            composed.time = time;
            composed.duration = duration;
            // Scaling runs without the lock, so readers can take frames and seek meanwhile; that
            // is why the generation is checked again before queueing.
            for (const OutputKey& key : outputs) {
                std::shared_ptr<graphics::Image> image = pooledImage(key);
                graphics::Rect destination =
                    scaler.convert(*frame, key.size, key.gravity, orientation, *image);
                composed.images.push_back({key, image, destination});
            }
            std::vector<std::pair<std::function<void(std::uint64_t)>, std::uint64_t>> settled;
            std::vector<std::function<void()>> notices;
            {
                std::lock_guard lock(mutex_);
                if (decodeGeneration_ != generation || pendingSeek_) {
                    continue; // a seek came meanwhile: this picture belongs to the old position
                }
                queue_.push_back(std::move(composed));
                for (Tap& t : taps_) {
                    if (t.evicted) {
                        continue;
                    }
                    // The exchange clears the flag even if there is no handler, so each seek is
                    // announced at most once per reader.
                    if (std::exchange(t.announce, false) && t.events.seekSettled) {
                        settled.emplace_back(t.events.seekSettled, t.generation);
                    }
                    if (std::exchange(t.wantsNotify, false) && t.events.frameQueued) {
                        notices.push_back(t.events.frameQueued);
                    }
                }
                // Done right after the push, the only place where the queue grows.
                evictLaggardsLocked(notices);
            }
            // The settled calls go out before the frameQueued calls, so a player hears that its
            // seek is done before it is told of the picture.
            for (auto& [call, g] : settled) {
                call(g);
            }
            for (auto& call : notices) {
                call();
            }
        }
    }

    std::shared_ptr<const Asset> asset_;
    PlaybackPipeline::Options options_;
    std::string key_;

    mutable std::mutex mutex_; // guards every field below
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Tap> taps_;
    std::deque<Frame> queue_;
    bool ended_ = false;
    std::optional<SeekRequest> pendingSeek_;
    // Goes up with each seek. The worker's local copy catches up when it takes the request, and a
    // difference marks a picture as belonging to the old position.
    std::uint64_t decodeGeneration_ = 0; // of the frames being produced
    MediaTime seekTarget_ = MediaTime::zero();
    bool seekExact_ = false;
    bool takenSinceSeek_ = false; // a reader has taken a frame since the last seek (or the start)
    std::optional<PlaybackSource> readySource_;
    std::optional<MediaError> failed_;
    long framesDecoded_ = 0;
    long droppedAtDecoder_ = 0;
    int threadsInUse_ = 0;
    VideoDecoder::Skipping skippingInUse_ = VideoDecoder::Skipping::none;

    // Worker-only state.
    std::vector<std::pair<OutputKey, std::vector<std::shared_ptr<graphics::Image>>>> pool_;
    std::thread worker_;
};

namespace {

// The decodes that may take more readers, by sharing key. Entries are weak: a decode lives as long
// as its pipelines.
struct Registry {
    std::mutex mutex;
    std::multimap<std::string, std::weak_ptr<SharedDecode>> decodes;
};

// Created once and never destroyed, so a pipeline that changes decodes while the program exits
// still finds it.
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

// Ids are unique across all decodes, so an id from a former decode cannot match a reader of
// another one.
std::atomic<std::uint64_t> nextTap{1};

} // namespace

} // namespace detail

// A decode takes its copy when its loop starts, so the change reaches only decodes that start
// later.
void PlaybackPipeline::setPictureAllocator(FrameScaler::Allocator allocator) {
    std::lock_guard lock(allocatorMutex());
    installedAllocator() = std::move(allocator);
}

// Goes by area, so portrait and landscape get the same count. 1280x720 (921,600 pixels) gives 1,
// 1920x1080 (2,073,600) gives 2 because it is below 2048x1152, and 3840x2160 gives 4. Sides below
// 1 count as 1, and doubles keep the product from overflowing.
int PlaybackPipeline::threadsForFrameSize(int width, int height) {
    double pixels = double(std::max(width, 1)) * double(std::max(height, 1));
    if (pixels <= 1280.0 * 720.0) {
        return 1;
    }
    if (pixels <= 2048.0 * 1152.0) {
        return 2;
    }
    return 4;
}

PlaybackPipeline::PlaybackPipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const PlayerItem> item,
                                   Options options, Events events, std::vector<OutputTarget> outputs)
    : asset_(std::move(asset)), item_(std::move(item)), options_(options), events_(std::move(events)),
      outputs_(std::move(outputs)) {
    // The player must hear of the asset once, however often the pipeline changes decodes.
    auto readySent = std::make_shared<std::atomic<bool>>(false);
    auto ready = std::move(events_.ready);
    // Each decode gets a copy of this function and calls it when its asset is ready, so the flag
    // is shared between the copies. exchange() returns the old value, so only the first call gets
    // through, even from different workers.
    events_.ready = [readySent, ready](const PlaybackSource& source) {
        if (!readySent->exchange(true) && ready) {
            ready(source);
        }
    };
    if (options_.sharesDecoding && asset_) {
        key_ = sharingKey(*asset_, item_);
    }
    // An infinite tolerance marks the start as not exact, and with a target of zero no seek is
    // requested at all.
    moveToDecode(MediaTime::zero(), MediaTime::positiveInfinity(), 0);
}

PlaybackPipeline::~PlaybackPipeline() {
    if (decode_) {
        // Others may go on using the decode; a reader left behind in it would keep frames in the
        // queue that it will never take.
        decode_->removeTap(tap_);
    }
    // Releasing the last reference stops the worker and waits for it.
    decode_.reset();
}

// Leaves the present decode, then joins one with the same key that stands untouched at the target,
// or starts a new one. The events, outputs and load kept in the pipeline are handed over each
// time, so the player does not notice the change.
void PlaybackPipeline::moveToDecode(MediaTime target, MediaTime toleranceBefore, std::uint64_t generation) {
    if (decode_) {
        decode_->removeTap(tap_);
        // This may be the last reference, in which case the call waits until that worker has
        // stopped.
        decode_.reset();
    }
    tap_ = detail::nextTap++;
    bool exact = toleranceBefore.isNumeric();
    if (!key_.empty()) {
        auto& r = detail::registry();
        // Candidates are held by strong references and tried after the registry's lock is
        // released, because addTap() calls event handlers. Entries of decodes that are gone are
        // erased on the way.
        std::vector<std::shared_ptr<detail::SharedDecode>> candidates;
        {
            std::lock_guard lock(r.mutex);
            auto [begin, end] = r.decodes.equal_range(key_);
            for (auto it = begin; it != end;) {
                if (auto d = it->second.lock()) {
                    candidates.push_back(std::move(d));
                    ++it;
                } else {
                    it = r.decodes.erase(it);
                }
            }
        }
        for (auto& candidate : candidates) {
            if (candidate->addTap(tap_, item_, events_, outputs_, target, exact, generation, false)) {
                decode_ = std::move(candidate);
                decode_->setLoad(tap_, skipping_, threads_);
                return;
            }
        }
    }
    auto decode = std::make_shared<detail::SharedDecode>(asset_, options_, key_);
    decode->addTap(tap_, item_, events_, outputs_, MediaTime::zero(), false, generation, true);
    decode->setLoad(tap_, skipping_, threads_);
    // A tolerant start at zero needs no request, since the worker opens the first span by itself.
    // Otherwise the request is placed before start(), so the worker finds it in its first round.
    if (target > MediaTime::zero() || exact) {
        decode->seekTap(tap_, target, toleranceBefore, generation);
    }
    decode->start();
    if (!key_.empty()) {
        auto& r = detail::registry();
        std::lock_guard lock(r.mutex);
        // Registered last, so another pipeline can find this decode only once its first reader and
        // its position are set.
        r.decodes.emplace(key_, decode);
    }
    decode_ = std::move(decode);
}

void PlaybackPipeline::rehomeIfEvicted() {
    if (!decode_ || !decode_->isEvicted(tap_)) {
        return;
    }
    auto [position, generation] = decode_->tapPosition(tap_);
    // A tolerance of zero makes this an exact seek to the start of the last frame taken. That
    // frame, if it has a duration, ends after the position and so comes again as the first
    // picture.
    moveToDecode(position, MediaTime::zero(), generation);
}

void PlaybackPipeline::seek(MediaTime target, MediaTime toleranceBefore, std::uint64_t generation) {
    if (decode_ && decode_->seekTap(tap_, target, toleranceBefore, generation)) {
        return;
    }
    moveToDecode(target, toleranceBefore, generation);
}

void PlaybackPipeline::setOutputs(std::vector<OutputTarget> outputs) {
    // Kept as well as passed on, because moveToDecode() gives these outputs to the next decode.
    outputs_ = outputs;
    decode_->setOutputs(tap_, std::move(outputs));
}

std::optional<PipelineFrame> PlaybackPipeline::takeFrame(MediaTime time) {
    rehomeIfEvicted();
    return decode_->takeFrame(tap_, time);
}

// Being const, this does not move an evicted reader, which gets no time here until takeFrame() or
// nextFrameTimeOrNotify() has moved it.
std::optional<MediaTime> PlaybackPipeline::nextFrameTime() const {
    return decode_->nextFrameTime(tap_, false);
}

std::optional<MediaTime> PlaybackPipeline::nextFrameTimeOrNotify() {
    rehomeIfEvicted();
    return decode_->nextFrameTime(tap_, true);
}

MediaTime PlaybackPipeline::lastFrameTime() const {
    return decode_->lastFrameTime(tap_);
}

bool PlaybackPipeline::reachedEnd() const {
    return decode_->reachedEnd();
}

std::size_t PlaybackPipeline::queuedFrameCount() const {
    return decode_->queuedFrameCount(tap_);
}

// Counts for the whole decode, whoever reads it, and starts again from that decode's own count
// when the pipeline moves to another one.
long PlaybackPipeline::framesDecoded() const {
    return decode_->framesDecoded();
}

void PlaybackPipeline::setLoad(VideoDecoder::Skipping skipping, int threads) {
    // Remembered so that the next decode starts with the same load after a move.
    skipping_ = skipping;
    threads_ = threads;
    decode_->setLoad(tap_, skipping, threads);
}

bool PlaybackPipeline::takeWaitedForRoom() {
    return decode_->takeWaitedForRoom(tap_);
}

MediaTime PlaybackPipeline::availableUntil() const {
    return decode_->availableUntil(tap_);
}

long PlaybackPipeline::framesDroppedAtDecoder() const {
    return decode_->framesDroppedAtDecoder();
}

int PlaybackPipeline::decoderThreads() const {
    return decode_->decoderThreads();
}

VideoDecoder::Skipping PlaybackPipeline::skipping() const {
    return decode_->skipping();
}

bool PlaybackPipeline::sharesDecode() const {
    return decode_->tapCount() > 1;
}

} // namespace platform::media
