// Crashes by SIGSEGV under the process's crash handler, which writes its record into argv[1].
#include "Platform/analytics/CrashHandlers.hpp"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crash_helper <records folder>\n");
        return 64;
    }
    // No core file: the test wants the handler's record only.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    platform::analytics::crash_handlers::install(argv[1]);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
