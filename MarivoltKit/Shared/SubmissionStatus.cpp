/*
 * Gives the review states and rejection reasons their raw values and localised texts. Each class
 * wraps an enum whose value is the row number in a table here, so the rows must follow the order
 * of the enumerators: rejected is 1 and finds the row "rejected". fromRawValue goes the other way
 * by trying the cases in allCases. The English texts in the tables are the keys handed to
 * KitResources::localized.
 */
#include "MarivoltKit/Shared/SubmissionStatus.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

#include <array>

namespace marivolt {

namespace {

// The raw value is a std::string because rawValue returns a reference to it, which needs an object
// that lives as long as the table.
struct StatusEntry {
    std::string raw;
    const char* displayName;
};
const std::array<StatusEntry, 4>& statusTable() {
    static const std::array<StatusEntry, 4> table{{{"pending", "Pending"},
                                                   {"rejected", "Rejected"},
                                                   {"approved", "Approved"},
                                                   {"cancelled", "Cancelled"}}};
    return table;
}

// Title, explanation and advice are lookup keys too, so rewording one here also changes the key
// that is looked up.
struct ReasonEntry {
    std::string raw;
    const char* title;
    const char* explanation;
    const char* advice;
};
const std::array<ReasonEntry, 4>& reasonTable() {
    static const std::array<ReasonEntry, 4> table{{
        {"fileQuality", "File Quality", "The submission does not meet our file quality standards.",
         "Please ensure the file is of high quality, free from encoding artifacts, and has smooth playback."},
        {"contentQuality", "Content Quality", "The submission does not meet our content quality standards.",
         "Please submit content that is a good fit for Marivolt, and likely to be valued by the community."},
        {"copyright", "Copyright", "The submission may contain copyrighted or unauthorized material.",
         "Ensure that the submission does not contain copyright notices or any content that may infringe on "
         "intellectual property rights."},
        {"duplicate", "Duplicate", "The submission is a duplicate of another submission.",
         "This content is already available on Marivolt. Please ensure that your submission is unique."},
    }};
    return table;
}

// Fills the "%@" of a localised format with its one argument.
std::string substitute(std::string format, const std::string& argument) {
    // Only the first "%@" is replaced, and the inserted argument is not searched again. A format
    // without the mark comes back unchanged, without the argument.
    auto at = format.find("%@");
    if (at != std::string::npos)
        format.replace(at, 2, argument);
    return format;
}

} // namespace

std::optional<SubmissionStatus> SubmissionStatus::fromRawValue(std::string_view rawValue) {
    for (auto status : allCases())
        if (status.rawValue() == rawValue)
            return status;
    return std::nullopt;
}

const std::vector<SubmissionStatus>& SubmissionStatus::allCases() {
    // A state missing from this list would not be recognised by fromRawValue, even with a row in
    // the table.
    static const std::vector<SubmissionStatus> cases{pending, rejected, approved, cancelled};
    return cases;
}

const std::string& SubmissionStatus::rawValue() const {
    // The index is not checked; it relies on value_ being one of the enumerators.
    return statusTable()[value_].raw;
}

std::string SubmissionStatus::displayName() const {
    return KitResources::localized(statusTable()[value_].displayName);
}

std::optional<RejectionReason> RejectionReason::fromRawValue(std::string_view rawValue) {
    for (auto reason : allCases())
        if (reason.rawValue() == rawValue)
            return reason;
    return std::nullopt;
}

const std::vector<RejectionReason>& RejectionReason::allCases() {
    // Same rule as for the states: fromRawValue finds only the reasons listed here.
    static const std::vector<RejectionReason> cases{fileQuality, contentQuality, copyright, duplicate};
    return cases;
}

const std::string& RejectionReason::rawValue() const {
    return reasonTable()[value_].raw;
}
std::string RejectionReason::title() const {
    return KitResources::localized(reasonTable()[value_].title);
}
std::string RejectionReason::explanation() const {
    return KitResources::localized(reasonTable()[value_].explanation);
}
std::string RejectionReason::advice() const {
    return KitResources::localized(reasonTable()[value_].advice);
}

std::string RejectionReason::detailText(const std::optional<std::string>& message) const {
    // The interpolated key "Reason: %@" is one entry of the string table.
    std::string text = substitute(KitResources::localized("Reason: %@"), title());
    // An empty message counts as none, so the reader still gets the explanation and advice. A
    // message that is present replaces both and is added as it stands, without localisation.
    if (message && !message->empty())
        return text + "\n\n" + *message;
    return text + "\n\n" + explanation() + "\n\n" + advice();
}

} // namespace marivolt
