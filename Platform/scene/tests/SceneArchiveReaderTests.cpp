// The archive reader's bounds against what the agent's writer legitimately writes.

#include "Platform/scene/SceneArchiveReader.hpp"
#include "Platform/scene/tests/SceneRuntimeTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::scene {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using testing::writeArchive;

// Small bounds keep the fixtures small; the defaults are checked on a real-size case below.
SceneArchiveLimits smallLimits() {
    SceneArchiveLimits limits;
    limits.maxFiles = 4;
    limits.maxNameBytes = 16;
    limits.maxTotalBytes = 100;
    limits.maxListingBytes = 64;
    return limits;
}

// Nullopt when the archive is accepted, else the reader's text.
std::optional<std::string> refusal(const Files& files, const SceneArchiveLimits& limits) {
    const int fd = writeArchive(files);
    std::optional<std::string> error;
    try {
        SceneArchiveReader reader(fd, limits);
    } catch (const SceneError& e) {
        error = e.what();
    }
    ::close(fd);
    return error;
}

TEST(SceneArchiveReader, APathTheManifestListsManyTimesIsOneFile) {
    // The writer writes an asset once per listing: 2,310 listings of one file are a package of
    // three files, well inside the package limits.
    Files files{{"manifest.json", "{}"}, {"scene.frag", "entry"}};
    for (int i = 0; i < 2310; ++i) {
        files.emplace_back("textures/a.png", "first");
    }
    const int fd = writeArchive(files);
    const SceneArchiveReader reader(fd);
    EXPECT_EQ(reader.entries().size(), 2312u);
    const auto* found = reader.find("textures/a.png");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &reader.entries()[2]);
    EXPECT_EQ(reader.read(*found, 100), "first");
    ::close(fd);
}

TEST(SceneArchiveReader, BoundsTheArchiveAsThePackageIsBounded) {
    const std::string fifty(50, 'x');
    struct Case {
        const char* name;
        Files files;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"repeats of one name count once towards the files and the bytes",
         {{"m", fifty}, {"a", fifty}, {"a", fifty}, {"a", fifty}},
         std::nullopt},
        {"one distinct file too many",
         {{"m", ""}, {"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}},
         "the scene archive holds more than 4 files"},
        {"distinct contents past the package size",
         {{"m", fifty}, {"a", fifty}, {"b", "y"}},
         "the scene archive is larger than the package limit"},
        // 16 listings of "a" cost 64 bytes of manifest: the 17th cannot have been written.
        {"a listing no manifest of the limit can spell out",
         [] {
             Files many{{"manifest.json", ""}};
             for (int i = 0; i < 17; ++i) {
                 many.emplace_back("a", "");
             }
             return many;
         }(),
         "the scene archive lists more than a manifest of 64 bytes can"},
        {"a name past the longest path",
         {{"m", ""}, {std::string(17, 'n'), ""}},
         "a scene archive name is longer than 16 bytes"},
        {"a name that is not UTF-8",
         {{"m", ""}, {"\xFF\xFE.js", ""}},
         "the scene archive holds a name outside the package"},
        {"a truncated UTF-8 sequence",
         {{"m", ""}, {"caf\xC3", ""}},
         "the scene archive holds a name outside the package"},
        {"a UTF-8 name", {{"m", ""}, {"caf\xC3\xA9", ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.files, smallLimits()), c.error);
    }
}

} // namespace
} // namespace platform::scene
