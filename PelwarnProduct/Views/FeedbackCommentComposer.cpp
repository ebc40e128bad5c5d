/*
 * Keeps the draft of a comment on one feedback topic and posts it. submitComment() takes the
 * trimmed draft, empties the field and hands the text to send() on the main executor, where a
 * failure is logged and becomes the error message. The busy flag, set before the task starts and
 * cleared at its end, lets one comment through at a time.
 */
#include "PelwarnProduct/Views/FeedbackCommentComposer.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TextTrimming.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

namespace pelwarn {

namespace pf = platform::foundation;

namespace {

constexpr const char* kLogFile = "PelwarnProduct/FeedbackTopicDetailView";

// Falls back to the byte count when no cluster count is given; that is never less than the number
// of characters.
std::int64_t characterCount(const std::string& text) {
    return pf::graphemeClusterCount(text).value_or(static_cast<std::int64_t>(text.size()));
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

FeedbackCommentComposer::FeedbackCommentComposer(std::shared_ptr<FeedbackManager> manager,
                                                 std::string topicId)
    : manager_(std::move(manager)), topicId_(std::move(topicId)) {}

void FeedbackCommentComposer::setCommentText(const std::string& text) {
    if (characterCount(text) <= kMaximumCharacters) {
        commentText_.set(text);
        return;
    }
    // Rebuilt from whole clusters, so the cut can't split a character. The loop also stops at the
    // last cluster, as the byte fallback may have overstated the length.
    std::string kept;
    const auto clusters = pf::graphemeClusters(text);
    for (std::size_t i = 0; i < clusters.size() && static_cast<std::int64_t>(i) < kMaximumCharacters; ++i)
        kept += clusters[i];
    commentText_.set(kept);
}

// Blanks and line breaks around the text don't count toward the minimum.
bool FeedbackCommentComposer::canSubmitComment() const {
    return !isSubmitting() &&
           characterCount(pf::trimmingWhitespaceAndNewlines(commentText())) >= kMinimumCharacters;
}

void FeedbackCommentComposer::submitComment() {
    if (!canSubmitComment())
        return;
    isSubmitting_.set(true);
    errorMessage_.set(std::nullopt);
    // Taken before the field is emptied on the next line, which would otherwise lose the text.
    auto comment = pf::trimmingWhitespaceAndNewlines(commentText());
    commentText_.set(std::string());
    auto self = shared_from_this();
    platform::core::spawnOnMain([self, comment = std::move(comment)] { return self->send(comment); });
}

// Takes the text by value, so the coroutine owns it across its suspension.
platform::core::Task<void> FeedbackCommentComposer::send(std::string comment) {
    auto self = shared_from_this(); // the task outlives the detail when it closes
    std::exception_ptr failure;
    try {
        // The topic id marks this as a comment on that topic; title, e-mail, category and files
        // are left empty.
        co_await manager_->createFeedback("", std::move(comment), std::nullopt, topicId_, std::nullopt, {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            AppLogger::logError(error, kLogFile, "submitComment()", __LINE__);
        } catch (...) {
            AppLogger::error("Unknown error", kLogFile, "submitComment()", __LINE__);
        }
        errorMessage_.set(describe(failure));
    }
    // Reached after success and failure alike, so the next comment can be sent.
    isSubmitting_.set(false);
}

} // namespace pelwarn
