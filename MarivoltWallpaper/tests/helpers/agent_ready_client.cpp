// Makes the main application's readiness call to a running agent and prints what came back:
// the agent's process identifier, or the error's case name.
//
//     agent_ready_client <application bundle> <agent bundle> <agent identifier>
#include "Marivolt/AgentControl/WallpaperAgentConnection.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <cstdio>

int main(int argc, char** argv) {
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
