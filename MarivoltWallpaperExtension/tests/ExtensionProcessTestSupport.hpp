/*
 * Keeps a test away from the real folders and the real log, and offers helpers to write bytes to a
 * file and to run a Python script. The fixture's SetUp redirects the paths and the log sink for
 * the whole process, messages() reads that sink, and TearDown undoes both. A derived fixture that
 * overrides these two must call them, SetUp before its own work and TearDown after it.
 */
#pragma once

// What the view-model, principal and handler tests share: every folder of the process in a
// temporary folder of the test's own, the extension's log kept in memory, and Python's plistlib to
// read files back.

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that Python
// inherits the test's environment.
extern char** environ;

namespace extension_tests {

class ExtensionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        using platform::foundation::Paths;
        for (auto folder : {Paths::Folder::Home, Paths::Folder::ApplicationSupport, Paths::Folder::Caches,
                            Paths::Folder::Configuration, Paths::Folder::GroupContainers,
                            Paths::Folder::Temporary, Paths::Folder::Runtime, Paths::Folder::SystemRoot}) {
            // The enumerator's number keeps the folders apart, so a file written to one cannot
            // turn up in another.
            Paths::setOverride(folder, root.path() / ("folder-" + std::to_string(int(folder))));
        }
        // setSink returns the sink it replaces, which TearDown puts back.
        previousSink = platform::foundation::SystemLog::setSink(log);
    }
    void TearDown() override {
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::Paths::clearOverrides();
        // Clears an identifier that a test has set, which would otherwise change the group and
        // service names of the next one.
        marivolt::extension::setExtensionBundleIdentifierForTesting(std::nullopt);
    }

    // The extension's messages, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& entry : log->entries()) {
            // Other subsystems write to the same sink; their entries are left out, so tests can
            // compare whole lists.
            if (entry.subsystem == marivolt::extension::logSubsystem) {
                out.push_back(entry.message);
            }
        }
        return out;
    }

    platform::foundation::TemporaryDirectory root;
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
};

inline constexpr const char* python = "/usr/bin/python3";

inline void writeFile(const std::filesystem::path& path, const platform::foundation::Data& bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes are in the file when the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs `script` with python3 and the arguments; its standard output.
inline std::string runPython(const std::string& script, const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output. Its standard error stays that of the
    // test.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argv{python, "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // The pointers lead into the strings of argv, so argv must not grow or change after this loop.
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    // posix_spawn finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, python, &actions, nullptr, args.data(), environ);
    // The parent's write end has to be closed before the loop below: read reports the end only
    // when no process holds that end open any more.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // Reads to the end before waiting for the child. The other way round, a script that fills
        // the pipe would block and never exit.
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            output.append(buffer, std::size_t(n));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    // Empty when the pipe or the spawn failed; otherwise what the script printed, whatever its
    // exit status.
    return output;
}

} // namespace extension_tests
