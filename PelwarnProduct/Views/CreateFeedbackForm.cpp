/*
 * Holds what a user enters for a feature request or a bug report, enforces its limits and sends
 * it. Chosen files pass the size and count checks before they join the published list. submit()
 * raises the busy flag and starts runSubmission(), which for a bug reads the files on a pool
 * thread and has the services add diagnostics, and then creates the feedback. A failure is logged
 * and shown in the error line; success calls onCreated_ and then onDismiss_. Callers test
 * canSubmit() first, since submit() itself rechecks just the attachment limits.
 */
#include "PelwarnProduct/Views/CreateFeedbackForm.hpp"

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/ContentType.hpp"
#include "Platform/foundation/MeasurementFormatter.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <fstream>
#include <set>
#include <system_error>

namespace pelwarn {

namespace fs = std::filesystem;
using platform::foundation::Data;

namespace {

constexpr const char* kLogFile = "PelwarnProduct/CreateFeedbackView";

// The first `limit` characters when the text holds more.
std::optional<std::string> cutToCharacters(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return std::nullopt; // no more bytes than the limit: no more characters either
    // Cutting between grapheme clusters keeps an emoji of several code points whole. 600 two-byte
    // letters are 1200 bytes, so they get past the byte test for a limit of 1000, but count 600
    // here and stay uncut.
    auto characters = platform::foundation::graphemeClusters(text);
    if (characters.size() <= limit)
        return std::nullopt;
    std::string cut;
    for (std::size_t i = 0; i < limit; ++i)
        cut += characters[i];
    return cut;
}

// Spaces and tabs trimmed from both ends (line breaks stay).
std::string trimmedBlanks(const std::string& text) {
    const auto start = text.find_first_not_of(" \t");
    // Empty or all-blank text has no start, and substr would throw for that position. For "  hi "
    // start is 2 and end is 3, so two characters are kept.
    if (start == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Rethrows to find the type, trying LocalizedError first for its localized text. The pointer must
// not be null, which runSubmission checks before the call.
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

// Loads the whole file into memory; binary mode leaves line endings as they are. Error texts carry
// the file's name but not its folder.
Data readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(),
                                "The file \"" + path.filename().string() + "\" couldn't be opened.");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(),
                                "The file \"" + path.filename().string() + "\" couldn't be read.");
    return Data::fromString(bytes);
}

} // namespace

// Wraps the manager's calls as function objects, so a form can also be given others. The lambdas
// hold a reference: the manager must outlive the form and a submission still running after it
// closes.
CreateFeedbackForm::Services CreateFeedbackForm::Services::of(FeedbackManager& manager) {
    Services services;
    services.prepareAttachments = [&manager](std::vector<FeedbackUploadAttachment> files,
                                             std::optional<FeedbackCrashReports> crashes) {
        return manager.prepareAttachments(std::move(files), std::move(crashes));
    };
    services.createFeedback = [&manager](std::string title, std::string description,
                                         std::optional<std::string> email, std::optional<std::string> topicId,
                                         std::optional<FeedbackCategory> category,
                                         std::vector<FeedbackUploadAttachment> attachments) {
        return manager.createFeedback(std::move(title), std::move(description), std::move(email),
                                      std::move(topicId), category, std::move(attachments));
    };
    return services;
}

CreateFeedbackForm::CreateFeedbackForm(std::function<void()> onDismiss, std::function<void()> onCreated,
                                       Services services)
    : onDismiss_(std::move(onDismiss)), onCreated_(std::move(onCreated)), services_(std::move(services)) {}

void CreateFeedbackForm::setTitle(const std::string& title) {
    title_.set(cutToCharacters(title, kMaxTextCharacters).value_or(title));
}

void CreateFeedbackForm::setDescriptionText(const std::string& text) {
    descriptionText_.set(cutToCharacters(text, kMaxTextCharacters).value_or(text));
}

std::string CreateFeedbackForm::formattedBytes(std::int64_t bytes) {
    // Decimal units, as files are counted ("10 MB").
    return platform::foundation::ByteCountFormatter::fileBytes().string(bytes).value_or(
        std::to_string(bytes));
}

std::int64_t CreateFeedbackForm::totalAttachmentBytes() const {
    std::int64_t total = 0;
    for (const auto& attachment : selectedAttachments())
        total += attachment.sizeBytes;
    return total;
}

