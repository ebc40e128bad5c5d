/*
 * Turns the platform's wake, screen and lock notifications into process-wide publishers. Wake and
 * screen changes are mapped straight from their sources to empty signals. Lock changes take a
 * detour: a relay listens to the system events and posts named notifications to the distributed
 * centre, and the lock publisher listens for those names there and turns them into true or false.
 */
#include "PelwarnCore/Services/SystemPublisher.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"

#include <string>

namespace pelwarn {

using platform::reactive::AnyCancellable;
using platform::reactive::AnyPublisher;
using platform::reactive::Subscriber;
using platform::system::SystemEvent;

namespace {

// The distributed centre's notifications of one name, mapped to `value`. The centre is reached
// when subscribing, so a process whose runtime folder is unusable only hears nothing.
AnyPublisher<bool> distributed(std::string name, bool value) {
    // This closure runs once per subscription, so it keeps its own copy of the name for the lookup
    // and for the error message.
    return AnyPublisher<bool>([name = std::move(name), value](Subscriber<bool> subscriber) {
        try {
            auto& center = platform::foundation::DistributedNotificationCenter::defaultCenter();
            return center.publisher(name)
                .map([value](const platform::foundation::Notification&) { return value; })
                .subscribe(std::move(subscriber));
        } catch (const std::exception& error) {
            AppLogger::error(std::string("Cannot observe ") + name + ": " + error.what());
            // The failure ends here: the subscriber gets an empty cancellable and no element, and
            // only a new subscription tries the centre again.
            return AnyCancellable();
        }
    });
}

} // namespace

const AnyPublisher<Signal>& SystemPublisher::didWake() {
    static const AnyPublisher<Signal> publisher([](Subscriber<Signal> subscriber) {
        // The shared source is looked up per subscription, so one made after the source was
        // replaced follows the new one, while earlier ones stay where they were subscribed.
        return platform::system::SystemEvents::shared()
            ->events(SystemEvent::didWake)
            .map([](const SystemEvent&) { return Signal{}; })
            .subscribe(std::move(subscriber));
    });
    return publisher;
}

const AnyPublisher<Signal>& SystemPublisher::screenParametersChanged() {
    static const AnyPublisher<Signal> publisher([](Subscriber<Signal> subscriber) {
        // Checked once per subscription: a subscriber that comes before the application exists
        // hears nothing even after it is created.
        if (!platform::ui::Application::exists()) {
            return AnyCancellable(); // no GUI application: no screens to follow
        }
        return platform::ui::Application::shared()
            .screenChanges()
            .map([](const platform::ui::ScreenChange&) { return Signal{}; })
            .subscribe(std::move(subscriber));
    });
    return publisher;
}

const AnyPublisher<bool>& SystemPublisher::screenLockChanged() {
    static const AnyPublisher<bool> publisher = [] {
        // Runs only while the static is being initialised. Later reads don't repeat it, so after a
        // change of the shared source the relay moves only when `startScreenLockRelay` is called
        // directly.
        startScreenLockRelay();
        return distributed(screenIsLockedNotification, true)
            .merge(distributed(screenIsUnlockedNotification, false));
    }();
    return publisher;
}

const AnyPublisher<Signal>& SystemPublisher::screenParametersChangedOrDidWake() {
    static const AnyPublisher<Signal> publisher = [] {
        const auto& parameters = screenParametersChanged();
        const auto& wake = didWake();
        return parameters.merge(wake);
    }();
    return publisher;
}

void SystemPublisher::startScreenLockRelay() {
    // Lives as long as the process, as the streams do; follows the shared source it was started on
    // (a later start after SystemEvents::setShared moves it to the new one).
    struct Relay {
        // Weak, so that this record doesn't itself keep a replaced source alive. An expired
        // pointer locks to null and so doesn't match a live source, which leads to a new
        // subscription.
        std::weak_ptr<platform::system::SystemEvents> source;
        AnyCancellable subscription;
    };
    // Allocated and never deleted, so no static destructor drops the subscription during process
    // exit.
    static auto* relay = new Relay();
    auto source = platform::system::SystemEvents::shared();
    if (relay->source.lock() == source) {
        return;
    }
    relay->source = source;
    // Assigning over the old subscription leaves the relay holding just one, on the current
    // source.
    relay->subscription = source->events().sink([](const SystemEvent& event) {
        if (event != SystemEvent::screenLocked && event != SystemEvent::screenUnlocked) {
            return;
        }
        // Caught for each event, so a centre that can't be reached costs that one notification,
        // and the next lock or unlock tries again.
        try {
            platform::foundation::DistributedNotificationCenter::defaultCenter().postToOwnObservers(
                event == SystemEvent::screenLocked ? screenIsLockedNotification
                                                   : screenIsUnlockedNotification);
        } catch (const std::exception& error) {
            AppLogger::error(std::string("Cannot relay the screen lock: ") + error.what());
        }
    });
}

} // namespace pelwarn
