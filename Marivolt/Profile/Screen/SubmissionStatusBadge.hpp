#pragma once

#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltKit/Shared/SubmissionStatus.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>

namespace marivolt {

// The review state of a submission card: its label in the status colour over a tinted, rounded
// capsule, and, whenever a rejection reason is known (whatever the status), an info button that
// opens a popover with the reason's explanation or the reviewer's message.
struct SubmissionStatusBadge : platform::declarative::View<SubmissionStatusBadge> {
    static constexpr double kPopoverWidth = 260;

    SubmissionStatus status = SubmissionStatus::pending;
    std::optional<RejectionReason> rejectionReason;
    std::optional<std::string> rejectionMessage;
    platform::declarative::State<bool> showRejectionPopover{false, "showRejectionPopover"};

    SubmissionStatusBadge(SubmissionStatus s, std::optional<RejectionReason> reason,
                          std::optional<std::string> message)
        : status(s), rejectionReason(reason), rejectionMessage(std::move(message)) {}
    // A record's status text (an unknown one reads as pending) and its reason text (an unknown one
    // is no reason).
    static SubmissionStatusBadge of(const SubmissionRecord& submission);

    static platform::declarative::Color color(SubmissionStatus status);
    // The popover's text, when there is a reason to explain.
    std::optional<std::string> popoverText() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
