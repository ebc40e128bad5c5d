// Crashes by SIGSEGV under the process's crash handler, which writes its record into argv[1].
#include "Platform/analytics/CrashHandlers.hpp"

#include <sys/mman.h>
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
    // A store into a page mapped without access: a real access fault, and no undefined
    // behaviour that the undefined-behaviour checker would stop before the fault (as it does
    // for a store through a null pointer).
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::perror("mmap");
        return 70;
    }
    volatile int* guarded = static_cast<volatile int*>(page);
    *guarded = 1;
    return 0;
}
