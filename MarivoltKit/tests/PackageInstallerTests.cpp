/*
 * Exercises installing a package, from an archive or a folder, and checks what ends up on disk.
 * makeArchive packs a small source folder, reasonOf turns a refusal into a string that can be
 * compared, and the tests then look at files, modes and inodes inside a fresh temporary directory.
 * Steps within a test build on one another, so later installs and removals act on what earlier
 * ones left. Where the install root is a subfolder named root, the archives sit beside it, and a
 * test can ask whether root was created or what is left in it.
 */
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using marivolt::MarivoltPackageInstaller;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The source folder and the archive land side by side in dir, so "a" gives a-src and a.fepkg.
// Calls that share a dir need different names, or the second overwrites the first. The manifest
// text is fixed, so a different script is what makes two archives differ in content.
fs::path makeArchive(const fs::path& dir, const std::string& name, const std::string& script) {
    const auto src = dir / (name + "-src");
    writeText(
        src / "manifest.json",
        R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"js/main.js","assets":["notes.txt"]})");
    writeText(src / "js/main.js", script);
    writeText(src / "notes.txt", "notes");
    const auto file = dir / (name + ".fepkg");
    marivolt::MarivoltPackageArchive::write(src, {"manifest.json", "js/main.js", "notes.txt"}, file);
    return file;
}

// An empty result means f returned normally, so comparing with a message also fails when nothing
// was refused. Exceptions of other types pass through and fail the test.
std::string reasonOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MarivoltPackageInstaller::Failure& e) {
        return e.reason;
    }
    return "";
}

TEST(PackageInstallerTest, InstallsReadOnlyAndIdempotently) {
    platform::foundation::TemporaryDirectory tmp("pkg-install");
    const auto archive = makeArchive(tmp.path(), "a", "one");
    const MarivoltPackageInstaller installer(tmp.path() / "root");
    EXPECT_EQ(reasonOf([&] { installer.install(archive, "scene", 1, std::string(64, '0')); }),
              "checksum mismatch: expected " + std::string(64, '0') + ", got " +
                  marivolt::MarivoltPackageArchive::sha256HexOfFile(archive));
    EXPECT_FALSE(fs::exists(tmp.path() / "root")) << "refused before anything is created";
    EXPECT_EQ(reasonOf([&] { installer.install(archive, "../x", 1); }),
              "scene id ../x isn't a safe directory name");
    EXPECT_EQ(reasonOf([&] { installer.install(archive, "scene", -1); }), "negative version");

    // Upper-casing the digest checks that the expected checksum is matched without regard to
    // letter case.
    std::string upper = marivolt::MarivoltPackageArchive::sha256HexOfFile(archive);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(c));
    const auto first = installer.install(archive, "scene", 1, upper);
    const auto dir = installer.packageDirectory("scene", 1);
    EXPECT_EQ(first.root, dir);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "js/main.js").c_str(), &st), 0);
    // The mask 07777 drops the file type bits that st_mode also carries. Files must be readable
    // and not writable; directories also need the execute bits, or nobody could enter them, hence
    // 0555.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_EQ(::stat((dir / "js").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    // Kept for the reinstall below: a folder swapped in at the same path would have another inode,
    // even with identical content.
    const auto inode = st.st_ino;

    const auto again = installer.install(archive, "scene", 1);
    EXPECT_EQ(again.digest, first.digest);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "same content leaves the installed copy untouched";

    // Same id and version but a different script: the content is replaced while the path stays, so
    // dir remains valid for reading the new file.
    installer.install(makeArchive(tmp.path(), "b", "two"), "scene", 1);
    EXPECT_EQ(readText(dir / "js/main.js"), "two");
    installer.install(archive, "scene", 10);
    EXPECT_EQ(installer.latestManifest("scene")->entry, "js/main.js");
    // The call names version 10, yet the version 1 folder is the one that must be gone afterwards.
    // The next call, with 0 and true, must leave no scene folder at all.
    installer.removeInstalled("scene", 10, false);
    EXPECT_FALSE(fs::exists(dir));
    installer.removeInstalled("scene", 0, true);
    EXPECT_FALSE(fs::exists(tmp.path() / "root/scene"));
    // The root itself has to survive, since iterating a missing directory throws; whatever is
    // still inside it counts as a failure.
    for (const auto& e : fs::directory_iterator(tmp.path() / "root"))
        ADD_FAILURE() << "left behind: " << e.path();
}

