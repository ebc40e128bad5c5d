#pragma once

// The product services as the services container uses them: the feedback board's manager and the
// product API are the product library's own; the remote notices are not fetched yet in this build:
// the notice fetch records what it was asked for and shows nothing.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/ProductAPI/API.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

using API = pelwarn::API;
using APIError = pelwarn::APIError;
using FeedbackManager = pelwarn::FeedbackManager;

class NoticeManager : public platform::reactive::ObservableObject {
public:
    struct Request {
        API api = API::prod;
        std::string productId;
        std::optional<std::string> appVersion;
        bool operator==(const Request&) const = default;
    };

    static NoticeManager& shared();

    // There is no product API here: the request is recorded and no notice is shown.
    platform::core::Task<void> fetchAndShowNotice(API api, std::string productId,
                                                  std::optional<std::string> appVersion);
    const std::vector<Request>& requests() const { return requests_; }

    platform::reactive::Published<bool> showNotice{*this, false};

private:
    std::vector<Request> requests_;
};

} // namespace marivolt
