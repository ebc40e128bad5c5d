/*
 * Turns a stretch of video around a thumbnail's time into a short, small movie. A run first picks
 * the time range, then builds a composition holding only that range plus a video composition with
 * the frame rate and upright size, and finally exports both through renderFrames. The stages hand
 * over through members: composition, videoComposition and outputURL must be set before
 * exportPreview. encodePreview runs the whole chain and reports its end by event, while the stages
 * can also be called one by one. Failures travel as exceptions, with texts looked up in the
 * editor's translations.
 */
#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/AssetReader.hpp"
#include "Platform/media/AssetWriter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;
using platform::graphics::AffineTransform;
using platform::graphics::Size;

PreviewEncoderError::PreviewEncoderError(const std::string& englishText)
    : pelwarn::LocalizedError(editorLocalizedString(englishText)) {}

namespace {

// Upper limits in bits per second. At the small cap, five seconds of video come to about 250 kB.
constexpr std::int64_t kSmallBitRateCap = 400'000;
constexpr std::int64_t kLargeBitRateCap = 3'840'000;

[[noreturn]] void fail(const std::string& text) {
    throw PreviewEncoderError(text);
}

} // namespace

// ---- Ranges, rates and geometry -------------------------------------------------------------

media::MediaTimeRange ThumbnailPreviewEncoder::previewTimeRange(double duration, double thumbnailTime,
                                                                bool isLargePreview) {
    // The range starts at the thumbnail's time and slides back only when the video ends too soon.
    // Small preview, 10 s video, thumbnail at 8 s: 8 + 5 passes the end, so the range is 5 s to 10
    // s.
    const double length = isLargePreview ? 8.0 : 5.0;
    double start = thumbnailTime;
    if (duration < thumbnailTime + length) {
        start = duration - length >= 0 ? duration - length : 0;
    }
    // A video shorter than the wanted length is used whole: 3 s of video gives a start of 0 and a
    // length of 3 s.
    double kept = duration - start < length ? duration - start : length;
    return {media::MediaTime::fromSeconds(start, 1000), media::MediaTime::fromSeconds(kept, 1000)};
}

core::Task<media::MediaTimeRange>
ThumbnailPreviewEncoder::previewTimeRange(AssetPtr asset, double thumbnailTime, bool isLargePreview) {
    auto duration = co_await asset->loadDuration();
    co_return previewTimeRange(duration.seconds(), thumbnailTime, isLargePreview);
}

// Picks a rate within 12 to 15 for the small preview and 24 to 30 for the large one, preferably
// the source rate over a whole number, so frames are dropped evenly. Without a usable rate, such
// as 0, the result is the lower bound.
float ThumbnailPreviewEncoder::previewFrameRate(float rate, bool isLargePreview) {
    if (isLargePreview && rate >= 24.0f && rate <= 30.0f) {
        return rate;
    }
    const float lo = isLargePreview ? 24.0f : 12.0f;
    const float hi = isLargePreview ? 30.0f : 15.0f;
    float chosen = lo;
    // The first divisor that lands in the window wins, which gives the highest such rate. For a
    // small preview, 30 becomes 15 and 25 becomes 12.5, rounded up to 13.
    for (float divisor : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f}) {
        float candidate = rate / divisor;
        if (candidate >= lo && candidate <= hi) {
            chosen = std::ceil(candidate);
            break;
        }
    }
    // A fast source that ended on the lower bound gets half its rate instead, held within the
    // window. For a small preview, 48 first gives 48 / 4 = 12, then half of 48 is 24, which is cut
    // to 15.
    if (chosen == lo && rate > 30.0f) {
        chosen = std::min(hi, std::max(lo, std::ceil(rate / 2.0f)));
    }
    return chosen;
}

// Aims at 40 percent of the source's rate, up to the cap: for a small preview, 500,000 gives
// 200,000 and 2,000,000 gives the cap of 400,000. The test is written with a negation so that a
// NaN rate also takes the cap.
std::int64_t ThumbnailPreviewEncoder::averageBitRate(float sourceDataRate, bool isLargePreview) {
    const std::int64_t cap = isLargePreview ? kLargeBitRateCap : kSmallBitRateCap;
    double wanted = static_cast<double>(sourceDataRate) * 0.4;
    if (!(wanted >= 1.0)) {
        return cap; // no data rate: x265 would take 0 for no rate control at all
    }
    auto bitRate = wanted >= static_cast<double>(cap) ? cap : static_cast<std::int64_t>(wanted);
    return std::min(cap, bitRate);
}

