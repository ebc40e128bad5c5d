// A scene runtime for the archive tests (laid out in a test bundle by the tests). On "start" it
// looks at the archive descriptor it received and hands it, as standard input, to the reader
// named in the start's state ({"python": <interpreter>, "reader": <script>}). It answers with a
// context and {"report": the reader's output, "mode", "links", "offset", "size"} of the
// descriptor, or with an "error". It ends when the agent's side goes away.
#include "MarivoltWallpaper/Scenes/SceneWire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/ipc/Connection.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

using marivolt::wallpaper::SceneWire;
using namespace platform;

int main() {
    std::shared_ptr<ipc::Connection> connection;
    try {
        connection = ipc::Connection::serviceInstanceConnection();
    } catch (const ipc::IpcError& error) {
        std::fprintf(stderr, "scene_archive_service: %s\n", error.what());
        return 2;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    connection->setInvalidationHandler([&] {
        std::lock_guard lock(mutex);
        gone = true;
        changed.notify_all();
    });
    connection->setMessageHandler([](ipc::Message message, std::optional<ipc::Reply> reply) {
        auto request = SceneWire::readRequest(message);
        if (!reply || !request || request->op != "start") {
            return;
        }
        if (!request->scene.isValid() || !request->state) {
            reply->send(SceneWire::errorReply("no archive"));
            return;
        }
        const int fd = request->scene.get();
        struct stat status {};
        ::fstat(fd, &status);
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        auto state = foundation::parseJson(*request->state);
        foundation::Process::Configuration run;
        run.executable = state["python"].get<std::string>();
        run.arguments = {state["reader"].get<std::string>()};
        run.standardInput = foundation::ProcessStream::descriptor(fd);
        auto result = foundation::Process::run(run);
        if (!result.termination.succeeded()) {
            reply->send(SceneWire::errorReply("reader failed: " + result.error));
            return;
        }
        ipc::Message answer = SceneWire::contextReply(1);
        answer.body["report"] = result.output;
        answer.body["mode"] = static_cast<std::int64_t>(status.st_mode & 07777);
        answer.body["links"] = static_cast<std::int64_t>(status.st_nlink);
        answer.body["offset"] = static_cast<std::int64_t>(offset);
        answer.body["size"] = static_cast<std::int64_t>(status.st_size);
        reply->send(std::move(answer));
    });
    connection->resume();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return gone; });
    return 0;
}
