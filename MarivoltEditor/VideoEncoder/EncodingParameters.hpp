#pragma once

#include "Platform/reactive/Published.hpp"

#include <cstdint>

namespace marivolt {

// The user's encoding settings.
class EncodingParameters : public platform::reactive::ObservableObject {
public:
    template <class T> using Published = platform::reactive::Published<T>;

    // Quality: the percentage of the source bitrate the output may use.
    Published<double> compressionPercentage{*this, 100.0};
    Published<bool> includeAudio{*this, true};
    // The longest distance between key frames, in frames (the analysis replaces it).
    Published<std::int64_t> gopSize{*this, 60};
};

} // namespace marivolt
