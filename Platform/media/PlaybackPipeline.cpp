#include "Platform/media/PlaybackPipeline.hpp"

#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <cmath>
#include <map>

namespace platform::media {

PlaybackPipeline::PlaybackPipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const PlayerItem> item,
                                   Options options, Events events, std::vector<OutputTarget> outputs)
    : asset_(std::move(asset)), item_(std::move(item)), options_(options), events_(std::move(events)),
      outputs_(std::move(outputs)) {
    if (options_.queueCapacity < 1) {
        options_.queueCapacity = 1;
    }
    worker_ = std::thread([this] { run(); });
}

PlaybackPipeline::~PlaybackPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void PlaybackPipeline::seek(MediaTime target, MediaTime toleranceBefore, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        ended_ = false;
        pendingSeek_ = SeekRequest{target, toleranceBefore, generation};
        generation_ = generation;
    }
    wake_.notify_all();
}

void PlaybackPipeline::setOutputs(std::vector<OutputTarget> outputs) {
    {
        std::lock_guard lock(mutex_);
        outputs_ = std::move(outputs);
    }
    wake_.notify_all();
}

std::optional<PipelineFrame> PlaybackPipeline::takeFrame(MediaTime time) {
    std::optional<PipelineFrame> taken;
    {
        std::lock_guard lock(mutex_);
        while (!queue_.empty() && queue_.front().time <= time) {
            taken = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (taken) {
        wake_.notify_all();
    }
    return taken;
}

std::optional<MediaTime> PlaybackPipeline::nextFrameTime() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.front().time;
}

MediaTime PlaybackPipeline::lastFrameTime() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() ? MediaTime::invalid() : queue_.back().time;
}

bool PlaybackPipeline::reachedEnd() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::size_t PlaybackPipeline::queuedFrameCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

long PlaybackPipeline::framesDecoded() const {
    std::lock_guard lock(mutex_);
    return framesDecoded_;
}

void PlaybackPipeline::run() {
    PlaybackSource source;
    try {
        source = asset_->playbackSource();
        if (source.segments.empty()) {
            throw MediaError(MediaError::Code::noVideoTrack, "The asset has no video");
        }
    } catch (const MediaError& e) {
        if (events_.failed) {
            events_.failed(e);
        }
        return;
    } catch (const std::exception& e) {
        if (events_.failed) {
            events_.failed(MediaError(MediaError::Code::cannotOpen, e.what()));
        }
        return;
    }
    if (events_.ready) {
        events_.ready(source);
    }
    try {
        decodeLoop(source);
    } catch (const MediaError& e) {
        if (events_.failed) {
            events_.failed(e);
        }
    } catch (const std::exception& e) {
        if (events_.failed) {
            events_.failed(MediaError(MediaError::Code::decoderFailure, e.what()));
        }
    }
}

