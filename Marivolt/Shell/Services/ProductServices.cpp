#include "Marivolt/Shell/Services/ProductServices.hpp"
#include "Marivolt/Shell/Services/EditorAndOverlay.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/TaskCore.hpp"

#include <algorithm>
#include <chrono>

namespace marivolt {

namespace core = platform::core;

// ---- Feedback board ------------------------------------------------------------------------------

FeedbackManager& FeedbackManager::shared() {
    static auto* board = new FeedbackManager();
    return *board;
}

core::Task<std::vector<pelwarn::FeedbackUploadAttachment>> FeedbackManager::collectAutomaticAttachments() {
    std::vector<pelwarn::FeedbackUploadAttachment> kept;
    if (!config_ || !config_->automaticAttachmentProviders)
        co_return kept;
    const auto providers = *config_->automaticAttachmentProviders;
    for (const auto& provider : providers) {
        std::exception_ptr failure;
        try {
            auto made = provider();
            auto attachment = co_await std::move(made);
            if (attachment)
                kept.push_back(std::move(*attachment));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            pelwarn::AppLogger::warning("Unable to collect automatic feedback attachment: " +
                                            CloudKitError::describe(failure),
                                        "FeedbackManager", "collectAutomaticAttachments()", __LINE__);
    }
    co_return kept;
}

// ---- Notices -------------------------------------------------------------------------------------

NoticeManager& NoticeManager::shared() {
    static auto* notices = new NoticeManager();
    return *notices;
}

core::Task<void> NoticeManager::fetchAndShowNotice(API api, std::string productId,
                                                   std::optional<std::string> appVersion) {
    requests_.push_back(Request{api, std::move(productId), std::move(appVersion)});
    co_return;
}

} // namespace marivolt
