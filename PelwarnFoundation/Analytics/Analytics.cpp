/*
 * Sends named events and user properties to one process-wide analytics client, which setup builds
 * through a replaceable factory. An event takes the global properties, lays its own over them,
 * turns the result into JSON and goes to the client. The shared state sits behind one mutex that
 * is held to copy or change it, while calls to the factory and to the client's methods run after
 * it is released. Until setup has run, events and user properties are dropped with a single
 * warning.
 */
#include "PelwarnFoundation/Analytics/Analytics.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <atomic>
#include <mutex>

namespace pelwarn {

using platform::foundation::Json;

namespace {

std::shared_ptr<Analytics::Client> makeLocalClient(std::shared_ptr<Analytics::Configuration> configuration) {
    return std::make_shared<platform::analytics::LocalAnalyticsClient>(std::move(configuration));
}

struct State {
    std::mutex mutex; // guards every field
    std::shared_ptr<Analytics::Client> client;
    AnyDictionary globalProperties;
    Analytics::ClientFactory factory = makeLocalClient;
    bool warnedWithoutClient = false;
};

State& state() {
    static auto* s = new State; // lives until the process ends: events may be tracked at exit
    return *s;
}

// The returned pointer shares ownership, so the client stays alive for the caller even if setup
// replaces it meanwhile. No client gives null, without a warning.
std::shared_ptr<Analytics::Client> currentClient() {
    std::lock_guard lock(state().mutex);
    return state().client;
}

// The client, or nothing with one warning per process when set-up has not run.
std::shared_ptr<Analytics::Client> clientForSending() {
    auto& s = state();
    bool warn = false;
    std::shared_ptr<Analytics::Client> client;
    {
        std::lock_guard lock(s.mutex);
        client = s.client;
        // Test and set happen under one lock, so of several threads that arrive without a client
        // just one gets to warn.
        if (!client && !s.warnedWithoutClient) {
            s.warnedWithoutClient = warn = true;
        }
    }
    // Logged after the lock is released, because the mutex is not recursive and a logger that came
    // back into Analytics would deadlock.
    if (warn) {
        AppLogger::warning("Analytics used before set-up; nothing is sent until it is set up");
    }
    return client;
}

Json dictionaryJson(const AnyDictionary& properties) {
    Json json = Json::object();
    for (const auto& [key, value] : properties) {
        json[key] = Analytics::clientValue(value);
    }
    return json;
}

} // namespace

// Recurses through arrays here and through dictionaries by way of dictionaryJson, so nesting is
// kept: an array of 1 and a null becomes [1,null].
Json Analytics::clientValue(const AnyValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, AnyValue::Null>) {
                return nullptr;
            } else if constexpr (std::is_same_v<V, platform::foundation::Data>) {
                return v.base64EncodedString();
            } else if constexpr (std::is_same_v<V, platform::foundation::Date>) {
                return v.iso8601String(true);
            } else if constexpr (std::is_same_v<V, AnyArray>) {
                Json out = Json::array();
                for (const auto& item : v) {
                    out.push_back(clientValue(item));
                }
                return out;
            } else if constexpr (std::is_same_v<V, AnyDictionary>) {
                return dictionaryJson(v);
            } else {
                return v;
            }
        },
        value.storage());
}

void Analytics::setup(std::shared_ptr<Configuration> configuration) {
    ClientFactory factory;
    {
        std::lock_guard lock(state().mutex);
        factory = state().factory;
    }
    auto client = factory(std::move(configuration));
    {
        std::lock_guard lock(state().mutex);
        state().client = client; // an earlier client is released here
    }
    auto identifier = Bundle::main().bundleIdentifier().value_or("unknown");
    // Uses the local pointer, so the app id reaches the client made by this call even if another
    // setup has just replaced it.
    client->identify(Json{{"app_id", identifier}});
}

AnyDictionary Analytics::globalProperties() {
    std::lock_guard lock(state().mutex);
    return state().globalProperties;
}

void Analytics::setGlobalProperties(AnyDictionary properties) {
    std::lock_guard lock(state().mutex);
    state().globalProperties = std::move(properties);
}

void Analytics::setGlobalProperty(const std::string& key, AnyValue value) {
    std::lock_guard lock(state().mutex);
    state().globalProperties[key] = std::move(value);
}

// The callback runs under the lock, which makes a read and write of the properties one step. It
// must not call Analytics functions that take the same lock.
void Analytics::modifyGlobalProperties(const std::function<void(AnyDictionary&)>& change) {
    std::lock_guard lock(state().mutex);
    change(state().globalProperties);
}

void Analytics::track(const std::string& name, const std::optional<AnyDictionary>& properties) {
    auto client = clientForSending();
    if (!client) {
        return;
    }
    AnyDictionary merged = globalProperties(); // this event's own copy
    if (properties) {
        for (const auto& [key, value] : *properties) {
            // The event's own value wins: global plan=a with plan=b given sends plan=b, and the
            // globals keep a.
            merged[key] = value;
        }
    }
    platform::analytics::TrackedEvent event(name);
    if (!merged.empty()) {
        event.eventProperties = dictionaryJson(merged);
    }
    client->track(std::move(event));
}

void Analytics::track(AnalyticsEvent event,
                      const std::optional<std::map<AnalyticsEventProperty, AnyValue>>& properties) {
    if (!properties) {
        track(analyticsName(event), std::nullopt);
        return;
    }
    AnyDictionary named;
    for (const auto& [key, value] : *properties) {
        named[analyticsName(key)] = value;
    }
    track(analyticsName(event), named);
}

void Analytics::trackScreenView(const std::string& screen) {
    track(AnalyticsEvent::screenViewed,
          std::map<AnalyticsEventProperty, AnyValue>{{AnalyticsEventProperty::screen, screen}});
}

void Analytics::trackPageView(const std::string& page) {
    track(AnalyticsEvent::pageViewed,
          std::map<AnalyticsEventProperty, AnyValue>{{AnalyticsEventProperty::page, page}});
}

void Analytics::setUserProperties(const AnyDictionary& properties) {
    if (auto client = clientForSending()) {
        client->identify(dictionaryJson(properties));
    }
}

// Without a client the id is dropped: it is neither kept for a later setup nor warned about.
void Analytics::setUserId(const std::optional<std::string>& userId) {
    if (auto client = currentClient()) {
        client->setUserId(userId);
    }
}

std::optional<std::string> Analytics::userId() {
    auto client = currentClient();
    return client ? client->userId() : std::nullopt;
}

std::optional<std::string> Analytics::deviceId() {
    auto client = currentClient();
    return client ? client->deviceId() : std::nullopt;
}

// Takes effect at the next setup; the current client stays. An empty function brings back the
// local client factory.
void Analytics::setClientFactory(ClientFactory factory) {
    std::lock_guard lock(state().mutex);
    state().factory = factory ? std::move(factory) : ClientFactory(makeLocalClient);
}

// Clearing the warning flag too lets the next use without a client warn again.
void Analytics::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().client.reset();
    state().globalProperties.clear();
    state().factory = makeLocalClient;
    state().warnedWithoutClient = false;
}

} // namespace pelwarn
