#pragma once

#include <exception>
#include <string>

namespace marivolt {

// The state of the encoder: idle, analyzing, encoding, writing, completed, or failed with its error.
class EncodingState {
public:
    enum class Case { idle, analyzing, encoding, writing, completed, failed };

    EncodingState() = default;
    static EncodingState idle() { return EncodingState(Case::idle); }
    static EncodingState analyzing() { return EncodingState(Case::analyzing); }
    static EncodingState encoding() { return EncodingState(Case::encoding); }
    static EncodingState writing() { return EncodingState(Case::writing); }
    static EncodingState completed() { return EncodingState(Case::completed); }
    static EncodingState failed(std::exception_ptr error);

    Case kind() const { return case_; }
    // The error of a failed state; null otherwise.
    const std::exception_ptr& error() const { return error_; }

    bool operator==(const EncodingState& other) const {
        return case_ == other.case_ && error_ == other.error_;
    }

private:
    explicit EncodingState(Case c) : case_(c) {}

    Case case_ = Case::idle;
    std::exception_ptr error_;
};

// The case name ("writing"); a failed state prints as "failed(<error>)" with the error's printed
// form (errorText).
std::string toString(const EncodingState& state);

} // namespace marivolt
