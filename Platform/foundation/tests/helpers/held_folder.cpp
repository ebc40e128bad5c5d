// Makes a held temporary folder of the prefix given and prints its path, then ends as asked:
//   held_folder PREFIX kill   killed by SIGKILL (the folder stays for the next maker to remove)
//   held_folder PREFIX exit   the folder's object never destroyed, the process ended by exit(0)
//   held_folder PREFIX fork   as exit, from a forked child first, which must leave the folder
//   held_folder PREFIX hold   waits until its standard input closes, then returns from main
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Never destroyed but for "hold": reachable for the life of the process.
platform::foundation::HeldTemporaryDirectory* folder = nullptr;
} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    folder = new platform::foundation::HeldTemporaryDirectory(argv[1]);
    std::printf("%s\n", folder->path().c_str());
    std::fflush(stdout);
    if (std::strcmp(argv[2], "kill") == 0) {
        std::raise(SIGKILL);
    } else if (std::strcmp(argv[2], "exit") == 0) {
        std::exit(0);
    } else if (std::strcmp(argv[2], "fork") == 0) {
        const pid_t child = ::fork();
        if (child == 0)
            std::exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::printf("%s\n", access(folder->path().c_str(), F_OK) == 0 ? "kept" : "gone");
        std::fflush(stdout);
        std::exit(0);
    } else if (std::strcmp(argv[2], "hold") == 0) {
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        delete folder;
        return 0;
    }
    return 2;
}
