#pragma once

#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <string>

namespace marivolt {

// Facts about the output movie: the plan of the analysis, then the figures of the written file.
class VideoOutputInfo : public platform::reactive::ObservableObject {
public:
    template <class T> using Published = platform::reactive::Published<T>;

    Published<std::int64_t> width{*this, 0};
    Published<std::int64_t> height{*this, 0};
    Published<double> frameRate{*this, 0.0};
    Published<double> baseLayerFrameRate{*this, 0.0};
    Published<std::int64_t> targetBitrate{*this, 0};     // bits per second
    Published<std::int64_t> estimatedFileSize{*this, 0}; // bytes
    Published<std::int64_t> actualFileSize{*this, 0};
    Published<double> actualCompressionRatio{*this, 0.0};
    Published<std::string> colorPrimaries{*this, "rec709"};
    Published<std::string> transferFunction{*this, "rec709"};
    Published<std::string> colorMatrix{*this, "rec709"};
};

} // namespace marivolt
