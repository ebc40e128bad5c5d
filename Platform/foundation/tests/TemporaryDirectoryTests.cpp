// Held temporary folders: gone with their object, at the process's normal end while the object
// still lives, and, after their process was killed, at the next held folder of their prefix;
// never taken from a live holder nor from anything that is not this user's own real folder.
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

const std::string kHelper = std::string(MARIVOLT_TEST_HELPER_DIR) + "/held_folder";

// TMPDIR pointed at a folder of the test's own while it lives.
class HeldTemporaryDirectoryTest : public ::testing::Test {
protected:
    HeldTemporaryDirectoryTest() {
        if (const char* value = std::getenv("TMPDIR"))
            previous_ = value;
        ::setenv("TMPDIR", base_.path().c_str(), 1);
    }
    ~HeldTemporaryDirectoryTest() override {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The helper's output lines and how it ended.
    Process::Result runHelper(const std::string& mode) {
        Process::Configuration c;
        c.executable = kHelper;
        c.arguments = {"session", mode};
        return Process::run(c);
    }
    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    TemporaryDirectory base_{"held-folder-test"};
    std::optional<std::string> previous_;
};

TEST_F(HeldTemporaryDirectoryTest, GoesWithItsObjectAndAtTheNormalEndOfAProcessThatNeverDestroyedIt) {
    fs::path made;
    {
        HeldTemporaryDirectory folder("session");
        made = folder.path();
        EXPECT_EQ(made.parent_path(), base_.path());
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        HeldTemporaryDirectory moved(std::move(folder));
        EXPECT_EQ(moved.path(), made);
        EXPECT_TRUE(fs::is_directory(made)) << "a move hands the folder on";
    }
    EXPECT_FALSE(fs::exists(made));

    const auto ended = runHelper("exit");
    ASSERT_EQ(ended.termination, (ProcessTermination{ProcessTermination::Reason::Exit, 0}));
    const fs::path leaked = firstLine(ended.output);
    ASSERT_EQ(leaked.parent_path(), base_.path());
    EXPECT_FALSE(fs::exists(leaked)) << "held by an object that outlived main";

    // A child forked from the holder that ends normally leaves the parent's folder alone.
    const auto forked = runHelper("fork");
    ASSERT_EQ(forked.termination, (ProcessTermination{ProcessTermination::Reason::Exit, 0}));
    EXPECT_NE(forked.output.find("\nkept\n"), std::string::npos) << forked.output;
    EXPECT_FALSE(fs::exists(firstLine(forked.output)));
}

TEST_F(HeldTemporaryDirectoryTest, AKilledProcesssFolderGoesAtTheNextHeldFolderOfItsPrefixAndNothingElseDoes) {
    const auto killed = runHelper("kill");
    ASSERT_EQ(killed.termination, (ProcessTermination{ProcessTermination::Reason::UncaughtSignal, SIGKILL}));
    const fs::path abandoned = firstLine(killed.output);
    ASSERT_TRUE(fs::is_directory(abandoned));
    {
        std::ofstream(abandoned / "movie.mov") << "encoded";
        fs::create_directories(abandoned / "keyframes");
        fs::permissions(abandoned / "keyframes", fs::perms::owner_read | fs::perms::owner_exec);
    }

    // A live holder in another process, a held folder of another prefix, an unheld folder of the
    // held form (abandoned too), a plain temporary folder of the prefix (never held, so never
    // taken for abandoned) and a link of the held form to a folder of this user's.
    Process::Configuration c;
    c.executable = kHelper;
    c.arguments = {"session", "hold"};
    c.standardInput = ProcessStream::pipe();
    c.standardOutput = ProcessStream::pipe();
    Process holder = Process::start(c);
    std::string held;
    for (char ch; ::read(holder.outputFd(), &ch, 1) == 1 && ch != '\n';)
        held.push_back(ch);
    ASSERT_TRUE(fs::is_directory(held));
    HeldTemporaryDirectory other("other");
    const fs::path unheld = base_.path() / "session.held.plain1";
    fs::create_directory(unheld);
    TemporaryDirectory plain("session");
    TemporaryDirectory target("held-folder-target");
    const fs::path link = base_.path() / "session.held.link01";
    fs::create_directory_symlink(target.path(), link);

    HeldTemporaryDirectory mine("session");
    EXPECT_FALSE(fs::exists(abandoned)) << "its process was killed: nobody holds it";
    EXPECT_FALSE(fs::exists(unheld));
    EXPECT_TRUE(fs::is_directory(plain.path())) << "not a held folder";
    EXPECT_TRUE(fs::is_directory(held)) << "held by a running process";
    EXPECT_TRUE(fs::is_directory(other.path()));
    EXPECT_TRUE(fs::is_symlink(link)) << "a link is never followed nor removed";
    EXPECT_TRUE(fs::is_directory(target.path()));
    EXPECT_TRUE(fs::is_directory(mine.path()));

    HeldTemporaryDirectory next("session");
    EXPECT_TRUE(fs::is_directory(mine.path())) << "held by this process";
    EXPECT_TRUE(fs::is_directory(held));
    fs::remove(link);

    holder.closeInput();
    EXPECT_EQ(holder.wait(), (ProcessTermination{ProcessTermination::Reason::Exit, 0}));
    EXPECT_FALSE(fs::exists(held)) << "its holder destroyed it";
}

} // namespace
} // namespace platform::foundation
