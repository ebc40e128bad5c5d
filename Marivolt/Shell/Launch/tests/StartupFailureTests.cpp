// A store or folder that cannot be made at start: which errors count, what the user is told (an
// alert naming the folder and the reason, the same on standard error), and the built executable
// with an unwritable data folder ending with status 1 and that text, not on a signal.
#include "Marivolt/Shell/Launch/StartupFailure.hpp"

#include "Marivolt/Library/DataStore.hpp"
#include "PelwarnFoundation/Bundle/AppSupport.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaultsFolderError.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt {
namespace {

namespace fs = std::filesystem;

// StartupFailure::from turns the known storage errors into a folder and a reason, and returns an
// empty optional for anything else. Each error type carries these two details in its own way, so
// each is checked separately.
TEST(StartupFailure, StorageErrorsCountAndOthersDoNot) {
    // The message and the reason are worded differently on purpose of the check: the reason
    // expected below is the third argument, not a part of the message.
    const DataStoreError store("Unable to initialize DataStore: denied", "/data/Marivolt",
                               "Permission denied");
    // This error is given a reason but no folder, so the test can only ask that the resulting
    // folder is not empty.
    const auto support = pelwarn::AppSupportError::unableToCreateAppSupportDir("Read-only file system");
    // The folder comes from the exception's path and the reason from its error code. The expected
    // wording is taken from the same code, because its text belongs to the platform.
    const fs::filesystem_error files("cannot create directories", fs::path("/data/x"),
                                     std::make_error_code(std::errc::not_a_directory));
    const platform::foundation::UserDefaultsFolderError suite("/data/Marivolt/GroupContainers",
                                                              "Permission denied");
    // std::filesystem::filesystem_error itself derives from std::runtime_error, so recognising
    // errors by that base class would wrongly accept this one.
    const std::runtime_error other("something else");

    auto fromStore = StartupFailure::from(store);
    ASSERT_TRUE(fromStore);
    EXPECT_EQ(fromStore->folder, fs::path("/data/Marivolt"));
    EXPECT_EQ(fromStore->reason, "Permission denied");
    auto fromSupport = StartupFailure::from(support);
    ASSERT_TRUE(fromSupport);
    EXPECT_EQ(fromSupport->reason, "Read-only file system");
    EXPECT_FALSE(fromSupport->folder.empty());
    auto fromFiles = StartupFailure::from(files);
    ASSERT_TRUE(fromFiles);
    EXPECT_EQ(fromFiles->folder, fs::path("/data/x"));
    EXPECT_EQ(fromFiles->reason, std::make_error_code(std::errc::not_a_directory).message());
    auto fromSuite = StartupFailure::from(suite);
    ASSERT_TRUE(fromSuite);
    EXPECT_EQ(fromSuite->folder, fs::path("/data/Marivolt/GroupContainers"));
    EXPECT_EQ(fromSuite->reason, "Permission denied");
    EXPECT_FALSE(StartupFailure::from(other)) << "any other error stays a crash";

    EXPECT_EQ(fromStore->informativeText(),
              "The folder \u201c/data/Marivolt\u201d couldn\u2019t be created or opened: Permission denied");
}

TEST(StartupFailure, TheAlertNamesTheFolderAndTheReasonAndItsAnswerEndsWithAFailure) {
    // A process can have only one Qt application, and another test may have made it already. The
    // platform must be set first, because Qt reads the variable while the application is
    // constructed.
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps referring to argc and argv for as long as the application lives, so they are
        // static and outlast this test.
        static int argc = 1;
        static char name[] = "MarivoltLaunchTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    const StartupFailure failure{"/data/Marivolt", "Permission denied"};
    std::vector<int> finished;
    // The callback collects the status instead of ending the process, which lets the test see when
    // and how often it is called.
    reportStartupFailure(failure, true, [&](int status) { finished.push_back(status); });
    // The report returns without waiting for an answer; the alert is looked for once pending
    // events have been processed.
    QApplication::processEvents();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr) << "the alert is shown";
    EXPECT_EQ(box->text().toStdString(), "Marivolt can\u2019t use its data folder");
    EXPECT_EQ(box->informativeText().toStdString(), failure.informativeText());
    EXPECT_TRUE(finished.empty()) << "the application waits for the user";
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    // The status arrives during the click itself, before the executor is run below.
    EXPECT_EQ(finished, std::vector<int>{StartupFailure::exitStatus});
    // Runs whatever the answer left queued, so that it does not reach into the second report.
    platform::core::MainExecutor::shared().runUntilIdle();

