// Makes the main application's readiness call to a running agent and prints what came back:
// the agent's process identifier, or the error's case name.
//
//     agent_ready_client <application bundle> <agent bundle> <agent identifier>
//     agent_ready_client --terminate <process identifiers>   posts the termination request
#include "Marivolt/AgentControl/WallpaperAgentConnection.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"

#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--terminate") {
        platform::foundation::DistributedNotificationCenter::defaultCenter().postNotificationName(
            "com.pelwarn.Marivolt.TerminateClient", std::string(argv[2]));
        // The receiver checks the sender's executable through the sender's process, so the
        // sender stays a moment, as the application does.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: agent_ready_client <application> <agent bundle> <agent identifier>\n");
        return 64;
    }
    marivolt::WallpaperAgentIdentity identity{argv[1], argv[2], argv[3],
                                              marivolt::WallpaperAgentIdentity::Job::agent};
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(),
                                        marivolt::WallpaperAgentConnection::ready(identity));
    platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); },
                                                    std::chrono::seconds(20));
    try {
        std::printf("%d\n", handle.result());
        return 0;
    } catch (const marivolt::WallpaperAgentError& error) {
        std::printf("%s\n", marivolt::WallpaperAgentError::caseName(error.code()));
    } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
    }
    return 1;
}
