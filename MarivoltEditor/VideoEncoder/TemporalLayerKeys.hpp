#pragma once

#include <string>

namespace marivolt {

// The 23 dictionary keys of the temporal-layer session properties (1 to 6), frame options (7, 8)
// and sample attachments (9 to 23): "MarivoltTemporalLayerKey01" to "...23", each built once on
// first use. Throws std::out_of_range outside 1 to 23.
const std::string& temporalLayerKey(int number);

// The attachment that says whether a sample is shown at once.
inline constexpr const char* displayImmediatelyKey = "DisplayImmediately";

} // namespace marivolt
