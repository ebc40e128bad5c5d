#pragma once

#include "Platform/media/MediaProbe.hpp"
#include "Platform/media/MediaTime.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

struct AVFrame;

namespace platform::media {

// One decoded picture in the decoder's own pixel format, with its place on the file's timeline.
// Move-only; it shares the decoder's buffers by reference counting, so it may outlive the decoder.
class DecodedFrame {
public:
    DecodedFrame() = default;
    DecodedFrame(AVFrame* frame, MediaTime presentationTime, MediaTime duration); // adopts `frame`
    DecodedFrame(DecodedFrame&& other) noexcept;
    DecodedFrame& operator=(DecodedFrame&& other) noexcept;
    DecodedFrame(const DecodedFrame&) = delete;
    DecodedFrame& operator=(const DecodedFrame&) = delete;
    ~DecodedFrame();

    bool isEmpty() const { return frame_ == nullptr; }
    const AVFrame* avFrame() const { return frame_; }
    int width() const;
    int height() const;
    MediaTime presentationTime() const { return presentationTime_; }
    MediaTime duration() const { return duration_; }

private:
    AVFrame* frame_ = nullptr;
    MediaTime presentationTime_;
    MediaTime duration_;
};

// Decodes the first video stream of a local file in presentation order, with FFmpeg's frame and
// slice threading. Not thread-safe: one thread drives one decoder.
class VideoDecoder {
public:
    struct Options {
        int threadCount = 0; // 0 lets FFmpeg choose from the number of cores
        int trackID = 0;     // 0: the first video track
    };

    // Throws MediaError: fileNotFound, cannotOpen, noVideoTrack, decoderFailure.
    explicit VideoDecoder(const std::filesystem::path& path, Options options);
    explicit VideoDecoder(const std::filesystem::path& path) : VideoDecoder(path, Options{}) {}
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const TrackInfo& track() const { return track_; }
    const MediaFileInfo& file() const { return file_; }

    // The next frame, or nothing at the end of the stream. Throws MediaError (decoderFailure) when
    // the file cannot be read on (cut short) or the data cannot be decoded at all; a packet the
    // decoder refuses alone is skipped.
    std::optional<DecodedFrame> next();

    // Moves to the key frame at or before `time`; next() continues from there. Throws MediaError
    // (invalidArgument) for a non-numeric time.
    void seek(const MediaTime& time);

    // Frames handed out since construction or the last seek (for tests and statistics).
    long framesDecoded() const { return framesDecoded_; }

    // What the decoder may leave out to keep up: nothing; pictures no other picture refers to
    // (they are not decoded at all, so they never come out of next()); those and the in-loop
    // filters of bidirectionally predicted pictures that others do refer to (a slight blur that
    // lasts until the next key frame). Takes effect with the next packet.
    enum class Skipping { none, nonReferenceFrames, nonReferenceFramesAndLoopFilter };
    void setSkipping(Skipping skipping);
    Skipping skipping() const { return skipping_; }

    // Asked with the presentation time of each packet before it is decoded: true when its picture
    // is not wanted (a frame-rate cap would drop it). Such a picture is not decoded when no other
    // picture refers to it; one that others need is decoded and handed out as ever.
    void setUnwantedPicture(std::function<bool(const MediaTime&)> unwanted) {
        unwanted_ = std::move(unwanted);
    }

    // FFmpeg threads for the pictures from the next key frame on: a codec's thread count is fixed
    // once it is open, so the decoder hands out what the old one still holds, then opens a new one
    // at that key frame. A seek applies it at once.
    void setThreadCount(int threads);
    // The threads of the decoder open now.
    int threadCount() const { return threads_; }

    // Decoders opened in this process so far (for tests and statistics).
    static long openedCount();

private:
    struct State;
    std::unique_ptr<State> state_;
    void openCodec(int threads);

    TrackInfo track_;
    MediaFileInfo file_;
    long framesDecoded_ = 0;
    Skipping skipping_ = Skipping::none;
    int threads_ = 0;
    int wantedThreads_ = 0;
    std::function<bool(const MediaTime&)> unwanted_;
};

} // namespace platform::media
