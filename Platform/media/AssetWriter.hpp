#pragma once

#include "Platform/media/CompressionSession.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/MediaType.hpp"
#include "Platform/media/SampleBuffer.hpp"

#include <atomic>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::media {

class AssetWriter;

// Output settings of a video input: the pictures appended are compressed to HEVC Main 10 at
// this size by a compression session of the input's own, with these properties.
struct VideoEncodingSettings {
    FourCharCode codec = fourCharCode("hvc1");
    int width = 0;
    int height = 0;
    SessionDictionary compressionProperties;
    CompressionSettings compression;
};

// One track of a movie being written. Inputs without output settings store the samples appended
// as they are; their format comes from the samples (SampleBuffer::format()). A video input with
// output settings takes decoded pictures (SampleBuffer::imageBuffer()) and compresses them.
class AssetWriterInput {
public:
    static std::shared_ptr<AssetWriterInput> make(MediaType mediaType);
    // Throws MediaError (invalidArgument) for an audio input or settings the encoder refuses.
    static std::shared_ptr<AssetWriterInput> make(MediaType mediaType, const VideoEncodingSettings& settings);
    ~AssetWriterInput();

    MediaType mediaType() const { return mediaType_; }
    bool expectsMediaDataInRealTime = false;

    // False once the writer stops writing, or while many samples (8192, or 64 MB) wait for the
    // other inputs' first samples (the movie's header needs every track's format).
    bool isReadyForMoreMediaData() const;
    // False when the writer is not writing, the input is finished, or the sample cannot be stored
    // (no format, a format other than the input's first, a write that failed the writer).
    bool append(const SampleBuffer& sample);
    void markAsFinished();

private:
    friend class AssetWriter;
    explicit AssetWriterInput(MediaType mediaType) : mediaType_(mediaType) {}

    MediaType mediaType_;
    std::weak_ptr<AssetWriter> writer_;
    // Guarded by the writer's mutex:
    bool finished_ = false;
    int stream_ = -1;
    std::shared_ptr<const SampleFormat> format_;
    std::deque<SampleBuffer> pending_; // before the header is written
    // With output settings: the session that compresses the pictures (its samples are appended
    // from its thread), and whether it refused a picture.
    std::shared_ptr<CompressionSession> session_;
    std::atomic<bool> sessionFailed_{false};
    std::size_t pendingBytes_ = 0;
};

// Writes a QuickTime movie with libavformat: inputs added before writing starts, samples
// appended from any thread (one lock interleaves the inputs), then finished or cancelled. A write
// that fails (the file system refuses) fails the writer with its reason; a cancelled or failed
// movie's unfinished file is removed.
// Status values: unknown 0, writing 1, completed 2, failed 3, cancelled 4.
class AssetWriter : public std::enable_shared_from_this<AssetWriter> {
public:
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };
    static constexpr const char* quickTimeMovie = "com.apple.quicktime-movie";

    // A writer of a new file at a file URL or path. Throws MediaError: unsupportedURL for other
    // URLs or file types, writeFailure when something is already at the path or its folder is not.
    static std::shared_ptr<AssetWriter> make(const std::string& url, const std::string& fileType);
    ~AssetWriter();

    const std::filesystem::path& path() const { return path_; }
    Status status() const;
    std::exception_ptr error() const;

    bool canAddInput(const AssetWriterInput& input) const;
    void addInput(const std::shared_ptr<AssetWriterInput>& input);

    bool startWriting();
    // The source time that becomes the movie's zero.
    void startSession(MediaTime sourceTime);
    // Writes what is left and the movie's index; `completion` runs on the calling thread once the
    // status is completed or failed.
    void finishWriting(const std::function<void()>& completion);
    // Abandons the movie: nothing more is written and the unfinished file is removed.
    void cancelWriting();

private:
    friend class AssetWriterInput;
    struct Muxer;
    AssetWriter(std::filesystem::path path);
    bool append(AssetWriterInput& input, const SampleBuffer& sample);
    void finishInput(AssetWriterInput& input);
    bool readyFor(const AssetWriterInput& input) const;
    // With mutex_ held.
    bool headerReady() const;
    bool writeHeader();
    bool writeSample(AssetWriterInput& input, const SampleBuffer& sample);
    void fail(const std::string& message);
    void writeEmptyMovie();

    std::filesystem::path path_;
    mutable std::mutex mutex_; // guards every field below and the inputs' writing state
    Status status_ = Status::unknown;
    std::exception_ptr error_;
    MediaTime sessionStart_ = MediaTime::zero();
    std::vector<std::shared_ptr<AssetWriterInput>> inputs_;
    std::unique_ptr<Muxer> muxer_;
    bool headerWritten_ = false;
};

} // namespace platform::media
