#pragma once

// A compact screen of the board's topics: the "Feature Requests" header with refresh and submit
// buttons, the two-way filter (open topics under "Active") and the list, each topic opening its
// detail in a sheet. It fetches on appearance only when nothing is cached, and after a successful
// submission; it runs no poll.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Views/FeedbackFilter.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <optional>

namespace pelwarn {

struct FeedbackListView : platform::declarative::View<FeedbackListView> {
    platform::declarative::State<FeedbackFilter> selectedFilter{FeedbackFilter::new_, "selectedFilter"};
    platform::declarative::State<std::optional<FeedbackTopic>> selectedTopic{std::nullopt, "selectedTopic"};
    platform::declarative::State<bool> showCreateSheet{false, "showCreateSheet"};
    platform::declarative::ObservedObject<FeedbackManager> feedbackManager;

    FeedbackListView();
    explicit FeedbackListView(std::shared_ptr<FeedbackManager> manager);

    std::vector<FeedbackTopic> filteredTopics() const;
    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView header() const;
    platform::declarative::AnyView content() const;
};

/// What the list does when it appears: fetches all topics only when none is cached.
platform::core::Task<void> loadTopicsIfNoneCached(std::shared_ptr<FeedbackManager> manager);

} // namespace pelwarn
