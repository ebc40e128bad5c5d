/*
 * Builds a shell command for the reference script, collects what it prints and hands that back as
 * text or as parsed numbers. Tests put REQUIRE_REFERENCE() first, so that they are skipped where
 * the interpreter or its modules are absent. Numeric arguments go through number() and larger
 * inputs through a TemporaryBytes file, whose path is passed as an argument.
 */
#pragma once

// The independent NumPy reference (reference/atmosphere_reference.py, Debian's /usr/bin/python3),
// run as a child process: its command line in, its one line of output back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace marivolt::test {

inline const std::string& referenceScript() {
    static const std::string path =
        std::string(MARIVOLT_SOURCE_DIR) + "/Marivolt/DiscoverHero/tests/reference/atmosphere_reference.py";
    return path;
}

// Starts a Python process at every call; the result isn't cached. The exit status is 0 just when
// both imports succeed.
inline bool referenceAvailable() {
    return std::system("/usr/bin/python3 -c 'import numpy, PIL' >/dev/null 2>&1") == 0;
}

// The script's output for `arguments` (each single-quoted), without the final line feed.
inline std::string runReference(const std::vector<std::string>& arguments) {
    std::string command = "/usr/bin/python3 '" + referenceScript() + "'";
    for (const std::string& a : arguments) {
        command += " '" + a + "'";
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    // Without a pipe the result is an empty string, the same as for a script that prints nothing.
    if (!pipe) {
        return {};
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    // Read until fread returns 0, as the output may be longer than one buffer.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// Splits at white space and stops at the first token that is no number: "0.5 1 x 2" gives {0.5,
// 1}, and empty output gives an empty vector. Callers should check the size before indexing.
inline std::vector<double> referenceNumbers(const std::vector<std::string>& arguments) {
    std::istringstream in(runReference(arguments));
    std::vector<double> values;
    double v;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

// Raw bytes in a temporary file the script can read; removed when it goes.
class TemporaryBytes {
public:
    explicit TemporaryBytes(const std::vector<std::uint8_t>& bytes) {
        // The process id keeps test processes running side by side apart, the counter the objects
        // within one process.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("discover-hero-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".rgba");
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The object must outlive the script run that reads its file. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    ~TemporaryBytes() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// 17 significant digits bring a double back to the same value when parsed: 0.1 is written as
// 0.10000000000000001.
inline std::string number(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

} // namespace marivolt::test

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, not in
// a helper called from it.
#define REQUIRE_REFERENCE()                                                                                  \
    do {                                                                                                     \
        if (!::marivolt::test::referenceAvailable()) {                                                       \
            GTEST_SKIP() << "Debian's /usr/bin/python3 with NumPy and PIL is missing (scripts/setup)";       \
        }                                                                                                    \
    } while (0)
