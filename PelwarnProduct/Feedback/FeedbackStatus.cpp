/*
 * Maps feedback statuses and categories to their JSON texts, their localised names and their
 * colours, and maps the JSON texts back. Both reverse lookups compare against rawValue, so each
 * text is spelled in one place only. The display names are for people and play no part in reading
 * or writing JSON.
 */
#include "PelwarnProduct/Feedback/FeedbackStatus.hpp"

#include "PelwarnProduct/Shared/Localized.hpp"

namespace pelwarn {

using platform::declarative::Color;

// These texts are in saved board states as well as in messages; changing one makes older saved
// values unreadable. The switch names every enumerator, and the empty text after it is left for a
// value outside the enum.
std::string rawValue(FeedbackStatus status) {
    switch (status) {
    case FeedbackStatus::pending:
        return "pending";
    case FeedbackStatus::open:
        return "open";
    case FeedbackStatus::completed:
        return "completed";
    case FeedbackStatus::rejected:
        return "rejected";
    }
    return {};
}

// Tries each entry of allFeedbackStatuses, so a new status must be added to that array too, or its
// text could be written but not read back.
std::optional<FeedbackStatus> feedbackStatusFromRawValue(std::string_view raw) {
    for (auto status : allFeedbackStatuses) {
        if (rawValue(status) == raw)
            return status;
    }
    return std::nullopt;
}

std::string displayName(FeedbackStatus status) {
    switch (status) {
    case FeedbackStatus::pending:
        return productLocalizedString("Pending");
    case FeedbackStatus::open:
        // The one status whose shown name differs from its raw value: "open" in JSON, "Active" on
        // screen.
        return productLocalizedString("Active");
    case FeedbackStatus::completed:
        return productLocalizedString("Completed");
    case FeedbackStatus::rejected:
        return productLocalizedString("Rejected");
    }
    return {};
}

Color color(FeedbackStatus status) {
    switch (status) {
    case FeedbackStatus::pending:
        return Color::orange();
    case FeedbackStatus::open:
        return Color::blue();
    case FeedbackStatus::completed:
        return Color::green();
    case FeedbackStatus::rejected:
        return Color::red();
    }
    // Reached only by a value that is none of the enumerators.
    return Color::gray();
}

std::string rawValue(FeedbackCategory category) {
    switch (category) {
    case FeedbackCategory::bug:
        return "bug";
    case FeedbackCategory::feature:
        return "feature";
    case FeedbackCategory::spam:
        return "spam";
    }
    return {};
}

std::optional<FeedbackCategory> feedbackCategoryFromRawValue(std::string_view raw) {
    // Categories have no shared array like the statuses; this list has to grow along with the enum
    // and the switches.
    for (auto category : {FeedbackCategory::bug, FeedbackCategory::feature, FeedbackCategory::spam}) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

std::string displayName(FeedbackCategory category) {
    switch (category) {
    case FeedbackCategory::bug:
        return productLocalizedString("Bug");
    case FeedbackCategory::feature:
        return productLocalizedString("Feature");
    case FeedbackCategory::spam:
        return productLocalizedString("Spam");
    }
    return {};
}

Color color(FeedbackCategory category) {
    switch (category) {
    case FeedbackCategory::bug:
        return Color::orange();
    case FeedbackCategory::feature:
        return Color::purple();
    case FeedbackCategory::spam:
        return Color::gray();
    }
    return Color::gray();
}

} // namespace pelwarn
