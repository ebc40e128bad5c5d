// Item copies, moves and the freedesktop.org Trash, on real folders.
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/FileManager.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/Trash.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;
using platform::foundation::CocoaError;
using platform::foundation::FileManager;
using platform::foundation::TemporaryDirectory;
using platform::foundation::Trash;

namespace {

// Creates missing parents, then sets the mode with chmod once the text is written, so the umask
// has no say and read-only modes such as 0444 work.
void write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. A link is not
// followed.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Reads an attribute of the item itself, not of a link's target. A value longer than 256 bytes
// gives nullopt, just as a missing attribute does.
std::optional<std::string> attribute(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    if (n < 0)
        return std::nullopt;
    return std::string(value, std::size_t(n));
}

// Returns false where the file system refuses the attribute, which lets a test skip its attribute
// checks instead of failing.
bool setAttribute(const fs::path& path, const char* name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// Expects `action` to throw a CocoaError with `code`.
template <class F> void expectCocoaError(F action, CocoaError::Code code) {
    // Only CocoaError is caught; an exception of another type leaves this function and fails the
    // calling test.
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const CocoaError& error) {
        EXPECT_EQ(error.code(), code) << error.what();
    }
}

// Changes the time zone of the whole process for its lifetime. tzset() follows each change so that
// the C library's local time conversions pick it up.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, so the destructor removes the variable instead of setting
    // it to an empty string.
    std::optional<std::string> saved_;
};

} // namespace

TEST(FileManager, CopyKeepsTheTreeItsLinksModesTimesAndUserAttributes) {
    TemporaryDirectory folder;
    const fs::path from = folder.path() / "A.app";
    write(from / "Contents/MacOS/A", "#!/bin/sh\n", 0755);
    write(from / "Contents/Resources/read-only.txt", "fixed", 0444);
    write(from / ".hidden", "hidden");
    fs::create_directories(from / "Contents/Locked");
    // The file goes in before the folder becomes 0555, because an ordinary user cannot add entries
    // afterwards. Both locked folders are made writable again later, since their contents could
    // not be deleted otherwise.
    write(from / "Contents/Locked/inside", "inside");
    ::chmod((from / "Contents/Locked").c_str(), 0555);
    // One relative and one dangling link: the copy must keep the link text as written, neither
    // resolving it nor needing the target to exist.
    fs::create_symlink("Contents", from / "Current");
    fs::create_symlink("/nowhere/at/all", from / "Dangling");
    // A time far in the past tells a preserved modification time from that of a freshly written
    // file. It is set after the content, as writing would overwrite it.
    const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ::utimensat(AT_FDCWD, (from / "Contents/MacOS/A").c_str(), past, 0);
    const bool attributes = setAttribute(from / "Contents/MacOS/A", "user.com.apple.quarantine", "0081;x") &&
                            setAttribute(from / "Contents", "user.note", "folder");

    const fs::path to = folder.path() / "Copy/A.app";
    fs::create_directories(to.parent_path());
    FileManager::copyItem(from, to);
    ::chmod((from / "Contents/Locked").c_str(), 0755);

    EXPECT_EQ(read(to / "Contents/MacOS/A"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(to / "Contents/MacOS/A"), 0755u);
    EXPECT_EQ(modeOf(to / "Contents/Resources/read-only.txt"), 0444u);
    EXPECT_EQ(read(to / ".hidden"), "hidden");
    // The copy is locked and still has its file inside, so for an ordinary user the mode can only
    // be applied once the content is in place.
    EXPECT_EQ(modeOf(to / "Contents/Locked"), 0555u);
    EXPECT_EQ(read(to / "Contents/Locked/inside"), "inside");
    // Asserted rather than expected, because read_symlink throws on anything that is not a link.
    ASSERT_TRUE(fs::is_symlink(to / "Current"));
    EXPECT_EQ(fs::read_symlink(to / "Current"), "Contents");
    ASSERT_TRUE(fs::is_symlink(to / "Dangling"));
    EXPECT_EQ(fs::read_symlink(to / "Dangling"), "/nowhere/at/all");
    struct stat status {};
    ::stat((to / "Contents/MacOS/A").c_str(), &status);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);
    if (attributes) {
        EXPECT_EQ(attribute(to / "Contents/MacOS/A", "user.com.apple.quarantine"), "0081;x");
        EXPECT_EQ(attribute(to / "Contents", "user.note"), "folder");
    }
    ::chmod((to / "Contents/Locked").c_str(), 0755);
}

TEST(FileManager, CopyRefusesAnExistingDestinationAndLeavesNothingOfAFailedCopy) {
    TemporaryDirectory folder;
    const fs::path from = folder.path() / "A.app";
    write(from / "Contents/Info.plist", "info");
    const fs::path taken = folder.path() / "Taken.app";
    write(taken / "mine", "mine");
    expectCocoaError([&] { FileManager::copyItem(from, taken); }, CocoaError::fileWriteFileExists);
    EXPECT_EQ(read(taken / "mine"), "mine");

    // An item that is neither a file, a folder nor a link (a FIFO) stops the copy.
    ASSERT_EQ(::mkfifo((from / "Contents/pipe").c_str(), 0600), 0);
    const fs::path to = folder.path() / "B.app";
    try {
        FileManager::copyItem(from, to);
        ADD_FAILURE() << "copied a FIFO";
    } catch (const CocoaError& error) {
        EXPECT_EQ(error.underlyingErrno(), ENOTSUP);
        // The error names the entry that stopped the copy, not the folder that was passed in.
        EXPECT_EQ(error.filePath(), from / "Contents/pipe");
    }
    // symlink_status does not follow links, so even a dangling link left at the destination would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
    expectCocoaError([&] { FileManager::copyItem(folder.path() / "missing", to); },
                     CocoaError::fileNoSuchFile);
}