std::shared_ptr<graphics::Image> PlaybackPipeline::pooledImage(std::uint64_t outputId) {
    auto& images = pool_[outputId];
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

void PlaybackPipeline::decodeLoop(const PlaybackSource& source) {
    FrameScaler scaler;
    FrameOrientation orientation = FrameOrientation::from(source.preferredTransform);
    std::unique_ptr<VideoDecoder> decoder;
    std::size_t segmentIndex = 0;
    MediaTime nextGridTime = MediaTime::invalid(); // composition interval: next picture to keep
    MediaTime skipBefore = MediaTime::invalid();   // after a seek: frames ending before it are stale
    bool quickPicture = false;                     // a tolerant seek shows its first frame anyway
    std::uint64_t generation = 0;
    bool announceSeek = true; // the first picture of the start counts as a settled seek

    // Moves to a span: the decoder stays when the span is in the same file and track.
    auto openSegment = [&](std::size_t index, MediaTime sourceTime) {
        const PlaybackSegment& s = source.segments[index];
        bool reusable = decoder && source.segments[segmentIndex].file == s.file &&
                        decoder->track().trackID == s.sourceTrackID;
        if (!reusable) {
            decoder = std::make_unique<VideoDecoder>(
                s.file,
                VideoDecoder::Options{.threadCount = options_.decoderThreads, .trackID = s.sourceTrackID});
        }
        segmentIndex = index;
        if (reusable || sourceTime > MediaTime::zero()) {
            decoder->seek(sourceTime);
        }
    };
    openSegment(0, source.segments[0].sourceRange.start);

    for (;;) {
        std::optional<SeekRequest> seek;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                return stopping_ || pendingSeek_ || (!ended_ && queue_.size() < options_.queueCapacity);
            });
            if (stopping_) {
                return;
            }
            seek = std::exchange(pendingSeek_, std::nullopt);
        }
        if (seek) {
            MediaTime target = std::max(MediaTime::zero(), seek->target);
            std::size_t index = source.segments.size() - 1;
            for (std::size_t i = 0; i < source.segments.size(); ++i) {
                const PlaybackSegment& s = source.segments[i];
                if (target < s.targetStart + s.sourceRange.duration) {
                    index = i;
                    break;
                }
            }
            const PlaybackSegment& s = source.segments[index];
            MediaTime within = std::max(MediaTime::zero(), target - s.targetStart);
            openSegment(index, s.sourceRange.start + within);
            // Frames that end before the target are stale: only a tolerant seek shows the first of
            // them (the key frame) as a quick picture until the frame at the target comes.
            skipBefore = seek->toleranceBefore.isNumeric() ? target - seek->toleranceBefore : target;
            quickPicture = !seek->toleranceBefore.isNumeric();
            nextGridTime = MediaTime::invalid();
            generation = seek->generation;
            announceSeek = true;
        }

        const PlaybackSegment& segment = source.segments[segmentIndex];
        std::optional<DecodedFrame> frame = decoder->next();
        MediaTime pts = frame ? frame->presentationTime() : MediaTime::invalid();
        if (!frame || (pts.isNumeric() && pts >= segment.sourceRange.end())) {
            if (segmentIndex + 1 < source.segments.size()) {
                openSegment(segmentIndex + 1, source.segments[segmentIndex + 1].sourceRange.start);
                continue;
            }
            std::lock_guard lock(mutex_);
            if (generation_ == generation && !pendingSeek_) {
                ended_ = true;
            }
            continue;
        }
        if (!pts.isNumeric() || pts < segment.sourceRange.start) {
            continue;
        }
        MediaTime time = pts - segment.sourceRange.start + segment.targetStart;
        MediaTime duration = frame->duration().isNumeric() ? frame->duration() : MediaTime::zero();
        {
            std::lock_guard lock(mutex_);
            ++framesDecoded_;
        }
        if (skipBefore.isNumeric() && time + duration <= skipBefore) {
            if (!std::exchange(quickPicture, false)) {
                continue;
            }
        } else {
            skipBefore = MediaTime::invalid();
            quickPicture = false;
        }

        // The composition's frame duration caps how many pictures are composed.
        std::shared_ptr<const VideoComposition> composition = item_ ? item_->videoComposition() : nullptr;
        MediaTime interval = composition ? composition->effectiveFrameInterval() : MediaTime::invalid();
        if (interval.isValid()) {
            if (nextGridTime.isNumeric() && time < nextGridTime) {
                continue;
            }
            double steps = std::floor(time.seconds() / interval.seconds() + 1e-9) + 1;
            nextGridTime = MediaTime::fromSeconds(steps * interval.seconds(), 600000);
        } else {
            nextGridTime = MediaTime::invalid();
        }

        std::vector<OutputTarget> outputs;
        {
            std::lock_guard lock(mutex_);
            outputs = outputs_;
        }
        PipelineFrame composed;
        composed.time = time;
        composed.duration = duration;
        for (const OutputTarget& target : outputs) {
            std::shared_ptr<graphics::Image> image = pooledImage(target.id);
            graphics::Rect destination =
                scaler.convert(*frame, target.size, target.gravity, orientation, *image);
            composed.outputs.push_back({target.id, image, destination, target.size});
        }
        bool announce = false;
        {
            std::lock_guard lock(mutex_);
            if (generation_ != generation || pendingSeek_) {
                continue; // a seek came meanwhile: this picture belongs to the old position
            }
            queue_.push_back(std::move(composed));
            announce = std::exchange(announceSeek, false);
        }
        if (announce && events_.seekSettled) {
            events_.seekSettled(generation);
        }
    }
}

} // namespace platform::media
