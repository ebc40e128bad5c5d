#pragma once

#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace marivolt {

// Facts about the source video, filled by the analysis. Every field is published; writes happen
// on the main thread.
class SourceAssetInfo : public platform::reactive::ObservableObject {
public:
    template <class T> using Published = platform::reactive::Published<T>;

    Published<std::optional<std::string>> url{*this, std::nullopt}; // file URL of a file source
    Published<std::string> fileName{*this, ""};
    Published<std::int64_t> fileSize{*this, 0};
    Published<double> duration{*this, 0.0};
    Published<std::int64_t> width{*this, 0};
    Published<std::int64_t> height{*this, 0};
    Published<double> frameRate{*this, 0.0};
    Published<std::string> codecType{*this, ""}; // four-character code ("hvc1", "avc1")
    Published<bool> hasAudio{*this, false};
    Published<double> bitrate{*this, 0.0}; // bits per second
    Published<bool> isAnalyzed{*this, false};
    Published<std::exception_ptr> analysisError{*this, nullptr}; // null: no error

    // Every field back to its initial value, one at a time in the order above.
    void reset();
};

} // namespace marivolt
