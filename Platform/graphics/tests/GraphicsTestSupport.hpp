/*
 * Gives tests a scratch folder tied to an object's lifetime, whole-file reads and writes of bytes,
 * and a way to run a program and collect its exit status and output. run forks, points the child's
 * output at a pipe and reads that to its end before waiting; pythonHasPil uses it to probe for a
 * module.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace graphics_test {

// A private folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "graphics-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
        char* made = mkdtemp(pattern.data());
        if (!made) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct RunResult {
    int status = -1;
    std::string output; // standard output and standard error together
};

// Runs a program with arguments (no shell) and collects what it prints.
inline RunResult run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execv(args[0], args.data());
        // Reached only if execv fails; _exit skips the exit handlers and buffered output inherited
        // from the parent.
        _exit(127);
    }
    // While the parent holds a write end, read never sees the end of the output and the loop would
    // hang.
    close(fds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    // Drained before waitpid, because a child that fills the pipe blocks until someone reads.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline const char* kPython = "/usr/bin/python3";

inline bool pythonHasPil() {
    return access(kPython, X_OK) == 0 && run({kPython, "-c", "import PIL"}).status == 0;
}

} // namespace graphics_test
