#include "Platform/system/PowerSource.hpp"

#include "Platform/core/ThreadPool.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace platform::system {

namespace fs = std::filesystem;

namespace {

std::mutex sharedMutex;                    // guards sharedSource
std::shared_ptr<PowerSource> sharedSource; // the override, or the machine's once made

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The first line of a small attribute file, without surrounding blanks; none when unreadable.
std::optional<std::string> readAttribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

bool isBatteryType(const std::string& type) {
    return type == "Battery";
}
bool isUpsType(const std::string& type) {
    return type == "UPS";
}
bool isAdapterType(const std::string& type) {
    return !type.empty() && !isBatteryType(type) && !isUpsType(type);
}

} // namespace

std::shared_ptr<PowerSource> PowerSource::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSource) {
        sharedSource = LinuxPowerSource::make({});
    }
    return sharedSource;
}

PowerSource::ScopedOverride::ScopedOverride(std::shared_ptr<PowerSource> source) {
    std::lock_guard lock(sharedMutex);
    previous_ = std::move(sharedSource);
    sharedSource = std::move(source);
}

PowerSource::ScopedOverride::~ScopedOverride() {
    std::lock_guard lock(sharedMutex);
    sharedSource = std::move(previous_);
}

std::optional<std::vector<PowerSupplyEntry>> readPowerSupplies(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<PowerSupplyEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path folder = it->path();
        auto type = readAttribute(folder / "type");
        if (!type) {
            continue; // not a supply, or gone meanwhile
        }
        PowerSupplyEntry entry;
        entry.name = folder.filename().string();
        entry.type = *type;
        if (auto online = readAttribute(folder / "online")) {
            entry.online = *online != "0" && !online->empty();
        }
        entry.status = readAttribute(folder / "status");
        entry.isDeviceScope = readAttribute(folder / "scope").value_or("") == "Device";
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const PowerSupplyEntry& a, const PowerSupplyEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::string> providingPowerSourceType(const std::vector<PowerSupplyEntry>& entries) {
    bool adapterOnline = false;
    bool anyAdapter = false;
    bool batteryDischarging = false;
    bool batteryOnMains = false;
    bool anyBattery = false;
    bool upsDischarging = false;
    for (const auto& entry : entries) {
        if (entry.isDeviceScope) {
            continue;
        }
        if (isAdapterType(entry.type)) {
            anyAdapter = true;
            adapterOnline = adapterOnline || entry.online.value_or(false);
        } else if (isBatteryType(entry.type)) {
            anyBattery = true;
            const std::string status = entry.status.value_or("");
            batteryDischarging = batteryDischarging || status == "Discharging";
            batteryOnMains =
                batteryOnMains || status == "Charging" || status == "Full" || status == "Not charging";
        } else if (isUpsType(entry.type)) {
            // A UPS reports "online" while the mains feed it, its status otherwise.
            if (entry.online == std::optional(false) ||
                entry.status == std::optional<std::string>("Discharging")) {
                upsDischarging = true;
            }
        }
    }
    if (adapterOnline) {
        return kACPowerValue;
    }
    if (batteryDischarging) {
        return kBatteryPowerValue;
    }
    if (upsDischarging) {
        return kUPSPowerValue;
    }
    if (batteryOnMains) {
        return kACPowerValue;
    }
    if (anyAdapter && anyBattery) {
        return kBatteryPowerValue;
    }
    return std::nullopt;
}

bool lowPowerModeSetting() {
    const char* value = std::getenv("MARIVOLT_LOW_POWER_MODE");
    if (!value) {
        return false;
    }
    const std::string text = lowered(value);
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

std::optional<std::string> readActivePowerProfile(const std::string& address) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_system(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) {
            r = sd_bus_set_address(bus, address.c_str());
        }
        if (r >= 0) {
            r = sd_bus_set_bus_client(bus, 1);
        }
        if (r >= 0) {
            r = sd_bus_start(bus);
        }
    }
    if (r < 0) {
        sd_bus_unref(bus);
        return std::nullopt;
    }
    // Never start the daemon just to ask it, and never wait long for it.
    sd_bus_set_method_call_timeout(bus, 500'000);

    struct Service {
        const char* name;
        const char* path;
    };
    // The daemon's current name first, then the one older releases (Debian 12's) answer on.
    static constexpr Service services[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    std::optional<std::string> profile;
    for (const auto& service : services) {
        sd_bus_message* message = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        r = sd_bus_message_new_method_call(bus, &message, service.name, service.path,
                                           "org.freedesktop.DBus.Properties", "Get");
        if (r >= 0) {
            r = sd_bus_message_set_auto_start(message, 0);
        }
        if (r >= 0) {
            r = sd_bus_message_append(message, "ss", service.name, "ActiveProfile");
        }
        if (r >= 0) {
            r = sd_bus_call(bus, message, 0, &error, &reply);
        }
        if (r >= 0) {
            const char* value = nullptr;
            if (sd_bus_message_read(reply, "v", "s", &value) >= 0 && value) {
                profile = std::string(value);
            }
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(message);
        if (profile) {
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
    return profile;
}

// ---- LinuxPowerSource

namespace {

// One polled value: the handler runs on its executor each time a reading differs from the last.
template <class Value> class PolledObservation final : public PowerObservation {
public:
    struct State {
        std::function<Value()> read;
        std::shared_ptr<core::Executor> executor;
        PowerSource::Handler handler;
        std::atomic<bool> cancelled{false};
        std::mutex mutex; // guards last
        Value last;
    };

    PolledObservation(std::shared_ptr<State> state, core::WorkHandle timer)
        : state_(std::move(state)), timer_(std::move(timer)) {}
    ~PolledObservation() override { cancel(); }

    void cancel() override {
        state_->cancelled = true;
        timer_.cancel();
    }

    static void check(const std::shared_ptr<State>& state) {
        if (state->cancelled) {
            return;
        }
        Value now = state->read();
        {
            std::lock_guard lock(state->mutex);
            if (now == state->last) {
                return;
            }
            state->last = std::move(now);
        }
        state->executor->post([state] {
            if (!state->cancelled) {
                state->handler();
            }
        });
    }

private:
    std::shared_ptr<State> state_;
    core::WorkHandle timer_;
};

} // namespace

LinuxPowerSource::LinuxPowerSource(Options options) : options_(std::move(options)) {
    if (!options_.activeProfile) {
        options_.activeProfile = [address = options_.systemBusAddress] {
            return readActivePowerProfile(address);
        };
    }
}

std::shared_ptr<LinuxPowerSource> LinuxPowerSource::make(Options options) {
    return std::shared_ptr<LinuxPowerSource>(new LinuxPowerSource(std::move(options)));
}

std::optional<std::string> LinuxPowerSource::providingPowerSourceType() {
    auto entries = readPowerSupplies(options_.powerSupplyRoot);
    if (!entries) {
        return std::nullopt;
    }
    return system::providingPowerSourceType(*entries);
}

bool LinuxPowerSource::isLowPowerModeEnabled() {
    if (auto profile = options_.activeProfile()) {
        return isLowPowerProfile(*profile);
    }
    return lowPowerModeSetting();
}

template <class Value>
std::unique_ptr<PowerObservation> LinuxPowerSource::poll(std::function<Value()> read,
                                                         std::shared_ptr<core::Executor> executor,
                                                         Handler handler) {
    if (!executor || !handler) {
        return nullptr;
    }
    using Observation = PolledObservation<Value>;
    auto state = std::make_shared<typename Observation::State>();
    state->read = std::move(read);
    state->executor = std::move(executor);
    state->handler = std::move(handler);
    state->last = state->read();
    core::Executor& pollOn = options_.pollExecutor ? *options_.pollExecutor : core::ThreadPool::shared();
    core::Clock& clock = options_.clock ? *options_.clock : core::defaultClock();
    std::weak_ptr<typename Observation::State> weak = state;
    auto timer = core::postRepeating(
        pollOn, options_.pollInterval,
        [weak] {
            if (auto state = weak.lock()) {
                Observation::check(state);
            }
        },
        clock);
    return std::make_unique<Observation>(std::move(state), std::move(timer));
}

std::unique_ptr<PowerObservation>
LinuxPowerSource::observePowerSourceChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    std::weak_ptr<LinuxPowerSource> weak = weak_from_this();
    return poll<std::optional<std::string>>(
        [weak]() -> std::optional<std::string> {
            auto self = weak.lock();
            return self ? self->providingPowerSourceType() : std::nullopt;
        },
        std::move(executor), std::move(handler));
}

std::unique_ptr<PowerObservation>
LinuxPowerSource::observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    std::weak_ptr<LinuxPowerSource> weak = weak_from_this();
    return poll<bool>(
        [weak] {
            auto self = weak.lock();
            return self ? self->isLowPowerModeEnabled() : false;
        },
        std::move(executor), std::move(handler));
}

// ---- FakePowerSource

struct FakePowerSource::Observer final {
    bool forSource = true;
    std::shared_ptr<core::Executor> executor;
    Handler handler;
    std::atomic<bool> cancelled{false};
};

namespace {

class FakeObservation final : public PowerObservation {
public:
    FakeObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~FakeObservation() override { cancel(); }
    void cancel() override {
        if (cancel_) {
            auto cancel = std::move(cancel_);
            cancel_ = nullptr;
            cancel();
        }
    }

private:
    std::function<void()> cancel_;
};

} // namespace

FakePowerSource::FakePowerSource(std::optional<std::string> providingType, bool lowPowerMode)
    : type_(std::move(providingType)), lowPowerMode_(lowPowerMode) {}

std::shared_ptr<FakePowerSource> FakePowerSource::make(std::optional<std::string> providingType,
                                                       bool lowPowerMode) {
    return std::shared_ptr<FakePowerSource>(new FakePowerSource(std::move(providingType), lowPowerMode));
}

void FakePowerSource::setProvidingPowerSourceType(std::optional<std::string> type) {
    {
        std::lock_guard lock(mutex_);
        type_ = std::move(type);
    }
    notify(true);
}

void FakePowerSource::setLowPowerModeEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        lowPowerMode_ = enabled;
    }
    notify(false);
}

void FakePowerSource::setCanObserve(bool canObserve) {
    std::lock_guard lock(mutex_);
    canObserve_ = canObserve;
}

std::optional<std::string> FakePowerSource::providingPowerSourceType() {
    std::lock_guard lock(mutex_);
    ++sourceReads_;
    return type_;
}

bool FakePowerSource::isLowPowerModeEnabled() {
    std::lock_guard lock(mutex_);
    ++lowPowerReads_;
    return lowPowerMode_;
}

std::unique_ptr<PowerObservation>
FakePowerSource::observePowerSourceChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    return add(true, std::move(executor), std::move(handler));
}

