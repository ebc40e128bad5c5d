// A child process for the Process tests. The first argument picks what it does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo") { // copy standard input to standard output, then "done" to standard error
        char buffer[4096];
        ssize_t n;
        while ((n = read(0, buffer, sizeof buffer)) > 0)
            if (write(1, buffer, static_cast<size_t>(n)) != n)
                return 3;
        std::fputs("done", stderr);
        return 0;
    }
    if (mode == "args") { // each argument on a line of its own
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "env") { // the value of one variable, or "<unset>"
        const char* v = std::getenv(argv[2]);
        std::printf("%s", v ? v : "<unset>");
        return 0;
    }
    if (mode == "cwd") {
        char buffer[4096];
        std::printf("%s", getcwd(buffer, sizeof buffer) ? buffer : "?");
        return 0;
    }
    if (mode == "exit")
        return std::atoi(argv[2]);
    if (mode == "flood") { // a lot on both streams before reading anything
        const std::size_t size = std::strtoul(argv[2], nullptr, 10);
        std::string chunk(1024, 'o');
        std::string errChunk(1024, 'e');
        for (std::size_t done = 0; done < size; done += chunk.size()) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
            std::fwrite(errChunk.data(), 1, errChunk.size(), stderr);
        }
        return 0;
    }
    if (mode == "wait") { // announce readiness, then wait for a signal; SIGTERM ends with status 7
        std::signal(SIGTERM, [](int) { _exit(7); });
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (mode == "ignore-input") // exits at once without reading its input
        return 0;
    if (mode == "both") { // standard output and error interleaved
        std::fputs("out1\n", stdout);
        std::fflush(stdout);
        std::fputs("err1\n", stderr);
        std::fflush(stderr);
        std::fputs("out2\n", stdout);
        return 0;
    }
    if (mode == "pgid") {
        std::printf("%d %d", static_cast<int>(getpid()), static_cast<int>(getpgrp()));
        return 0;
    }
    return 99;
}
