#pragma once

// One topic of the board as a card: the vote control (arrow over count, or a spinner while the
// topic is pending) beside the title with its badges, the summary and the number of requests.
// The card brightens and grows slightly under the pointer, reports taps and hovering, and votes
// in place (optimistically, rolled back when the backend refuses). It observes the manager, so
// the user's votes recolour it at once; the count is the one of the topic it was built with.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Feedback/FeedbackTopic.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace pelwarn {

struct FeedbackTopicRow : platform::declarative::View<FeedbackTopicRow> {
    static constexpr double kCornerRadius = 16;
    static constexpr double kHoverScale = 1.01;

    FeedbackTopic topic;
    std::function<void()> onSelect;
    std::function<void(bool)> onHoverChanged;
    platform::declarative::ObservedObject<FeedbackManager> feedbackManager;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<bool> isVoteHovered{false, "isVoteHovered"};

    /// A row of the shared manager.
    explicit FeedbackTopicRow(FeedbackTopic topic, std::function<void()> onSelect = {},
                              std::function<void(bool)> onHoverChanged = {});
    /// A row of `manager` (tests, previews).
    FeedbackTopicRow(std::shared_ptr<FeedbackManager> manager, FeedbackTopic topic,
                     std::function<void()> onSelect = {}, std::function<void(bool)> onHoverChanged = {});

    bool hasVoted() const;
    /// Flips the user's vote on the topic at once and sends it.
    void vote() const;

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView voteControl() const;
    platform::declarative::AnyView textColumn() const;
};

} // namespace pelwarn