std::unique_ptr<PowerObservation>
FakePowerSource::observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    return add(false, std::move(executor), std::move(handler));
}

std::unique_ptr<PowerObservation>
FakePowerSource::add(bool forSource, std::shared_ptr<core::Executor> executor, Handler handler) {
    std::lock_guard lock(mutex_);
    if (!canObserve_ || !executor || !handler) {
        return nullptr;
    }
    auto observer = std::make_shared<Observer>();
    observer->forSource = forSource;
    observer->executor = std::move(executor);
    observer->handler = std::move(handler);
    observers_.push_back(observer);
    std::weak_ptr<FakePowerSource> weakSelf = weak_from_this();
    std::weak_ptr<Observer> weakObserver = observer;
    return std::make_unique<FakeObservation>([weakSelf, weakObserver] {
        auto observer = weakObserver.lock();
        if (!observer) {
            return;
        }
        observer->cancelled = true;
        if (auto self = weakSelf.lock()) {
            std::lock_guard lock(self->mutex_);
            std::erase(self->observers_, observer);
        }
    });
}

void FakePowerSource::notify(bool forSource) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->forSource == forSource) {
                targets.push_back(observer);
            }
        }
    }
    for (const auto& observer : targets) {
        observer->executor->post([observer] {
            if (!observer->cancelled) {
                observer->handler();
            }
        });
    }
}

std::size_t FakePowerSource::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

int FakePowerSource::sourceReadCount() const {
    std::lock_guard lock(mutex_);
    return sourceReads_;
}

int FakePowerSource::lowPowerReadCount() const {
    std::lock_guard lock(mutex_);
    return lowPowerReads_;
}

} // namespace platform::system
