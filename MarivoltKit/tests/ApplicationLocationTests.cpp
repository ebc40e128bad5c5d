/*
 * Checks how an application bundle's location is classified, how dotted version strings are
 * ordered and where the applications folder lies. Writable and missing bundles are probed
 * in-process inside a temporary folder that removes itself. The read-only volume case runs in a
 * separate helper program, whose answer comes back over a pipe and whose exit status decides
 * between pass, fail and skip. The remaining tests run tables of inputs or single calls against
 * fixed expectations.
 */
#include "MarivoltKit/Application/ApplicationLocation.hpp"

#include "Platform/foundation/Paths.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using marivolt::ApplicationLocation;
using marivolt::applicationsFolderURL;
using marivolt::isVersion;

namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp overwrites the X's in place with the name it picked, so the pattern has to be a
        // mutable string rather than a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "app-location-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

TEST(ApplicationLocationTests, ValuesCompareAndDescribeThemselves) {
    struct Case {
        ApplicationLocation location;
        bool needsMove;
        const char* logName;
    };
    const Case cases[] = {
        {ApplicationLocation::runnable(), false, "runnable"},
        {ApplicationLocation::readOnlyVolume(), true, "read_only_volume"},
        {ApplicationLocation::translocated(std::nullopt), true, "translocated"},
        {ApplicationLocation::translocated("/Users/me/Downloads/Marivolt.app"), true, "translocated"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.location.needsMove(), c.needsMove) << c.logName;
        EXPECT_EQ(c.location.logName(), c.logName);
    }
    // The remembered original path is part of equality: two unknown paths match, but a known path
    // differs from another path and from an unknown one.
    EXPECT_EQ(ApplicationLocation::translocated(std::nullopt),
              ApplicationLocation::translocated(std::nullopt));
    EXPECT_EQ(ApplicationLocation::translocated("/a/X.app"), ApplicationLocation::translocated("/a/X.app"));
    EXPECT_NE(ApplicationLocation::translocated("/a/X.app"), ApplicationLocation::translocated("/b/X.app"));
    EXPECT_NE(ApplicationLocation::translocated("/a/X.app"), ApplicationLocation::translocated(std::nullopt));
    EXPECT_NE(ApplicationLocation::runnable(), ApplicationLocation::readOnlyVolume());
}

TEST(ApplicationLocationTests, WritableAndMissingBundlesAreRunnable) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "Marivolt.app/Contents");
    EXPECT_EQ(ApplicationLocation::detect(folder.path() / "Marivolt.app"), ApplicationLocation::runnable());
    // A path that doesn't exist counts as runnable, so a failed lookup must not be reported as a
    // read-only volume.
    EXPECT_EQ(ApplicationLocation::detect(folder.path() / "missing.app"), ApplicationLocation::runnable());
}

TEST(ApplicationLocationTests, BundleOnAReadOnlyVolume) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.path() / "volume");
    std::string helper = MARIVOLT_TEST_HELPER_DIR "/read_only_location";
    std::string target = (folder.path() / "volume").string();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl(helper.c_str(), helper.c_str(), target.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child at once, so it neither flushes stdio
        // buffers copied from the parent nor carries on running the remaining tests.
        _exit(127);
    }
    // The parent must drop its own write end first; otherwise read would wait forever when the
    // helper exits without printing.
    close(fds[1]);
    char buffer[64] = {};
    ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 77 is the helper's way to say the environment can't host the test, so it is checked
    // before the demand for status 0.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "private mount namespaces are not permitted here, so no read-only volume can be made";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A failed read returns -1, which the clamp turns into an empty string instead of a huge
    // length.
    EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(n, 0))), "read_only_volume\n");
}

TEST(ApplicationLocationTests, NumericVersionComparison) {
    struct Case {
        std::optional<std::string> version, minimum;
        bool atLeast;
    };
    // Components compare as numbers, not text: 1.9 is below 1.10 because 9 < 10, and 01.5 equals
    // 1.5. Digits inside a suffix count too, so 1.0b2 is below 1.0b10. An empty minimum is met by
    // version 1, whereas an absent value on either side gives false.
    const Case cases[] = {
        {"1.10", "1.10", true},
        {"1.9", "1.10", false},
        {"1.10", "1.9", true},
        {"2", "10", false},
        {"1.2.3", "1.2", true},
        {"1.2", "1.2.3", false},
        {"01.5", "1.5", true},
        {"1.0b2", "1.0b10", false},
        {"", "1", false},
        {"1", "", true},
        {std::nullopt, "1", false},
        {"1", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVersion(c.version, c.minimum), c.atLeast)
            << c.version.value_or("<none>") << " >= " << c.minimum.value_or("<none>");
    }
}

TEST(ApplicationLocationTests, ApplicationsFolders) {
    EXPECT_EQ(applicationsFolderURL(false, "/home/me"), std::filesystem::path("/home/me/Applications/"));
    // Appending an empty component adds the trailing separator that the expected path carries.
    EXPECT_EQ(applicationsFolderURL(true, "/home/me"),
              platform::foundation::Paths::systemPath("/Applications") / "");
}
