/*
 * Sorts topics by status for the screens that list them: admits judges a single status, and
 * filteredTopics runs it over a whole list and copies what passes.
 */
#include "PelwarnProduct/Views/FeedbackFilter.hpp"

namespace pelwarn {

const char* title(FeedbackFilter filter) {
    return filter == FeedbackFilter::new_ ? "Active" : "Completed";
}

bool admits(FeedbackFilter filter, FeedbackStatus status, FeedbackFilterScope scope) {
    switch (filter) {
    case FeedbackFilter::new_:
        return status == FeedbackStatus::open ||
               (scope == FeedbackFilterScope::board && status == FeedbackStatus::pending);
    case FeedbackFilter::completed:
        return status == FeedbackStatus::completed;
    }
    // Reached only by a value outside the enum, since both enumerators return above; such a filter
    // admits nothing.
    return false;
}

std::vector<FeedbackTopic> filteredTopics(const std::vector<FeedbackTopic>& topics, FeedbackFilter filter,
                                          FeedbackFilterScope scope) {
    std::vector<FeedbackTopic> out;
    for (const auto& topic : topics)
        if (admits(filter, topic.status, scope))
            out.push_back(topic);
    return out;
}

} // namespace pelwarn
