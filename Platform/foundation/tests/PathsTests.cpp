/*
 * Checks how Paths picks folders from environment variables, from single overrides and from a
 * scoped override, and that it refuses names and paths that would lead outside a folder. The
 * environment and the overrides belong to the whole process, so the tests use a fixture that notes
 * a variable's old value before the first change and puts everything back in TearDown(). Within a
 * test the steps build on each other: later expectations rely on variables set further up.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class PathsEnvironment : public ::testing::Test {
protected:
    // A null value removes the variable, while an empty string leaves it present but empty; the
    // tests need both cases.
    void set(const char* name, const char* value) {
        // Just the first change of a name is recorded. Recording again would save a value the test
        // itself had set, and TearDown() would then restore that one.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // absent variable is kept as nullopt, so it is removed again rather than left empty.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // Overrides outlive the fixture object, so one left by a test would reach the next test.
        Paths::clearOverrides();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST_F(PathsEnvironment, FoldersFollowTheEnvironment) {
    set("HOME", "/h/user");
    // With these removed the built-in defaults show, whatever the machine running the tests has
    // set.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR",
                             "MARIVOLT_RUNTIME_DIR", "XDG_RUNTIME_DIR", "MARIVOLT_SYSTEM_ROOT"})
        set(name, nullptr);
    EXPECT_EQ(Paths::home(), "/h/user");
    EXPECT_EQ(Paths::applicationSupport(), "/h/user/.local/share");
    EXPECT_EQ(Paths::caches(), "/h/user/.cache");
    EXPECT_EQ(Paths::configuration(), "/h/user/.config");
    EXPECT_EQ(Paths::groupContainers(), "/h/user/.local/share/Marivolt/GroupContainers");
    EXPECT_EQ(Paths::temporary(), "/tmp");
    // With neither runtime variable set, the user id keeps users apart in the shared folder:
    // /tmp/marivolt-1000 for user 1000.
    EXPECT_EQ(Paths::runtime(), fs::path("/tmp") / ("marivolt-" + std::to_string(::getuid())));
    EXPECT_EQ(Paths::systemRoot(), "/h/user/.local/share/Marivolt/SystemRoot");

    set("XDG_DATA_HOME", "/d");
    set("XDG_CACHE_HOME", "/c");
    set("XDG_CONFIG_HOME", "relative/ignored");
    set("TMPDIR", "/t");
    set("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(Paths::applicationSupport(), "/d");
    EXPECT_EQ(Paths::caches(), "/c");
    // The variable now holds a relative path, which is ignored, so the default below HOME still
    // applies.
    EXPECT_EQ(Paths::configuration(), "/h/user/.config");
    EXPECT_EQ(Paths::temporary(), "/t");
    EXPECT_EQ(Paths::runtime(), "/run/user/7");
    // Nothing set this folder directly: it moved because it is derived from the application
    // support folder, now /d.
    EXPECT_EQ(Paths::systemRoot(), "/d/Marivolt/SystemRoot");
    set("MARIVOLT_RUNTIME_DIR", "/own/run");
    set("MARIVOLT_SYSTEM_ROOT", "/sim");
    // XDG_RUNTIME_DIR is still /run/user/7 here, so this also shows which of the two variables
    // wins.
    EXPECT_EQ(Paths::runtime(), "/own/run");
    EXPECT_EQ(Paths::systemRoot(), "/sim");
    set("MARIVOLT_SYSTEM_ROOT", "");
    // An empty variable counts as unset and does not give an empty path.
    EXPECT_EQ(Paths::systemRoot(), "/d/Marivolt/SystemRoot");

    // The other system's home is the simulated system's, whatever HOME says.
    set("MARIVOLT_SYSTEM_ROOT", "/sim");
    const auto systemHome = Paths::systemHome();
    EXPECT_EQ(systemHome.parent_path(), "/sim/Users");
    EXPECT_TRUE(isSafeIdentifier(systemHome.filename().string())) << systemHome;
    set("MARIVOLT_SYSTEM_ROOT", "");

    // An override beats the environment and derived folders follow it.
    Paths::setOverride(Paths::Folder::ApplicationSupport, fs::path("/o"));
    EXPECT_EQ(Paths::applicationSupport(), "/o");
    EXPECT_EQ(Paths::groupContainers(), "/o/Marivolt/GroupContainers");
    // nullopt takes the override away, and the environment's /d shows through again.
    Paths::setOverride(Paths::Folder::ApplicationSupport, std::nullopt);
    EXPECT_EQ(Paths::applicationSupport(), "/d");
}

TEST_F(PathsEnvironment, ScopedOverridePointsEverythingAtOneFolderAndRestores) {
    set("MARIVOLT_SYSTEM_ROOT", "/sim");
    // One folder has an override and another a variable before the scope opens, so both kinds of
    // earlier state must come back after it.
    Paths::setOverride(Paths::Folder::Caches, fs::path("/before"));
    TemporaryDirectory dir("paths-test");
    {
        Paths::ScopedOverride scoped(dir.path());
        for (auto folder : {Paths::Folder::Home, Paths::Folder::ApplicationSupport, Paths::Folder::Caches,
                            Paths::Folder::Configuration, Paths::Folder::GroupContainers,
                            Paths::Folder::Temporary, Paths::Folder::Runtime, Paths::Folder::SystemRoot}) {
            const fs::path p = Paths::folder(folder);
            // Each folder is a direct child of the given one and already exists, although the test
            // creates none of them.
            EXPECT_EQ(p.parent_path(), dir.path());
            EXPECT_TRUE(fs::is_directory(p)) << p;
        }
        EXPECT_EQ(Paths::systemRoot(), dir / "SystemRoot");
    }
    // The earlier override is back, not merely cleared; clearing would give the folder from the
    // environment.
    EXPECT_EQ(Paths::caches(), "/before");
    EXPECT_EQ(Paths::systemRoot(), "/sim");
}

TEST_F(PathsEnvironment, SystemPathsAndGroupContainersStayInside) {
    set("MARIVOLT_SYSTEM_ROOT", "/sim");
    Paths::setOverride(Paths::Folder::GroupContainers, fs::path("/g"));
    EXPECT_EQ(Paths::systemPath("/Library/Application Support/com.example/Store"),
              "/sim/Library/Application Support/com.example/Store");
    // Repeated slashes collapse into one, also at the start.
    EXPECT_EQ(Paths::systemPath("//System//Library/x.plist"), "/sim/System/Library/x.plist");
    // Relative and empty paths are refused, and so is a "." or ".." component, even in "/a/./b",
    // which would stay inside the root.
    for (const char* bad : {"Library/x", "", "/Library/../../etc/passwd", "/a/./b", "/.."})
        EXPECT_THROW(Paths::systemPath(bad), std::invalid_argument) << bad;

    EXPECT_EQ(Paths::groupContainer("group.com.example.app"), "/g/group.com.example.app");
    for (const char* bad : {"", "..", "../x", "a/b", ".hidden"})
        EXPECT_THROW(Paths::groupContainer(bad), std::invalid_argument) << bad;
}