TEST(PackageInstallerTest, AFailedMoveKeepsTheOldVersionWhole) {
    platform::foundation::TemporaryDirectory tmp("pkg-install");
    MarivoltPackageInstaller installer(tmp.path() / "root");
    installer.install(makeArchive(tmp.path(), "a", "old"), "scene", 1);
    // Set after the first install, so that one moves normally. The replacement reports failure by
    // returning an errno value, and the installer is expected to turn it into a filesystem_error.
    installer.mover = [](const fs::path&, const fs::path&, bool) { return EIO; };
    EXPECT_THROW(installer.install(makeArchive(tmp.path(), "b", "new"), "scene", 1), fs::filesystem_error);
    const auto installed = installer.installedPackage("scene", 1);
    ASSERT_TRUE(installed);
    EXPECT_EQ(readText(installer.packageDirectory("scene", 1) / "js/main.js"), "old");
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(tmp.path() / "root"))
        top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"scene"}) << "the staging folder is gone";
}

TEST(PackageInstallerTest, CleansOnlyStaleUnlockedStaging) {
    platform::foundation::TemporaryDirectory tmp("pkg-install");
    // The root is the temporary directory itself, because the staging folders below are made
    // directly in it.
    const MarivoltPackageInstaller installer(tmp.path());
    const auto now = std::chrono::system_clock::now();
    auto make = [&](const std::string& name, int age) {
        const auto p = tmp.path() / name;
        // The subfolder has to come first: adding an entry updates the parent's modification time
        // and would undo the age set below.
        fs::create_directories(p / "sub");
        const auto t = std::chrono::system_clock::to_time_t(now) - age;
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        return p;
    };
    // These two sit on the boundary: 601 seconds is stale, 600 is not. The busy folder is far
    // older, so its lock is what must save it.
    const auto old = make(".staging-old", 601);
    const auto young = make(".staging-young", 600);
    const auto busy = make(".staging-busy", 5000);
    const int fd = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY);
    // A flock lock belongs to the open file description, so another open in this same process
    // still conflicts with it. The descriptor must stay open until the cleaning is done.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The time is cut to whole seconds just as in make; a leftover fraction would push the
    // 600-second folder past the limit.
    installer.cleanStaleStaging(
        std::chrono::system_clock::from_time_t(std::chrono::system_clock::to_time_t(now)));
    ::close(fd);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(busy)) << "an install in progress holds it";
}

TEST(PackageInstallerTest, InstallsAFolderPackingOnlyListedFiles) {
    platform::foundation::TemporaryDirectory tmp("pkg-install");
    const auto src = tmp.path() / "src";
    writeText(
        src / "manifest.json",
        R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"main.js","assets":["a.txt","b.txt"]})");
    writeText(src / "main.js", "m");
    writeText(src / "a.txt", "a");
    writeText(src / "b.txt", "b");
    const MarivoltPackageInstaller installer(tmp.path() / "root");
    const auto package = installer.installDirectory(src, "folder", 2);
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(package.root))
        files.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. The entry
    // and the manifest must be there although assets doesn't list them.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt", "main.js", "manifest.json"}));
}

TEST(PackageInstallerTest, AFolderWhoseManifestNamesAFileTwiceInstalls) {
    struct Case {
        const char* label;
        const char* manifest;
    } cases[] = {
        {"the entry again among the assets",
         R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"main.js","assets":["a.txt","b.txt","main.js"]})"},
        {"an asset twice, apart",
         R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"main.js","assets":["a.txt","b.txt","a.txt"]})"},
    };
    for (const auto& c : cases) {
        platform::foundation::TemporaryDirectory tmp("pkg-install");
        const auto src = tmp.path() / "src";
        writeText(src / "manifest.json", c.manifest);
        writeText(src / "main.js", "m");
        writeText(src / "a.txt", "a");
        writeText(src / "b.txt", "b");
        const MarivoltPackageInstaller installer(tmp.path() / "root");
        // An exception becomes a labelled failure here, so the next case still runs.
        try {
            const auto package = installer.installDirectory(src, "twice", 1);
            EXPECT_EQ(readText(package.root / "a.txt"), "a") << c.label;
            EXPECT_EQ(readText(package.root / "main.js"), "m") << c.label;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.label << ": " << error.what();
        }
    }
}

TEST(PackageInstallerTest, AFifoInPlaceOfTheArchiveIsRefusedAtOnce) {
    platform::foundation::TemporaryDirectory tmp("pkg-install");
    const auto fifo = tmp.path() / "pipe.fepkg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const MarivoltPackageInstaller installer(tmp.path() / "root");
    // Opening a FIFO for reading can block until a writer appears, so the attempt runs on its own
    // thread and the test can time it out.
    auto attempt = std::async(std::launch::async, [&] {
        return reasonOf([&] { installer.install(fifo, "scene", 1, std::nullopt); });
    });
    if (attempt.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Give the blocked open its writer so the test ends, then report the hang.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when no reader is waiting, so there may be nothing
        // to close.
        if (writer >= 0)
            ::close(writer);
        attempt.wait();
        FAIL() << "opening a FIFO waited for a writer";
    }
    EXPECT_EQ(attempt.get(), "archive: not a regular file");
    EXPECT_FALSE(fs::exists(tmp.path() / "root")) << "nothing is made for a refused archive";
}

} // namespace
