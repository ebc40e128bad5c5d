/*
 * Checks how the wallpaper shipped in the application's resources is copied into the library,
 * recorded in the store and kept up to date. Seeding reads the manifest, checks it and the
 * resources, copies the files that differ in size, makes the small thumbnail and then brings the
 * entity in line; the tests look at the files, the store and the log after each run. Most use a
 * small made-up bundle in a temporary folder, and the last one seeds what the build produced.
 * Seeders are cheap and keep nothing needed between runs, so repeated seeding is tested by simply
 * making another.
 */
#include "LibraryFixtures.hpp"

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <atomic>
#include <functional>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace marivolt::testing {
namespace {

using platform::foundation::Json;
// The one id the seeder accepts; a manifest with another is refused. The bundle's file names are
// built from it too.
const std::string kId = "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E";

// A gradient with a constant blue value, so pictures for different purposes differ in content as
// well as in size.
std::string png(int width, int height, std::uint8_t tint) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.mutableRow(y) + 4 * x;
            p[0] = std::uint8_t(x * 255 / width), p[1] = std::uint8_t(y * 255 / height), p[2] = tint,
            p[3] = 255;
        }
    auto bytes = platform::graphics::encodePNG(image);
    return std::string(bytes.begin(), bytes.end());
}

// Unlike a shell's view, error output is not captured, so what comes back can be parsed as JSON or
// cut at fixed positions.
std::string runOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Modification time down to the nanosecond, since two seedings in one test can fall within the
// same second. A file that can't be examined gives zero, from the cleared struct.
struct timespec modified(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mtim;
}

// Builds a fake application bundle in the temporary folder and points a seeder at the fixture's
// library. Files, store and preferences last for the whole test, and that is the state a second
// seeding finds.
class SeederTest : public LibraryFolderTest {
protected:
    fs::path resources() const { return temporary_ / "Marivolt.app" / "Contents" / "Resources"; }
    fs::path petals() const { return resources() / "petals"; }

    // A complete valid manifest, from which other tests remove or alter single keys. fileSize is
    // 11 because "video bytes" has 11 characters, while the checksums are plain words: seeding
    // passes without comparing them to the file. The "ignored" key shows that unknown keys do no
    // harm.
    static Json manifest() {
        return Json{{"id", kId},
                    {"title", "Petals"},
                    {"details", "Soft colour"},
                    {"categoryIdentifier", "abstract"},
                    {"type", "video"},
                    {"appVersion", "1.0"},
                    {"version", 3},
                    {"checksum", "abc"},
                    {"sourceChecksum", "def"},
                    {"duration", 10.0},
                    {"fileSize", 11},
                    {"bitrate", 2000},
                    {"width", 1920},
                    {"height", 1080},
                    {"thumbnailTimestamp", 5.5},
                    {"contentRating", "general"},
                    {"linkTitle", "Home"},
                    {"linkURL", "https://example.com"},
                    {"keywords", {"a", "b"}},
                    {"tags", {"t"}},
                    {"createdAt", "2026-01-02T03:04:05Z"},
                    {"ignored", true},
                    {"files",
                     {{"asset", kId + ".mov"},
                      {"largeThumbnail", kId + "-large.heic"},
                      {"preview", kId + "-preview.mov"},
                      {"largePreview", kId + "-preview-large.mov"}}}};
    }

    // The four resources (the large thumbnail a real image) and the manifest, in `folder`.
    void writeBundle(const Json& json = manifest(), const fs::path& folder = {}) {
        // An empty folder stands for petals(), which a default argument can't name because it is a
        // member function of this object.
        const fs::path at = folder.empty() ? petals() : folder;
        write(at / (kId + ".mov"), "video bytes");
        write(at / (kId + "-large.heic"), png(800, 600, 40));
        write(at / (kId + "-preview.mov"), "preview");
        write(at / (kId + "-preview-large.mov"), "large preview");
        write(at / (kId + "-manifest.json"), platform::foundation::writeJson(json));
    }

    // A fresh seeder for each call, so whatever a second run knows must come from the files, the
    // store or the preferences.
    BundledDefaultMarivoltSeeder seeder() { return BundledDefaultMarivoltSeeder(*library_, &preferences_); }

    fs::path asset() const { return assets() / (kId + ".mov"); }
    fs::path thumbnail() const { return thumbnails() / (kId + ".heic"); }
    fs::path largeThumbnail() const { return thumbnails() / (kId + "-large.heic"); }

