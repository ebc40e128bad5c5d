/*
 * Builds a dictionary describing the caller's login session from the first of three sources that
 * applies: an installed override, the login manager over D-Bus, then the display variables in the
 * environment. The override is a process-wide function guarded by one mutex;
 * ScopedSessionDictionarySource swaps it in and puts the earlier one back when destroyed. Each
 * login manager query opens its own bus connection and closes it on return, so no result is cached
 * between calls.
 */
#include "Platform/system/SessionDictionary.hpp"

#include "Platform/foundation/Sha256.hpp"
#include "Platform/system/LoginManager.hpp"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <unistd.h>

namespace platform::system {

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::optional<SessionDictionary>()>& source() {
    static std::function<std::optional<SessionDictionary>()> value;
    return value;
}

// Owns the connection, so each return path of fromLoginManager releases it, including one where
// open failed half way. sd-bus accepts null here, which covers a connection that was not created.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

bool open(Bus& connection, const std::optional<std::string>& address) {
    if (!address)
        return sd_bus_open_system(&connection.bus) >= 0;
    if (sd_bus_new(&connection.bus) < 0)
        return false;
    // Makes sd_bus_start perform the Hello handshake a message bus expects, so it has to come
    // before the start.
    sd_bus_set_bus_client(connection.bus, 1);
    return sd_bus_set_address(connection.bus, address->c_str()) >= 0 && sd_bus_start(connection.bus) >= 0;
}

std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The audit session of this process; the kernel writes 4294967295 for none.
std::optional<std::int64_t> auditSessionID() {
    const std::string text = firstLine("/proc/self/sessionid");
    if (text.empty())
        return std::nullopt;
    // stoull throws on text that is not a number or is out of range; both count as having no audit
    // session.
    try {
        const unsigned long long value = std::stoull(text);
        if (value == 4294967295ULL)
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A name-based UUID (the first 16 bytes of a SHA-256, marked version 8, RFC 4122 variant), upper case.
std::string nameBasedUUID(const std::string& name) {
    const auto digest = foundation::Sha256::hash(name);
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = digest.bytes()[static_cast<std::size_t>(i)];
    // The upper half of byte 6 becomes the version and the top two bits of byte 8 the variant:
    // 0xA7 turns into 0x87, and 0xF1 into 0xB1.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x80);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::optional<SessionDictionary> fromLoginManager(const SessionDictionaryOptions& options) {
    Bus connection;
    if (!open(connection, options.systemBusAddress))
        return std::nullopt;
    std::optional<std::string> path = options.loginSessionPath;
    if (!path)
        path = login::findSession(connection.bus);
    if (!path)
        return std::nullopt;
    const auto id =
        login::stringProperty(connection.bus, login::kService, path->c_str(), login::kSession, "Id");
    if (!id)
        return std::nullopt;
    SessionDictionary dictionary;
    dictionary["CGSSessionUniqueSessionUUID"] =
        nameBasedUUID(firstLine("/proc/sys/kernel/random/boot_id") + "/" + *id);
    // A property that yields no value counts as false, so this key and the next are present either
    // way.
    dictionary["kCGSSessionOnConsoleKey"] =
        login::booleanProperty(connection.bus, login::kService, path->c_str(), login::kSession, "Active")
            .value_or(false);
    dictionary["CGSSessionScreenIsLocked"] =
        login::booleanProperty(connection.bus, login::kService, path->c_str(), login::kSession, "LockedHint")
            .value_or(false);
    if (auto audit = auditSessionID())
        dictionary["kCGSSessionAuditIDKey"] = *audit;
    return dictionary;
}

} // namespace

std::optional<std::int64_t> bootTime() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 tests the prefix alone; "btime 1700000000" then leaves the digits
        // from index 6 on.
        if (line.rfind("btime ", 0) == 0) {
            try {
                return std::stoll(line.substr(6));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

std::optional<SessionDictionary> currentSessionDictionary() {
    return currentSessionDictionary({});
}

std::optional<SessionDictionary> currentSessionDictionary(const SessionDictionaryOptions& options) {
    {
        // The override runs with this non-recursive mutex held, so it must not call
        // currentSessionDictionary or create or destroy a ScopedSessionDictionarySource. Its
        // result is final, even nullopt, and options is then ignored.
        std::lock_guard lock(sourceMutex());
        if (source())
            return source()();
    }
    if (auto dictionary = fromLoginManager(options))
        return dictionary;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset. This dictionary has no CGSSessionUniqueSessionUUID, since
    // there is no session id to hash.
    if ((display && *display) || (wayland && *wayland)) {
        SessionDictionary dictionary;
        dictionary["kCGSSessionOnConsoleKey"] = true;
        dictionary["CGSSessionScreenIsLocked"] = false;
        if (auto audit = auditSessionID())
            dictionary["kCGSSessionAuditIDKey"] = *audit;
        return dictionary;
    }
    return std::nullopt;
}

ScopedSessionDictionarySource::ScopedSessionDictionarySource(
    std::function<std::optional<SessionDictionary>()> next) {
    std::lock_guard lock(sourceMutex());
    previous_ = std::move(source());
    source() = std::move(next);
}

// Restores what the constructor saved, so nested instances must be destroyed in reverse order of
// creation.
ScopedSessionDictionarySource::~ScopedSessionDictionarySource() {
    std::lock_guard lock(sourceMutex());
    source() = std::move(previous_);
}

} // namespace platform::system
