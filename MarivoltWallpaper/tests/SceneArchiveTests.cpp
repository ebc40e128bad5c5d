/*
 * Builds small scene packages in a temporary folder, has SceneArchive::writeArchive pack them, and
 * checks the result against what a separate Python reader finds. The archive exists only as an
 * open descriptor, so it travels either to the reader's standard input or, in the first test,
 * inside a "start" message to a service process whose reply carries the report. The expected
 * entries are computed from the package folder itself, so files must be written before the archive
 * is made and left unchanged until the comparison. The remaining tests change or break the package
 * around the copy and check for the right errno, no open descriptor and no leftover name.
 */
#include "MarivoltWallpaper/Scenes/SceneArchive.hpp"
#include "MarivoltWallpaper/Scenes/SceneWire.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/ServiceInstance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

using marivolt::MarivoltPackageManifest;
using marivolt::ValidatedMarivoltPackage;
using marivolt::wallpaper::SceneArchive;
using marivolt::wallpaper::SceneWire;
using namespace platform;
namespace fs = std::filesystem;

namespace {

const fs::path python = "/usr/bin/python3";
const fs::path reader =
    fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltWallpaper" / "tests" / "read_scene_archive.py";
// Copied into the test bundle below as the service's executable.
const fs::path serviceHelper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "scene_archive_service";

// The engine's sequence is fixed by the C++ standard, so a seed gives the same bytes on every run
// and a failure can be repeated.
std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

// What the independent reader found in an archive.
struct Entry {
    // Where the entry's record starts, counted from the start of the archive, not where its
    // contents start.
    std::int64_t offset;
    std::string name;
    std::int64_t size;
    std::string sha256;
    // Compares all four fields, which lets a test compare whole lists of entries with one
    // EXPECT_EQ.
    bool operator==(const Entry&) const = default;
};

// Keeps the report's order, since the tests check order as well as contents. The magic is handed
// out only when the caller passes somewhere to put it.
std::vector<Entry> entriesOfReport(const std::string& report, std::string* magic = nullptr) {
    auto json = foundation::parseJson(report);
    if (magic) {
        *magic = json["magic"].get<std::string>();
    }
    std::vector<Entry> entries;
    for (const auto& e : json["entries"]) {
        entries.push_back({e["offset"].get<std::int64_t>(), e["name"].get<std::string>(),
                           e["size"].get<std::int64_t>(), e["sha256"].get<std::string>()});
    }
    return entries;
}

// Runs the reader in this process over `fd`.
std::string readWithPython(int fd) {
    foundation::Process::Configuration run;
    run.executable = python;
    run.arguments = {reader.string()};
    // The caller still owns the descriptor after this and closes it itself.
    run.standardInput = foundation::ProcessStream::descriptor(fd);
    auto result = foundation::Process::run(run);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    return result.output;
}

class SceneArchiveTest : public ::testing::Test {
protected:
    // Declared first because the override and the root are both made from it. Destruction runs in
    // reverse, so the path override ends before the folder goes.
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    fs::path root = temporary / "package";

    void SetUp() override { fs::create_directories(root); }

