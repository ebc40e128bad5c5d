// The preview's frame pump: the composition's span of the source file decoded at the filled
// size, cut to the target size, retimed to the preview frame rate and written through x265.

#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/AssetReader.hpp"
#include "Platform/media/AssetWriter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace marivolt {

namespace media = platform::media;
using platform::core::MainExecutor;

namespace {

// The W x H window at (x, y) of a larger picture; x and y even, so the chroma planes stay aligned.
std::shared_ptr<media::PixelBuffer> crop(const media::PixelBuffer& source, int x, int y, int width,
                                         int height) {
    auto out = std::make_shared<media::PixelBuffer>();
    out->width = width;
    out->height = height;
    out->colorPrimaries = source.colorPrimaries;
    out->transferFunction = source.transferFunction;
    out->colorMatrix = source.colorMatrix;
    auto copyPlane = [](const std::vector<std::uint16_t>& from, int fromWidth, int fromHeight,
                        std::vector<std::uint16_t>& to, int w, int h, int px, int py) {
        to.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        for (int row = 0; row < h; ++row) {
            int sy = std::clamp(row + py, 0, fromHeight - 1);
            const std::uint16_t* line = from.data() + static_cast<std::size_t>(sy) * fromWidth;
            std::uint16_t* target = to.data() + static_cast<std::size_t>(row) * w;
            if (px >= 0 && px + w <= fromWidth) {
                std::copy(line + px, line + px + w, target);
                continue;
            }
            for (int col = 0; col < w; ++col) {
                target[col] = line[std::clamp(col + px, 0, fromWidth - 1)];
            }
        }
    };
    copyPlane(source.planes[0], source.width, source.height, out->planes[0], width, height, x, y);
    for (int plane = 1; plane < 3; ++plane) {
        copyPlane(source.planes[plane], source.chromaWidth(), source.chromaHeight(), out->planes[plane],
                  out->chromaWidth(), out->chromaHeight(), x / 2, y / 2);
    }
    return out;
}

int evenAtLeast(double value, int minimum) {
    int rounded = static_cast<int>(std::lround(value));
    rounded += rounded % 2;
    return std::max(rounded, minimum);
}

} // namespace

media::SessionDictionary ThumbnailPreviewEncoder::compressionProperties(std::int64_t bitRate,
                                                                        double frameRate) {
    namespace key = media::session_key;
    return {
        {key::averageBitRate, bitRate},
        {key::dataRateLimits, std::vector<std::int64_t>{2 * bitRate, 1}},
        {key::maxKeyFrameInterval, std::int64_t(30)},
        {key::profileLevel, std::string(media::session_value::hevcMain10AutoLevel)},
        {key::expectedFrameRate, frameRate},
        {key::allowFrameReordering, true},
    };
}

