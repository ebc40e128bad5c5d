#pragma once

#include <exception>
#include <functional>

namespace marivolt {

// What an encode job tells the editor: a progress fraction (0 to 1), or its one terminal event,
// completed or failed with an error.
struct EncodingEvent {
    enum class Kind { progress, failed, completed };
    Kind kind = Kind::progress;
    double value = 0.0;       // progress only
    std::exception_ptr error; // failed only

    static EncodingEvent progressed(double value) { return {Kind::progress, value, nullptr}; }
    static EncodingEvent failedWith(std::exception_ptr error) {
        return {Kind::failed, 0.0, std::move(error)};
    }
    static EncodingEvent completed() { return {Kind::completed, 0.0, nullptr}; }
};

using EncodingCallback = std::function<void(const EncodingEvent&)>;

} // namespace marivolt
