/*
 * Checks that the cache answers with a kept digest while a file's identity stays the same, and
 * reads the file again once it changes. The expected digests come from Sha256::hashFile, while
 * filesRead() tells a kept answer from a new read. The cases share one path and one cache and run
 * in order, each starting from the file the one before left.
 */
#include "Marivolt/AgentControl/FileDigestCache.hpp"

#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

using marivolt::FileDigestCache;
using platform::foundation::Sha256;

namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sets the modification time back to `time`, as if the file had not been written.
void setModified(const std::filesystem::path& path, const timespec& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec modifiedOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim;
}

TEST(FileDigestCacheTest, AFileIsReadAgainOnlyWhenItsIdentityChanges) {
    platform::foundation::TemporaryDirectory dir;
    const auto path = dir.path() / "Agent";
    write(path, "build one");
    FileDigestCache cache;
    const auto first = cache.digest(path);
    EXPECT_EQ(first, Sha256::hashFile(path));

    // Unchanged: the kept digest answers, the file is not read again.
    EXPECT_EQ(cache.digest(path), first);
    EXPECT_EQ(cache.digest(path), first);
    EXPECT_EQ(cache.filesRead(), 1u);

    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"the same size written", [&] { write(path, "build two"); }},
        {"another size", [&] { write(path, "build three, longer"); }},
        {"the same size and modification time, other bytes",
         [&] {
             // Taken before the write and put back after it. Both texts have 19 bytes, so size and
             // modification time agree, and what still differs is the change time, which utimensat
             // cannot set back.
             const auto time = modifiedOf(path);
             write(path, "build three, LONGER");
             setModified(path, time);
         }},
        {"replaced by another file",
         [&] {
             // Written beside the target, so the rename stays on one file system and puts a
             // different inode at the same path.
             write(dir.path() / "next", "build five");
             std::filesystem::rename(dir.path() / "next", path);
         }},
    };
    std::uint64_t reads = cache.filesRead();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(cache.digest(path), Sha256::hashFile(path));
        // Exactly one more read is allowed for each change; hashFile does not go through the cache
        // and adds nothing.
        EXPECT_EQ(cache.filesRead(), ++reads);
        EXPECT_EQ(cache.digest(path), Sha256::hashFile(path));
        EXPECT_EQ(cache.filesRead(), reads) << "read again while unchanged";
    }
    EXPECT_THROW(cache.digest(dir.path() / "missing"), std::system_error);
    EXPECT_THROW(cache.digest(dir.path()), std::system_error);
}

} // namespace
