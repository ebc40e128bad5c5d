#pragma once

#include "Platform/media/FormatDescription.hpp"
#include "Platform/media/PixelBuffer.hpp"
#include "Platform/media/SampleBuffer.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace platform::media {

// A property or frame-option value of a compression session.
using SessionValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::int64_t>>;
using SessionDictionary = std::map<std::string, SessionValue>;

// Property keys and values, named as the callers' platform names them.
namespace session_key {
inline constexpr const char* realTime = "RealTime";
inline constexpr const char* profileLevel = "ProfileLevel";
inline constexpr const char* averageBitRate = "AverageBitRate";
inline constexpr const char* dataRateLimits = "DataRateLimits";
inline constexpr const char* expectedFrameRate = "ExpectedFrameRate";
inline constexpr const char* maxKeyFrameInterval = "MaxKeyFrameInterval";
inline constexpr const char* allowFrameReordering = "AllowFrameReordering";
inline constexpr const char* moreFramesBeforeStart = "MoreFramesBeforeStart";
inline constexpr const char* moreFramesAfterEnd = "MoreFramesAfterEnd";
inline constexpr const char* colorPrimaries = "ColorPrimaries";
inline constexpr const char* transferFunction = "TransferFunction";
inline constexpr const char* yCbCrMatrix = "YCbCrMatrix";
inline constexpr const char* baseLayerFrameRate = "BaseLayerFrameRate";
inline constexpr const char* forceKeyFrame = "ForceKeyFrame"; // a frame option
inline constexpr const char* requireHardwareAcceleratedVideoEncoder =
    "RequireHardwareAcceleratedVideoEncoder";
} // namespace session_key
namespace session_value {
inline constexpr const char* hevcMain10AutoLevel = "HEVC_Main10_AutoLevel";
inline constexpr const char* primaries2020 = "ITU_R_2020";
inline constexpr const char* primariesP3D65 = "P3_D65";
inline constexpr const char* primaries709 = "ITU_R_709_2";
inline constexpr const char* transferHLG = "ITU_R_2100_HLG";
inline constexpr const char* transferPQ = "SMPTE_ST_2084_PQ";
inline constexpr const char* transfer709 = "ITU_R_709_2";
inline constexpr const char* matrix2020 = "ITU_R_2020";
inline constexpr const char* matrix709 = "ITU_R_709_2";
} // namespace session_value

// Status values of the session's calls: 0 succeeds.
namespace session_status {
inline constexpr int ok = 0;
inline constexpr int parameterError = -12902;  // a size or property the encoder refuses
inline constexpr int encoderNotFound = -12908; // libx265 is not there
inline constexpr int invalidSession = -12903;  // used after invalidate()
inline constexpr int encoderFailed = -12911;   // the encoder refused a frame or to start
} // namespace session_status

// How hard x265 works, and on how many threads.
struct CompressionSettings {
    // x265's preset ("ultrafast" ... "veryslow").
    std::string preset = "fast";
    // x265's thread pool size; 0 lets x265 use every processor.
    int threads = 0;
};

// HEVC Main 10 compression on x265 (through libavcodec): 10-bit 4:2:0 pixel buffers in,
// compressed samples out, handed to the output callback on the session's own thread, in decode
// order. Properties are set before the first frame (prepareToEncodeFrames opens the encoder with
// them); every property is kept in the session's table, also those x265 has no use for.
class CompressionSession : public std::enable_shared_from_this<CompressionSession> {
public:
    // status 0 and a sample, or a non-zero status and none.
    using OutputCallback = std::function<void(int status, std::optional<SampleBuffer> sample)>;

    using Settings = CompressionSettings;

    // Status 0 and a session, or the status of the refusal (no libx265, a size x265 cannot code:
    // 16 to 16384 even pixels, a codec other than 'hvc1').
    static std::shared_ptr<CompressionSession> create(int width, int height, FourCharCode codec,
                                                      const SessionDictionary& encoderRequirements,
                                                      OutputCallback callback, int& status,
                                                      Settings settings = Settings{});
    ~CompressionSession();
    CompressionSession(const CompressionSession&) = delete;
    CompressionSession& operator=(const CompressionSession&) = delete;

    int setProperty(const std::string& key, SessionValue value);
    // The session's property table (every key set, with its value).
    SessionDictionary properties() const;
    // Opens the encoder with the properties set so far; later frames report a refusal.
    int prepareToEncodeFrames();

    // Queues a frame (waiting while a few are queued); the options may force a key frame.
    int encodeFrame(std::shared_ptr<const PixelBuffer> image, MediaTime presentationTime, MediaTime duration,
                    const SessionDictionary& frameOptions);
    // Flushes the encoder and returns once every pending frame has come out through the callback.
    // The session takes no frames afterwards.
    int completeFrames();
    // Ends the session: pending work is dropped, the callback is not called again.
    void invalidate();

    // The x265 parameter text prepareToEncodeFrames used (for tests and the README's table).
    std::string x265Parameters() const;

private:
    CompressionSession(int width, int height, OutputCallback callback, Settings settings);
    struct Encoder;
    struct Job {
        std::shared_ptr<const PixelBuffer> image; // null: flush
        MediaTime presentationTime;
        MediaTime duration;
        bool forceKeyFrame = false;
    };
    void run();
    int openEncoder(); // with mutex_ held

    const int width_, height_;
    OutputCallback callback_;
    Settings settings_;

    mutable std::mutex mutex_; // guards every field below
    std::condition_variable changed_;
    SessionDictionary properties_;
    std::deque<Job> jobs_;
    bool flushed_ = false; // the worker has emptied the encoder after a flush
    bool flushing_ = false;
    bool invalid_ = false;
    int openStatus_ = 1; // 1: not opened yet
    std::string x265Parameters_;
    std::unique_ptr<Encoder> encoder_;
    std::thread worker_;
};

} // namespace platform::media
