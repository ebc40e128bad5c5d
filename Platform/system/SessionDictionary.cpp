#include "Platform/system/SessionDictionary.hpp"

#include "Platform/foundation/Sha256.hpp"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <unistd.h>

namespace platform::system {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::optional<SessionDictionary>()>& source() {
    static std::function<std::optional<SessionDictionary>()> value;
    return value;
}

struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

bool open(Bus& connection, const std::optional<std::string>& address) {
    if (!address)
        return sd_bus_open_system(&connection.bus) >= 0;
    if (sd_bus_new(&connection.bus) < 0)
        return false;
    sd_bus_set_bus_client(connection.bus, 1);
    return sd_bus_set_address(connection.bus, address->c_str()) >= 0 && sd_bus_start(connection.bus) >= 0;
}

std::optional<std::string> objectPath(sd_bus* bus, const char* method, const char* types, auto... arguments) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> result;
    if (sd_bus_call_method(bus, kLogin, kLoginPath, kLoginManager, method, &error, &reply, types,
                           arguments...) >= 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) >= 0 && path)
            result = path;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result;
}

std::optional<bool> booleanProperty(sd_bus* bus, const std::string& path, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, kLogin, path.c_str(), kSession, name, &error, 'b', &value);
    sd_bus_error_free(&error);
    if (r < 0)
        return std::nullopt;
    return value != 0;
}

std::optional<std::string> stringProperty(sd_bus* bus, const std::string& path, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    const int r = sd_bus_get_property_string(bus, kLogin, path.c_str(), kSession, name, &error, &value);
    sd_bus_error_free(&error);
    if (r < 0 || value == nullptr)
        return std::nullopt;
    std::string result(value);
    std::free(value);
    return result;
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
        path = objectPath(connection.bus, "GetSessionByPID", "u", static_cast<std::uint32_t>(::getpid()));
    if (!path) {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
            path = objectPath(connection.bus, "GetSession", "s", id);
    }
    if (!path)
        return std::nullopt;
    const auto id = stringProperty(connection.bus, *path, "Id");
    if (!id)
        return std::nullopt;
    SessionDictionary dictionary;
    dictionary["CGSSessionUniqueSessionUUID"] =
        nameBasedUUID(firstLine("/proc/sys/kernel/random/boot_id") + "/" + *id);
    dictionary["kCGSSessionOnConsoleKey"] = booleanProperty(connection.bus, *path, "Active").value_or(false);
    dictionary["CGSSessionScreenIsLocked"] =
        booleanProperty(connection.bus, *path, "LockedHint").value_or(false);
    if (auto audit = auditSessionID())
        dictionary["kCGSSessionAuditIDKey"] = *audit;
    return dictionary;
}

} // namespace

std::optional<std::int64_t> bootTime() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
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
        std::lock_guard lock(sourceMutex());
        if (source())
            return source()();
    }
    if (auto dictionary = fromLoginManager(options))
        return dictionary;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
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

ScopedSessionDictionarySource::~ScopedSessionDictionarySource() {
    std::lock_guard lock(sourceMutex());
    source() = std::move(previous_);
}

} // namespace platform::system
