/*
 * Turns the account status into the optional value the sidebar shows. start() feeds apply() once
 * directly and then through a debounced subscription; apply() weighs each status against the
 * stored acknowledgement, which acknowledge() writes.
 */
#include "Marivolt/Sidebar/ICloudNotice.hpp"

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt {

namespace core = platform::core;
namespace reactive = platform::reactive;

std::shared_ptr<ICloudNotice> ICloudNotice::shared() {
    static const std::shared_ptr<ICloudNotice> notice = [] {
        Source source{
            [] { return CloudKitManager::shared().waitForInitialCheck(); },
            [] { return CloudKitManager::shared().accountStatus(); },
            [] { return CloudKitManager::shared().accountStatusPublisher(); },
            PreferenceKey<std::optional<std::int64_t>>(acknowledgedStatusKey, std::nullopt,
                                                       platform::foundation::UserDefaults::standard()),
            &core::defaultClock(),
            &core::MainExecutor::shared(),
        };
        return std::make_shared<ICloudNotice>(std::move(source));
    }();
    return notice;
}

ICloudNotice::ICloudNotice(Source source) : source_(std::move(source)) {
    if (!source_.clock)
        source_.clock = &core::defaultClock();
    if (!source_.executor)
        source_.executor = &core::MainExecutor::shared();
}

core::Task<void> ICloudNotice::start() {
    co_await core::resumeOnMain();
    if (source_.waitForInitialCheck)
        co_await source_.waitForInitialCheck();
    // Tested after the waits, because two calls may both have been suspended above. The first to
    // resume subscribes with no further suspension, and the later one returns here.
    if (subscription_)
        co_return;
    apply(source_.accountStatus());
    std::weak_ptr<ICloudNotice> weak = weak_from_this();
    // The status just applied is the value dropped here; kept, it would be applied again 8 seconds
    // later. The sink holds the notice weakly, since the notice owns the subscription.
    subscription_ = source_.accountStatusPublisher()
                        .dropFirst()
                        .debounce(debounceInterval, *source_.executor, *source_.clock)
                        .sink([weak](const AccountStatus& next) {
                            if (auto self = weak.lock())
                                self->apply(next);
                        });
}

void ICloudNotice::apply(AccountStatus next) {
    if (next == AccountStatus::available) {
        source_.acknowledgedStatus.set(std::nullopt);
        status.set(std::nullopt);
        return;
    }
    // The stored value survives other unavailable statuses: after noAccount is acknowledged,
    // restricted shows the notice, and a return to noAccount hides it again.
    const auto acknowledged = source_.acknowledgedStatus.get();
    if (acknowledged && *acknowledged == static_cast<std::int64_t>(next))
        status.set(std::nullopt);
    else
        status.set(next);
}

void ICloudNotice::acknowledge() {
    const auto shown = status.get();
    if (!shown)
        return;
    // Stored before `status` is cleared, from the copy taken above.
    source_.acknowledgedStatus.set(static_cast<std::int64_t>(*shown));
    status.set(std::nullopt);
}

} // namespace marivolt
