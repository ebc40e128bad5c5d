#pragma once

// The state and the operations of the create-feedback form, which the view shows and edits: the
// type, title and description (each at most 1000 characters), the e-mail, a bug report's own files
// (at most 3, 10 MB each, 20 MB in all, checked by their sizes when chosen and read only at
// submission, off the main thread), the busy flags and the error line. A bug report asks the
// feedback manager for its automatic diagnostics before it is sent; a feature request carries
// text only. Everything runs on the main thread except the reading of the files.

#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"
#include "PelwarnProduct/Feedback/FeedbackStatus.hpp"
#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

class FeedbackManager;

/// One file the user chose for a bug report.
struct SelectedFeedbackAttachment {
    platform::foundation::UUID id;
    std::filesystem::path url;
    std::string filename;
    std::int64_t sizeBytes = 0;
    std::optional<std::string> contentType;
    bool operator==(const SelectedFeedbackAttachment&) const = default;
};

/// Made with std::make_shared: a running submission keeps the form alive after it closes.
class CreateFeedbackForm : public platform::reactive::ObservableObject,
                           public std::enable_shared_from_this<CreateFeedbackForm> {
public:
    static constexpr std::int64_t kMaxFiles = 3;
    static constexpr std::int64_t kMaxFileBytes = 10000000;
    static constexpr std::int64_t kMaxTotalBytes = 20000000;
    static constexpr std::size_t kMaxTextCharacters = 1000;

    /// What the form asks of the feedback board.
    struct Services {
        std::function<platform::core::Task<std::vector<FeedbackUploadAttachment>>(
            std::vector<FeedbackUploadAttachment>, std::optional<FeedbackCrashReports>)>
            prepareAttachments;
        std::function<platform::core::Task<void>(std::string, std::string, std::optional<std::string>,
                                                 std::optional<std::string>, std::optional<FeedbackCategory>,
                                                 std::vector<FeedbackUploadAttachment>)>
            createFeedback;
        /// The manager's operations.
        static Services of(FeedbackManager& manager);
    };

    CreateFeedbackForm(std::function<void()> onDismiss, std::function<void()> onCreated, Services services);

    FeedbackCategory feedbackType() const { return feedbackType_.get(); }
    void setFeedbackType(FeedbackCategory type) { feedbackType_.set(type); }
    std::string title() const { return title_.get(); }
    /// Keeps the first 1000 characters.
    void setTitle(const std::string& title);
    std::string descriptionText() const { return descriptionText_.get(); }
    void setDescriptionText(const std::string& text);
    std::string email() const { return email_.get(); }
    void setEmail(const std::string& email) { email_.set(email); }
    std::vector<SelectedFeedbackAttachment> selectedAttachments() const { return selectedAttachments_.get(); }
    bool isSubmitting() const { return isSubmitting_.get(); }
    bool isCollectingLogs() const { return isCollectingLogs_.get(); }
    std::optional<std::string> errorMessage() const { return errorMessage_.get(); }

    bool canSubmit() const;
    std::optional<std::string> attachmentLimitMessage() const;
    std::int64_t totalAttachmentBytes() const;

    /// Shows the open panel; the chosen files are added by addChosenFiles.
    void chooseFiles();
    /// Adds the files that keep within the limits, in order, and tells of the others in one alert.
    void addChosenFiles(const std::vector<std::filesystem::path>& urls);
    void removeAttachment(const platform::foundation::UUID& id);
    /// Starts the submission (a task on the main executor).
    void submit();
    /// The selected files' bytes, read on a pool thread; the first failing read is the error.
    platform::core::Task<std::vector<FeedbackUploadAttachment>> readSelectedFiles() const;
    /// The recent crashes of this application, or none when it has no identity.
    std::optional<FeedbackCrashReports> crashReportRequest() const;
    /// A warning alert with one "OK" button.
    void showAlert(const std::string& title, const std::string& message);

    void dismiss() const { onDismiss_(); }

    /// A byte count as the form writes it ("10 MB").
    static std::string formattedBytes(std::int64_t bytes);

private:
    platform::core::Task<void> runSubmission();

    std::function<void()> onDismiss_;
    std::function<void()> onCreated_;
    Services services_;
    platform::reactive::Published<FeedbackCategory> feedbackType_{*this, FeedbackCategory::feature};
    platform::reactive::Published<std::string> title_{*this, std::string()};
    platform::reactive::Published<std::string> descriptionText_{*this, std::string()};
    platform::reactive::Published<std::string> email_{*this, std::string()};
    platform::reactive::Published<std::vector<SelectedFeedbackAttachment>> selectedAttachments_{*this, {}};
    platform::reactive::Published<bool> isSubmitting_{*this, false};
    platform::reactive::Published<bool> isCollectingLogs_{*this, false};
    platform::reactive::Published<std::optional<std::string>> errorMessage_{*this, std::nullopt};
};

} // namespace pelwarn
