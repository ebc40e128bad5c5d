// An install cut short by the end of its process: a real child process (helpers/
// library_save_child) installs into a store and is killed at one step of the save; the next
// library opened on the store must find an entity that describes its files, and no staged copy
// or journal left behind.
#include "LibraryEditFixtures.hpp"

#include "Marivolt/Library/InstallJournal.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

namespace marivolt::testing {
namespace {

const fs::path childHelper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "library_save_child";

// The helper, started with its arguments; killed (and waited for) when dropped.
class SaveChild {
public:
    explicit SaveChild(const std::vector<std::string>& arguments) {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::vector<char*> argv{const_cast<char*>(childHelper.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(childHelper.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    SaveChild(const SaveChild&) = delete;
    SaveChild& operator=(const SaveChild&) = delete;
    ~SaveChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_)
            std::fclose(output_);
    }

    // The next line of the helper's own ("reached ..." or "installed"; "" at its end), past
    // whatever else reaches its standard output.
    std::string line() {
        char buffer[4096];
        while (output_ && std::fgets(buffer, sizeof buffer, output_)) {
            std::string text = buffer;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (text.starts_with("reached ") || text == "installed")
                return text;
        }
        return "";
    }
    // Kills the helper and gives its wait status.
    int kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

class LibrarySaveRecoveryTest : public LibraryEditTest {
protected:
    fs::path store(const std::string& name) const { return temporary_ / "stores" / name; }
    fs::path downloadsOf(const std::string& name) const { return temporary_ / "downloads" / name; }

    std::vector<std::string> arguments(const std::string& name, const std::string& step, int version,
                                       bool optionals) const {
        return {
            store(name).string(),       (temporary_ / "root").string(), step, "REC", std::to_string(version),
            downloadsOf(name).string(), optionals ? "1" : "0"};
    }

    // Names directly in the library folder of the store that a save may leave there.
    std::vector<std::string> journals(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(store(name) / "Library"))
            if (InstallJournal::isJournalName(entry.path().filename().string()))
                out.push_back(entry.path().filename().string());
        return out;
    }
};

TEST_F(LibrarySaveRecoveryTest, AnInstallKilledAtAnyStepIsFinishedOrTakenBackAtTheNextOpen) {
    const Tree v1Library{{"REC.mov", "v1 video"}};
    const Tree v1Thumbnails{{"REC.heic", "v1 thumbnail"}};
    const Tree v2Thumbnails{{"REC.heic", "v2 thumbnail"},
                            {"REC-large.heic", "v2 large thumbnail"},
                            {"REC-preview.mov", "v2 preview"},
                            {"REC-preview-large.mov", "v2 large preview"}};
    // The update moves the files that replace installed ones and copies the new ones: taken back,
    // the moved downloads are where they were.
    const Tree allDownloads{{"thumb.heic", "v2 thumbnail"},
                            {"video.mov", "v2 video"},
                            {"large.heic", "v2 large thumbnail"},
                            {"preview.mov", "v2 preview"},
                            {"preview-large.mov", "v2 large preview"}};
    const Tree copiedDownloads{{"large.heic", "v2 large thumbnail"},
                               {"preview.mov", "v2 preview"},
                               {"preview-large.mov", "v2 large preview"}};
    struct Case {
        const char* step;
        bool saved;
    };
    const Case cases[] = {
        {"staging", false}, {"journaled", false}, {"placing", false}, {"placed", false}, {"saved", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        {
            SaveChild first(arguments(c.step, "-", 1, false));
            ASSERT_EQ(first.line(), "installed");
            const int status = first.wait();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        SaveChild second(arguments(c.step, c.step, 2, true));
        ASSERT_EQ(second.line(), std::string("reached ") + c.step);
        const int status = second.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The kill left staged copies and a journal behind.
        ASSERT_EQ(journals(c.step).size(), 1u);

        auto dataStore =
            std::make_shared<DataStore>(DataStore::StorageOption::custom(store(c.step)), "Marivolt");
        Library reopened(dataStore, [](const std::exception&) {});
        auto entity = reopened.fetchMarivolt("REC");
        ASSERT_TRUE(entity);
        EXPECT_EQ(entity->version(), c.saved ? 2 : 1);
        EXPECT_EQ(entity->checksum(), c.saved ? "c2" : "c1");
        const Tree v2Library{{"REC.mov", "v2 video"}};
        EXPECT_EQ(tree(store(c.step) / "Library" / "Assets"), c.saved ? v2Library : v1Library);
        EXPECT_EQ(tree(store(c.step) / "Library" / "Thumbnails"), c.saved ? v2Thumbnails : v1Thumbnails);
        EXPECT_EQ(tree(downloadsOf(c.step)), c.saved ? copiedDownloads : allDownloads);
        EXPECT_TRUE(journals(c.step).empty());
    }
}

TEST_F(LibrarySaveRecoveryTest, AnInstallStillRunningIsLeftAloneByAnotherOpen) {
    {
        SaveChild first(arguments("live", "-", 1, false));
        ASSERT_EQ(first.line(), "installed");
        first.wait();
    }
    SaveChild running(arguments("live", "placed", 2, true));
    ASSERT_EQ(running.line(), "reached placed");
    const Tree assets = tree(store("live") / "Library" / "Assets");
    const Tree thumbnails = tree(store("live") / "Library" / "Thumbnails");
    {
        // Its journal is locked: nothing is finished, taken back or swept while it runs.
        auto dataStore =
            std::make_shared<DataStore>(DataStore::StorageOption::custom(store("live")), "Marivolt");
        Library other(dataStore, [](const std::exception&) {});
        EXPECT_EQ(tree(store("live") / "Library" / "Assets"), assets);
        EXPECT_EQ(tree(store("live") / "Library" / "Thumbnails"), thumbnails);
        EXPECT_EQ(journals("live").size(), 1u);
    }
    // The earlier video and thumbnail wait under staged names beside the new ones.
    auto staged = [](const Tree& files) {
        std::vector<std::string> contents;
        for (const auto& [name, content] : files)
            if (StagedFiles::isStagedName(fs::path(name).filename().string()))
                contents.push_back(content);
        return contents;
    };
    EXPECT_EQ(staged(assets), std::vector<std::string>{"v1 video"});
    EXPECT_EQ(staged(thumbnails), std::vector<std::string>{"v1 thumbnail"});
    running.kill();
    auto dataStore = std::make_shared<DataStore>(DataStore::StorageOption::custom(store("live")), "Marivolt");
    Library reopened(dataStore, [](const std::exception&) {});
    EXPECT_EQ(tree(store("live") / "Library" / "Assets"), (Tree{{"REC.mov", "v1 video"}}));
    EXPECT_TRUE(journals("live").empty());
}

TEST_F(LibrarySaveRecoveryTest, StaleStagedCopiesWithoutAJournalAreRemovedAndNothingElse) {
    write(assets() / ".REC.mov.0E3F5C2A-9B61-4D3C-8F00-5A4B3C2D1E0F.tmp", "half a copy");
    write(thumbnails() / ".REC.heic.0E3F5C2A-9B61-4D3C-8F00-5A4B3C2D1E0F.tmp", "a copy");
    // Names that only look alike stay.
    write(thumbnails() / ".REC.heic.not-a-uuid.tmp", "kept");
    write(thumbnails() / "REC.heic.0E3F5C2A-9B61-4D3C-8F00-5A4B3C2D1E0F.tmp", "kept");
    write(thumbnails() / "REC.heic", "installed");
    Library reopened(store_, [](const std::exception&) {});
    EXPECT_EQ(tree(assets()), Tree{});
    EXPECT_EQ(tree(thumbnails()), (Tree{{".REC.heic.not-a-uuid.tmp", "kept"},
                                        {"REC.heic.0E3F5C2A-9B61-4D3C-8F00-5A4B3C2D1E0F.tmp", "kept"},
                                        {"REC.heic", "installed"}}));
}

} // namespace
} // namespace marivolt::testing