// Takes the larger of the two ratios so the picture covers the target, and centres it, which makes
// the overflowing offset negative. A 1920×1080 picture into 640×400 scales by 0.370 to about 711
// wide, so tx is about -35.6 and ty is 0. The render size must not be zero.
ThumbnailPreviewEncoder::Fill ThumbnailPreviewEncoder::aspectFill(Size render, int width, int height) {
    Fill fill;
    fill.scale = std::max(width / render.width, height / render.height);
    fill.tx = (width - render.width * fill.scale) * 0.5;
    fill.ty = (height - render.height * fill.scale) * 0.5;
    return fill;
}

// ---- The run --------------------------------------------------------------------------------

core::Task<void> ThumbnailPreviewEncoder::encodePreview(AssetPtr source, std::string url,
                                                        double thumbnailTime, Size size, bool isLargePreview,
                                                        EncodingCallback onEvent) {
    // Leaves the caller's thread before any member is set or any loading begins.
    co_await core::resumeOn(core::ThreadPool::shared());
    asset = source;
    outputURL = url;
    isEncoding = true;
    progress = 0.0;
    error = nullptr;
    std::exception_ptr failure;
    try {
        auto range = co_await previewTimeRange(source, thumbnailTime, isLargePreview);
        auto pair = co_await makePreviewComposition(source, range, isLargePreview);
        composition = pair.first;
        videoComposition = pair.second;
        co_await exportPreview(size, isLargePreview, onEvent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The state is settled before the event goes out, so a listener that looks at the encoder
        // finds the error set and isEncoding false. The caller then gets the same exception.
        error = failure;
        isEncoding = false;
        if (onEvent) {
            onEvent(EncodingEvent::failedWith(failure));
        }
        std::rethrow_exception(failure);
    }
    isEncoding = false;
    if (onEvent) {
        onEvent(EncodingEvent::completed());
    }
}

core::Task<
    std::pair<std::shared_ptr<media::MutableComposition>, std::shared_ptr<media::MutableVideoComposition>>>
ThumbnailPreviewEncoder::makePreviewComposition(AssetPtr source, media::MediaTimeRange range,
                                                bool isLargePreview) {
    auto result = media::MutableComposition::make();
    auto tracks = co_await source->loadTracks(media::MediaType::video);
    if (tracks.empty()) {
        fail("No video track found");
    }
    // This track also supplies the frame rate, size and orientation below, even when the pictures
    // come from several files.
    auto sourceTrack = tracks.front();
    auto track = result->addMutableTrack(media::MediaType::video, 0);
    if (!track) {
        fail("Failed to add video track");
    }
    if (dynamic_cast<const media::URLAsset*>(source.get())) {
        // The range comes from the movie's duration, its longest track's: where the sound runs on
        // past the last picture it would ask the picture track for time it does not have, and the
        // preview failed. It ends with the pictures, keeping its length where the start can move.
        const auto pictures = co_await sourceTrack->loadTimeRange();
        // With pictures ending at 9.5 s and a range of 5 s to 10 s, the start moves to 4.5 s and
        // the length stays 5 s. If the pictures last only 3 s, the start stops at zero and the
        // length shrinks to 3 s.
        if (pictures.duration.isNumeric() && range.end() > pictures.end()) {
            const auto length = range.duration;
            range.start = std::max(media::MediaTime::zero(), std::min(range.start, pictures.end() - length));
            range.duration = std::min(length, pictures.end() - range.start);
        }
        track->insertTimeRange(range, *sourceTrack, media::MediaTime::zero());
    } else {
        // A composition (a trimmed video): the range is cut from the file spans it shows.
        bool inserted = false;
        for (const auto& segment : source->playbackSource().segments) {
            // Cuts the range to the part this segment shows. For a range of 4 s to 9 s and a
            // segment shown from 6 s to 12 s, that is 6 s to 9 s; if the segment starts at 20 s in
            // its file, the piece is 20 s to 23 s.
            auto spanStart = std::max(range.start, segment.targetStart);
            auto spanEnd = std::min(range.end(), segment.targetStart + segment.sourceRange.duration);
            if (!(spanStart < spanEnd)) {
                continue;
            }
            auto file = media::URLAsset::make(segment.file.string());
            auto fileTracks = co_await file->loadTracks(media::MediaType::video);
            // The first video track is the fallback; a track with the segment's own ID replaces
            // it.
            auto fileTrack = fileTracks.empty() ? nullptr : fileTracks.front();
            for (const auto& candidate : fileTracks) {
                if (candidate->trackID() == segment.sourceTrackID) {
                    fileTrack = candidate;
                }
            }
            if (!fileTrack) {
                fail("No video track found");
            }
            media::MediaTimeRange piece{segment.sourceRange.start + (spanStart - segment.targetStart),
                                        spanEnd - spanStart};
            // The position is relative to the start of the range, so in the same example the piece
            // lands 2 s into the preview.
            track->insertTimeRange(piece, *fileTrack, spanStart - range.start);
            inserted = true;
        }
        if (!inserted) {
            fail("No video track in composition");
        }
    }
    float rate = co_await sourceTrack->loadNominalFrameRate();
    float frameRate = previewFrameRate(rate, isLargePreview);
    auto video = media::MutableVideoComposition::make();
    // previewFrameRate returns at least 12, so the divisor here cannot be zero.
    video->setFrameDuration(media::MediaTime(1, static_cast<std::int32_t>(frameRate)));
    auto natural = co_await sourceTrack->loadNaturalSize();
    auto transform = co_await sourceTrack->loadPreferredTransform();
    // The size is taken after the track's transform: a 1920×1080 picture turned by 90 degrees
    // renders as 1080×1920. The absolute values guard against negative sides left by a rotation or
    // flip.
    auto turned = transform.apply(platform::graphics::Rect{{0, 0}, natural});
    video->setRenderSize({std::abs(turned.size.width), std::abs(turned.size.height)});
    // One instruction over the whole preview: the new track, turned upright from time zero.
    auto layer = media::MutableVideoCompositionLayerInstruction::make(track->trackID());
    layer->setTransform(transform, media::MediaTime::zero());
    auto instruction = media::MutableVideoCompositionInstruction::make();
    // Uses the length of what was really inserted, which can differ from the range asked for.
    instruction->setTimeRange({media::MediaTime::zero(), result->duration()});
    instruction->setLayerInstructions({layer});
    video->setInstructions({instruction});
    co_return std::make_pair(result, video);
}

// Needs the members from the earlier stages and throws at once if one is unset. It returns only
// when the movie is finished, and sends progress but no final event.
core::Task<void> ThumbnailPreviewEncoder::exportPreview(Size size, bool isLargePreview,
                                                        EncodingCallback onEvent) {
    if (!composition || !videoComposition || !outputURL) {
        fail("Missing required components");
    }
    co_await core::resumeOn(core::ThreadPool::shared());
    std::error_code ignored;
    // Clears an earlier movie at the same path so the writer starts on a free name. Having nothing
    // to remove is fine, so the error code is ignored.
    std::filesystem::remove(*outputURL, ignored);
    if (composition->tracks(media::MediaType::video).empty()) {
        fail("No video track in composition");
    }
    auto track = composition->tracks(media::MediaType::video).front();
    std::int64_t bitRate = averageBitRate(co_await track->loadEstimatedDataRate(), isLargePreview);
    // Frames are pulled, composed and appended on a thread of this export's own.
    auto queue = core::ThreadPool::make(1, "thumbnail.preview.processing");
    // renderFrames sleeps and waits, which would tie up a thread of the shared pool for the whole
    // export.
    co_await core::resumeOn(*queue);
    renderFrames(static_cast<int>(size.width), static_cast<int>(size.height), bitRate, onEvent);
    // Moves off the export's own thread before the local queue is destroyed, so the caller does
    // not carry on there.
    co_await core::resumeOn(core::ThreadPool::shared());
}

} // namespace marivolt
