// The preview's frame pump: the composition drawn by the render composition (the source turned
// upright, filled and centred into the target size) through the asset reader, at the preview
// frame rate, and written through x265.

#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/AssetReader.hpp"
#include "Platform/media/AssetWriter.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace marivolt {

namespace media = platform::media;
using platform::core::MainExecutor;
using platform::graphics::AffineTransform;

// A key frame comes at least every 30 frames, which at 15 frames per second is every two seconds.
// Frame reordering is allowed because the movie is written to a file, where the added delay does
// no harm.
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

// Blocks the calling thread until the movie is finished, so exportPreview runs it on a thread of
// its own. It uses composition, videoComposition and outputURL without checking them;
// exportPreview has done that. Errors are thrown, and the run's caller records them.
void ThumbnailPreviewEncoder::renderFrames(int width, int height, std::int64_t bitRate,
                                           const EncodingCallback& onEvent) {
    const auto frameDuration = videoComposition->frameDuration();
    const auto fill = aspectFill(videoComposition->renderSize(), width, height);
    auto tracks = composition->tracks(media::MediaType::video);
    if (tracks.empty()) {
        throw PreviewEncoderError("No video track in composition");
    }

    // The orientation the first stage set at time zero, then the fill.
    AffineTransform base = AffineTransform::identity();
    // Only the first layer of the first instruction is read, which is all makePreviewComposition
    // creates. If any part is absent, the frames keep the identity transform.
    const auto& instructions = videoComposition->instructions();
    if (!instructions.empty() && instructions.front() && !instructions.front()->layerInstructions().empty()) {
        auto layer = std::dynamic_pointer_cast<const media::MutableVideoCompositionLayerInstruction>(
            instructions.front()->layerInstructions().front());
        if (layer) {
            if (auto ramp = layer->transformRamp(media::MediaTime::zero())) {
                base = ramp->start;
            }
        }
    }
    // The order matters: the picture is turned upright, then scaled, then moved. The offsets from
    // aspectFill are in target pixels, so scaling after the move would shrink or stretch them too.
    const AffineTransform placed = base.concatenating(AffineTransform::scale(fill.scale, fill.scale))
                                       .concatenating(AffineTransform::translation(fill.tx, fill.ty));
    auto renderComposition = media::MutableVideoComposition::make();
    renderComposition->setRenderSize({static_cast<double>(width), static_cast<double>(height)});
    renderComposition->setFrameDuration(frameDuration);
    auto layer = media::MutableVideoCompositionLayerInstruction::make(*tracks.front());
    layer->setTransform(placed, media::MediaTime::zero());
    auto instruction = media::MutableVideoCompositionInstruction::make();
    instruction->setTimeRange({media::MediaTime::zero(), composition->duration()});
    instruction->setLayerInstructions({layer});
    renderComposition->setInstructions({instruction});

    auto reader = media::AssetReader::make(composition);
    auto output =
        media::AssetReaderVideoCompositionOutput::make(tracks, media::PixelBuffer::yuv420TenBitFullRange);
    output->setVideoComposition(renderComposition->immutableCopy());
    reader->addOutput(output);

    // The rate is the inverse of the frame duration: a duration of 1/15 gives 15.
    const double frameRate =
        static_cast<double>(frameDuration.timescale()) / static_cast<double>(frameDuration.value());
    auto writer = media::AssetWriter::make(*outputURL, media::AssetWriter::quickTimeMovie);
    media::VideoEncodingSettings settings;
    settings.width = width;
    settings.height = height;
    settings.compressionProperties = compressionProperties(bitRate, frameRate);
    auto input = media::AssetWriterInput::make(media::MediaType::video, settings);
    // Frames come as fast as they can be rendered, not from a live source, so the writer may make
    // the loop wait instead of having to keep up.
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
    // The preview starts at time zero in the composition, so the session does too and the movie
    // opens without a gap.
    writer->startSession(media::MediaTime::zero());

    const double total = composition->duration().seconds();
    while (auto sample = output->copyNextSampleBuffer()) {
        // Waits while the input is full. The status test ends the wait if the writer stops
        // working, since the input might then never become ready again; the failure is picked up
        // after finishWriting.
        while (!input->isReadyForMoreMediaData() && writer->status() == media::AssetWriter::Status::writing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        input->append(*sample);
        // Progress is the frame's time over the total: a frame at 3 s of a 4 s preview gives 0.75.
        // The cap keeps it from passing 1.
        double p = std::min(1.0, sample->presentationTimeStamp().seconds() / total);
        // Lets go of the frame before the next is pulled, so this loop holds no more than one
        // rendered frame at a time.
        sample.reset();
        std::weak_ptr<int> alive = alive_;
        // The block may run after the encoder is gone, so it tests the alive_ token before it
        // touches this. The callback is captured by copy because onEvent is only a reference to
        // the caller's.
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
    // finishWriting reports through a callback, and the wait makes this thread stay until then.
    // The promise lives on this stack, so returning earlier would leave the callback with a
    // dangling reference.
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
