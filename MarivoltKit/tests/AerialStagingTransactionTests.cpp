// The aerial file installer and the staging transaction on a temporary system root: unchanged
// files left alone, dates advanced, empty and missing sources, symbolic links planted in the
// system folders (never followed), the order of checks, failures part-way, and a transaction
// killed at each step (a child process) that leaves the old or the new manifest whole.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialRepairBudget.hpp"
#include "MarivoltKit/Aerials/AerialStagingTransaction.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

using namespace marivolt;
using platform::foundation::Data;
namespace fs = std::filesystem;
using Installer = ModernAerialFileInstaller;
using Phase = AerialStagingTransaction::Phase;

namespace {

// A file that is missing or cannot be opened reads as "", without an error. Comparisons with a
// non-empty text therefore also prove that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed and its bytes handed over by the end of
    // this statement. An existing file is truncated and rewritten in place.
    std::ofstream(path, std::ios::binary) << text;
}

// Names in a folder that look like staging copies.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) {
        return out;
    }
    // The recursive iterator does not enter linked folders by default, so the search stays within
    // the given tree. A missing folder was answered above, since the iterator would throw on it.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto name = item.path().filename().string();
        if (name.find(".marivolt-") != std::string::npos) {
            out.push_back(item.path().string());
        }
    }
    return out;
}

std::int64_t modificationSeconds(const fs::path& path) {
    struct stat st {};
    // lstat reads the date of the entry itself and not of a link's target. Fractions of a second
    // are dropped.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec;
}

