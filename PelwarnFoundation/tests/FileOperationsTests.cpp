/*
 * Checks web address detection and the helpers that replace, remove, create and name files. The
 * tests that touch the disk use real files in a TemporaryDirectory of their own, filled through
 * writeText and read back through readText. Within a test the steps build on one another: what one
 * step leaves on disk is the starting state of the next, so reordering them changes what is being
 * tested.
 */
#include "PelwarnFoundation/Bundle/FileOperations.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed before the function returns.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an exception.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(FileOperations, WebURLs) {
    struct Case {
        const char* url;
        bool web;
    };
    // The scheme decides, and its case matters: ftp counts as web, while file, mailto and
    // upper-case HTTPS do not.
    for (auto c : {Case{"https://example.com/a", true}, Case{"http://x", true}, Case{"ftp://host/file", true},
                   Case{"file:///tmp/a", false}, Case{"mailto:a@b.c", false},
                   Case{"HTTPS://example.com", false}, Case{"example.com", false}, Case{"", false}}) {
        EXPECT_EQ(isWebURL(c.url), c.web) << c.url;
        // Text that does not parse skips the URL overload; text that does must get the same answer
        // from both overloads.
        if (auto url = platform::foundation::URL::parse(c.url)) {
            EXPECT_EQ(isWebURL(*url), c.web) << c.url;
        }
    }
}

TEST(FileOperations, ReplaceItemCopiesOrMoves) {
    platform::foundation::TemporaryDirectory root;
    // Same path: nothing happens, even when nothing exists.
    EXPECT_NO_THROW(replaceItem(root / "none", root / "none"));

    // Onto nothing: a copy, the source stays.
    writeText(root / "new.txt", "new");
    // The destination is the first argument, the source the second.
    replaceItem(root / "copy.txt", root / "new.txt");
    EXPECT_EQ(readText(root / "copy.txt"), "new");
    EXPECT_TRUE(fs::exists(root / "new.txt"));

    // Onto an existing file: a move, the source is gone.
    writeText(root / "old.txt", "old");
    replaceItem(root / "old.txt", root / "new.txt");
    EXPECT_EQ(readText(root / "old.txt"), "new");
    EXPECT_FALSE(fs::exists(root / "new.txt"));

    // Folders: the old folder's contents do not survive; nothing is left beside it.
    writeText(root / "dest" / "stale.txt", "stale");
    writeText(root / "incoming" / "fresh.txt", "fresh");
    replaceItem(root / "dest", root / "incoming");
    EXPECT_EQ(readText(root / "dest" / "fresh.txt"), "fresh");
    EXPECT_FALSE(fs::exists(root / "dest" / "stale.txt"));
    EXPECT_FALSE(fs::exists(root / "incoming"));
    std::vector<std::string> left;
    // Directory iteration has no defined order, hence the sort before comparing. Listing the whole
    // root would also reveal a leftover backup or temporary item.
    for (const auto& entry : fs::directory_iterator(root.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"copy.txt", "dest", "old.txt"}));

    // A missing source is the file system's error.
    EXPECT_THROW(replaceItem(root / "old.txt", root / "absent"), fs::filesystem_error);
    // The failed call must leave the destination as it was, still holding the text moved in
    // earlier.
    EXPECT_EQ(readText(root / "old.txt"), "new");
}

TEST(FileOperations, RemovingAndCreating) {
    platform::foundation::TemporaryDirectory root;
    fs::create_directories(root / "empty");
    EXPECT_NO_THROW(removeContents(root / "empty"));
    EXPECT_TRUE(fs::is_directory(root / "empty"));

    writeText(root / "full" / "a.txt", "a");
    writeText(root / "full" / "sub" / "b.txt", "b");
    // Nested folders go too, but the folder itself stays.
    removeContents(root / "full");
    EXPECT_TRUE(fs::is_directory(root / "full"));
    EXPECT_TRUE(fs::is_empty(root / "full"));

    writeText(root / "file", "x");
    // Unlike removeIfExists below, a missing path is an error here, and so is a plain file.
    EXPECT_THROW(removeContents(root / "file"), fs::filesystem_error);
    EXPECT_THROW(removeContents(root / "absent"), fs::filesystem_error);

    // A file where the folder would go is left alone, without an error.
    EXPECT_NO_THROW(createDirectoryIfNeeded(root / "file"));
    EXPECT_TRUE(fs::is_regular_file(root / "file"));
    createDirectoryIfNeeded(root / "a" / "b" / "c");
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));

    // Removes the whole a/b/c tree; the repeated call finds nothing and stays quiet.
    removeIfExists(root / "a");
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_NO_THROW(removeIfExists(root / "a"));
    EXPECT_TRUE(fileExists(root / "file"));
    EXPECT_FALSE(fileExists(root / "a"));
    EXPECT_TRUE(fileExists(platform::foundation::URL::fileURL(root / "file")));
    EXPECT_FALSE(fileExists(*platform::foundation::URL::parse("https://example.com/file")));
}

TEST(FileOperations, NamesTypesAndTemporaryURLs) {
    EXPECT_EQ(baseName("/videos/Clips/sunset.mov"), "sunset");
    // Just the last extension is dropped. A trailing slash, as in the next case, does not make the
    // name empty.
    EXPECT_EQ(baseName("/videos/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(baseName("/videos/Clips/"), "Clips");
    EXPECT_EQ(baseName(*platform::foundation::URL::parse("https://cdn.example.com/Clips/sunset.mov?v=2")),
              "sunset");

    platform::foundation::TemporaryDirectory root;
    // All five files hold the same single byte, so the differing answers below can come from the
    // name alone.
    for (const char* name : {"a.MOV", "b.jpg", "c.heic", "d.txt", "e"}) {
        writeText(root / name, "x");
    }
    EXPECT_TRUE(isImageOrVideo(root / "a.MOV"));
    EXPECT_TRUE(isImageOrVideo(root / "b.jpg"));
    EXPECT_TRUE(isImageOrVideo(root / "c.heic"));
    EXPECT_FALSE(isImageOrVideo(root / "d.txt"));
    EXPECT_FALSE(isImageOrVideo(root / "e"));
    // The extension would fit, but the file has to exist.
    EXPECT_FALSE(isImageOrVideo(root / "missing.png"));

    // Declared after root, so the override ends before the directory it points to is deleted.
    platform::foundation::Paths::ScopedOverride paths(root.path());
    fs::path first = temporaryFileURL(), second = temporaryFileURL();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), platform::foundation::Paths::temporary());
    EXPECT_EQ(first.filename().string().size(), 36u);
    EXPECT_EQ(temporaryFileURL("Exports").parent_path(),
              platform::foundation::Paths::temporary() / "Exports");
    // The call hands out a path and creates no file there.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(temporaryDirectoryURL("x"), platform::foundation::Paths::temporary() / "x");
    EXPECT_EQ(temporaryDirectoryURL(), platform::foundation::Paths::temporary());
}

} // namespace
} // namespace pelwarn
