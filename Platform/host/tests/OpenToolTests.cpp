// The application opener: a bundle's main executable started detached with its arguments.
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Shared by both tests: a temporary folder holds the bundles, the `marker` a started program
// writes its arguments to, and the `done` file it touches last. The tool itself runs as a separate
// process, so the tests see only its exit status, its error output and these files.
class OpenToolTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    // Initialised from `temporary`, so it has to stay declared after it: members are constructed
    // in declaration order.
    const fs::path marker = temporary.path() / "started";

    // A bundle whose information names `executable`; with `script`, that executable is a shell
    // script with this body.
    fs::path makeBundle(const std::string& name, const foundation::PropertyList::Dictionary& info,
                        const std::optional<std::string>& script, const std::string& executable = "Program") {
        const fs::path bundle = temporary.path() / name;
        fs::create_directories(bundle / "Contents/MacOS");
        const auto bytes = foundation::writePropertyList(foundation::PropertyList(info),
                                                         foundation::PropertyListFormat::XML);
        // The unnamed stream closes at the end of the statement, so the whole list is on disk
        // before the tool reads it.
        std::ofstream(bundle / "Contents/Info.plist")
            .write(bytes.view().data(), std::streamsize(bytes.size()));
        if (script) {
            const fs::path program = bundle / "Contents/MacOS" / executable;
            // Closed by the end of the statement too; Linux refuses to execute a file that is
            // still open for writing.
            std::ofstream(program) << "#!/bin/sh\n" << *script;
            ::chmod(program.c_str(), 0755);
        }
        return bundle;
    }

    foundation::Process::Result open(std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = MARIVOLT_HOST_TOOLS_DIR "/open";
        configuration.arguments = std::move(arguments);
        // `MARKER` is added to a copy of this process's environment rather than replacing it, so
        // the script still has a PATH to find `cut` and `touch`. The program gets the variable by
        // inheriting it through the tool.
        auto environment = foundation::Process::currentEnvironment();
        environment["MARKER"] = marker.string();
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }

    // Waits for `done`, not for the marker, because the script touches it after printing: once it
    // exists the marker is complete. Gives up after 500 rounds of 10 ms, about 5 seconds, and then
    // returns whatever is there, which is an empty string when there is no marker.
    std::string waitForMarker() {
        for (int i = 0; i < 500 && !fs::exists(temporary.path() / "done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(marker);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

} // namespace

TEST_F(OpenToolTest, StartsTheMainExecutableDetachedWithItsArguments) {
    // The program outlives the tool: it writes only after the tool has returned, and runs in a
    // session of its own (its session is its own process).
    const std::string done = (temporary.path() / "done").string();
    // Field 6 of `/proc/<pid>/stat` is the session id, and the shell arithmetic turns its
    // comparison with `$$` into 1 or 0. `set --` appends that as a last argument, so `printf`
    // writes it after the ones received.
    const fs::path bundle =
        makeBundle("Marivolt.app", {{"CFBundleExecutable", "Program"}},
                   "sleep 0.3\nset -- \"$@\" \"session=$(($(cut -d' ' -f6 /proc/$$/stat) == $$))\"\n"
                   "printf '%s|' \"$@\" > \"$MARKER\"\ntouch '" +
                       done + "'\n");
    const auto result = open({bundle.string(), "--args", "one two", "--flag"});
    EXPECT_EQ(result.termination.status, 0) << result.error;
    // The script sleeps 0.3 s before writing, so a missing marker here shows that the tool
    // returned without waiting for the program.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(waitForMarker(), "one two|--flag|session=1|");

    // Without this the second wait would return at once and read the marker of the first run.
    fs::remove(temporary.path() / "done");
    ASSERT_EQ(open({bundle.string()}).termination.status, 0);
    EXPECT_EQ(waitForMarker(), "session=1|");
}

TEST_F(OpenToolTest, RefusesBadUsageAndBundlesWithoutARunnableMainExecutable) {
    const fs::path good = makeBundle("Good.app", {{"CFBundleExecutable", "Program"}}, "exit 0\n");
    const fs::path outside = makeBundle(
        "Outside.app", {{"CFBundleExecutable", "../../Good.app/Contents/MacOS/Program"}}, std::nullopt);
    // The script is there and can be executed; only the `CFBundleExecutable` key that would name
    // it is missing.
    const fs::path unnamed = makeBundle("Unnamed.app", {{"CFBundleName", "Unnamed"}}, "exit 0\n");
    const fs::path notExecutable = makeBundle("Plain.app", {{"CFBundleExecutable", "Program"}}, "exit 0\n");
    ::chmod((notExecutable / "Contents/MacOS/Program").c_str(), 0644);
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Wrong arguments are expected to end with 64, and a well-formed request for a bundle that
    // cannot be started with 1.
    const std::vector<Case> cases{
        {{}, 64},
        {{"--args"}, 64},
        {{good.string(), "extra"}, 64},
        {{(temporary.path() / "Missing.app").string()}, 1},
        {{outside.string()}, 1},
        {{unnamed.string()}, 1},
        {{notExecutable.string()}, 1},
    };
    for (const Case& c : cases) {
        const auto result = open(c.arguments);
        // The first case has no arguments, so there is no element 0 to print for it.
        EXPECT_EQ(result.termination.status, c.status) << (c.arguments.empty() ? "" : c.arguments[0]);
        EXPECT_FALSE(result.error.empty());
    }
}
