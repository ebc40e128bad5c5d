#pragma once

// The login session as the window server's session dictionary describes it, from the login
// manager (org.freedesktop.login1 on the system bus):
//
//   "CGSSessionUniqueSessionUUID"  a name-based UUID of the kernel's boot id and the login
//                                  manager's session id: the same for one login, new after the
//                                  next login or a restart
//   "kCGSSessionAuditIDKey"        the process's audit session id (/proc/self/sessionid), when set
//   "kCGSSessionOnConsoleKey"      the session's "Active"
//   "CGSSessionScreenIsLocked"     the session's "LockedHint"
//
// Without a login manager a process that has a display still gets a dictionary (on console, not
// locked, the audit id when set), so a desktop without one is not taken for an invisible one.
// Neither a login manager nor a display: no dictionary.

#include "Platform/foundation/PropertyList.hpp"

#include <functional>
#include <optional>
#include <string>

namespace platform::system {

using SessionDictionary = foundation::PropertyList::Dictionary;

struct SessionDictionaryOptions {
    // The system bus's address ("unix:path=..."); none means the system's own bus.
    std::optional<std::string> systemBusAddress;
    // The login session's object path; none means this process's session (by process id, else
    // $XDG_SESSION_ID).
    std::optional<std::string> loginSessionPath;
};

std::optional<SessionDictionary> currentSessionDictionary();
std::optional<SessionDictionary> currentSessionDictionary(const SessionDictionaryOptions& options);

// The kernel's boot time in whole seconds since 1970 ("btime" of /proc/stat); nullopt unreadable.
std::optional<std::int64_t> bootTime();

// Puts a source of its own in place of the login manager while it lives (tests).
class ScopedSessionDictionarySource {
public:
    explicit ScopedSessionDictionarySource(std::function<std::optional<SessionDictionary>()> source);
    ~ScopedSessionDictionarySource();
    ScopedSessionDictionarySource(const ScopedSessionDictionarySource&) = delete;
    ScopedSessionDictionarySource& operator=(const ScopedSessionDictionarySource&) = delete;

private:
    std::function<std::optional<SessionDictionary>()> previous_;
};

} // namespace platform::system
