#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/VideoComposition.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::media {

// Writes an asset (a movie file, or a composition of one span of one) into a new QuickTime movie.
// The highest-quality preset re-encodes the video with x265 at a constant high quality
// (`constantQuality`, x265's CRF), 10-bit when the source has more than 8 bits per sample, with
// key frames on the first frame and on every frame of the last 0.1 s; a video composition's
// frame duration sets the output's frame rate (each output frame shows the source frame at its
// time). Pictures keep their stored size and the track keeps the source's transform, so a turned
// video keeps its whole picture. Sound is copied when the movie can hold its codec, else encoded
// as AAC.
class ExportSession {
public:
    enum class Status { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    static constexpr const char* presetHighestQuality = "AVAssetExportPresetHighestQuality";
    static constexpr const char* quickTimeMovie = "com.apple.quicktime-movie";

    // Nullptr for a preset it does not know.
    static std::shared_ptr<ExportSession> make(std::shared_ptr<const Asset> asset, const std::string& preset);

    std::string outputURL; // a file URL or an absolute path; an existing file is not replaced
    std::string outputFileType = quickTimeMovie;
    bool shouldOptimizeForNetworkUse = false;
    std::shared_ptr<const VideoComposition> videoComposition;
    int constantQuality = 16;

    std::vector<std::string> supportedFileTypes() const { return {quickTimeMovie}; }

    // Runs the export on the shared pool; never throws: the outcome is status() and error().
    core::Task<void> exportAsync();
    void cancelExport() { cancelled_ = true; }

    Status status() const;
    std::exception_ptr error() const;

private:
    explicit ExportSession(std::shared_ptr<const Asset> asset) : asset_(std::move(asset)) {}
    void run(); // blocking

    std::shared_ptr<const Asset> asset_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_; // guards status_ and error_
    Status status_ = Status::unknown;
    std::exception_ptr error_;
};

} // namespace platform::media
