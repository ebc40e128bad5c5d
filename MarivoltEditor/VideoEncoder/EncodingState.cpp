/*
 * Builds the failed state and turns states into text, with errorText supplying the part in
 * parentheses for a failure.
 */
#include "MarivoltEditor/VideoEncoder/EncodingState.hpp"

#include "MarivoltEditor/VideoEncoder/MarivoltEncoderError.hpp"

namespace marivolt {

// Equality compares the pointers, so two failed states match only when they share one exception
// object, not merely the same message.
EncodingState EncodingState::failed(std::exception_ptr error) {
    EncodingState state(Case::failed);
    state.error_ = std::move(error);
    return state;
}

std::string toString(const EncodingState& state) {
    switch (state.kind()) {
    case EncodingState::Case::idle:
        return "idle";
    case EncodingState::Case::analyzing:
        return "analyzing";
    case EncodingState::Case::encoding:
        return "encoding";
    case EncodingState::Case::writing:
        return "writing";
    case EncodingState::Case::completed:
        return "completed";
    case EncodingState::Case::failed:
        return "failed(" + errorText(state.error()) + ")";
    }
    return "idle";
}

} // namespace marivolt