    // Creates the parent folders, so a name may hold slashes, and replaces a file that is already
    // there.
    void write(const std::string& name, const std::string& bytes) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    // Fills in the package by hand and writes its manifest, but not the entry or the assets. A
    // test can therefore list names that are missing, absolute or climb out of the folder.
    ValidatedMarivoltPackage package(const std::string& entry, std::vector<std::string> assets) {
        ValidatedMarivoltPackage p;
        p.root = root;
        p.manifest.type = MarivoltPackageManifest::SceneType::shader;
        p.manifest.entry = entry;
        p.manifest.assets = std::move(assets);
        write("manifest.json", p.manifest.toJSON().dump());
        return p;
    }
    // The entries an archive of these names must hold, read from the package folder.
    std::vector<Entry> expectedEntries(const std::vector<std::string>& names) {
        std::vector<Entry> entries;
        // The first record follows the 8 bytes of the magic "FESCENE1".
        std::int64_t offset = 8;
        for (const auto& name : names) {
            const auto size = static_cast<std::int64_t>(fs::file_size(root / name));
            entries.push_back({offset, name, size, foundation::Sha256::hashFile(root / name).hexString()});
            // A record takes 4 bytes, the name, 8 bytes and the contents. With "manifest.json" (13
            // characters) holding n bytes, the second record starts at 8 + 4 + 13 + 8 + n = 33 +
            // n.
            offset += 4 + static_cast<std::int64_t>(name.size()) + 8 + size;
        }
        return entries;
    }
    // Names left in the temporary folder (an archive must never keep one).
    std::vector<std::string> temporaryNames() const {
        std::vector<std::string> names;
        std::error_code error;
        // With an error code the iterator does not throw: a folder that cannot be opened gives an
        // empty list.
        for (const auto& entry : fs::directory_iterator(foundation::Paths::temporary(), error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // Descriptors of this process still open on an archive or a package file.
    std::vector<std::string> leftoverDescriptors() const {
        // Each link in /proc/self/fd names the file behind a descriptor. Linux keeps showing the
        // old path of a removed file with a suffix added, so the name is searched for anywhere in
        // the target rather than at its end.
        std::vector<std::string> left;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
            // A descriptor that closes during the walk gives an empty target, which matches
            // neither test below.
            const auto target = fs::read_symlink(entry.path(), error).string();
            if (target.find(".fescene") != std::string::npos || target.starts_with(root.string())) {
                left.push_back(target);
            }
        }
        return left;
    }
};

TEST_F(SceneArchiveTest, TheRuntimeReadsEveryEntryFromTheDescriptorItReceived) {
    write("shaders/main.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
    write("textures/noise.bin", randomBytes(SceneArchive::copyBufferSize + 12345, 1)); // spans two buffers
    write("empty.bin", "");
    // 208 bytes in all, while the middle component of 180 stays under the 255 bytes Linux file
    // systems usually allow for one.
    const std::string longName = "deep/" + std::string(180, 'n') + "/name-of-many-bytes.bin";
    write(longName, randomBytes(77, 2));
    const auto p =
        package("shaders/main.frag", {"textures/noise.bin", "empty.bin", "textures/noise.bin", longName});
    // The manifest comes first, then the entry, then the assets in their listed order. An asset
    // listed twice stays twice.
    const std::vector<std::string> names{"manifest.json", "shaders/main.frag",  "textures/noise.bin",
                                         "empty.bin",     "textures/noise.bin", longName};
    ASSERT_EQ(SceneArchive::entryNames(p.manifest), names);

    int fd = SceneArchive::writeArchive(p);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(temporaryNames().empty()) << "the archive has a name";
    // Close-on-exec keeps programs started by this process from inheriting the archive.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    // The runtime: a service instance of a test bundle, sent the descriptor in "start".
    const fs::path service = temporary / "Host.app" / "Contents" / "XPCServices" / "SceneArchiveReader.xpc";
    fs::create_directories(service / "Contents" / "MacOS");
    foundation::PropertyList::Dictionary info{{"CFBundleIdentifier", "com.example.SceneArchiveReader"},
                                              {"CFBundleExecutable", "SceneArchiveReader"}};
    foundation::writeFileAtomically(service / "Contents" / "Info.plist",
                                    foundation::writePropertyList(info, foundation::PropertyListFormat::XML));
    fs::copy_file(serviceHelper, service / "Contents" / "MacOS" / "SceneArchiveReader");
    // The override has to be in place while the connection is made, and is cleared right after so
    // that later tests in this process do not look for services in this bundle.
    ipc::setServiceInstanceHostBundleForTesting(temporary / "Host.app");
    auto connection =
        ipc::Connection::toServiceInstance("com.example.SceneArchiveReader", foundation::UUID());
    ipc::setServiceInstanceHostBundleForTesting(std::nullopt);
    connection->resume();

    // Tells the service which Python and which reader script to use.
    const std::string state =
        foundation::Json{{"python", python.string()}, {"reader", reader.string()}}.dump();
    std::promise<ipc::Message> replied;
    // Both handlers complete the same promise, so a transport error ends the wait early and is
    // thrown again by future.get() instead of running into the timeout.
    connection->sendWithReply(
        SceneWire::start(ipc::FileDescriptor::adopt(fd), {800, 600, 2, 0, 0}, "en-US", "UTC", state),
        [&](ipc::Message reply) { replied.set_value(std::move(reply)); },
        [&](const ipc::IpcError& error) { replied.set_exception(std::make_exception_ptr(error)); });
    auto future = replied.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const ipc::Message reply = future.get();
    ASSERT_EQ(SceneWire::replyFailure(reply, "start"), std::nullopt);
    EXPECT_TRUE(leftoverDescriptors().empty()) << "the agent's copy of the descriptor stayed open";

    std::string magic;
    const auto entries = entriesOfReport(*reply.find("report")->string(), &magic);
    EXPECT_EQ(magic, "FESCENE1");
    const auto expected = expectedEntries(names);
    EXPECT_EQ(entries, expected);
    // An empty file still gets a record of its own, here "empty.bin".
    EXPECT_EQ(entries[3].size, 0);
    // Entry 4 is the second "textures/noise.bin", whose name has 18 characters. The distance to
    // the next record shows that a repeated asset is stored in full again.
    EXPECT_EQ(entries[5].offset - entries[4].offset, 4 + 18 + 8 + entries[4].size);
    // The last record adds 4 + 208 + 8 + 77 = 297 bytes to its own offset, and nothing follows it.
    const std::int64_t total =
        expected.back().offset + 4 + static_cast<std::int64_t>(longName.size()) + 8 + 77;
    EXPECT_EQ(*reply.find("size")->integer(), total);
    EXPECT_EQ(*reply.find("offset")->integer(), total); // handed over positioned at the end
    EXPECT_EQ(*reply.find("mode")->integer(), 0600);
    EXPECT_EQ(*reply.find("links")->integer(), 0); // no name on disk
}

TEST_F(SceneArchiveTest, APackageWithoutAssetsHoldsTheManifestAndTheEntry) {
    write("scene.frag", "void main() {}\n");
    int fd = SceneArchive::writeArchive(package("scene.frag", {}));
    const auto entries = entriesOfReport(readWithPython(fd));
    ::close(fd);
    EXPECT_EQ(entries, expectedEntries({"manifest.json", "scene.frag"}));
}

TEST_F(SceneArchiveTest, AFileThatGrowsIsCopiedUpToItsMeasuredSize) {
    const std::string original = randomBytes(4096, 3);
    write("scene.frag", original);
    SceneArchive::Hooks hooks;
    // Runs after the file's size was taken and before its contents are copied. The temporary
    // stream closes at the end of its statement, so the file already has 4096 + 5 bytes when the
    // copy begins.
    hooks.afterStat = [&](const std::string& name, int) {
        if (name == "scene.frag") {
            std::ofstream(root / name, std::ios::binary | std::ios::app) << "grown";
        }
    };
    int fd = SceneArchive::writeArchive(package("scene.frag", {}), hooks);
    const auto entries = entriesOfReport(readWithPython(fd));
    ::close(fd);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].size, 4096);
    // The hash of the original bytes proves that the copy holds the measured part and none of the
    // appended text.
    EXPECT_EQ(entries[1].sha256, foundation::Sha256::hex(original));
}

TEST_F(SceneArchiveTest, AFailedArchiveLeavesNothingOpenOrOnDisk) {
    // These files lie beside the package root, so they survive the root being emptied for each
    // case, and they really exist: the refusals below cannot come from a missing file.
    const fs::path outside = temporary / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "not part of the package";
    std::ofstream(temporary / "escape.bin") << "beside the package";

    struct Case {
        const char* name;
        std::vector<std::string> assets;
        std::function<void()> prepare;
        // The errno value that the thrown std::system_error must carry.
        int error;
        bool shrinkInHook = false;
    };
    // ELOOP is the errno for a symbolic link met where none may be followed. It is expected even
    // when the link's target lies inside the package.
    const std::vector<Case> cases = {
        {"a link in the last component",
         {"data.bin", "link.bin"},
         [&] { fs::create_symlink("data.bin", root / "link.bin"); },
         ELOOP},
        {"a link to a folder inside the package, in the middle of a path",
         {"textures/a.bin"},
         [&] {
             fs::create_directories(root / "real-textures");
             std::ofstream(root / "real-textures" / "a.bin") << "a";
             fs::create_symlink("real-textures", root / "textures");
         },
         ELOOP},
        {"a link to a folder outside the package",
         {"outside/secret.txt"},
         [&] { fs::create_symlink(outside, root / "outside"); },
         ELOOP},
        {"a name that climbs out", {"../escape.bin"}, [] {}, EINVAL},
        {"an absolute name", {(temporary / "escape.bin").string()}, [] {}, EINVAL},
        {"a missing file", {"data.bin", "missing.bin"}, [] {}, ENOENT},
        {"a folder", {"folder"}, [&] { fs::create_directories(root / "folder"); }, EIO},
        {"a file that shrinks after it was measured", {"data.bin"}, [] {}, EIO, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new folder. remove_all deletes a link itself and not what it
        // points to, so the folder outside stays whole.
        fs::remove_all(root);
        fs::create_directories(root);
        write("scene.frag", "void main() {}\n");
        // Two full copy buffers long, so that after the cut to 100 bytes the data ends far short
        // of the measured size.
        write("data.bin", randomBytes(SceneArchive::copyBufferSize * 2, 4));
        // Runs after the folder is rebuilt, as its links and folders would otherwise be deleted
        // again.
        c.prepare();
        SceneArchive::Hooks hooks;
        if (c.shrinkInHook) {
            hooks.afterStat = [&](const std::string& name, int fd) {
                if (name == "data.bin") {
                    // The failing ftruncate also shows that the archive writer holds the package
                    // file open for reading only.
                    ASSERT_EQ(::ftruncate(fd, 100), -1); // read-only: shrink it through its path
                    fs::resize_file(root / name, 100);
                }
            };
        }
        try {
            int fd = SceneArchive::writeArchive(package("scene.frag", c.assets), hooks);
            ::close(fd);
            ADD_FAILURE() << "an archive was made";
        } catch (const std::system_error& error) {
            // Other exception types are not caught here and fail the test by themselves.
            EXPECT_EQ(error.code().value(), c.error) << error.what();
        }
        // Checked after the exception has unwound, so every case covers the descriptors and names
        // that writeArchive had in hand when it failed.
        EXPECT_TRUE(leftoverDescriptors().empty());
        EXPECT_TRUE(temporaryNames().empty());
    }
}

} // namespace