    // Where no display shows it, the application ends at once.
    reportStartupFailure(failure, false, [&](int status) { finished.push_back(status); });
    // The first entry comes from the click and the second from the report without a display, which
    // finishes before it returns.
    EXPECT_EQ(finished, (std::vector<int>{1, 1}));
}

// Keeps a normal exit apart from a signal: an exit leaves `signal` at 0, and a signal leaves
// `status` at -1. If the pipe cannot be made, both keep these defaults.
struct Outcome {
    int status = -1; // the exit status, or -1 for a signal
    int signal = 0;
    std::string standardError;
};

// Runs the built application with its folders in `home` and its data home at `dataHome`.
Outcome runApplication(const fs::path& home, const fs::path& dataHome) {
    const fs::path program = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/MacOS/Marivolt";
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // Only the data home is set apart from `home`. The other folders stay usable, so a failed
    // start can be traced to the data folder.
    std::vector<std::string> environment{"HOME=" + home.string(),
                                         "XDG_DATA_HOME=" + dataHome.string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "XDG_STATE_HOME=" + (home / "state").string(),
                                         "MARIVOLT_RUNTIME_DIR=" + (home / "run").string(),
                                         "MARIVOLT_SYSTEM_ROOT=" + (home / "root").string(),
                                         "QT_QPA_PLATFORM=offscreen",
                                         "PATH=/usr/bin:/bin"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::alarm(60); // a start that hangs ends on SIGALRM
        // The program gets no arguments, so this is an ordinary start.
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    char buffer[512];
    // The loop ends when the child's end of the pipe closes, at the latest when the alarm stops
    // it. Reading before waitpid keeps a child with much output from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        outcome.standardError.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

TEST(StartupFailure, AnUnwritableDataFolderEndsTheExecutableWithTheAlertsText) {
    ASSERT_TRUE(fs::exists(fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/MacOS/Marivolt"))
        << "build the Marivolt target";
    platform::foundation::TemporaryDirectory home{"unwritable-data"};
    // A data home no one can make: below a file (even root cannot make a folder there), and one
    // without write permission (for everyone but root).
    std::ofstream(home.path() / "a-file") << "not a folder\n";
    // One component of this path is a regular file, so creating the folder fails whatever rights
    // the user has.
    std::vector<fs::path> dataHomes{home.path() / "a-file" / "data"};
    const auto locked = home.path() / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Tries the permission instead of asking for the user: root may write here in spite of the
    // mode, the start would then succeed, and the case is left out.
    if (::access(locked.c_str(), W_OK) != 0)
        dataHomes.push_back(locked / "data");
    for (const auto& dataHome : dataHomes) {
        const auto outcome = runApplication(home.path(), dataHome);
        // A start that hangs fails here too, because the alarm's signal is reported like an abort.
        EXPECT_EQ(outcome.signal, 0) << dataHome << ": no abort\n" << outcome.standardError;
        EXPECT_EQ(outcome.status, StartupFailure::exitStatus) << dataHome << "\n" << outcome.standardError;
        EXPECT_NE(outcome.standardError.find("Marivolt can\u2019t use its data folder"), std::string::npos)
            << outcome.standardError;
        // The folder in the message must contain the data home of this run, so a text that names
        // some other folder does not pass.
        EXPECT_NE(outcome.standardError.find(dataHome.string()), std::string::npos) << "the folder is named\n"
                                                                                    << outcome.standardError;
    }
    // The checks in the loop do not leave the test when they fail, so the permissions are restored
    // in that case too, before `home` goes out of scope.
    fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
} // namespace marivolt
