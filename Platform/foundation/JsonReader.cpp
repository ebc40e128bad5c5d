// parseJson and tryParseJson: the text is read by the build of the walk this processor runs
// (JsonReaderKernel.hpp), which builds `Json` values as it goes.
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonReaderKernel.hpp"

namespace platform::foundation {

Json parseJson(std::string_view text) {
    try {
        return json_reading::kernel().readValue(text);
    } catch (const json_reading::ReadFailure& failure) {
        throw JsonError("the data is not valid JSON: " + failure.reason);
    }
}

std::optional<Json> tryParseJson(std::string_view text) noexcept {
    try {
        return json_reading::kernel().readValue(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace platform::foundation
