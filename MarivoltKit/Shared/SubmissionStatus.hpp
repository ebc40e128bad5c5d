#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The review state of a submission, as its record's "status" field holds it.
class SubmissionStatus {
public:
    enum Value { pending, rejected, approved, cancelled };

    constexpr SubmissionStatus(Value value) : value_(value) {}
    // Exact, case-sensitive match of the raw value.
    static std::optional<SubmissionStatus> fromRawValue(std::string_view rawValue);
    static const std::vector<SubmissionStatus>& allCases();

    Value value() const { return value_; }
    const std::string& rawValue() const;
    // "Pending", "Rejected", ... localised through the kit's string table.
    std::string displayName() const;

    bool operator==(const SubmissionStatus&) const = default;

private:
    Value value_;
};

// Why a submission was rejected, as its record's "rejectionReason" field holds it.
class RejectionReason {
public:
    enum Value { fileQuality, contentQuality, copyright, duplicate };

    constexpr RejectionReason(Value value) : value_(value) {}
    static std::optional<RejectionReason> fromRawValue(std::string_view rawValue);
    static const std::vector<RejectionReason>& allCases();

    Value value() const { return value_; }
    const std::string& rawValue() const;
    // Localised title, explanation and advice.
    std::string title() const;
    std::string explanation() const;
    std::string advice() const;
    // The text shown for a rejected submission: "Reason: <title>", then a blank line and the
    // reviewer's message when there is a non-empty one, else the explanation and the advice, each
    // after a blank line.
    std::string detailText(const std::optional<std::string>& message) const;

    bool operator==(const RejectionReason&) const = default;

private:
    Value value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::SubmissionStatus> {
    std::size_t operator()(const marivolt::SubmissionStatus& status) const noexcept {
        return std::hash<std::string>()(status.rawValue());
    }
};
template <> struct std::hash<marivolt::RejectionReason> {
    std::size_t operator()(const marivolt::RejectionReason& reason) const noexcept {
        return std::hash<std::string>()(reason.rawValue());
    }
};
