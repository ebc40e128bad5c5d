// Revealing files in the file viewer: the desktop's file manager interface on the session bus,
// else the desktop's opener on the folder.
#include "Platform/foundation/URL.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <systemd/sd-bus.h>

#include <functional>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; runOpener() passes it on so that the opener
// inherits the environment.
extern char** environ;

namespace platform::system {

namespace {

std::mutex recorderMutex;
// Read and replaced only with `recorderMutex` held, because the reference returned here gives no
// protection of its own.
std::function<void(const std::filesystem::path&)>& recorder() {
    static std::function<void(const std::filesystem::path&)> value;
    return value;
}

// One call of the file manager's interface ("ShowItems", "ShowFolders") with file URLs.
bool callFileManager(const char* method, const std::vector<std::string>& uris) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return false;
    }
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    bool ok = false;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
                                       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                       method) >= 0 &&
        sd_bus_message_open_container(call, 'a', "s") >= 0) {
        bool appended = true;
        for (const auto& uri : uris) {
            appended = appended && sd_bus_message_append(call, "s", uri.c_str()) >= 0;
        }
        // The method takes the array of URLs and then one more string, so the array must be closed
        // before that string is appended.
        if (appended && sd_bus_message_close_container(call) >= 0 &&
            sd_bus_message_append(call, "s", "") >= 0) {
            // Waits at most two seconds for the reply. An error or a timeout gives false, which
            // makes the callers fall back to the opener.
            ok = sd_bus_call(bus, call, 2'000'000, &error, &reply) >= 0;
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return ok;
}

bool runOpener(const std::string& opener, const std::filesystem::path& folder) {
    // An argument vector, never a shell: the path is one argument whatever it holds.
    std::string folderText = folder.string();
    // posix_spawnp() wants non-const pointers and a null at the end; both strings live until the
    // call is over.
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(folderText.c_str()),
                            nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // Blocks until the opener exits, which also reaps the child; a wait interrupted by a signal is
    // taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An opener killed by a signal counts as failed, as does any exit code but 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool Workspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files,
                                            const std::string& opener) {
    if (files.empty()) {
        return false;
    }
    std::vector<std::string> uris;
    for (const auto& file : files) {
        // Made absolute because the file manager is another process and does not share this one's
        // working directory.
        uris.push_back(foundation::URL::fileURL(std::filesystem::absolute(file)).absoluteString());
    }
    if (callFileManager("ShowItems", uris)) {
        return true;
    }
    // The opener cannot select files, so only the first one's folder is shown: for /a/x.txt and
    // /b/y.txt that is /a.
    return runOpener(opener, std::filesystem::absolute(files.front()).parent_path());
}

bool Workspace::openFileViewerRootedAt(const std::filesystem::path& folder, const std::string& opener) {
    auto root = std::filesystem::absolute(folder);
    {
        std::lock_guard lock(recorderMutex);
        if (auto& record = recorder()) {
            // Runs with the mutex held, so the recorder must not call this method or
            // setFileViewerRecorder() itself. Neither the bus nor the opener is touched.
            record(root);
            return true;
        }
    }
    if (callFileManager("ShowFolders", {foundation::URL::fileURL(root, true).absoluteString()})) {
        return true;
    }
    return runOpener(opener, root);
}

void Workspace::setFileViewerRecorder(std::function<void(const std::filesystem::path&)> value) {
    std::lock_guard lock(recorderMutex);
    // An empty function turns recording off again.
    recorder() = std::move(value);
}

} // namespace platform::system
