// The diagnostics a bug report gathers without asking: the log excerpt, the attachments of the
// application's providers and its recent crash reports, packed into one archive beside the
// user's files.

#include "PelwarnProduct/Diagnostics/FeedbackDiagnosticArchive.hpp"
#include "PelwarnProduct/Feedback/FeedbackLogAttachment.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

namespace pelwarn {

namespace {

constexpr const char* kLogFile = "PelwarnProduct/FeedbackManager";

// Rethrowing is how the type behind a std::exception_ptr is recovered. Handlers are tried in
// order, so a LocalizedError gives its own description before the general what() text is
// considered, and anything thrown that is neither type still yields a fixed text. The pointer must
// not be null, since rethrowing a null one is undefined behaviour.
std::string localizedDescription(std::exception_ptr error) {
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

platform::core::Task<std::optional<FeedbackUploadAttachment>> FeedbackManager::collectLogAttachment() const {
    if (!config_)
        co_return std::nullopt;
    // Copied before the await below: the configuration may be replaced during the export, and the
    // byte limit is read only after it.
    const auto config = *config_;
    // The configured predicate wins over the default; when neither exists, nothing is exported and
    // nothing is logged.
    auto predicate = config.logPredicate ? config.logPredicate : defaultLogPredicate();
    if (!predicate)
        co_return std::nullopt;
    std::vector<std::string> lines;
    // Set only by the handler, so a failed export stays distinct from one that succeeded with no
    // lines: the first is logged, the second ends silently.
    std::exception_ptr failure;
    try {
        lines = co_await AppLogger::exportLogs(*predicate, static_cast<int>(config.logHours),
                                               static_cast<int>(config.maxLogEntries));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning("Unable to collect feedback logs: " + localizedDescription(failure), kLogFile,
                           __func__, __LINE__);
        co_return std::nullopt;
    }
    if (lines.empty())
        co_return std::nullopt;
    const auto name = logAttachmentFileName(platform::foundation::Date::now());
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every line but the first, so "a" and "b" give "a\nb" with no
        // trailing newline.
        if (i)
            text += '\n';
        text += lines[i];
    }
    // The size limit is applied to the joined text, not line by line; an empty result means no
    // attachment at all.
    auto data = cutLogText(text, lines, config.maxLogAttachmentBytes);
    if (!data)
        co_return std::nullopt;
    co_return FeedbackUploadAttachment{name, "text/plain", std::move(*data)};
}

platform::core::Task<std::vector<FeedbackUploadAttachment>>
FeedbackManager::collectAutomaticAttachments() const {
    std::vector<FeedbackUploadAttachment> attachments;
    if (!config_ || config_->automaticAttachmentProviders.empty())
        co_return attachments;
    // A copy: the configuration may change while a provider is awaited.
    const auto providers = config_->automaticAttachmentProviders;
    for (const auto& provider : providers) {
        // Declared inside the loop so that one provider's error cannot carry over to the next. A
        // provider that returns none adds nothing and is not logged.
        std::exception_ptr failure;
        try {
            if (auto attachment = co_await provider())
                attachments.push_back(std::move(*attachment));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            AppLogger::warning("Unable to collect automatic feedback attachment: " +
                                   localizedDescription(failure),
                               kLogFile, __func__, __LINE__);
    }
    co_return attachments;
}

platform::core::Task<std::vector<FeedbackUploadAttachment>>
FeedbackManager::prepareAttachments(std::vector<FeedbackUploadAttachment> userAttachments,
                                    std::optional<FeedbackCrashReports> crashReports) const {
    // Gathered in a fixed order: log, providers, crash reports. Each step is awaited before the
    // next starts, and a source that gives nothing leaves no gap in the list.
    std::vector<FeedbackUploadAttachment> diagnostics;
    if (auto log = co_await collectLogAttachment())
        diagnostics.push_back(std::move(*log));
    // The awaited vector lives until the loop ends, so its elements can be moved out rather than
    // copied.
    for (auto& attachment : co_await collectAutomaticAttachments())
        diagnostics.push_back(std::move(attachment));
    if (crashReports)
        for (auto& report : co_await crashReports->collect(platform::foundation::Date::now()))
            diagnostics.push_back(std::move(report));
    // An error from here reaches the caller, unlike a failed log export or provider, which is only
    // logged above.
    co_return co_await FeedbackDiagnosticArchive::prepare(std::move(userAttachments), std::move(diagnostics),
                                                          4, 10000000, 22000000);
}

} // namespace pelwarn
