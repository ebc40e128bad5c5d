#pragma once

// The comment field of a topic's detail: its text (cut back to 1000 characters), whether a
// comment can be sent (at least 10 characters once trimmed, nothing being sent), the sending
// and the error line of the last failure. The manager shows the comment at the front of the
// topic's items while it is being sent and withdraws it when the submission fails.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

class FeedbackCommentComposer : public platform::reactive::ObservableObject,
                                public std::enable_shared_from_this<FeedbackCommentComposer> {
public:
    static constexpr std::int64_t kMinimumCharacters = 10;
    static constexpr std::int64_t kMaximumCharacters = 1000;

    FeedbackCommentComposer(std::shared_ptr<FeedbackManager> manager, std::string topicId);

    std::string commentText() const { return commentText_.get(); }
    /// Keeps the first 1000 characters of a longer text.
    void setCommentText(const std::string& text);
    bool isSubmitting() const { return isSubmitting_.get(); }
    std::optional<std::string> errorMessage() const { return errorMessage_.get(); }
    bool canSubmitComment() const;
    /// Sends the trimmed comment under the topic and empties the field; nothing unless it can.
    void submitComment();

private:
    platform::core::Task<void> send(std::string comment);

    std::shared_ptr<FeedbackManager> manager_;
    std::string topicId_;
    platform::reactive::Published<std::string> commentText_{*this, std::string()};
    platform::reactive::Published<bool> isSubmitting_{*this, false};
    platform::reactive::Published<std::optional<std::string>> errorMessage_{*this, std::nullopt};
};

} // namespace pelwarn
