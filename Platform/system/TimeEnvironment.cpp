/*
 * Works out the host time zone, the locale and the hour style, and publishes changes of time. The
 * zone identifier sits in a cache under a mutex until it is reset, while hour styles stay in a map
 * by locale. In TimeChanges, a folder watch, a timer descriptor and a midnight timer all lead to
 * changed(), which sets the midnight timer again and then tells the subscribers. Their callbacks
 * hold weak pointers, so a pending watch does not keep its owner alive.
 */
#include "Platform/system/TimeEnvironment.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::system {

namespace {

// Guards the value behind cachedZone(), which takes no lock itself: hold this before calling it
// and for as long as the reference is used.
std::mutex zoneMutex;
std::optional<std::string>& cachedZone() {
    static std::optional<std::string> zone;
    return zone;
}

} // namespace

std::string currentTimeZoneIdentifier() {
    std::lock_guard lock(zoneMutex);
    auto& cached = cachedZone();
    if (!cached) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        std::string id;
        if (zone) {
            icu::UnicodeString name;
            zone->getID(name);
            name.toUTF8String(id);
        }
        // Covers both a null zone, which leaves the identifier empty, and ICU's own name for a
        // zone it cannot tell. The fallback is cached like a real answer.
        if (id.empty() || id == "Etc/Unknown")
            id = "UTC";
        cached = id;
    }
    return *cached;
}

void resetTimeZoneCache() {
    std::lock_guard lock(zoneMutex);
    cachedZone().reset();
}

// Cuts the encoding and modifier first, so "C.UTF-8" becomes "C" and gives "en-US". A name without
// either is kept whole, because find_first_of then returns npos.
std::string localeIdentifier(std::string_view posixName) {
    std::string name(posixName.substr(0, posixName.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX")
        return "en-US";
    UErrorCode status = U_ZERO_ERROR;
    auto tag = icu::Locale(name.c_str()).toLanguageTag<std::string>(status);
    // When ICU has no usable tag, the name itself is returned with hyphens for underscores, so the
    // caller still gets something other than "und".
    if (U_FAILURE(status) || tag.empty() || tag == "und") {
        std::replace(name.begin(), name.end(), '_', '-');
        return name;
    }
    return tag;
}

std::string currentLocaleIdentifier() {
    static const std::string identifier = [] {
        // The first variable that is set and not empty decides; an empty LC_ALL therefore lets
        // LC_TIME or LANG speak.
        for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && *value)
                return localeIdentifier(value);
        }
        return std::string("en-US");
    }();
    return identifier;
}

namespace {

bool readHourCycle(const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    auto locale = icu::Locale::forLanguageTag(localeIdentifier, status);
    if (U_FAILURE(status))
        return false;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return false;
    auto pattern = generator->getBestPattern(icu::UnicodeString("j"), status);
    if (U_FAILURE(status))
        return false;
    std::string text;
    pattern.toUTF8String(text);
    bool quoted = false;
    for (char c : text) {
        // Letters between apostrophes are literal text, not hour fields. A doubled apostrophe
        // flips the flag twice and so leaves it as it was. "HH" gives true at its first letter, "h
        // a" gives false.
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && (c == 'H' || c == 'k'))
            return true;
    }
    return false;
}

} // namespace

bool usesTwentyFourHourClock(const std::string& localeIdentifier) {
    // Making a pattern generator loads the locale's data (about a millisecond); a state is built
    // every second, so each locale's answer is kept.
    static std::mutex mutex;
    static std::map<std::string, bool, std::less<>> answers;
    // Held while the pattern is read as well, so two callers asking for a new locale do not both
    // load it. A failed read is kept as false.
    std::lock_guard lock(mutex);
    auto found = answers.find(localeIdentifier);
    if (found == answers.end())
        found = answers.emplace(localeIdentifier, readHourCycle(localeIdentifier)).first;
    return found->second;
}

std::string_view toString(TimeChange change) {
    switch (change) {
    case TimeChange::timeZone:
        return "timeZone";
    case TimeChange::clock:
        return "clock";
    case TimeChange::day:
        return "day";
    }
    return "day";
}

// Truncates to whole seconds for the C library and takes the fraction off at the end: at
// 23:59:58.25 midnight is 2 whole seconds away, which gives 1.75.
double TimeChanges::secondsUntilMidnight(core::Clock::WallTime now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const double fraction =
        std::chrono::duration<double>(now.time_since_epoch()).count() - static_cast<double>(seconds);
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    // May give day 32; mktime carries it into the next month or year.
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime decide whether daylight saving holds at that midnight. Keeping today's flag
    // would put the result an hour off on a day when the clocks change.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    return std::max(0.0, static_cast<double>(midnight - time) - fraction);
}