TEST(FileManager, MovesNeverReplaceAndCrossFileSystems) {
    TemporaryDirectory folder;
    write(folder.path() / "a/file", "a");
    write(folder.path() / "b/file", "b");
    // The refused move must leave both sides whole, which the two reads below check.
    expectCocoaError([&] { FileManager::moveItem(folder.path() / "a", folder.path() / "b"); },
                     CocoaError::fileWriteFileExists);
    EXPECT_EQ(read(folder.path() / "a/file"), "a");
    EXPECT_EQ(read(folder.path() / "b/file"), "b");
    FileManager::moveItem(folder.path() / "a", folder.path() / "c");
    EXPECT_EQ(read(folder.path() / "c/file"), "a");
    EXPECT_FALSE(fs::exists(folder.path() / "a"));

    // /dev/shm is a memory file system of its own on this system: a move there copies.
    struct stat here {
    }, shm{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system to move to";
    // The process id keeps test runs going on at the same time from sharing a destination.
    const fs::path away = fs::path("/dev/shm") / ("file-manager-" + std::to_string(::getpid()));
    FileManager::moveItem(folder.path() / "c", away);
    EXPECT_EQ(read(away / "file"), "a");
    EXPECT_EQ(modeOf(away / "file"), 0644u);
    EXPECT_FALSE(fs::exists(folder.path() / "c"));
    // This folder lies outside the TemporaryDirectory, so the test has to remove it itself.
    fs::remove_all(away);
}

TEST(Trash, TrashedItemsCarryTheirOriginAndComeBack) {
    // DeletionDate is written without a zone, so the zone is fixed to make the expected text match
    // the clock on every machine.
    ScopedTimeZone zone("UTC");
    TemporaryDirectory folder;
    platform::core::ManualClock clock; // 2026-01-01 00:00:00 UTC
    const Trash trash(folder.path() / "data/Trash", clock);
    // The space and the percent sign show the difference between the two names: the trashed item
    // keeps them as they are, while Path in the information file has %20 and %25.
    const fs::path item = folder.path() / "Apps/My App%.app";
    write(item / "Contents/Info.plist", "first");

    const fs::path trashed = trash.trashItem(item);
    EXPECT_EQ(trashed, folder.path() / "data/Trash/files/My App%.app");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(read(trashed / "Contents/Info.plist"), "first");
    EXPECT_EQ(modeOf(folder.path() / "data/Trash/files"), 0700u);
    EXPECT_EQ(read(trash.infoFile(trashed)), "[Trash Info]\nPath=" + folder.path().string() +
                                                 "/Apps/My%20App%25.app\nDeletionDate=2026-01-01T00:00:00\n");
    EXPECT_EQ(modeOf(trash.infoFile(trashed)), 0600u);

    // The same name again, with a stray file in the Trash that has no information file.
    write(item / "Contents/Info.plist", "second");
    write(folder.path() / "data/Trash/files/My App% 2.app", "stray");
    clock.advance(std::chrono::seconds(61));
    const fs::path again = trash.trashItem(item);
    // The number goes before the extension. "My App%.app" is held by the first item and "My App%
    // 2.app" by the stray file, so the next free name is number 3.
    EXPECT_EQ(again, folder.path() / "data/Trash/files/My App% 3.app");
    EXPECT_EQ(read(again / "Contents/Info.plist"), "second");
    // The clock moved on 61 seconds, from 00:00:00 to 00:01:01.
    EXPECT_NE(read(trash.infoFile(again)).find("DeletionDate=2026-01-01T00:01:01\n"), std::string::npos);
    // Passing over number 2 must not leave an information file that would describe the stray file.
    EXPECT_FALSE(fs::exists(folder.path() / "data/Trash/info/My App% 2.app.trashinfo"));

    // Back where it was; a taken destination keeps it in the Trash.
    trash.putBack(trashed, item);
    EXPECT_EQ(read(item / "Contents/Info.plist"), "first");
    EXPECT_FALSE(fs::exists(trash.infoFile(trashed)));
    // The first item now stands at the destination. The refusal must keep both the trashed item
    // and its information file, or the item's origin would be lost.
    expectCocoaError([&] { trash.putBack(again, item); }, CocoaError::fileWriteFileExists);
    EXPECT_TRUE(fs::exists(again));
    EXPECT_TRUE(fs::exists(trash.infoFile(again)));
}

TEST(Trash, AMissingItemLeavesNoInformationBehind) {
    TemporaryDirectory folder;
    const Trash trash(folder.path() / "Trash");
    expectCocoaError([&] { trash.trashItem(folder.path() / "missing.app"); }, CocoaError::fileNoSuchFile);
    // Either outcome is accepted: the info folder was not created, or it exists and is empty.
    EXPECT_TRUE(!fs::exists(folder.path() / "Trash/info") || fs::is_empty(folder.path() / "Trash/info"));
}
