// Two real processes of one test bundle, and one of another bundle, over a private runtime folder.
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::foundation::Process;
using platform::foundation::ProcessStream;

// The tests run real processes: the fixture lays out two bundles in a temporary folder,
// configuration() prepares a launch, and waitFor() follows the output of the process left running.
// output_ keeps everything read during a test, so a text that has already arrived matches again at
// once.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temporary_.path() / "run");
        fs::permissions(temporary_.path() / "run", fs::perms::owner_all);
        one_ = bundle("One.app", "one");
        other_ = bundle("Other.app", "other");
    }

    fs::path bundle(const std::string& name, const std::string& executable) {
        const fs::path macos = temporary_.path() / name / "Contents" / "MacOS";
        fs::create_directories(macos);
        // Both bundles hold a copy of the same helper, so their programs differ only in path and
        // file name.
        fs::copy_file(fs::path(MARIVOLT_TEST_HELPER_DIR) / "single_instance", macos / executable);
        return macos / executable;
    }

    Process::Configuration configuration(const fs::path& executable, std::vector<std::string> urls) const {
        Process::Configuration c;
        c.executable = executable;
        c.arguments = {"com.pelwarn.SingleInstanceTest"};
        c.arguments.insert(c.arguments.end(), urls.begin(), urls.end());
        // The child keeps the rest of this process's environment. Every launch gets the same
        // runtime folder, which is where the processes can meet.
        auto env = Process::currentEnvironment();
        env["MARIVOLT_RUNTIME_DIR"] = (temporary_.path() / "run").string();
        c.environment = env;
        return c;
    }

    // Reads the first process's output until `text` arrives or `limit` passes.
    bool waitFor(Process& process, const std::string& text, std::chrono::milliseconds limit = 10s) {
        // The deadline is fixed once, so output that trickles in without the text can't prolong
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{process.outputFd(), POLLIN, 0};
            // A timeout and an interrupted poll both go round again, and the check of the time
            // left decides.
            if (::poll(&ready, 1, int(left.count())) <= 0)
                continue;
            char buffer[256];
            const auto count = ::read(process.outputFd(), buffer, sizeof buffer);
            // Zero means the process closed its output, so the text can no longer come.
            if (count <= 0)
                return false;
            // Searching the joined output finds a text split across two reads.
            output_.append(buffer, std::size_t(count));
        }
        return true;
    }

    platform::foundation::TemporaryDirectory temporary_{"single-instance"};
    fs::path one_, other_;
    std::string output_;
};

TEST_F(SingleInstanceTest, ALaterProcessHandsItsURLsOrAReopenToTheRunningOne) {
    auto first = configuration(one_, {});
    first.standardOutput = ProcessStream::pipe();
    first.standardError = ProcessStream::null();
    auto running = Process::start(first);
    // Later launches must wait for this line, or one of them could become the primary itself.
    ASSERT_TRUE(waitFor(running, "primary\n")) << output_;

    auto second = Process::run(configuration(one_, {"marivolt://wallpaper/ABC"}));
    EXPECT_TRUE(second.termination.succeeded()) << second.error;
    EXPECT_EQ(second.output, "handed over\n");
    EXPECT_TRUE(waitFor(running, "open marivolt://wallpaper/ABC\n")) << output_;

    auto third = Process::run(configuration(one_, {}));
    EXPECT_TRUE(third.termination.succeeded()) << third.error;
    EXPECT_TRUE(waitFor(running, "reopen\n")) << output_;

    // A program of another bundle reaches the service but is refused, and does not take over.
    auto stranger = Process::run(configuration(other_, {"marivolt://wallpaper/EVIL"}));
    EXPECT_FALSE(stranger.termination.succeeded()) << stranger.output;
    // Passing normally takes the full 500 ms. waitFor() also returns false when the output closes,
    // so the next check confirms that the first process is still running.
    EXPECT_FALSE(waitFor(running, "EVIL", 500ms)) << output_;
    EXPECT_TRUE(running.isRunning());

    running.terminate();
    running.wait();
}

} // namespace