void setModification(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Stands in for the manager and records the commit's calls in order. A hook runs after its call is
// recorded, so a call whose hook throws still appears in `calls`.
class RecordingManager final : public AerialStagingManager {
public:
    AerialSystemMode systemMode = AerialSystemMode::modern;
    std::vector<std::string> calls;
    std::function<void(int)> onCheck; // given the check's number, from 1
    std::function<void()> onRefresh;

    void checkRequestCurrent() override {
        calls.push_back("check");
        if (onCheck) {
            // The number is counted from `calls` after the push, so the first check is 1. Clearing
            // `calls` starts the numbering again.
            onCheck(static_cast<int>(std::count(calls.begin(), calls.end(), "check")));
        }
    }
    AerialSystemMode mode() const override { return systemMode; }
    platform::core::Task<void> refreshLegacyStagedAssets() override {
        calls.push_back("refreshLegacy");
        if (onRefresh) {
            onRefresh();
        }
        // Makes this function a coroutine; without it the body would be an ordinary function that
        // returns no task.
        co_return;
    }
    platform::core::Task<void> refreshServicesForStagedAssets() override {
        calls.push_back("refreshServices");
        if (onRefresh) {
            onRefresh();
        }
        co_return;
    }
};

class AerialStagingTest : public ::testing::Test {
protected:
    // Declared first because the paths below are initialised from it, in declaration order;
    // `access` in turn needs `root` and `home`.
    platform::foundation::TemporaryDirectory temp{"aerial-staging"};
    fs::path root = temp / "root";
    fs::path home = root / "Users" / "me";
    // Beside `root` and not under it, so it lies outside both bases given to `access`. Anything
    // that appears here was written through a link or past the path checks.
    fs::path outside = temp / "outside";
    fs::path customer = root / "Library/Application Support/idle/Customer";
    fs::path videos = customer / "videos";
    fs::path manifest = customer / "entries.json";
    fs::path marker = customer / ".refresh-pending";
    fs::path sources = home / "Movies";
    AerialFileAccess access{root, home};
    RecordingManager manager;

    void SetUp() override {
        fs::create_directories(videos);
        fs::create_directories(sources);
        fs::create_directories(outside);
        writeFile(manifest, "old manifest");
        writeFile(outside / "secret", "outside file");
    }

    // Runs a commit to its end; the error's text, or "" when it succeeded.
    std::string commit(std::vector<AerialStagingTransaction::MediaFile> media,
                       const std::string& manifestText, std::vector<fs::path> removing = {},
                       platform::core::TaskHandle<void>* started = nullptr) {
        auto handle = platform::core::spawn(
            platform::core::ThreadPool::shared(),
            AerialStagingTransaction::commit(std::move(media), Data::fromString(manifestText), manifest,
                                             std::move(removing), marker, manager, {}, access));
        if (started) {
            *started = handle;
        }
        // Bounds the wait, so a stalled commit is reported as a failure. It is EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(handle.wait(std::chrono::seconds(20)));
        // The prefix tells which kind of exception ended the commit; the general handler comes
        // last so that it does not hide the specific ones.
        try {
            handle.result();
        } catch (const AerialError& error) {
            return "aerial: " + error.reason();
        } catch (const AerialRequestSupersededError&) {
            return "superseded";
        } catch (const platform::core::CancellationError&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
        return "";
    }
};

} // namespace

TEST_F(AerialStagingTest, PreparingLeavesEqualFilesAloneAndDatesCopiesPastTheirDestination) {
    writeFile(sources / "a.mov", "video A");
    writeFile(videos / "a.mov", "video A");
    // Equal bytes need no replacement: the result is empty and no copy is made.
    EXPECT_EQ(Installer::prepareReplacement(sources / "a.mov", videos / "a.mov", true, access), std::nullopt);
    EXPECT_TRUE(leftovers(customer).empty());

    // Absent destination: dated floor(now); a hidden copy beside it, named as the pattern says.
    const auto before = nowSeconds();
    const auto prepared = Installer::prepareReplacement(sources / "a.mov", videos / "new.mov", true, access);
    const auto after = nowSeconds();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->destinationURL, videos / "new.mov");
    const std::string name = prepared->temporaryURL.filename().string();
    // The copy lies in the destination's own folder because a rename works only within one file
    // system.
    EXPECT_EQ(prepared->temporaryURL.parent_path(), videos);
    // The name is ".new.mov" (8) and ".marivolt-" (10), then 36 characters, then ".tmp" (4), 58 in
    // all.
    EXPECT_TRUE(name.starts_with(".new.mov.marivolt-") && name.ends_with(".tmp") &&
                name.size() == 18 + 36 + 4)
        << name;
    EXPECT_EQ(readFile(prepared->temporaryURL), "video A");
    EXPECT_GE(modificationSeconds(prepared->temporaryURL), before);
    EXPECT_LE(modificationSeconds(prepared->temporaryURL), after);
    // Installing moves the hidden copy to its final name, so no copy remains afterwards.
    Installer::install(*prepared, sources / "a.mov", access);
    EXPECT_EQ(readFile(videos / "new.mov"), "video A");
    EXPECT_TRUE(leftovers(customer).empty());

    // A destination dated 25.7 s in the future: the copy is one whole second past it.
    writeFile(videos / "b.mov", "old B");
    const auto future = nowSeconds() + 25;
    setModification(videos / "b.mov", future, 700000000);
    const auto dated = Installer::prepareReplacement(sources / "a.mov", videos / "b.mov", true, access);
    ASSERT_TRUE(dated);
    // The fraction is dropped before the second is added: a destination at 1025.7 gives 1026,
    // which is later than the old file even when only whole seconds are compared.
    EXPECT_EQ(modificationSeconds(dated->temporaryURL), future + 1);
    // Without the flag the copy keeps the time it was made at.
    const auto plain = Installer::prepareReplacement(sources / "a.mov", videos / "b.mov", false, access);
    ASSERT_TRUE(plain);
    EXPECT_LE(modificationSeconds(plain->temporaryURL), nowSeconds());
    // `dated` is listed twice on purpose: discarding a copy that is already gone must not fail.
    // The destination itself is left as it was.
    Installer::discardTemporaryFiles({*dated, *plain, *dated}, access);
    EXPECT_TRUE(leftovers(customer).empty());
    EXPECT_EQ(readFile(videos / "b.mov"), "old B");
}

TEST_F(AerialStagingTest, EmptyAndMissingSourcesLeaveNoCopy) {
    writeFile(sources / "empty.mov", "");
    try {
        Installer::prepareReplacement(sources / "empty.mov", videos / "x.mov", true, access);
        ADD_FAILURE() << "an empty copy was accepted";
    } catch (const AerialError& error) {
        // The message carries only the source's file name, neither its folder nor the
        // destination's name.
        EXPECT_EQ(error.reason(), "Prepared media file is empty: empty.mov");
    }
    // A missing source surfaces as a system error, unlike an empty one, which has a reason of its
    // own.
    EXPECT_THROW(Installer::prepareReplacement(sources / "missing.mov", videos / "x.mov", true, access),
                 std::system_error);
    // Searches the whole root, so a copy left beside the source would be found as well as one
    // beside the destination.
    EXPECT_TRUE(leftovers(root).empty());
    EXPECT_FALSE(fs::exists(videos / "x.mov"));
}

