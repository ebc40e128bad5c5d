#pragma once

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

namespace pelwarn::test {

// The configuration the feedback tests give their managers: the product "marivolt", no user of
// its own, the log attachment's usual limits and no automatic attachments.
inline FeedbackManager::Config feedbackConfig() {
    return FeedbackManager::Config{.api = API::prod,
                                   .productId = "marivolt",
                                   .userId = std::nullopt,
                                   .logPredicate = std::nullopt,
                                   .logHours = 2,
                                   .maxLogEntries = 800,
                                   .maxLogAttachmentBytes = 2'000'000,
                                   .automaticAttachmentProviders = {}};
}

} // namespace pelwarn::test
