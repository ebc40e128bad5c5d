/*
 * Shortens a call site's function text for log lines, shortening once more the signature found
 * inside a coroutine frame's name.
 */
#include "MarivoltEditor/VideoEncoder/EncoderLog.hpp"

namespace marivolt::encoder_log {

std::string functionText(std::string_view prettyFunction) {
    std::string text = pelwarn::shortFunctionName(prettyFunction);
    auto frame = text.find(")::_Z");
    auto open = text.find('(');
    if (frame != std::string::npos && open != std::string::npos && open < frame) {
        // The length frame - open keeps the inner closing parenthesis, giving "ns::T::f(int)".
        return pelwarn::shortFunctionName(std::string_view(text).substr(open + 1, frame - open));
    }
    return text;
}

} // namespace marivolt::encoder_log
