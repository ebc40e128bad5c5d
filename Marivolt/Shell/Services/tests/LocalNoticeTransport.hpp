#pragma once

// A product API transport for the shell's tests that reaches no server: every call is answered
// at once with an empty notices list, and the bodies sent are kept (the call's product and
// version). The manager made over it keeps its dismissals in a defaults file of the test's own.

#include "PelwarnProduct/Notices/NoticeManager.hpp"
#include "PelwarnProduct/ProductAPI/ProductAPITransport.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace marivolt::testing {

class LocalNoticeTransport {
public:
    explicit LocalNoticeTransport(const std::filesystem::path& defaultsFile)
        : defaults_("com.pelwarn.marivolt.notice-tests", defaultsFile), sent_(std::make_shared<Sent>()),
          transport_(std::make_shared<pelwarn::RegionalFallbackTransport>(
              pelwarn::RegionalFallbackTransport::Configuration{
                  "api.pelwarn.invalid", "api-fallback.pelwarn.invalid", "/v1/",
                  pelwarn::ProductAPITransport::kPreferenceKey, 86400},
              nullptr, defaults_, [] { return platform::foundation::Date::now(); },
              [sent = sent_](platform::net::URLRequest request) {
                  return answer(sent, std::move(request));
              })),
          manager_(pelwarn::NoticeManager::Environment{&defaults_, &transport_, std::nullopt,
                                                       [](const platform::foundation::URL&) {}, [] {}}) {}

    pelwarn::NoticeManager& manager() { return manager_; }
    /// The bodies of the calls made so far, in order.
    std::vector<std::string> bodies() const {
        std::lock_guard lock(sent_->mutex);
        return sent_->bodies;
    }

private:
    struct Sent {
        mutable std::mutex mutex;
        std::vector<std::string> bodies;
    };
    static platform::core::Task<pelwarn::RegionalFallbackTransport::Result>
    answer(std::shared_ptr<Sent> sent, platform::net::URLRequest request) {
        {
            std::lock_guard lock(sent->mutex);
            sent->bodies.push_back(request.httpBody ? request.httpBody->toString() : "");
        }
        platform::net::URLResponse response;
        response.url = request.url;
        response.isHTTP = true;
        response.statusCode = 200;
        co_return pelwarn::RegionalFallbackTransport::Result{
            platform::foundation::Data::fromString(R"({"notices":[]})"), response};
    }
    platform::foundation::UserDefaults defaults_;
    std::shared_ptr<Sent> sent_;
    pelwarn::ProductAPITransport transport_;
    pelwarn::NoticeManager manager_;
};

} // namespace marivolt::testing