TEST_F(AerialStagingTest, PlantedSymbolicLinksAreNeverFollowed) {
    writeFile(sources / "a.mov", "outside file"); // the same bytes as the link's target
    // A link at a destination differs from any source and is replaced as a link.
    fs::create_symlink(outside / "secret", videos / "a.mov");
    const auto prepared = Installer::prepareReplacement(sources / "a.mov", videos / "a.mov", true, access);
    // A comparison that followed the link would find equal bytes and return nothing, leaving the
    // link in place. A result here shows that the link itself was examined.
    ASSERT_TRUE(prepared);
    Installer::install(*prepared, sources / "a.mov", access);
    EXPECT_FALSE(fs::is_symlink(videos / "a.mov"));
    EXPECT_EQ(readFile(videos / "a.mov"), "outside file");

    // A media folder that is a link: refused before anything is written through it.
    fs::create_directory_symlink(outside, customer / "linked");
    EXPECT_THROW(
        Installer::prepareReplacement(sources / "a.mov", customer / "linked" / "b.mov", false, access),
        std::system_error);
    // A link further up the path is refused too.
    fs::create_directory_symlink(outside, root / "Library/Application Support/idle2");
    EXPECT_THROW(Installer::prepareReplacement(
                     sources / "a.mov", root / "Library/Application Support/idle2/c.mov", false, access),
                 std::system_error);

    // The manifest as a link, and a link in the removal list, through the transaction.
    fs::remove(manifest);
    fs::create_symlink(outside / "secret", manifest);
    fs::create_symlink(outside / "secret", videos / "stale.mov");
    EXPECT_EQ(commit({}, "new manifest", {videos / "stale.mov"}), "");
    EXPECT_FALSE(fs::is_symlink(manifest));
    EXPECT_EQ(readFile(manifest), "new manifest");
    // symlink_status looks at the entry itself, whereas a plain exists would look at the link's
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(videos / "stale.mov")));

    // Outside the temporary root nothing changed.
    EXPECT_EQ(readFile(outside / "secret"), "outside file");
    // Only "secret" may be here. A b.mov or c.mov written through one of the linked folders would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    // A destination outside both trusted bases is refused.
    EXPECT_THROW(Installer::prepareReplacement(sources / "a.mov", outside / "x.mov", false, access),
                 std::system_error);
}