void ThumbnailPreviewEncoder::renderFrames(int width, int height, std::int64_t bitRate,
                                           const EncodingCallback& onEvent) {
    const auto frameDuration = videoComposition->frameDuration();
    const auto render = videoComposition->renderSize();
    const auto fill = aspectFill(render, width, height);
    // The picture is decoded at its filled size; what overflows is cut equally from both sides.
    const int scaledWidth = evenAtLeast(render.width * fill.scale, width);
    const int scaledHeight = evenAtLeast(render.height * fill.scale, height);
    const int cropX = ((scaledWidth - width) / 2) & ~1;
    const int cropY = ((scaledHeight - height) / 2) & ~1;

    auto source = composition->playbackSource();
    if (source.segments.empty()) {
        throw PreviewEncoderError("No video track in composition");
    }
    const auto& segment = source.segments.front();
    auto file = media::URLAsset::make(segment.file.string());
    auto reader = media::AssetReader::make(file);
    reader->setTimeRange(segment.sourceRange);
    auto fileTracks = file->tracks(media::MediaType::video);
    auto fileTrack = fileTracks.front();
    for (const auto& candidate : fileTracks) {
        if (candidate->trackID() == segment.sourceTrackID) {
            fileTrack = candidate;
        }
    }
    auto output = media::AssetReaderTrackOutput::make(
        fileTrack,
        media::VideoOutputSettings{media::PixelBuffer::yuv420TenBitFullRange, scaledWidth, scaledHeight});
    reader->addOutput(output);

    const double frameRate =
        static_cast<double>(frameDuration.timescale()) / static_cast<double>(frameDuration.value());
    auto writer = media::AssetWriter::make(*outputURL, media::AssetWriter::quickTimeMovie);
    media::VideoEncodingSettings settings;
    settings.width = width;
    settings.height = height;
    settings.compressionProperties = compressionProperties(bitRate, frameRate);
    auto input = media::AssetWriterInput::make(media::MediaType::video, settings);
    input->expectsMediaDataInRealTime = false;
    writer->addInput(input);

    if (!reader->startReading()) {
        if (auto readerError = reader->error()) {
            std::rethrow_exception(readerError);
        }
        throw PreviewEncoderError("Failed to start reading");
    }
    if (!writer->startWriting()) {
        if (auto writerError = writer->error()) {
            std::rethrow_exception(writerError);
        }
        throw PreviewEncoderError("Failed to start writing");
    }
    writer->startSession(media::MediaTime::zero());

    const double total = source.duration.seconds();
    const double step = frameDuration.seconds();
    const double offset = segment.targetStart.seconds() - segment.sourceRange.start.seconds();
    auto timeOf = [offset](const media::SampleBuffer& sample) {
        return sample.presentationTimeStamp().seconds() + offset;
    };
    // Each output frame shows the latest source picture that has begun by its time.
    std::optional<media::SampleBuffer> current;
    std::optional<media::SampleBuffer> next = output->copyNextSampleBuffer();
    for (std::int64_t index = 0;; ++index) {
        const double at = static_cast<double>(index) * step;
        if (at >= total - 1e-9) {
            break;
        }
        while (next && timeOf(*next) <= at + 1e-6) {
            current = std::move(next);
            next = output->copyNextSampleBuffer();
        }
        if (!current) {
            current = std::move(next);
            if (current) {
                next = output->copyNextSampleBuffer();
            }
        }
        if (!current || !current->imageBuffer()) {
            break;
        }
        while (!input->isReadyForMoreMediaData() && writer->status() == media::AssetWriter::Status::writing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        media::SampleBuffer frame(nullptr,
                                  media::MediaTime(index * frameDuration.value(), frameDuration.timescale()),
                                  media::MediaTime::invalid(), frameDuration, true);
        frame.setImageBuffer(crop(*current->imageBuffer(), cropX, cropY, width, height));
        input->append(frame);
        double p = std::min(1.0, at / total);
        std::weak_ptr<int> alive = alive_;
        MainExecutor::shared().post([this, alive, p, onEvent] {
            if (alive.expired()) {
                return;
            }
            progress = p;
            if (onEvent) {
                onEvent(EncodingEvent::progressed(p));
            }
        });
    }
    // A reader that failed part-way has not reached the end of the frames: the movie would be
    // cut short, so the export fails instead of finishing it.
    if (reader->status() == media::AssetReader::Status::failed) {
        writer->cancelWriting();
        if (auto readerError = reader->error()) {
            std::rethrow_exception(readerError);
        }
        throw PreviewEncoderError("Export failed");
    }
    input->markAsFinished();
    std::promise<void> finished;
    writer->finishWriting([&finished] { finished.set_value(); });
    finished.get_future().wait();
    if (writer->status() == media::AssetWriter::Status::failed) {
        if (auto writerError = writer->error()) {
            std::rethrow_exception(writerError);
        }
        throw PreviewEncoderError("Export failed");
    }
    reader->cancelReading();
}

} // namespace marivolt
