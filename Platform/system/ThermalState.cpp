/*
 * Turns the kernel's thermal zone files into one of four levels and tells observers when that
 * level changes. A reading takes the worst level of the zones, unless a fixed level overrides
 * them. The first observer starts a one-shot timer, each poll publishes and arms the next one, and
 * dropping the last observer cancels it. Polls, setFixed and current share the last known level,
 * and publish compares against it to decide whether handlers run.
 */
#include "Platform/system/ThermalState.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace platform::system {

namespace fs = std::filesystem;

std::string_view toString(ThermalLevel level) {
    switch (level) {
    case ThermalLevel::nominal:
        return "nominal";
    case ThermalLevel::fair:
        return "fair";
    case ThermalLevel::serious:
        return "serious";
    case ThermalLevel::critical:
        return "critical";
    }
    return "nominal";
}

namespace {

constexpr long fairMarginMilli = 10000; // 10 degrees below the lowest passive trip

std::optional<std::string> readLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Accepts a line only if the whole of it is one decimal number in range: "45000" gives 45000,
// while "45000x" or an empty line gives nullopt.
std::optional<long> readMilli(const fs::path& path) {
    auto line = readLine(path);
    if (!line || line->empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(line->c_str(), &end, 10);
    if (errno != 0 || end == line->c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

ThermalLevel zoneLevel(const fs::path& zone) {
    auto temp = readMilli(zone / "temp");
    // A zone whose temperature cannot be read counts as nominal and so cannot raise the overall
    // level.
    if (!temp)
        return ThermalLevel::nominal;
    std::optional<long> lowestPassive;
    bool critical = false;
    std::error_code error;
    // The error_code overloads end the loop on a failure instead of throwing; trips read up to
    // then still count.
    for (fs::directory_iterator it(zone, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        constexpr std::string_view prefix = "trip_point_";
        constexpr std::string_view suffix = "_type";
        // The size test demands something between prefix and suffix, as in "trip_point_0_type".
        // Cutting the suffix leaves "trip_point_0", whose temperature is in "trip_point_0_temp".
        if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        auto type = readLine(it->path());
        auto base = name.substr(0, name.size() - suffix.size());
        auto tripTemp = readMilli(zone / (base + "_temp"));
        if (!type || !tripTemp || *tripTemp <= 0)
            continue; // a trip at 0 or below is a disabled one
        if ((*type == "hot" || *type == "critical") && *temp >= *tripTemp)
            critical = true;
        if (*type == "passive")
            lowestPassive = lowestPassive ? std::min(*lowestPassive, *tripTemp) : *tripTemp;
    }
    if (critical)
        return ThermalLevel::critical;
    // With the lowest passive trip at 95000, a reading of 95000 or more is serious, 85000 to 94999
    // is fair, and anything lower is nominal.
    if (lowestPassive) {
        if (*temp >= *lowestPassive)
            return ThermalLevel::serious;
        if (*temp >= *lowestPassive - fairMarginMilli)
            return ThermalLevel::fair;
    }
    return ThermalLevel::nominal;
}

// Matches the exact names toString gives. Null or any other text yields nullopt, which leaves the
// decision to the zones.
std::optional<ThermalLevel> levelFromText(const char* text) {
    if (!text)
        return std::nullopt;
    std::string_view value(text);
    for (auto level :
         {ThermalLevel::nominal, ThermalLevel::fair, ThermalLevel::serious, ThermalLevel::critical})
        if (toString(level) == value)
            return level;
    return std::nullopt;
}

// Never destroyed: a pending timer must not outlive the clock at exit.
std::shared_ptr<ThermalState>& installed() {
    static auto* state = new std::shared_ptr<ThermalState>();
    return *state;
}

} // namespace

ThermalLevel readThermalLevel(const fs::path& folder) {
    ThermalLevel worst = ThermalLevel::nominal;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0)
            continue;
        // Relies on ThermalLevel being declared from coolest to hottest; reordering the
        // enumerators would change the result.
        worst = std::max(worst, zoneLevel(it->path()));
    }
    return worst;
}

std::shared_ptr<ThermalState> ThermalState::make(Options options) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because observe and schedule use weak_from_this.
    return std::shared_ptr<ThermalState>(new ThermalState(std::move(options)));
}

ThermalState::ThermalState(Options options) : options_(std::move(options)) {}

std::shared_ptr<ThermalState> ThermalState::shared() {
    auto& state = installed();
    if (!state) {
        Options options;
        options.fixed = levelFromText(std::getenv("MARIVOLT_THERMAL_STATE"));
        state = make(std::move(options));
    }
    return state;
}

void ThermalState::setShared(std::shared_ptr<ThermalState> state) {
    installed() = std::move(state);
}

ThermalLevel ThermalState::read() const {
    return options_.fixed ? *options_.fixed : readThermalLevel(options_.folder);
}

ThermalLevel ThermalState::current() {
    // With observers present the cached level is returned. Storing a fresh reading here would make
    // the next poll see no difference, and the handlers would miss the change.
    if (handlers_.empty() || !known_) {
        last_ = read();
        known_ = true;
    }
    return last_;
}

std::unique_ptr<ThermalState::Observation> ThermalState::observe(std::function<void(ThermalLevel)> handler) {
    // Sets the level that later polls are compared with. The new handler is not called with it; it
    // hears the next change.
    if (!known_) {
        last_ = read();
        known_ = true;
    }
    auto id = nextId_++;
    bool first = handlers_.empty();
    handlers_[id] = std::move(handler);
    // One timer serves all observers, so only the first starts it.
    if (first)
        schedule();
    return std::unique_ptr<Observation>(new Observation(weak_from_this(), id));
}

ThermalState::Observation::~Observation() {
    // The weak reference lets an Observation outlive its ThermalState; there is then nothing to
    // drop.
    if (auto owner = owner_.lock())
        owner->drop(id_);
}

void ThermalState::drop(std::uint64_t id) {
    handlers_.erase(id);
    if (handlers_.empty()) {
        timer_.cancel();
        timer_ = {};
    }
}

void ThermalState::schedule() {
    auto& clock = options_.clock ? *options_.clock : core::defaultClock();
    core::Executor& executor = options_.executor ? *options_.executor : core::MainExecutor::shared();
    // The timer must not keep the object alive by itself. Locking inside the callback holds it for
    // the whole poll, even if a handler releases the last other reference.
    std::weak_ptr<ThermalState> weak = weak_from_this();
    timer_ = core::postAfter(
        executor,
        std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(pollSeconds)),
        [weak] {
            if (auto self = weak.lock())
                self->poll();
        },
        clock);
}

void ThermalState::poll() {
    if (handlers_.empty())
        return;
    publish(read());
    // Checked again because a handler may have dropped the last observation during publish.
    if (!handlers_.empty())
        schedule();
}

void ThermalState::publish(ThermalLevel level) {
    if (known_ && level == last_)
        return;
    last_ = level;
    known_ = true;
    // Handlers may add or drop observations while this runs, so the loop walks a copy. The lookup
    // in handlers_ skips one dropped by an earlier handler, and one added meanwhile waits for the
    // next change.
    auto handlers = handlers_;
    for (auto& [id, handler] : handlers)
        if (handlers_.count(id) && handler)
            handler(level);
}

void ThermalState::setFixed(std::optional<ThermalLevel> level) {
    options_.fixed = level;
    // Observers are told at once on the calling thread, without waiting for the timer, and not at
    // all if the level stays the same.
    publish(read());
}

} // namespace platform::system