TEST_F(AerialStagingTest, ACommitPublishesMediaThenTheManifestThenRemovesAndRefreshes) {
    writeFile(sources / "a.mov", "A");
    writeFile(sources / "b.mov", "B");
    writeFile(videos / "b.mov", "B"); // unchanged
    writeFile(videos / "stale.mov", "old");
    ::chmod(manifest.c_str(), 0640);
    struct stat oldManifest {};
    ::stat(manifest.c_str(), &oldManifest);
    std::vector<std::string> seen;
    // Runs while the commit is still in progress and records the state at the refresh: marker
    // present, manifest already new, stale file already removed.
    manager.onRefresh = [&] {
        seen.push_back(fs::exists(marker) ? readFile(marker) : "no marker");
        seen.push_back(readFile(manifest));
        seen.push_back(fs::exists(videos / "stale.mov") ? "stale kept" : "stale gone");
    };
    // b.mov already has the source's bytes, and never-there.mov does not exist; neither may make
    // the commit fail.
    EXPECT_EQ(commit({{sources / "a.mov", videos / "a.mov"}, {sources / "b.mov", videos / "b.mov"}},
                     "new manifest", {videos / "stale.mov", videos / "never-there.mov"}),
              "");
    // One check for each of the two media files and a final one before anything is published. The
    // unchanged file is checked too.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"check", "check", "check", "refreshServices"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"pending", "new manifest", "stale gone"}));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(readFile(videos / "a.mov"), "A");
    EXPECT_TRUE(leftovers(root).empty());
    // The manifest was replaced by a rename (a new file) and kept its permission bits.
    struct stat newManifest {};
    ::stat(manifest.c_str(), &newManifest);
    // Writing into the old file would have kept its inode number, and a reader could have seen it
    // half written.
    EXPECT_NE(newManifest.st_ino, oldManifest.st_ino);
    // The mask removes the file type bits, leaving the permission and special bits to compare.
    EXPECT_EQ(newManifest.st_mode & 07777, 0640u);

    // Legacy mode refreshes the legacy way; no media still writes and clears the marker.
    manager.calls.clear();
    manager.systemMode = AerialSystemMode::legacy;
    // Without this, front() would still be the "pending" of the first commit and would prove
    // nothing about this one.
    seen.clear();
    EXPECT_EQ(commit({}, "third"), "");
    // With no media only the final check remains.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"check", "refreshLegacy"}));
    EXPECT_EQ(seen.front(), "pending");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(AerialStagingTest, StoppingBeforeTheMarkerChangesNothing) {
    for (int i = 0; i < 3; ++i) {
        writeFile(sources / (std::to_string(i) + ".mov"), "new " + std::to_string(i));
        writeFile(videos / (std::to_string(i) + ".mov"), "old " + std::to_string(i));
    }
    const std::vector<AerialStagingTransaction::MediaFile> media = {{sources / "0.mov", videos / "0.mov"},
                                                                    {sources / "1.mov", videos / "1.mov"},
                                                                    {sources / "2.mov", videos / "2.mov"}};
    // Shared by both ways of stopping: media, manifest and marker must be as before, and copies
    // already prepared must be gone.
    const auto unchanged = [&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(readFile(videos / (std::to_string(i) + ".mov")), "old " + std::to_string(i));
        }
        EXPECT_EQ(readFile(manifest), "old manifest");
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_TRUE(leftovers(root).empty());
    };
    // Cancelled while the second file is prepared.
    // Cancelled while the second file is prepared. The handle is known only once spawned: the
    // checks run on the pool and wait for it.
    platform::core::TaskHandle<void> running;
    // Guards `running`: the worker reads the handle only after it has seen this flag set, so it
    // cannot meet a half-assigned one.
    std::atomic<bool> ready{false};
    manager.onCheck = [&](int n) {
        while (!ready) {
            std::this_thread::yield();
        }
        if (n == 2) {
            // The task cancels itself from inside its own check. The call returns normally, and
            // the commit must then end with a cancellation error without publishing.
            running.cancel();
        }
    };
    auto task =
        platform::core::spawn(platform::core::ThreadPool::shared(),
                              AerialStagingTransaction::commit(media, Data::fromString("new"), manifest, {},
                                                               marker, manager, {}, access));
    running = task;
    // Must follow the assignment of `running`; set earlier, it would let the hook cancel an empty
    // handle.
    ready = true;
    ASSERT_TRUE(task.wait(std::chrono::seconds(20)));
    EXPECT_THROW(task.result(), platform::core::CancellationError);
    unchanged();

    // Superseded by a newer request at the final check.
    manager.calls.clear();
    manager.onCheck = [](int n) {
        // Three media files take checks 1 to 3, so the fourth is the last before the marker is
        // written. By then all three copies are prepared and have to be discarded.
        if (n == 4) {
            throw AerialRequestSupersededError(7);
        }
    };
    EXPECT_EQ(commit(media, "new"), "superseded");
    unchanged();
}

TEST_F(AerialStagingTest, FailuresAfterTheMarkerLeaveItInPlace) {
    for (int i = 0; i < 3; ++i) {
        writeFile(sources / (std::to_string(i) + ".mov"), "new " + std::to_string(i));
    }
    writeFile(videos / "0.mov", "old 0");
    fs::create_directories(videos / "1.mov" / "occupied"); // a folder cannot be renamed over
    const std::vector<AerialStagingTransaction::MediaFile> media = {{sources / "0.mov", videos / "0.mov"},
                                                                    {sources / "1.mov", videos / "1.mov"},
                                                                    {sources / "2.mov", videos / "2.mov"}};
    EXPECT_TRUE(commit(media, "new").starts_with("error: rename")) << manager.calls.size();
    // Files are published in list order and not rolled back: the first stays new, the second
    // fails, the third is not reached, and the manifest is still the old one. The remaining marker
    // records that the work was begun.
    EXPECT_EQ(readFile(videos / "0.mov"), "new 0");
    EXPECT_FALSE(fs::exists(videos / "2.mov"));
    EXPECT_EQ(readFile(manifest), "old manifest");
    EXPECT_EQ(readFile(marker), "pending");
    EXPECT_TRUE(leftovers(root).empty());

    // A failing refresh: its error, and the marker stays.
    fs::remove_all(videos / "1.mov");
    manager.onRefresh = [] { throw std::runtime_error("refresh failed"); };
    EXPECT_EQ(commit(media, "new"), "error: refresh failed");
    // The manifest is published before the refresh, so a failing refresh does not bring the old
    // one back.
    EXPECT_EQ(readFile(manifest), "new");
    EXPECT_EQ(readFile(marker), "pending");
}

