#pragma once

namespace platform::foundation {

/// The units the measurement formatters write.
enum class MeasureUnit {
    second,
    minute,
    hour,
    day,
    kilometer,
    byte,
    kilobyte,
    megabyte,
    gigabyte,
    terabyte,
    petabyte,
};

} // namespace platform::foundation