// No value means nothing stands in the way. Count, single size and total are tested in that order
// and the first breach is reported: 9, 9 and 3 MB pass the first two but make 21 MB, over the
// total. A size equal to its limit passes. Files picked for a bug stay selected when the type
// changes to feature, so there they must not block sending.
std::optional<std::string> CreateFeedbackForm::attachmentLimitMessage() const {
    if (feedbackType() != FeedbackCategory::bug)
        return std::nullopt;
    const auto attachments = selectedAttachments();
    if (static_cast<std::int64_t>(attachments.size()) > kMaxFiles)
        return productLocalizedString("Attach up to %lld files.", {kMaxFiles});
    for (const auto& attachment : attachments)
        if (attachment.sizeBytes > kMaxFileBytes)
            return productLocalizedString("Files must be ") + formattedBytes(kMaxFileBytes) +
                   productLocalizedString(" or smaller.");
    if (totalAttachmentBytes() > kMaxTotalBytes)
        return productLocalizedString("Attachments must be ") + formattedBytes(kMaxTotalBytes) +
               productLocalizedString(" total or less.");
    return std::nullopt;
}

// A title of spaces and tabs counts as empty; description and e-mail may be blank. Testing the
// busy flag keeps a second press from starting another submission.
bool CreateFeedbackForm::canSubmit() const {
    return !trimmedBlanks(title()).empty() && !isSubmitting() && !attachmentLimitMessage();
}

void CreateFeedbackForm::chooseFiles() {
    platform::ui::OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    // A weak handle, so that an open panel doesn't keep a closed form alive. If the form is gone
    // or no file came back, the answer is dropped.
    std::weak_ptr<CreateFeedbackForm> weak = weak_from_this();
    platform::ui::dialogPresenter().runOpenPanel(request, nullptr, [weak](std::vector<fs::path> urls) {
        if (auto form = weak.lock(); form && !urls.empty())
            form->addChosenFiles(urls);
    });
}

// Works in two passes: the new paths and their sizes are gathered, then the limits are applied in
// the order chosen. Files already attached are passed over without an alert.
void CreateFeedbackForm::addChosenFiles(const std::vector<fs::path>& urls) {
    auto attachments = selectedAttachments();
    std::set<fs::path> attached;
    for (const auto& attachment : attachments)
        attached.insert(attachment.url);
    std::int64_t runningTotal = totalAttachmentBytes();
    std::vector<SelectedFeedbackAttachment> candidates;
    for (const auto& url : urls) {
        if (url.empty() || !url.is_absolute() || attached.contains(url))
            continue;
        // The error_code overload doesn't throw when the size can't be had. Such a file is
        // recorded with size 0, and readWhole reports at submission if it can't be opened.
        std::error_code error;
        const auto size = fs::file_size(url, error);
        auto name = url.filename().string();
        candidates.push_back({platform::foundation::UUID(), url, name.empty() ? "attachment" : name,
                              error ? 0 : static_cast<std::int64_t>(size),
                              platform::foundation::ContentType::preferredMIMEType(url.filename())});
        // Catches the same path given twice in one selection.
        attached.insert(url);
    }
    std::size_t tooLarge = 0, overTotal = 0, overCount = 0;
    // A refused file is counted under the first limit it breaks and adds nothing to the total, so
    // a smaller one after it may still fit. With nothing attached, 9, 9, 4 and 1 MB run to 9, 18,
    // a refusal at 22, then 19: three files are kept.
    for (auto& candidate : candidates) {
        if (candidate.sizeBytes > kMaxFileBytes) {
            ++tooLarge;
        } else if (runningTotal + candidate.sizeBytes > kMaxTotalBytes) {
            ++overTotal;
        } else if (static_cast<std::int64_t>(attachments.size()) >= kMaxFiles) {
            ++overCount;
        } else {
            runningTotal += candidate.sizeBytes;
            attachments.push_back(std::move(candidate));
        }
    }
    selectedAttachments_.set(attachments);
    // One alert per selection, even when several counters are set: a file too large by itself
    // outranks the total, and the total outranks the count.
    if (tooLarge)
        showAlert(productLocalizedString(tooLarge == 1 ? "File Too Large" : "Files Too Large"),
                  productLocalizedString("Each file must be ") + formattedBytes(kMaxFileBytes) +
                      productLocalizedString(" or smaller."));
    else if (overTotal)
        showAlert(productLocalizedString("Attachments Too Large"),
                  productLocalizedString("Attached files must be ") + formattedBytes(kMaxTotalBytes) +
                      productLocalizedString(" total or less."));
    else if (overCount)
        showAlert(productLocalizedString("Too Many Files"),
                  productLocalizedString("Attach up to %lld files.", {kMaxFiles}));
}

