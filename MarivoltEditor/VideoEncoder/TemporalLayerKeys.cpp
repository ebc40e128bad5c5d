/*
 * Checks a key number and hands out a reference into a table built once, so callers can hold on to
 * the reference without copying the text.
 */
#include "MarivoltEditor/VideoEncoder/TemporalLayerKeys.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace marivolt {

const std::string& temporalLayerKey(int number) {
    if (number < 1 || number > 23) {
        throw std::out_of_range("temporal-layer keys are numbered 1 to 23");
    }
    static const std::array<std::string, 23> keys = [] {
        std::array<std::string, 23> made;
        for (int i = 0; i < 23; ++i) {
            char text[40];
            std::snprintf(text, sizeof text, "MarivoltTemporalLayerKey%02d", i + 1);
            made[std::size_t(i)] = text;
        }
        return made;
    }();
    // Numbers start at 1 and slots at 0: key 23 is keys[22].
    return keys[std::size_t(number - 1)];
}

} // namespace marivolt
