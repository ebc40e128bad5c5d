// Type identifiers over extensions and a MIME globs file: the movie types, the video globs that
// public.movie and public.video take from the database, and conformance.

#include "Platform/foundation/ContentType.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace platform::foundation {
namespace {

// Writes a small globs database before each test and removes it afterwards. The process id in the
// name keeps test processes running at the same time from overwriting each other's file.
class ContentTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        globs_ =
            std::filesystem::temp_directory_path() / ("content-type-globs-" + std::to_string(::getpid()));
        // Each line holds weight, MIME type, glob and optional flags. The odd entries are
        // deliberate: an upper-case glob, a bracket pattern that is no plain extension, a
        // case-sensitive glob (cs), two weights for one extension, and a line that cannot be
        // parsed. The temporary stream closes at the end of the statement, so the file is complete
        // before a test reads it.
        std::ofstream(globs_) << "# comment\n"
                                 "50:video/x-matroska:*.mkv\n"
                                 "50:video/webm:*.WEBM\n"
                                 "50:video/mp4:*.mp4\n"
                                 "50:image/png:*.png\n"
                                 "50:video/x-odd:*.[ab]vi\n"
                                 "40:video/x-flv:*.flv:cs\n"
                                 "10:text/x-log-low:*.log\n"
                                 "60:text/x-log:*.log\n"
                                 "broken line\n";
    }
    void TearDown() override { std::filesystem::remove(globs_); }
    std::filesystem::path globs_;
};

TEST_F(ContentTypeTest, MovieTypesNameTheirExtensionsAndTheGeneralTypesTakeEveryVideoGlob) {
    struct Case {
        std::string type;
        std::vector<std::string> extensions;
    };
    // The lists come back sorted, in lower case and without duplicates: mp4 is both a movie type's
    // own extension and a glob, yet appears once, and *.WEBM yields webm. The bracket pattern adds
    // nothing. An unknown type gives an empty list.
    const std::vector<Case> cases{
        {ContentType::quickTimeMovie, {"mov", "qt"}},
        {ContentType::mpeg4Movie, {"m4v", "mp4"}},
        {ContentType::movie, {"flv", "m4v", "mkv", "mov", "mp4", "qt", "webm"}},
        {ContentType::video, {"flv", "m4v", "mkv", "mov", "mp4", "qt", "webm"}},
        {ContentType::heic, {"heic", "heics"}},
        {"public.unknown", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentType::fileExtensions(c.type, globs_), c.extensions) << c.type;
    }
    // Several types give one merged, sorted list, not one list after another.
    EXPECT_EQ(ContentType::fileExtensions(
                  std::vector<std::string>{ContentType::quickTimeMovie, ContentType::mpeg4Movie}, globs_),
              (std::vector<std::string>{"m4v", "mov", "mp4", "qt"}));
    // A missing database leaves the table's own.
    EXPECT_EQ(ContentType::fileExtensions(ContentType::movie, globs_ / "missing"),
              (std::vector<std::string>{"m4v", "mov", "mp4", "qt"}));
}

TEST_F(ContentTypeTest, QuickTimeAndMpeg4MoviesAreMoviesAndVideos) {
    EXPECT_TRUE(ContentType::conforms(ContentType::quickTimeMovie, ContentType::movie));
    EXPECT_TRUE(ContentType::conforms(ContentType::mpeg4Movie, ContentType::video));
    // Conformance runs one way, from the specific type to the general, and a type conforms to
    // itself.
    EXPECT_TRUE(ContentType::conforms(ContentType::video, ContentType::movie));
    EXPECT_TRUE(ContentType::conforms(ContentType::heic, ContentType::heic));
    EXPECT_FALSE(ContentType::conforms(ContentType::movie, ContentType::quickTimeMovie));
    EXPECT_FALSE(ContentType::conforms(ContentType::heic, ContentType::movie));
}

TEST_F(ContentTypeTest, AFileNamesMimeTypeIsItsExtensionsHeaviestGlob) {
    // For app.log the glob of weight 60 wins over the one of weight 10, though it comes later in
    // the file. SCREEN.PNG matches despite its case, but clip.FLV does not, because the flv glob
    // is marked cs. A name with no dot, or with nothing after it, has no type.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"screen.png", "image/png"}, {"SCREEN.PNG", "image/png"}, {"clip.webm", "video/webm"},
        {"app.log", "text/x-log"},   {"clip.flv", "video/x-flv"}, {"clip.FLV", std::nullopt},
        {"notes", std::nullopt},     {"file.", std::nullopt},     {"file.unknown", std::nullopt},
        {"a.avi", std::nullopt},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(ContentType::preferredMIMEType(name, globs_), type) << name;
    }
    // Unlike the extension lists, the MIME lookup for png has nothing to fall back on without the
    // database.
    EXPECT_EQ(ContentType::preferredMIMEType("a.png", globs_ / "missing"), std::nullopt);
}

} // namespace
} // namespace platform::foundation
