// A scene runtime that misbehaves on purpose, for the engine session tests. The tests lay it out
// as "<host>/Contents/XPCServices/MarivoltMetal.xpc" and write "<host>/script.json":
//
//   {"launches": [ {step of launch 0}, {step of launch 1}, ... ]}   (the last step repeats)
//
// A step may hold:
//   "start", "attach": "reply" (default), "never", "late", "noContext", "context2p32", "error"
//   "lateMs": how long a "late" reply waits (real time, default 500)
//   "crashAt": an op name; the process ends with status 3 when it receives it
//   "events": events sent after the "start" reply, each {"op": name, "display": n, "message": s,
//             "frame": n} (the name is under "op" only; an event without "op" is sent nameless)
//   "attachEvents": the same, sent after each "attach" reply (display -1 means the attached one)
//   "growMiB": resident memory grown by this much after the "start" reply, then event "grown"
//   "draw": false stops sending "frame" for ticks
//
// Launches are counted in "<host>/launches"; every op received is appended to
// "<host>/received-<launch>" one line each ("op display", "tick display audio" for a tick with
// levels), and the state text of every "start",
// "attach" and "state" to "<host>/states-<launch>" ("op display state").
#include "MarivoltWallpaper/Scenes/SceneWire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/ipc/Connection.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using marivolt::wallpaper::SceneWire;
using namespace platform;
namespace fs = std::filesystem;

namespace {

fs::path hostBundle() {
    // <host>/Contents/XPCServices/MarivoltMetal.xpc/Contents/MacOS/<executable>
    auto self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path().parent_path().parent_path().parent_path().parent_path();
}

int countLaunch(const fs::path& host) {
    int fd = ::open((host / "launches").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    ::flock(fd, LOCK_EX);
    char buffer[32] = {};
    auto got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    int launch = got > 0 ? std::atoi(buffer) : 0;
    auto text = std::to_string(launch + 1);
    ::ftruncate(fd, 0);
    ::pwrite(fd, text.data(), text.size(), 0);
    ::close(fd);
    return launch;
}

foundation::Json loadStep(const fs::path& host, int launch) {
    std::ifstream in(host / "script.json");
    std::stringstream text;
    text << in.rdbuf();
    auto script = foundation::parseJson(text.str());
    const auto& launches = script["launches"];
    if (!launches.is_array() || launches.empty())
        return foundation::Json::object();
    auto at = std::min<std::size_t>(static_cast<std::size_t>(launch), launches.size() - 1);
    return launches[at];
}

std::string stringOr(const foundation::Json& step, const char* key, std::string fallback) {
    return step.contains(key) && step[key].is_string() ? step[key].get<std::string>() : fallback;
}

ipc::Message answer(const std::string& how, std::uint64_t context) {
    if (how == "noContext")
        return ipc::Message{};
    if (how == "context2p32")
        return SceneWire::contextReply(std::uint64_t(1) << 32);
    if (how == "error")
        return SceneWire::errorReply("scripted refusal");
    return SceneWire::contextReply(context);
}

ipc::Message opEvent(const foundation::Json& event, std::uint64_t attached) {
    ipc::Message message;
    if (event.contains("op"))
        message.body["op"] = foundation::PropertyList(event["op"].get<std::string>());
    std::int64_t display = event.contains("display") ? event["display"].get<std::int64_t>() : 0;
    if (display < 0)
        display = static_cast<std::int64_t>(attached);
    message.body["display"] = foundation::PropertyList(display);
    if (event.contains("message"))
        message.body["message"] = foundation::PropertyList(event["message"].get<std::string>());
    if (event.contains("frame"))
        message.body["frame"] = foundation::PropertyList(event["frame"].get<std::int64_t>());
    return message;
}

std::vector<char> grown; // kept for the life of the process

} // namespace

int main() {
    std::shared_ptr<ipc::Connection> connection;
    try {
        connection = ipc::Connection::serviceInstanceConnection();
    } catch (const ipc::IpcError& error) {
        std::fprintf(stderr, "scene_misbehaving_runtime: %s\n", error.what());
        return 2;
    }
    const auto host = hostBundle();
    const int launch = countLaunch(host);
    const auto step = loadStep(host, launch);
    const auto received = host / ("received-" + std::to_string(launch));
    const auto states = host / ("states-" + std::to_string(launch));
    const std::uint64_t baseContext = 100 + 10 * static_cast<std::uint64_t>(launch);

    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    connection->setInvalidationHandler([&] {
        std::lock_guard lock(mutex);
        gone = true;
        changed.notify_all();
    });
    std::weak_ptr<ipc::Connection> weak = connection;
    connection->setMessageHandler([&, weak](ipc::Message message, std::optional<ipc::Reply> reply) {
        auto request = SceneWire::readRequest(message);
        auto self = weak.lock();
        if (!request || !self)
            return;
        if (request->state) {
            std::ofstream log(states, std::ios::app);
            log << request->op << " " << request->display << " " << *request->state << "\n";
        }
        {
            std::ofstream log(received, std::ios::app);
            log << request->op << " " << request->display << (request->audio ? " audio" : "") << "\n";
        }
        if (stringOr(step, "crashAt", "") == request->op)
            ::_exit(3);
        if (request->op == "tick") {
            if (!step.contains("draw") || step["draw"].get<bool>())
                self->send(SceneWire::event("frame", request->display, 1));
            return;
        }
        if (!reply || (request->op != "start" && request->op != "attach"))
            return;
        const auto how = stringOr(step, request->op.c_str(), "reply");
        if (how == "never") {
            // Keep the reply unanswered for the life of the process.
            static std::vector<ipc::Reply> kept;
            kept.push_back(std::move(*reply));
            return;
        }
        const std::uint64_t context = baseContext + request->display;
        auto events = step.contains(request->op == "start" ? "events" : "attachEvents")
                          ? step[request->op == "start" ? "events" : "attachEvents"]
                          : foundation::Json::array();
        const std::uint64_t display = request->display;
        const int grow = request->op == "start" && step.contains("growMiB") ? step["growMiB"].get<int>() : 0;
        auto send = [weak, how, context, events, display, grow](ipc::Reply answerTo) {
            answerTo.send(answer(how, context));
            auto self = weak.lock();
            if (!self)
                return;
            for (const auto& event : events)
                self->send(opEvent(event, display));
            if (grow > 0) {
                grown.resize(static_cast<std::size_t>(grow) << 20);
                std::memset(grown.data(), 0x5a, grown.size());
                self->send(SceneWire::event("grown", 0));
            }
        };
        if (how == "late") {
            const int wait = step.contains("lateMs") ? step["lateMs"].get<int>() : 500;
            std::thread([send, answerTo = std::move(*reply), wait]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                send(std::move(answerTo));
            }).detach();
            return;
        }
        send(std::move(*reply));
    });
    connection->resume();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return gone; });
    return 0;
}
