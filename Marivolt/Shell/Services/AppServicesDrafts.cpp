// Saving the editor's finished drafts into the library and publishing them, and mirroring the
// editor's export runs in the main window's status overlay.

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltEditor/VideoEncoder/MarivoltEncoderError.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <charconv>
#include <iostream>

namespace marivolt {

namespace core = platform::core;

namespace {

std::string localized(const std::string& english) {
    return pelwarn::Bundle::main().localizedString(english);
}

// The shortest text that reads back as the value ("0.25", "1").
std::string progressText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Shows a message in the container's overlay from a main-executor task, when the container is
// still there.
void showLater(const std::weak_ptr<AppServices>& container, std::optional<std::string> symbol,
               std::optional<float> progress, std::string message, StatusStyle style, bool autoDismiss) {
    core::spawnOnMain([container, symbol, progress, message, style, autoDismiss]() -> core::Task<void> {
        if (auto self = container.lock())
            self->statusOverlay()->show(symbol, progress, message, style, autoDismiss);
        co_return;
    });
}

core::Task<void> publishSaved(std::weak_ptr<AppServices> container, std::shared_ptr<Marivolt> record) {
    auto self = container.lock();
    if (!self)
        co_return;
    // The overlay follows the upload; each value is handed over on the main executor.
    auto onProgress = [container](double value) {
        std::cout << "Publishing progress: " << progressText(value) << std::endl;
        core::spawnOnMain([container, value]() -> core::Task<void> {
            if (auto owner = container.lock())
                owner->statusOverlay()->updateProgress(static_cast<float>(value));
            co_return;
        });
    };
    std::exception_ptr failure;
    try {
        co_await self->library()->publish(record, *self->submissionService(), onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        pelwarn::Analytics::track("marivolt_published");
        showLater(container, "checkmark.circle.fill", std::nullopt,
                  localized("Marivolt published successfully!"), StatusStyle::success, true);
        std::cout << "\u2705 Marivolt published successfully" << std::endl;
        co_return;
    }
    // The saved wallpaper stays in the library; the editor is not told.
    const std::string reason = localizedDescription(failure);
    std::cout << "\u274c Failed to publish marivolt: " << reason << std::endl;
    showLater(container, "xmark.circle.fill", std::nullopt, localized("Publishing failed: ") + reason,
              StatusStyle::error, true);
}

} // namespace

void AppServices::installEditorHandlers() {
    marivoltEditor_->onDidCreate = [weak = weak_from_this()](const MarivoltDraft& draft, bool publish) {
        saveAndPublishDraft(weak, draft, publish);
    };
    setupEditorObservers();
}

void AppServices::saveAndPublishDraft(const std::weak_ptr<AppServices>& container, const MarivoltDraft& draft,
                                      bool publish) {
    auto self = container.lock();
    if (!self)
        return;
    std::shared_ptr<Marivolt> record;
    try {
        record = self->library()->saveMarivolt(draft, true);
    } catch (...) {
        const std::string reason = localizedDescription(std::current_exception());
        std::cout << "\u274c Failed to save marivolt to library: " << reason << std::endl;
        showLater(container, "xmark.circle.fill", std::nullopt, localized("Save failed: ") + reason,
                  StatusStyle::error, true);
        throw;
    }
    trackEvent(MarivoltEvent::marivoltCreated,
               MarivoltEventProperties{{MarivoltEventProperty::published, publish}});
    std::cout << "\u2705 Marivolt saved to library successfully" << std::endl;
    if (!publish)
        return;
    // The editor has its control back once the draft is saved; publishing follows in two tasks.
    showLater(container, "paperplane", 0.0f, localized("Publishing marivolt..."), StatusStyle::info, false);
    core::spawnOnMain([container, record] { return publishSaved(container, record); });
}

void AppServices::setupEditorObservers() {
    auto& state = marivoltEditor_->exportState();
    auto& main = core::MainExecutor::shared();
    const std::weak_ptr<AppServices> weak = weak_from_this();
    editorCancellables_.push_back(
        state.isExporting.publisher().receiveOn(main).sink([weak](const bool& exporting) {
            auto self = weak.lock();
            if (exporting) {
                if (!self)
                    return;
                self->startedAsCreate_ =
                    self->marivoltEditor_->exportState().operation.get() == ExportOperation::create;
                self->statusOverlay_->show(
                    "gearshape", 0.0f,
                    localized(self->startedAsCreate_ ? "Creating marivolt..." : "Exporting..."),
                    StatusStyle::info, false);
                self->exportStarted_ = true;
                return;
            }
            if (!self || !self->exportStarted_)
                return;
            // A run that ended with an error has shown it already (below) and gets no success line.
            if (!self->marivoltEditor_->exportState().error.get()) {
                self->statusOverlay_->show(
                    "checkmark.circle.fill", std::nullopt,
                    localized(self->startedAsCreate_ ? "Marivolt created!" : "Export completed!"),
                    StatusStyle::success, true);
            }
            self->exportStarted_ = false;
        }));
    // Only while a start is shown: the value delivered at subscription (or one left from an
    // earlier run) would otherwise put a progress bar on whatever message shows then.
    editorCancellables_.push_back(
        state.progress.publisher().receiveOn(main).sink([weak](const float& progress) {
            if (auto self = weak.lock(); self && self->exportStarted_)
                self->statusOverlay_->updateProgress(progress);
        }));
    editorCancellables_.push_back(
        state.error.publisher().receiveOn(main).sink([weak](const std::exception_ptr& error) {
            auto self = weak.lock();
            if (!self || !error)
                return;
            self->statusOverlay_->show("xmark.circle.fill", std::nullopt, localizedDescription(error),
                                       StatusStyle::error, true);
        }));
}

} // namespace marivolt
