// JSON text as a stream of values: the same walk as parseJson, handing each value to the caller's
// events (JsonReaderCore.hpp's Streamer), by the build of the walk this processor runs.
#include "Platform/foundation/JsonStream.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonReaderKernel.hpp"

namespace platform::foundation {

struct JsonStreamReader::State {
    std::unique_ptr<json_reading::StreamReader> reader = json_reading::kernel().newStreamReader();
};

JsonStreamReader::JsonStreamReader() : state_(std::make_unique<State>()) {}
JsonStreamReader::~JsonStreamReader() = default;

bool JsonStreamReader::read(std::string_view text, JsonEvents& events) {
    try {
        return state_->reader->read(text, events);
    } catch (const json_reading::ReadFailure& failure) {
        throw JsonError("the data is not valid JSON: " + failure.reason);
    }
}

} // namespace platform::foundation
