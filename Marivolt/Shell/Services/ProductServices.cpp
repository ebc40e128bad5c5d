/*
 * Queues notice requests on one process-wide manager.
 */
#include "Marivolt/Shell/Services/ProductServices.hpp"
#include "Marivolt/Shell/Services/EditorAndOverlay.hpp"

namespace marivolt {

namespace core = platform::core;

// ---- Notices -------------------------------------------------------------------------------------

NoticeManager& NoticeManager::shared() {
    // Never deleted, so code running during static destruction can still use it.
    static auto* notices = new NoticeManager();
    return *notices;
}

// Strings come by value so the coroutine frame owns them, whenever the body runs.
core::Task<void> NoticeManager::fetchAndShowNotice(API api, std::string productId,
                                                   std::optional<std::string> appVersion) {
    requests_.push_back(Request{api, std::move(productId), std::move(appVersion)});
    co_return;
}

} // namespace marivolt