std::shared_ptr<TimeChanges> TimeChanges::make(Options options) {
    // start() is a separate step because weak_from_this() gives an empty pointer until a
    // shared_ptr owns the object, and the callbacks would then never reach it.
    std::shared_ptr<TimeChanges> changes(new TimeChanges(std::move(options)));
    changes->start();
    return changes;
}

std::shared_ptr<TimeChanges> TimeChanges::shared() {
    // Never destroyed: its watches must not outlive the I/O thread at exit.
    static auto* changes = new std::shared_ptr<TimeChanges>(make(Options{}));
    return *changes;
}

TimeChanges::TimeChanges(Options options) : options_(std::move(options)) {}

TimeChanges::~TimeChanges() {
    midnight_.cancel();
    localtimeWatcher_.cancel();
    // Cancelled before the descriptor is closed: the number may be reused at once, and the source
    // would then be watching somebody else's file.
    clockSource_.cancel();
    if (clockTimer_ >= 0)
        ::close(clockTimer_);
}

void TimeChanges::start() {
    core::Executor& executor = options_.executor ? *options_.executor : core::MainExecutor::shared();
    std::weak_ptr<TimeChanges> weak = weak_from_this();
    const auto folder = options_.localtime.parent_path();
    const auto name = options_.localtime.filename().string();
    try {
        // Watches the folder, since a watch on the file itself would stay with the old file when
        // another is renamed over it. Other names in the folder are filtered out in the callback.
        localtimeWatcher_ = core::FileWatcher(folder.string(), core::FileEvents::write, executor,
                                              [weak, name](const core::FileChange& change) {
                                                  if (change.name != name)
                                                      return;
                                                  if (auto self = weak.lock())
                                                      self->changed(TimeChange::timeZone);
                                              });
    } catch (const std::exception&) {
        // No folder to watch: the time zone is taken as it is.
    }
    if (options_.watchesClock) {
        clockTimer_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (clockTimer_ >= 0) {
            armClockTimer();
            try {
                clockSource_ =
                    core::FdSource(clockTimer_, core::FdEvents::readable, executor, [weak](core::FdEvents) {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        std::uint64_t expirations = 0;
                        const auto got = ::read(self->clockTimer_, &expirations, sizeof expirations);
                        // A read fails with ECANCELED once the clock has been set. The timer is
                        // armed again before subscribers hear of it, so that a further setting is
                        // noticed too.
                        if (got < 0 && errno == ECANCELED) {
                            self->armClockTimer();
                            self->changed(TimeChange::clock);
                        } else if (got < 0 && errno == EAGAIN) {
                            return;
                        } else {
                            self->armClockTimer(); // the far deadline passed: arm it again
                        }
                    });
            } catch (const std::exception&) {
                ::close(clockTimer_);
                // Keeps the destructor from closing the number a second time. The other two
                // changes are still followed without this timer.
                clockTimer_ = -1;
            }
        }
    }
    scheduleMidnight();
}

// Reckons the deadline from the clock as it reads now, so it lies ahead again even after the clock
// has jumped past the former one.
void TimeChanges::armClockTimer() {
    if (clockTimer_ < 0)
        return;
    // A deadline a year away on the realtime clock; only its cancellation matters.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    itimerspec spec{};
    spec.it_value.tv_sec = now.tv_sec + 365 * 86400;
    ::timerfd_settime(clockTimer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TimeChanges::scheduleMidnight() {
    midnight_.cancel();
    auto& clock = options_.clock ? *options_.clock : core::defaultClock();
    core::Executor& executor = options_.executor ? *options_.executor : core::MainExecutor::shared();
    // Just after a midnight timer fired the wall time may still read a moment before midnight:
    // a second's slack keeps that from counting as the same day's end again.
    const double wait = secondsUntilMidnight(clock.wallNow() + std::chrono::seconds(1)) + 1;
    std::weak_ptr<TimeChanges> weak = weak_from_this();
    midnight_ = core::postAfter(
        executor,
        std::chrono::duration_cast<core::Clock::Duration>(
            std::chrono::duration<double>(std::max(wait, 0.001))),
        [weak] {
            if (auto self = weak.lock())
                self->changed(TimeChange::day);
        },
        clock);
}

void TimeChanges::changed(TimeChange change) {
    // The order matters: the cached identifier and the C library's zone are renewed first, because
    // the midnight reckoning uses localtime_r and mktime, and subscribers come last so that they
    // read the new zone.
    if (change == TimeChange::timeZone) {
        resetTimeZoneCache();
        ::tzset();
    }
    scheduleMidnight();
    subject_.send(change);
}

} // namespace platform::system
