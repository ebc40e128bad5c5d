#pragma once

#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/SampleBuffer.hpp"
#include "Platform/media/VideoComposition.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace platform::media {

// Decoded audio as linear PCM: what a reader output converts a track's sound into. Rate and
// channels left absent keep the track's own.
struct LinearPCMSettings {
    int bitDepth = 16; // 16 or 32 for integers, 32 or 64 for floating point
    bool isFloat = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false; // one plane per channel, one after the other in the buffer
    std::optional<double> sampleRate;
    std::optional<int> channels;

    bool operator==(const LinearPCMSettings&) const = default;
};

// Decoded pictures: 10-bit 4:2:0 full range ('xf20') at the given size, turned by the track's
// preferred transform before they are scaled.
struct VideoOutputSettings {
    FourCharCode pixelFormat = fourCharCode("xf20");
    int width = 0;
    int height = 0;

    bool operator==(const VideoOutputSettings&) const = default;
};

// The settings of a track output; none: the stored compressed samples as they are.
using ReaderOutputSettings = std::variant<LinearPCMSettings, VideoOutputSettings>;

class AssetReader;
namespace detail {
struct ReaderSource;
struct TrackReading;
class VideoCompositor;
} // namespace detail

// Hands out the samples of one track of a reader, one buffer at a time, on the calling thread.
class AssetReaderTrackOutput {
public:
    // Throws MediaError (invalidArgument) for settings this output cannot produce (PCM for a video
    // track or pictures for an audio track, an unsupported bit depth or pixel format, a rate,
    // channel count or size of 0 or below).
    static std::shared_ptr<AssetReaderTrackOutput> make(std::shared_ptr<const AssetTrack> track,
                                                        std::optional<ReaderOutputSettings> settings);
    ~AssetReaderTrackOutput();

    const std::shared_ptr<const AssetTrack>& track() const { return track_; }
    const std::optional<ReaderOutputSettings>& outputSettings() const { return settings_; }

    // The next buffer in decode order, or nothing once the output is exhausted, the reader has
    // failed or was cancelled, or reading has not started (the reader's status tells which).
    std::optional<SampleBuffer> copyNextSampleBuffer();

private:
    friend class AssetReader;
    AssetReaderTrackOutput(std::shared_ptr<const AssetTrack> track,
                           std::optional<ReaderOutputSettings> settings);

    std::shared_ptr<const AssetTrack> track_;
    std::optional<ReaderOutputSettings> settings_;
    std::weak_ptr<AssetReader> reader_;
    std::unique_ptr<detail::TrackReading> reading_; // made by startReading, guarded by the reader's mutex
};

// Hands out the pictures a video composition makes of an asset's video tracks: one buffer per
// frame duration of the composition, at its render size, each drawn from the layer instructions
// in force at its time (tracks the output was not made over are left out of the picture).
class AssetReaderVideoCompositionOutput {
public:
    // Throws MediaError (invalidArgument) for no tracks, a track that is not video, or a pixel
    // format other than 10-bit 4:2:0 full range ('xf20').
    static std::shared_ptr<AssetReaderVideoCompositionOutput>
    make(AssetTrackList videoTracks, FourCharCode pixelFormat = fourCharCode("xf20"));
    ~AssetReaderVideoCompositionOutput();

    const AssetTrackList& videoTracks() const { return tracks_; }
    FourCharCode pixelFormat() const { return pixelFormat_; }
    // Set before reading starts; reading fails without one.
    std::shared_ptr<const VideoComposition> videoComposition() const { return composition_; }
    void setVideoComposition(std::shared_ptr<const VideoComposition> composition);

    // The next picture in presentation order, or nothing once the output is exhausted, the reader
    // has failed or was cancelled, or reading has not started (the reader's status tells which).
    std::optional<SampleBuffer> copyNextSampleBuffer();

private:
    friend class AssetReader;
    AssetReaderVideoCompositionOutput(AssetTrackList tracks, FourCharCode pixelFormat);

    AssetTrackList tracks_;
    FourCharCode pixelFormat_;
    std::shared_ptr<const VideoComposition> composition_;
    std::weak_ptr<AssetReader> reader_;
    std::unique_ptr<detail::VideoCompositor>
        compositor_; // made by startReading, guarded by the reader's mutex
};

// Reads the samples of a movie file's tracks, for outputs that take them stored or decoded.
// Status values: unknown 0, reading 1, completed 2, failed 3, cancelled 4.
class AssetReader : public std::enable_shared_from_this<AssetReader> {
public:
    enum class Status { unknown = 0, reading = 1, completed = 2, failed = 3, cancelled = 4 };

    // A reader of a movie file's asset or of a composition. Throws MediaError: unsupportedURL for
    // an asset that is neither a local movie file nor a composition, and the errors of opening
    // the file. A composition is read through video-composition outputs only.
    static std::shared_ptr<AssetReader> make(std::shared_ptr<const Asset> asset);
    ~AssetReader();

    const std::shared_ptr<const Asset>& asset() const { return asset_; }
    Status status() const;
    // Why reading failed; null unless the status is failed.
    std::exception_ptr error() const;

    // The span read, on the asset's timeline; the whole asset by default. Set before reading.
    // Stored samples start at the key frame at or before its start and end with the last sample
    // starting before its end; decoded audio is cut to the exact frames of the span.
    MediaTimeRange timeRange() const;
    void setTimeRange(const MediaTimeRange& range);

    // An output of a track of this reader's asset, added before reading starts.
    bool canAddOutput(const AssetReaderTrackOutput& output) const;
    void addOutput(const std::shared_ptr<AssetReaderTrackOutput>& output);
    std::vector<std::shared_ptr<AssetReaderTrackOutput>> outputs() const;
    bool canAddOutput(const AssetReaderVideoCompositionOutput& output) const;
    void addOutput(const std::shared_ptr<AssetReaderVideoCompositionOutput>& output);
    std::vector<std::shared_ptr<AssetReaderVideoCompositionOutput>> videoCompositionOutputs() const;

    // Opens the file and the decoders; false (status failed, error set) when that fails.
    bool startReading();
    void cancelReading();

private:
    friend class AssetReaderTrackOutput;
    friend class AssetReaderVideoCompositionOutput;
    AssetReader(std::shared_ptr<const Asset> asset, std::filesystem::path path);
    std::optional<SampleBuffer> next(AssetReaderTrackOutput& output);
    std::optional<SampleBuffer> next(AssetReaderVideoCompositionOutput& output);
    bool allOutputsFinished() const;     // with mutex_ held
    void dropReadingState();             // with mutex_ held
    void fail(std::exception_ptr error); // with mutex_ held

    std::shared_ptr<const Asset> asset_;
    std::filesystem::path path_;
    mutable std::mutex mutex_; // guards every field below and the outputs' reading state
    Status status_ = Status::unknown;
    std::exception_ptr error_;
    MediaTimeRange timeRange_;
    std::vector<std::shared_ptr<AssetReaderTrackOutput>> outputs_;
    std::vector<std::shared_ptr<AssetReaderVideoCompositionOutput>> compositionOutputs_;
    std::unique_ptr<detail::ReaderSource> source_;
};

} // namespace platform::media
