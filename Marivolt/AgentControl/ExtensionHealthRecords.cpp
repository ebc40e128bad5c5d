/*
 * Answers questions about the extension's health by comparing records in the shared suite with
 * what the system reports now: a process start time, the login session or the system version. The
 * crash marker and the restart times are stored with a login identifier, so they lapse at the next
 * login without being cleared. Failed writes are swallowed, which leaves the callers' answers
 * unaffected.
 */
#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"

#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SessionDictionary.hpp"

#include <cmath>
#include <limits>

namespace marivolt {

using platform::foundation::PropertyList;

namespace {

constexpr const char* kUnknown = "unknown";

// Accepts an integer as well as a real, so a time stored as a whole number still reads.
std::optional<double> number(const std::optional<PropertyList>& value) {
    if (!value)
        return std::nullopt;
    if (auto real = value->real())
        return real;
    if (auto integer = value->integer())
        return static_cast<double>(*integer);
    return std::nullopt;
}

} // namespace

bool isSameProcessStart(double recorded, double observed) {
    // Half of a 10 ms tick: 100.00 and 100.01 are two processes, while a difference from
    // floating-point rounding stays far below the limit.
    return std::fabs(recorded - observed) < 0.005;
}

ExtensionHealthRecords::ExtensionHealthRecords()
    : suite_(UserDefaults::appGroup()), clock_(&platform::core::defaultClock()) {}

ExtensionHealthRecords::ExtensionHealthRecords(UserDefaults suite, platform::core::Clock& clock)
    : suite_(std::move(suite)), clock_(&clock) {}

double ExtensionHealthRecords::now() const {
    return std::chrono::duration<double>(clock_->wallNow().time_since_epoch()).count();
}

bool ExtensionHealthRecords::isRecordedRenderer(pid_t pid) const {
    const auto stored = suite_.object(ExtensionHealthKeys::rendererPID);
    const auto recorded = stored ? stored->integer() : std::nullopt;
    // The bounds refuse zero and negative records, so a pid of 0 or -1 never matches.
    if (!recorded || *recorded < 1 || *recorded > std::numeric_limits<std::int32_t>::max() ||
        *recorded != pid)
        return false;
    const double launchedAt = number(suite_.object(ExtensionHealthKeys::rendererLaunchedAt)).value_or(0);
    // Without a usable launch time the pid alone decides; written as a negation, the test also
    // catches a NaN.
    if (!(launchedAt > 0))
        return true;
    const auto start = processStartTime(pid);
    if (!start)
        return true;
    // The kernel reuses pids, so a matching number counts only if the process also started when
    // the record says.
    return isSameProcessStart(launchedAt, *start);
}

std::optional<std::string> ExtensionHealthRecords::loginSessionIdentifier() {
    const auto dictionary = platform::system::currentSessionDictionary();
    if (!dictionary)
        return std::nullopt;
    if (auto it = dictionary->find("CGSSessionUniqueSessionUUID");
        it != dictionary->end() && it->second.string())
        return *it->second.string();
    // The audit id is joined with the boot time to tell logins of different boots apart, as in
    // "100003-1700000000"; the suffix is "-0" when the boot time cannot be read.
    if (auto it = dictionary->find("kCGSSessionAuditIDKey"); it != dictionary->end() && it->second.integer())
        return std::to_string(*it->second.integer()) + "-" +
               std::to_string(platform::system::bootTime().value_or(0));
    return std::nullopt;
}

bool ExtensionHealthRecords::extensionCrashedThisLogin() const {
    const auto marker = suite_.string(ExtensionHealthKeys::crashedLogin);
    if (!marker)
        return false;
    const auto login = loginSessionIdentifier();
    // Without an identifier for the current login no marker matches, not even one stored as
    // "unknown".
    return login && *login == *marker;
}

void ExtensionHealthRecords::markExtensionCrashedThisLogin() const {
    try {
        suite_.set(PropertyList(loginSessionIdentifier().value_or(kUnknown)),
                   ExtensionHealthKeys::crashedLogin);
    } catch (const std::exception&) {
        // A suite that cannot be written keeps its earlier marker.
    }
}

// Prunes the stored times to the last hour of this login, then adds the new one if fewer than
// three remain. With restarts at 0, 1000 and 2000 s, a request at 3000 s is refused; at 3600 s the
// first has aged out, since 3600 - 0 is not below 3600, and the list becomes 1000, 2000, 3600.
bool ExtensionHealthRecords::recordExtensionRestart() const {
    const double at = now();
    const std::string login = loginSessionIdentifier().value_or(kUnknown);
    std::vector<double> recent;
    if (suite_.string(ExtensionHealthKeys::crashRestartsLogin) == login) {
        if (const auto list = suite_.array(ExtensionHealthKeys::crashRestarts)) {
            std::vector<double> all;
            bool numbers = true;
            for (const auto& element : *list) {
                auto value = number(element);
                // One element that is not a number discards the whole list, and counting starts
                // again from empty.
                if (!value) {
                    numbers = false;
                    break;
                }
                all.push_back(*value);
            }
            if (numbers) {
                for (double time : all) {
                    // A stored time later than now, after the clock was set back, gives a negative
                    // difference and still counts as recent.
                    if (at - time < extensionRestartWindowSeconds)
                        recent.push_back(time);
                }
            }
        }
    }
    // A refusal writes nothing, so repeated requests do not prolong the wait.
    if (recent.size() >= extensionRestartBudget)
        return false;
    recent.push_back(at);
    PropertyList::Array stored;
    for (double time : recent)
        stored.emplace_back(time);
    try {
        suite_.setValues({{ExtensionHealthKeys::crashRestarts, PropertyList(std::move(stored))},
                          {ExtensionHealthKeys::crashRestartsLogin, PropertyList(login)}});
    } catch (const std::exception&) {
        // The restart is allowed; a suite that cannot be written only loses its count.
    }
    return true;
}

bool ExtensionHealthRecords::isSystemCompatibleWithExtension() const {
    const auto recorded = suite_.string(ExtensionHealthKeys::incompatibleOS);
    // The record blocks only the exact version string it names, so a system update lets the
    // extension be tried again.
    return !recorded || *recorded != platform::system::OperatingSystemVersion::currentVersionString();
}

std::set<std::uint32_t> ExtensionHealthRecords::extensionHeldDisplays() const {
    std::set<std::uint32_t> displays;
    const auto list = suite_.array(ExtensionHealthKeys::heldDisplays);
    if (!list)
        return displays;
    for (const auto& element : *list) {
        const auto value = element.integer();
        // A non-integer element voids the whole list, unlike an out-of-range number: 1, -5, 7
        // gives {1, 7}, but 1, "x", 7 gives an empty set.
        if (!value)
            return {};
        // Entries that are no 32-bit display identifier are skipped.
        if (*value >= 0 && *value <= std::numeric_limits<std::uint32_t>::max())
            displays.insert(static_cast<std::uint32_t>(*value));
    }
    return displays;
}

} // namespace marivolt