    // Seeds and gives the message of the failure, or an empty string when it succeeded. Calling it
    // twice seeds twice.
    std::string seedError() {
        try {
            seeder().seed();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    platform::foundation::UserDefaults defaults_{"seeder-tests", temporary_ / "seeder-tests.plist"};
    // Built from defaults_, so it must stay declared after it.
    AppPreferences preferences_{defaults_};
};

// The seeder looks in the petals folder and also directly in the resources folder. Each pass
// starts without resources, library files or entity, so the second can't succeed on what the first
// left behind.
TEST_F(SeederTest, SeedsFilesAndEntityFromPetalsOrTheTopOfTheResources) {
    for (bool top : {false, true}) {
        SCOPED_TRACE(top ? "top" : "petals");
        fs::remove_all(resources());
        fs::remove_all(thumbnails()), fs::create_directories(thumbnails());
        fs::remove_all(assets()), fs::create_directories(assets());
        writeBundle(manifest(), top ? resources() : petals());
        seeder().seed();

        EXPECT_EQ(read(asset()), "video bytes");
        // The large thumbnail is copied byte for byte, not encoded again; just the small one is
        // made here, 640x400 from an 800x600 picture.
        EXPECT_EQ(read(largeThumbnail()), read((top ? resources() : petals()) / (kId + "-large.heic")));
        EXPECT_EQ(read(thumbnails() / (kId + "-preview.mov")), "preview");
        EXPECT_EQ(read(thumbnails() / (kId + "-preview-large.mov")), "large preview");
        auto small = platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(thumbnail()));
        EXPECT_EQ(small.width(), 640);
        EXPECT_EQ(small.height(), 400);

        auto entity = library_->fetchMarivolt(kId);
        ASSERT_TRUE(entity);
        EXPECT_TRUE(BundledDefaultMarivoltSeeder::entityMatches(
            *entity, BundledMarivoltManifest::fromJSON(manifest())));
        // The manifest's keyword array is stored as one string joined by commas.
        EXPECT_EQ(entity->keywords(), "a,b");
        EXPECT_EQ(entity->createdAt(), platform::foundation::Date::fromISO8601("2026-01-02T03:04:05Z"));
        // The manifest has no modification date, so none is made up; the insertion date, also not
        // in the manifest, is set by the seeding itself.
        EXPECT_FALSE(entity->modifiedAt());
        EXPECT_TRUE(entity->insertedAt());
        // The log runs on through both passes, hence one line after the first and two after the
        // second.
        EXPECT_EQ(linesContaining("Seeded bundled default Marivolt " + kId), top ? 2u : 1u);
        // Without this the second pass would find the wallpaper already in the store and would not
        // seed it as new.
        store_->context()->deleteObject(entity);
        store_->context()->save();
    }
    // No temporary sibling is left anywhere.
    for (const auto& folder : {assets(), thumbnails()})
        for (const auto& name : names(folder))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// With a runner the seeding leaves the wallpaper whole (its thumbnail a copy of the large one)
// and the 640 x 400 encode to the runner's job, which replaces the copy; a second seeding of a
// seeded wallpaper hands over nothing.
TEST_F(SeederTest, AThumbnailRunnerGetsTheEncodeAndTheWallpaperIsWholeBeforeIt) {
    writeBundle();
    std::vector<std::function<void()>> jobs;
    auto seeding = seeder();
    // Stores the job instead of running it, which lets the test look at the library in the state
    // between seeding and encoding.
    seeding.setThumbnailRunner([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    seeding.seed();

    ASSERT_EQ(jobs.size(), 1u);
    // The PNG bytes of the large picture under the small thumbnail's name: a usable picture at the
    // wrong size until the job has run.
    EXPECT_EQ(read(thumbnail()), read(petals() / (kId + "-large.heic")));
    EXPECT_EQ(read(asset()), "video bytes");
    ASSERT_TRUE(library_->fetchMarivolt(kId));

    // Runs the job off the main thread, as a real runner may. The join makes sure it has finished
    // before its result is read.
    std::thread([&] { jobs.front()(); }).join();
    BundledDefaultMarivoltSeeder::waitForThumbnailEncodes();
    // 640x400 proves that the job replaced the copy, which was 800x600.
    auto small = platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(thumbnail()));
    EXPECT_EQ(small.width(), 640);
    EXPECT_EQ(small.height(), 400);
    for (const auto& name : names(thumbnails()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    // The finished thumbnail counts as present, so the number of jobs stays at 1.
    seeding.seed();
    EXPECT_EQ(jobs.size(), 1u);
}

// A removed wallpaper must not come back at the next start. The record in the preferences stops
// the seeding before any file or entity is made, and clearing it is enough to let the next seeding
// go ahead.
TEST_F(SeederTest, RemovalIsRememberedUntilCleared) {
    writeBundle();
    BundledDefaultMarivoltSeeder::recordRemoval(&preferences_);
    seeder().seed();
    EXPECT_FALSE(fs::exists(asset()));
    EXPECT_FALSE(library_->fetchMarivolt(kId));
    EXPECT_EQ(linesContaining("Skipping bundled default Marivolt seed because user removed it"), 1u);

    BundledDefaultMarivoltSeeder::clearRemoval(&preferences_);
    EXPECT_TRUE(preferences_.removedDefaultMarivoltIds().get().empty());
    seeder().seed();
    EXPECT_TRUE(fs::exists(asset()));
}

// Everything is checked before the first copy, so a bad bundle leaves the library untouched, not
// half filled. Each row breaks one thing and names a part of the message that must point to it.
TEST_F(SeederTest, BadManifestsAndMissingResourcesFailBeforeAnyCopy) {
    auto without = [](const char* key) {
        Json j = manifest();
        j.erase(key);
        return j;
    };
    Json wrongId = manifest();
    wrongId["id"] = "OTHER";
    Json versionText = manifest();
    versionText["version"] = "3";
    Json keywordNumbers = manifest();
    // Still an array, but of numbers: the type of the elements is checked, not just that of the
    // container.
    keywordNumbers["keywords"] = Json::array({1});
    Json noAsset = manifest();
    noAsset["files"].erase("asset");
    struct Case {
        const char* name;
        std::optional<Json> json; // nullopt: no manifest at all
        std::string error;        // a part of the message
    } cases[] = {
        {"wrong id", wrongId, "Bundled default Marivolt manifest has unexpected id OTHER"},
        {"no manifest", std::nullopt, "Missing bundled default Marivolt manifest"},
        {"no linkURL", without("linkURL"), "linkURL"},
        {"version as text", versionText, "version"},
        {"keywords not strings", keywordNumbers, "keywords"},
        {"files without asset", noAsset, "asset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's bundle, so that its manifest can't serve the next one.
        fs::remove_all(resources());
        // For the row without a manifest the full bundle is written first and the manifest then
        // deleted, so that nothing else is missing.
        writeBundle(c.json.value_or(manifest()));
        if (!c.json)
            fs::remove(petals() / (kId + "-manifest.json"));
        // The second seedError() runs only if the comparison fails; normally a row seeds once.
        EXPECT_NE(seedError().find(c.error), std::string::npos) << seedError();
        EXPECT_TRUE(names(assets()).empty());
        EXPECT_TRUE(names(thumbnails()).empty());
    }

    // Optional dates may be absent.
    fs::remove_all(resources());
    // createdAt is optional, unlike linkURL above: seeding succeeds and the entity simply has no
    // date.
    writeBundle(without("createdAt"));
    EXPECT_EQ(seedError(), "");
    EXPECT_FALSE(library_->fetchMarivolt(kId)->createdAt());
}

// A second run over an unchanged bundle must cost no writes, neither to the files nor to the
// store, which the modification times show. The bundle is still checked in full on that run.
TEST_F(SeederTest, SecondRunWritesNothingButAMissingResourceStillFails) {
    writeBundle();
    seeder().seed();
    std::vector<std::pair<fs::path, struct timespec>> before;
    for (const auto& folder : {assets(), thumbnails()})
        for (const auto& name : names(folder))
            before.emplace_back(folder / name, modified(folder / name));
    // One asset and four thumbnail files: small, large, preview and large preview. The count
    // guards against an empty list, with which the loop below would pass without comparing
    // anything.
    ASSERT_EQ(before.size(), 5u);
    const auto storeTime = modified(store_->storeURL());

    seeder().seed();
    EXPECT_EQ(linesContaining("Bundled default Marivolt " + kId + " already seeded"), 1u);
    for (const auto& [file, time] : before) {
        EXPECT_EQ(modified(file).tv_sec, time.tv_sec) << file;
        EXPECT_EQ(modified(file).tv_nsec, time.tv_nsec) << file;
    }
    EXPECT_EQ(modified(store_->storeURL()).tv_nsec, storeTime.tv_nsec);

    // The library still has its own copy of this preview, yet the seeding fails: the resources are
    // checked before it is decided that nothing needs doing.
    fs::remove(petals() / (kId + "-preview.mov"));
    EXPECT_EQ(seedError(), "Missing bundled default Marivolt resource petals/" + kId + "-preview.mov");
}

// Walks through the ways library and bundle can drift apart. A file is judged by its size alone,
// the entity by its values, and the small thumbnail is made again when it is missing or when the
// large one was replaced.
TEST_F(SeederTest, ChangesInTheBundleOrTheLibraryAreRepaired) {
    writeBundle();
    seeder().seed();
    // Kept to compare later rebuilds with; the same picture encodes to the same bytes.
    const std::string firstSmall = read(thumbnail());

    // Same size, other content: left alone. A changed title is set back.
    write(thumbnails() / (kId + "-preview.mov"), "PREVIEW");
    library_->fetchMarivolt(kId)->setTitle("Renamed");
    store_->context()->save();
    seeder().seed();
    EXPECT_EQ(read(thumbnails() / (kId + "-preview.mov")), "PREVIEW");
    EXPECT_EQ(library_->fetchMarivolt(kId)->title(), "Petals");

    // A small thumbnail deleted by hand is rebuilt, the large one not copied again.
    fs::remove(thumbnail());
    // Marks the library's large thumbnail with filler of the same length. The filler survives, so
    // it was not copied again, and the small thumbnail still equals the first one, so it was made
    // from the bundle's picture and not from the filler.
    write(largeThumbnail(), std::string(read(largeThumbnail()).size(), 'x'));
    seeder().seed();
    EXPECT_EQ(read(thumbnail()), firstSmall);
    EXPECT_EQ(read(largeThumbnail()), std::string(read(largeThumbnail()).size(), 'x'));

    // A new large thumbnail (another size) is copied and the small one rebuilt from it.
    const std::string replacement = png(1000, 400, 200);
    write(petals() / (kId + "-large.heic"), replacement);
    seeder().seed();
    EXPECT_EQ(read(largeThumbnail()), replacement);
    EXPECT_NE(read(thumbnail()), firstSmall);
    auto small = platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(thumbnail()));
    EXPECT_EQ(small.width(), 640);

    // A large thumbnail that is no image is copied as the small thumbnail too.
    write(petals() / (kId + "-large.heic"), "not an image at all");
    seeder().seed();
    EXPECT_EQ(read(thumbnail()), "not an image at all");
    EXPECT_EQ(read(largeThumbnail()), "not an image at all");
}

// Both helpers write a temporary file beside the destination and then rename it. When a step
// fails, the error reaches the caller, the temporary file is removed and the destination keeps
// what it had.
TEST_F(SeederTest, FailedCopyLeavesNoTemporarySibling) {
    write(thumbnails() / "source", "data");
    // A folder with contents cannot be renamed over, and a missing source cannot be copied.
    write(thumbnails() / "occupied" / "inside");
    EXPECT_ANY_THROW(
        BundledDefaultMarivoltSeeder::copyReplacingItem(thumbnails() / "source", thumbnails() / "occupied"));
    EXPECT_ANY_THROW(
        BundledDefaultMarivoltSeeder::copyReplacingItem(thumbnails() / "missing", thumbnails() / "new"));
    const std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_ANY_THROW(BundledDefaultMarivoltSeeder::writeReplacingItem(data, thumbnails() / "occupied"));
    // The exact listing shows that neither a temporary file nor the "new" destination was created.
    EXPECT_EQ(names(thumbnails()), (std::vector<std::string>{"occupied", "source"}));
    EXPECT_TRUE(fs::exists(thumbnails() / "occupied" / "inside"));
}

// The destination is renamed over, never removed first: a reader polling it during reseeds of
// changing sizes always finds a whole file.
TEST_F(SeederTest, ReplacedFilesAreNeverMissing) {
    writeBundle();
    seeder().seed();
    // Shared between the two threads, hence atomic: the test sets done, the reader counts and the
    // test reads the counts after the join.
    std::atomic<bool> done{false};
    std::atomic<int> missing{0}, polls{0};
    std::thread reader([&] {
        while (!done) {
            struct stat st {};
            // A round counts as missing if either of the two files can't be found at that moment.
            if (::stat(asset().c_str(), &st) != 0 || ::stat(thumbnail().c_str(), &st) != 0)
                ++missing;
            ++polls;
        }
    });
    // The sizes run from 100 to 299 bytes and differ from one round to the next, because a video
    // of unchanged size would not be copied and nothing would be replaced. The thumbnail is also
    // written directly, 50 to 249 bytes long, to cover the second helper.
    for (int i = 0; i < 200; ++i) {
        write(petals() / (kId + ".mov"), std::string(100 + i, 'v'));
        seeder().seed();
        const std::vector<std::uint8_t> data(50 + i, std::uint8_t(i));
        BundledDefaultMarivoltSeeder::writeReplacingItem(data, thumbnail());
    }
    // Must come before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
    // Shows that the reader really was polling during the replacements; zero missing would mean
    // nothing if it had hardly run.
    EXPECT_GT(polls.load(), 200);
    // The last round has i = 199, so 100 + 199 = 299 bytes.
    EXPECT_EQ(read(asset()), std::string(299, 'v'));
}

// The resources the build made: the manifest and its four files, the clip as the manifest says.
TEST_F(SeederTest, BuiltDefaultWallpaperMatchesItsManifestAndSeeds) {
    const fs::path built =
        fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app" / "Contents" / "Resources" / "petals";
    const fs::path manifestFile = built / (kId + "-manifest.json");
    ASSERT_TRUE(fs::is_regular_file(manifestFile));
    const auto m = BundledMarivoltManifest::fromJSON(platform::foundation::parseJson(read(manifestFile)));
    EXPECT_EQ(m.id, kId);
    for (const auto& name : {m.files.asset, m.files.largeThumbnail, m.files.preview, m.files.largePreview})
        EXPECT_GT(fs::file_size(built / name), 0u) << name;

    const fs::path video = built / m.files.asset;
    const Json probe = platform::foundation::parseJson(runOutput(
        "ffprobe -v error -select_streams v:0 -show_entries format=duration,size:stream=width,height "
        "-of json '" +
        video.string() + "'"));
    // ffprobe gives the duration as text and the width and height as numbers, hence the conversion
    // here. Comparing exactly works because text such as "10.000000" and 10.0 give the same
    // double.
    EXPECT_EQ(std::stod(probe["format"]["duration"].get<std::string>()), m.duration);
    EXPECT_EQ(probe["streams"][0]["width"].get<int>(), 1920);
    EXPECT_EQ(probe["streams"][0]["height"].get<int>(), 1080);
    EXPECT_EQ(std::int64_t(fs::file_size(video)), m.fileSize);
    // sha256sum prints 64 hexadecimal digits followed by the file name; only the digits are
    // compared.
    EXPECT_EQ(runOutput("sha256sum '" + video.string() + "'").substr(0, 64), m.checksum);
    auto large = platform::graphics::decodeImage(
        platform::graphics::ImageSource::fromFile(built / m.files.largeThumbnail));
    EXPECT_EQ(large.width(), 1920);
    // The picture shows the wallpaper's rose, peach and lavender: every channel well lit (a blur
    // on the wrong pixel format once left a green channel only, dim or nearly black).
    {
        // The sums below step 4 bytes per pixel, so another format would read wrong values or run
        // past the row.
        ASSERT_EQ(platform::graphics::bytesPerPixel(large.format()), 4u);
        double sums[3] = {0, 0, 0};
        for (int y = 0; y < large.height(); ++y)
            for (int x = 0; x < large.width(); ++x)
                for (int c = 0; c < 3; ++c)
                    sums[c] += large.row(y)[4 * x + c];
        // The mean of each channel must be over 100 out of 255. The three are tested separately
        // because one bright channel could hide two dark ones in a common average.
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(sums[c] / (double(large.width()) * large.height()), 100) << "channel " << c;
    }

    // The link's parent folder has to exist before the link is made. Linking lets the seeder find
    // the built files at the place where it looks for petals, without a copy of them.
    fs::create_directories(resources());
    fs::create_directory_symlink(built, petals());
    seeder().seed();
    auto entity = library_->fetchMarivolt(kId);
    ASSERT_TRUE(entity);
    // The same manifest object that was checked against the files above, so the entity agrees with
    // them too.
    EXPECT_TRUE(BundledDefaultMarivoltSeeder::entityMatches(*entity, m));
    EXPECT_EQ(fs::file_size(asset()), fs::file_size(video));
    EXPECT_TRUE(library_->hasLocalAsset(*entity) == LocalAssetStatus::available);
}

} // namespace
} // namespace marivolt::testing
