#pragma once

// Follows the cloud account's status for the sidebar's notice: a status that is not available
// shows the notice unless it is the one the user last acknowledged with "OK". The acknowledged
// status is kept by raw value in the standard defaults ("iCloudNoticeAcknowledgedStatus"), so an
// acknowledged notice stays hidden across launches until the status changes; a return to
// available forgets it. Main thread only.

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

class ICloudNotice : public platform::reactive::ObservableObject,
                     public std::enable_shared_from_this<ICloudNotice> {
public:
    using AccountStatus = platform::cloud::AccountStatus;
    static constexpr const char* acknowledgedStatusKey = "iCloudNoticeAcknowledgedStatus";
    // How long the status must rest before a change reaches the notice.
    static constexpr auto debounceInterval = std::chrono::seconds(8);

    // Where the account status comes from, the key of the acknowledgement and the clock and
    // executor of the debounce. shared() uses the process's cloud manager, the standard
    // defaults, the default clock and the main executor.
    struct Source {
        std::function<platform::core::Task<void>()> waitForInitialCheck;
        std::function<AccountStatus()> accountStatus;
        std::function<platform::reactive::AnyPublisher<AccountStatus>()> accountStatusPublisher;
        PreferenceKey<std::optional<std::int64_t>> acknowledgedStatus;
        platform::core::Clock* clock = nullptr;
        platform::core::Executor* executor = nullptr;
    };

    static std::shared_ptr<ICloudNotice> shared();
    explicit ICloudNotice(Source source);

    // The status the notice shows; none while nothing is shown.
    platform::reactive::Published<std::optional<AccountStatus>> status{*this, std::nullopt};

    // Waits for the initial account check, applies its result and follows later changes (the
    // first value of the publisher, the current one, dropped; changes debounced). A second call
    // subscribes nothing new. Never fails.
    platform::core::Task<void> start();
    // Hides the notice for the status it shows, and remembers that status.
    void acknowledge();
    bool isSubscribed() const { return subscription_.has_value(); }

private:
    void apply(AccountStatus next);

    Source source_;
    std::optional<platform::reactive::AnyCancellable> subscription_;
};

} // namespace marivolt
