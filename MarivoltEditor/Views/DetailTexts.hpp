#pragma once

// The texts the editor's screens show for numbers: the source-and-output table's twelve cells,
// the quality percentage and the file sizes. Plain C++ over Platform/foundation's formatters, so
// the table can be checked apart from any view. `localeIdentifier` "" is the current locale.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace marivolt {

class MarivoltEditor;

// The facts of the source video the table reads (SourceAssetInfo's fields).
struct SourceDetailFacts {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double frameRate = 0;
    double bitrate = 0; // bits per second
    double duration = 0; // seconds
    std::int64_t fileSize = 0;
    std::string codecType;
    bool hasAudio = false;
};

// The facts of the planned output (VideoOutputInfo's fields).
struct OutputDetailFacts {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double frameRate = 0;
    std::int64_t targetBitrate = 0;
};

// One row of the table: the symbol of both cells and the two texts.
struct DetailRowTexts {
    std::string icon;
    std::string source;
    std::string target;
    bool operator==(const DetailRowTexts&) const = default;
};

// The six rows in their order: resolution, frame rate, bit rate, codec, audio, duration.
// `trimmedDuration` is the duration of the session's trimmed video, when there is one.
std::array<DetailRowTexts, 6> detailRows(const SourceDetailFacts& source, const OutputDetailFacts& output,
                                         bool hasBeenTrimmed, std::optional<double> trimmedDuration,
                                         bool includeAudio, const std::string& localeIdentifier = "");

// The value with exactly one fractional digit in the locale ("30.0", "30,0").
std::string oneDecimalText(double value, const std::string& localeIdentifier = "");
// Minutes, a colon and two digits of seconds, minutes past 59 ("0:07", "1:05", "62:05").
std::string durationText(double seconds);
// A fraction as a whole percentage in the locale (0.8 reads "80%" in English).
std::string wholePercentText(double fraction, const std::string& localeIdentifier = "");
// A byte count in the file style, decimal units ("600 MB").
std::string fileSizeText(std::int64_t bytes, const std::string& localeIdentifier = "");

} // namespace marivolt