void CreateFeedbackForm::removeAttachment(const platform::foundation::UUID& id) {
    auto attachments = selectedAttachments();
    std::erase_if(attachments,
                  [&](const SelectedFeedbackAttachment& attachment) { return attachment.id == id; });
    selectedAttachments_.set(attachments);
}

void CreateFeedbackForm::showAlert(const std::string& title, const std::string& message) {
    platform::ui::AlertRequest request;
    request.messageText = title;
    request.informativeText = message;
    request.style = platform::ui::Alert::Style::warning;
    request.buttons = {productLocalizedString("OK")};
    platform::ui::dialogPresenter().runAlert(request, nullptr, [](long) {});
}

std::optional<FeedbackCrashReports> CreateFeedbackForm::crashReportRequest() const {
    return FeedbackCrashReports::standard();
}

platform::core::Task<std::vector<FeedbackUploadAttachment>> CreateFeedbackForm::readSelectedFiles() const {
    // The security-scoped access of the other system has no counterpart here: reading needs only
    // the file's own permissions.
    auto handle = platform::core::spawn(
        platform::core::ThreadPool::shared(),
        [files = selectedAttachments()]() -> platform::core::Task<std::vector<FeedbackUploadAttachment>> {
            // Works on the copy of the list captured when the task was spawned, so the pool thread
            // doesn't touch the published state.
            std::vector<FeedbackUploadAttachment> read;
            for (const auto& file : files)
                read.push_back({file.filename, file.contentType, readWhole(file.url)});
            co_return read;
        });
    co_return co_await handle.value();
}

void CreateFeedbackForm::submit() {
    if (auto message = attachmentLimitMessage()) {
        errorMessage_.set(message);
        return;
    }
    // Set before the task is spawned, not inside it, so canSubmit() is already false for a key
    // press that comes before the task starts.
    isSubmitting_.set(true);
    isCollectingLogs_.set(false);
    errorMessage_.set(std::nullopt);
    auto self = shared_from_this();
    platform::core::spawnOnMain([self] { return self->runSubmission(); });
}

platform::core::Task<void> CreateFeedbackForm::runSubmission() {
    // The task holds the form (the caller's shared handle): closing the form does not stop it.
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        std::vector<FeedbackUploadAttachment> attachments;
        // For a feature the upload list stays empty, even if files were selected while the type
        // was bug.
        if (feedbackType() == FeedbackCategory::bug) {
            auto files = co_await readSelectedFiles();
            // Spans just the diagnostics step, for the footer's text; if that step throws, the
            // failure branch clears the flag.
            isCollectingLogs_.set(true);
            attachments = co_await services_.prepareAttachments(std::move(files), crashReportRequest());
            isCollectingLogs_.set(false);
        }
        const auto trimmedEmail =
            email().empty() ? std::nullopt : std::optional<std::string>(trimmedBlanks(email()));
        // The fields are read here, after the waits; the view disables its inputs meanwhile, so
        // they still hold what was submitted. No topic id is passed, unlike for a comment.
        co_await services_.createFeedback(trimmedBlanks(title()), trimmedBlanks(descriptionText()),
                                          trimmedEmail, std::nullopt, feedbackType(), std::move(attachments));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            AppLogger::logError(error, kLogFile, "submit()", __LINE__);
        } catch (...) {
            AppLogger::error("Unknown error", kLogFile, "submit()", __LINE__);
        }
        errorMessage_.set(describe(failure));
        isSubmitting_.set(false);
        isCollectingLogs_.set(false);
        co_return;
    }
    // The busy flag stays set on success, so the form can't be sent twice while it closes. Both
    // callbacks must hold a target, as an empty std::function throws when called. onDismiss_ must
    // bear a second call, since Cancel during the submission has already run it once.
    onCreated_();
    onDismiss_();
}

} // namespace pelwarn
