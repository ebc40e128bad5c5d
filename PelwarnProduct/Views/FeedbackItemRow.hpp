#pragma once

// One request or report filed under a topic, as a card: the vote control (arrow over count)
// beside the item's title and description. Votes are optimistic and rolled back on refusal; the
// count is the one of the item the row was built with (the detail rebuilds its rows from the
// manager's state, so a vote shows there at once).

#include "PelwarnProduct/Feedback/FeedbackItem.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace pelwarn {

struct FeedbackItemRow : platform::declarative::View<FeedbackItemRow> {
    static constexpr double kCornerRadius = 14;

    FeedbackItem item;
    platform::declarative::ObservedObject<FeedbackManager> feedbackManager;
    platform::declarative::State<bool> isVoteHovered{false, "isVoteHovered"};

    explicit FeedbackItemRow(FeedbackItem item);
    FeedbackItemRow(std::shared_ptr<FeedbackManager> manager, FeedbackItem item);

    bool hasVoted() const;
    void vote() const;

    platform::declarative::AnyView body() const;
};

} // namespace pelwarn
