// Opening web addresses with the user's browser: the desktop portal's OpenURI interface on the
// session bus, else the desktop's opener with an argument vector. Nothing but http and https.
#include "Platform/foundation/URL.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::system {

namespace {

std::mutex webRecorderMutex;
std::function<void(const std::string&)>& webRecorder() {
    static std::function<void(const std::string&)> value;
    return value;
}

bool isWebAddress(const foundation::URL& url) {
    std::string lower = url.scheme();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower != "http" && lower != "https")
        return false;
    auto host = url.host();
    return host && !host->empty();
}

// org.freedesktop.portal.OpenURI.OpenURI(parent_window, uri, options); the portal answers with a
// request handle once it has taken the address.
bool callPortal(const std::string& uri) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const bool ok = sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.OpenURI", "OpenURI", &error, &reply, "ssa{sv}", "",
                                       uri.c_str(), 0) >= 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return ok;
}

bool runOpener(const std::string& opener, const std::string& uri) {
    // One argument, whatever the address holds: no shell ever sees it.
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(uri.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool Workspace::open(const foundation::URL& url, const std::string& opener) {
    if (!isWebAddress(url))
        return false;
    const std::string uri = url.absoluteString();
    {
        std::lock_guard lock(webRecorderMutex);
        if (auto& record = webRecorder()) {
            record(uri);
            return true;
        }
    }
    if (callPortal(uri))
        return true;
    return runOpener(opener, uri);
}

void Workspace::setWebLinkRecorder(std::function<void(const std::string&)> recorder) {
    std::lock_guard lock(webRecorderMutex);
    webRecorder() = std::move(recorder);
}

} // namespace platform::system
