// The built executable refuses fixture launches before it does anything: the message on standard
// error, status 64, and nothing written into its private home.
#include "Marivolt/Shell/LibraryFixtureLaunch.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace marivolt {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process and judges it from outside. The tests prepare a
// command line or a bundle, hand it to run(), which replaces the whole environment, waits for the
// child and returns its exit status and standard error, and then look into the home folder for
// leftovers. The first test gives each launch a fresh home, so a file left by one cannot be blamed
// on another. The program has to be built beforehand, because it is taken from the bundle under
// MARIVOLT_BINARY_DIR.
const fs::path kBundle = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";

// A status of -1 means there was no normal exit: the pipe could not be made or the child ended on
// a signal. It can never equal the expected 64.
struct Outcome {
    int status = -1;
    std::string standardError;
};

// Runs `program` with `arguments` in an environment whose folders all lie in `home`.
Outcome run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& home) {
    // Close-on-exec drops both pipe ends in the new program, while the copy that dup2 puts on
    // standard error stays open.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // This list is the child's entire environment, nothing is inherited. With every folder below
    // `home`, a write to one of them shows up there.
    std::vector<std::string> environment{"HOME=" + home.string(),
                                         "XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "MARIVOLT_RUNTIME_DIR=" + (home / "run").string(),
                                         "MARIVOLT_SYSTEM_ROOT=" + (home / "root").string(),
                                         "QT_QPA_PLATFORM=offscreen",
                                         "PATH=/usr/bin:/bin"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        // The pointers borrow the strings of `program` and `arguments`, which outlive the execve
        // call. The array needs the program first and a null pointer last.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    char buffer[512];
    // Reads until the child's end of the pipe closes, and only then waits for the child: waiting
    // first could hang on a child blocked by a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        outcome.standardError.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed execve shows up here as 127, so a program that cannot be started is not taken for a
    // refusal.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

bool isEmpty(const fs::path& folder) {
    return fs::is_empty(folder);
}

TEST(FixtureRefusal, EveryFixtureOptionEndsTheRealExecutableAtOnce) {
    const auto executable = kBundle / "Contents/MacOS/Marivolt";
    ASSERT_TRUE(fs::exists(executable)) << "build the Marivolt target";
    std::vector<std::vector<std::string>> launches;
    // Takes the options from the program's own tables, so one added there is tested here too, each
    // as the only argument.
    for (const auto* list : {&libraryFixtureLeadingOptions(), &libraryFixtureOptionTable()}) {
        for (auto option : *list)
            launches.push_back({std::string(option)});
    }
    // The fixture option comes second here, after another option or a link: the refusal must not
    // depend on its being the first argument.
    launches.push_back({"--wallpaper-path-recovery", "--catalog-fixture"});
    launches.push_back({"marivolt://settings/displays", "--library-fixture"});
    for (const auto& arguments : launches) {
        platform::foundation::TemporaryDirectory home{"fixture-refusal"};
        const auto outcome = run(executable, arguments, home.path());
        EXPECT_EQ(outcome.status, 64) << arguments.back();
        EXPECT_EQ(outcome.standardError, "Library fixtures require a Debug build.\n") << arguments.back();
        EXPECT_TRUE(isEmpty(home.path())) << arguments.back() << ": nothing is written";
    }
}

TEST(FixtureRefusal, ABundleMarkedAsAFixtureIsRefusedWhateverItsArguments) {
    platform::foundation::TemporaryDirectory folder{"fixture-bundle"};
    struct Case {
        std::string identifier;
    };
    // (An identifier ending in "DockFixture" without the dot behind is no fixture: the table of
    // LinkParsingTests holds that.)
    for (const auto& c : std::vector<Case>{{"com.pelwarn.Marivolt.DockFixture.Library"}}) {
        const auto bundle = folder.path() / (c.identifier + ".app");
        fs::create_directories(bundle / "Contents/MacOS");
        std::ifstream plist(kBundle / "Contents/Info.plist");
        std::string info((std::istreambuf_iterator<char>(plist)), std::istreambuf_iterator<char>());
        const std::string own = "<string>com.pelwarn.Marivolt</string>";
        // The built property list must contain exactly this string; otherwise find returns npos
        // and replace throws.
        info.replace(info.find(own), own.size(), "<string>" + c.identifier + "</string>");
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before the program starts.
        std::ofstream(bundle / "Contents/Info.plist") << info;
        // A hard link runs the built program from this bundle (a symbolic link would be resolved).
        std::error_code error;
        // Linking can fail, for instance across file systems; the error code overload then lets
        // the copy below take over.
        fs::create_hard_link(kBundle / "Contents/MacOS/Marivolt", bundle / "Contents/MacOS/Marivolt", error);
        if (error)
            fs::copy_file(kBundle / "Contents/MacOS/Marivolt", bundle / "Contents/MacOS/Marivolt");
        platform::foundation::TemporaryDirectory home{"fixture-refusal"};
        // The empty argument list shows that the bundle's identifier alone is enough for a
        // refusal.
        for (const auto& arguments :
             std::vector<std::vector<std::string>>{{}, {"--wallpaper-path-recovery"}}) {
            const auto outcome = run(bundle / "Contents/MacOS/Marivolt", arguments, home.path());
            EXPECT_EQ(outcome.status, 64) << c.identifier;
            EXPECT_EQ(outcome.standardError, "Library fixtures require a Debug build.\n");
            EXPECT_TRUE(isEmpty(home.path()));
        }
    }
}

} // namespace
} // namespace marivolt
