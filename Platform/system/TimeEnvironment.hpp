#pragma once

// The user's time zone, locale and clock style, and the changes of time that programs follow:
// the time zone, the system clock being set, and the local day ending.
//
// Values come from ICU: the host time zone (the TZ setting, else /etc/localtime), the locale of
// the environment (LC_ALL, LC_TIME, LANG) in BCP 47 form, and whether that locale's preferred
// hour pattern (the skeleton "j") is a 24-hour one. The locale is read once per process: a change
// of the environment's locale is not heard while the program runs.

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/FdSource.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform::system {

// The host time zone's identifier ("Europe/Paris"; "UTC" when it cannot be told). Cached until
// resetTimeZoneCache().
std::string currentTimeZoneIdentifier();
void resetTimeZoneCache();

// The environment's locale in BCP 47 form ("de-CH"; "en-US" for C and POSIX).
std::string currentLocaleIdentifier();
// The same for a POSIX locale name ("de_CH.UTF-8@euro" gives "de-CH").
std::string localeIdentifier(std::string_view posixName);

// Whether the locale's best pattern for the skeleton "j" shows hours with "H" or "k".
bool usesTwentyFourHourClock(const std::string& localeIdentifier);

enum class TimeChange {
    timeZone, // the host time zone changed
    clock,    // the system clock was set
    day,      // local midnight passed
};

std::string_view toString(TimeChange change);

// Follows the three changes and publishes them on the main executor (or the given one):
//   - the time zone: /etc/localtime replaced, changed or removed (inotify on its folder);
//   - the clock: a realtime timer descriptor armed with TFD_TIMER_CANCEL_ON_SET, which the kernel
//     cancels whenever the clock is set;
//   - the day: a timer at the next local midnight by the given clock's wall time, set again after
//     each of the three changes.
// Main thread only.
class TimeChanges : public std::enable_shared_from_this<TimeChanges> {
public:
    struct Options {
        core::Clock* clock = nullptr;       // the default clock when null
        core::Executor* executor = nullptr; // the main executor when null
        std::filesystem::path localtime = "/etc/localtime";
        bool watchesClock = true; // the timer descriptor (tests of the other two leave it out)
    };

    static std::shared_ptr<TimeChanges> make(Options options);
    // The process's, over the default clock.
    static std::shared_ptr<TimeChanges> shared();
    ~TimeChanges();

    reactive::AnyPublisher<TimeChange> changes() const { return subject_.eraseToAnyPublisher(); }

    // Seconds of the clock's wall time until the next local midnight (local by the C library's
    // idea of the time zone).
    static double secondsUntilMidnight(core::Clock::WallTime now);

private:
    explicit TimeChanges(Options options);
    void start();
    void scheduleMidnight();
    void armClockTimer();
    void changed(TimeChange change);

    Options options_;
    reactive::PassthroughSubject<TimeChange> subject_;
    core::FileWatcher localtimeWatcher_;
    core::FdSource clockSource_;
    int clockTimer_ = -1;
    core::WorkHandle midnight_;
};

} // namespace platform::system
