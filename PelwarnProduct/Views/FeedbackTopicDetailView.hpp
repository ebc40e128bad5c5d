#pragma once

// One topic's screen: title with badges and the close button, the summary, the vote button with
// the number of cached requests, the requests themselves (or "No requests yet") and the comment
// row. Everything but the topic as opened comes from the manager, which the screen observes; the
// vote count is the manager's current one for the topic, or the opened topic's when the manager
// no longer holds it. The presenter supplies the surface behind it.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Feedback/FeedbackTopic.hpp"
#include "PelwarnProduct/Views/FeedbackCommentComposer.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace pelwarn {

struct FeedbackTopicDetailView : platform::declarative::View<FeedbackTopicDetailView> {
    static constexpr double kMaxWidth = 520;
    static constexpr double kMaxHeight = 500;

    FeedbackTopic topic;
    std::function<void()> onDismiss;
    platform::declarative::ObservedObject<FeedbackManager> feedbackManager;
    /// The comment field's state, made fresh for each presentation.
    platform::declarative::StateObject<FeedbackCommentComposer> composer;

    FeedbackTopicDetailView(FeedbackTopic topic, std::function<void()> onDismiss);
    FeedbackTopicDetailView(std::shared_ptr<FeedbackManager> manager, FeedbackTopic topic,
                            std::function<void()> onDismiss);

    /// The manager's current value of the topic, else the topic as opened.
    FeedbackTopic currentTopic() const;
    bool hasVoted() const;
    void vote() const;

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView header() const;
    platform::declarative::AnyView itemArea() const;
    platform::declarative::AnyView commentRow() const;
};

} // namespace pelwarn
