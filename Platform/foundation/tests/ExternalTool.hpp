#pragma once

// Runs an outside tool the tests compare against (Debian's python3, sha256sum) and collects its
// standard output. Kept apart from the Process stand-in so that its tests do not check it with itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace foundation_tests {

inline constexpr const char* kPython = "/usr/bin/python3";

inline bool toolExists(const char* path) {
    return ::access(path, X_OK) == 0;
}

struct ToolResult {
    int status = -1;
    std::string output;
};

inline ToolResult runTool(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ToolResult result;
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs a Python program given as text, with the arguments after it.
inline ToolResult runPython(const std::string& program, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{kPython, "-c", program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv);
}

} // namespace foundation_tests

#define SKIP_WITHOUT_TOOL(path)                                                                              \
    do {                                                                                                     \
        if (!foundation_tests::toolExists(path))                                                             \
            GTEST_SKIP() << path << " is not installed (scripts/setup installs it)";                         \
    } while (0)