TEST_F(AerialStagingTest, AKilledCommitLeavesOneWholeManifestAndTheMarkerOnceBegun) {
    const fs::path helper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "aerial_staging_commit";
    ASSERT_TRUE(fs::exists(helper)) << helper;
    // Large enough that writing it takes a while, so timed kills land inside the writes too.
    const std::string oldText(4 << 20, 'o');
    const std::string newText(4 << 20, 'n');
    // Kept in a file because the helper is a separate program that receives only paths and a phase
    // name.
    writeFile(temp / "new-manifest", newText);
    writeFile(sources / "a.mov", std::string(1 << 20, 'v'));
    // Restores the starting state, runs the helper as a child and returns its raw wait status.
    // Hidden copies left by a killed child are not cleared between runs, so later runs also work
    // with such remains in the folders.
    const auto runHelper = [&](const std::string& phase, std::optional<std::chrono::microseconds> killAfter) {
        writeFile(manifest, oldText);
        fs::remove(marker);
        fs::remove(videos / "a.mov");
        const pid_t child = ::fork();
        // The child either becomes the helper or leaves through _exit, so it does not go on
        // running the test. If the helper cannot be started, the status is 127, which the
        // assertions on the phases and on the full run reject.
        if (child == 0) {
            const std::vector<std::string> args = {helper.string(),
                                                   root.string(),
                                                   home.string(),
                                                   phase,
                                                   (sources / "a.mov").string(),
                                                   (videos / "a.mov").string(),
                                                   (temp / "new-manifest").string(),
                                                   manifest.string(),
                                                   marker.string()};
            // These pointers borrow from `args`, which must stay alive and unchanged until execv;
            // the list has to end with a null pointer.
            std::vector<char*> argv;
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (killAfter) {
            // The delay counts from the fork, so it includes the helper's start. A child that has
            // already finished keeps its process id until waitpid, so the signal cannot reach
            // another process.
            std::this_thread::sleep_for(*killAfter);
            ::kill(child, SIGKILL);
        }
        // Waiting for the child's end also means that the files no longer change while they are
        // checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };
    const auto check = [&](const std::string& what) {
        const std::string text = readFile(manifest);
        EXPECT_TRUE(text == oldText || text == newText)
            << what << ": a manifest of " << text.size() << " bytes, mixed";
        // A new manifest requires complete media, since it refers to them. The reverse is allowed:
        // new media under the old manifest is a valid state after a kill.
        if (text == newText) {
            EXPECT_EQ(readFile(videos / "a.mov"), std::string(1 << 20, 'v'))
                << what << ": the manifest before its media";
        }
    };
    // Killed just before each step.
    const std::vector<std::pair<Phase, bool>> phases = {
        {Phase::mediaPreparation, false}, {Phase::markerWrite, false}, {Phase::mediaPublication, true},
        {Phase::manifestWrite, true},     {Phase::removal, true},      {Phase::serviceRefresh, true},
        {Phase::markerRemoval, true}};
    for (const auto& [phase, markerExpected] : phases) {
        const int status = runHelper(std::to_string(static_cast<int>(phase)), std::nullopt);
        const std::string what = "phase " + std::to_string(static_cast<int>(phase));
        // No delay was passed, so the parent sent no signal; the helper must have been killed at
        // the requested phase and not have run to its end.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << " status " << status;
        check(what);
        EXPECT_EQ(fs::exists(marker), markerExpected) << what;
        // Relies on the phases being declared in the order they run. Killed before manifestWrite
        // the old text remains; from removal on the new one is in place.
        EXPECT_EQ(readFile(manifest) == newText, phase >= Phase::removal) << what;
    }
    // The full run shows that the helper can succeed; otherwise the kills above could pass with a
    // helper that does not complete a commit.
    const int finished = runHelper("none", std::nullopt);
    ASSERT_TRUE(WIFEXITED(finished) && WEXITSTATUS(finished) == 0) << finished;
    EXPECT_EQ(readFile(manifest), newText);
    EXPECT_FALSE(fs::exists(marker));
    // Killed at moments of no choosing, within the media and manifest writes.
    std::mt19937 random(12345);
    for (int i = 0; i < 8; ++i) {
        // The status is ignored: within 0.5 to 30 ms the child may be still starting, in the
        // middle of a write or already finished. Only what holds at any moment is checked, so
        // nothing is expected of the marker.
        runHelper("none", std::chrono::microseconds(std::uniform_int_distribution<int>(500, 30000)(random)));
        check("timed kill " + std::to_string(i));
    }
}
