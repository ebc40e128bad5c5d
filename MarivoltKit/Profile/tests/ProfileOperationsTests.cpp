/*
 * Runs ProfileManager's coroutine operations against the harness's store and compares three
 * things: what the store holds, what the manager publishes and what the outbox still has pending.
 * A table row plants a profile, loads it, runs its preparation and then its operation, and hands
 * the resulting exception pointer to its check. Preparation comes after the load so that faults
 * and save hooks meet the operation and not the load. Separate tests cover a missing identity, two
 * overlapping writes of one favourite, and the avatar files on disk.
 */
#include "ProfileWriteHarness.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/graphics/Image.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace marivolt;
using namespace profiletest;
using cloud::Record;
using Code = cloud::Error::Code;
using Names = std::vector<std::string>;
using FavoriteStates = std::map<std::string, bool>;
namespace graphics = platform::graphics;
namespace fs = std::filesystem;

namespace {

// Expects known raw values only, since the result of fromRawValue is dereferenced directly.
std::unordered_set<MarivoltInterest> interestSet(const Names& raw) {
    std::unordered_set<MarivoltInterest> result;
    for (const auto& value : raw)
        result.insert(*MarivoltInterest::fromRawValue(value));
    return result;
}

// Gives an empty result for a null record, a missing key and a value that is no list, as well as
// for an empty list. A check that an empty list was really stored must therefore look for the key
// first. The elements have to be texts.
Names textsIn(const cloud::RecordPtr& record, const char* key) {
    Names texts;
    const auto* value = record ? record->valueForKey(key) : nullptr;
    if (!value || !value->list())
        return texts;
    for (const auto& element : *value->list())
        texts.push_back(*element.string());
    return texts;
}

using Operation = std::function<core::Task<void>(ProfileManager&)>;

// One operation after the profile was loaded (favourites "a", "b", "a"; library "l1").
struct OperationCase {
    const char* title;
    // Runs between the load and the operation; a fault or hook set here cannot be used up by the
    // load.
    std::function<void(WriteHarness&)> prepare;
    Operation operation;
    // Gets null when the operation completed. A failure is passed in rather than thrown, so a row
    // can expect one and still look at the state left behind.
    std::function<void(WriteHarness&, std::exception_ptr)> check;
};

// "a" is there twice so that the rows show whether an operation keeps duplicates and order, or
// takes out both occurrences. Bio and website start filled, because clearing them would otherwise
// leave no trace.
void plantProfile(WriteHarness& h) {
    h.plant([](Record& r) {
        r.setValue("favorites", references({"a", "b", "a"}));
        r.setValue("library", references({"l1"}));
        r.setValue("bio", "old");
        r.setValue("website", "https://old.example");
    });
}

// The favourite changes the outbox still holds for the test user, as id and wanted state: true for
// present, false for absent. An empty map means that no favourite write is left to complete.
FavoriteStates pending(WriteHarness& h) {
    return h.outbox->pendingChanges(ProfileManager::identityForUser(kUser)).favoriteStates;
}

} // namespace

TEST(ProfileOperations, EdgeCasesAsATable) {
    const auto none = [](WriteHarness&) {};
    const std::vector<OperationCase> cases = {
        {"adding a scene favourite does nothing", none,
         [](ProfileManager& m) -> core::Task<void> { co_await m.addFavorite("scene-x"); },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // No save and no user request beyond those of the load: the scene id is turned away
             // before the store is asked for anything.
             EXPECT_EQ(h.store->saveRequests, 0);
             EXPECT_EQ(h.store->userRequests, 2); // the load's lookup and verification only
             EXPECT_TRUE(pending(h).empty());
         }},
        {"removing a scene favourite works", [](WriteHarness&) {},
         [](ProfileManager& m) -> core::Task<void> { co_await m.removeFavorite("scene-x"); },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // The scene was not in the planted list, so the list stays the same, and a removal
             // that finds nothing still ends without a pending entry.
             EXPECT_EQ(h.manager->favorites(), (Names{"a", "b", "a"}));
             EXPECT_TRUE(pending(h).empty());
         }},
        {"adding a present favourite still writes and completes its entry", none,
         [](ProfileManager& m) -> core::Task<void> { co_await m.addFavorite("b"); },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // "b" is already stored, so the mutation changes nothing and no save is sent. The
             // operation still runs to its end, which is what takes its entry out of the outbox;
             // stopping early at "no change" would leave the entry pending.
             EXPECT_EQ(h.store->saveRequests, 0);
             EXPECT_EQ(h.manager->profileRevision(), 2u); // the base record published again
             EXPECT_EQ(h.manager->favorites(), (Names{"a", "b", "a"}));
             EXPECT_TRUE(pending(h).empty());
         }},
        {"removing a favourite named twice removes both", none,
         [](ProfileManager& m) -> core::Task<void> { co_await m.removeFavorite("a"); },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // The stored and the published list are checked separately, because the published one
             // also reflects pending changes and could look right without a save.
             EXPECT_EQ(namesIn(h.stored(), "favorites"), Names{"b"});
             EXPECT_EQ(h.manager->favorites(), Names{"b"});
         }},
        {"a failed favourite write stays shown and pending",
         [](WriteHarness& h) { h.faults().failNext(1, Code::quotaExceeded, cloud::CallKind::modify); },
         [](ProfileManager& m) -> core::Task<void> { co_await m.addFavorite("c"); },
         [](WriteHarness& h, std::exception_ptr error) {
             // The caller gets the error, but the wish is kept. The published list is the stored
             // one with the pending states laid over it, so a, b, a with "c" wanted shows a, b, a,
             // c while the store still has a, b, a.
             EXPECT_TRUE(errorAs<cloud::Error>(error));
             EXPECT_EQ(h.manager->favorites(), (Names{"a", "b", "a", "c"}));
             EXPECT_EQ(pending(h), (FavoriteStates{{"c", true}}));
             EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"a", "b", "a"}));
         }},
        {"toggling decides from the published list", none,
         [](ProfileManager& m) -> core::Task<void> {
             // Each toggle is awaited, so the second one decides from what the first one
             // published. "b" is present and goes, leaving a, a; "c" is absent and comes in at the
             // end, giving a, a, c.
             co_await m.toggleFavorite("b");
             co_await m.toggleFavorite("c");
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"a", "a", "c"}));
             EXPECT_TRUE(pending(h).empty());
         }},
        {"reordering publishes only the saved record",
         [](WriteHarness& h) {
             h.store->beforeSave = [&h](const cloud::RecordPtr&) {
                 // Checked while the save is under way. Unlike adding or removing a favourite, a
                 // reorder is not shown ahead of its write, so the old order must still be
                 // published at this point.
                 EXPECT_EQ(h.manager->favorites(), (Names{"a", "b", "a"}));
             };
         },
         // Moves "b" to the front.
         [](ProfileManager& m) -> core::Task<void> {
             // The offsets are positions in the published list and 0 is the destination. Position
             // 1 of a, b, a is "b", so moving it to the front gives b, a, a.
             std::vector<std::size_t> offsets{1};
             co_await m.reorderFavorites(offsets, 0);
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             EXPECT_EQ(h.store->saveRequests, 1);
             EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"b", "a", "a"}));
             EXPECT_EQ(h.manager->favorites(), (Names{"b", "a", "a"}));
         }},
        {"library entries with and without an identity; scenes skipped", none,
         [](ProfileManager& m) -> core::Task<void> {
             co_await m.addLibraryItem("scene-s");
             co_await m.addLibraryItem("l2");
             // A call may name the identity it is meant for. It goes through here because that is
             // the current user; the next row names another user and is refused before any save.
             co_await m.addLibraryItem("l3", ProfileManager::identityForUser(kUser));
             co_await m.removeLibraryItem("l1", ProfileManager::identityForUser(kUser));
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // Four calls but three saves, since the scene entry causes none. "l1" goes and "l2"
             // and "l3" are appended in the order of the calls.
             EXPECT_EQ(h.store->saveRequests, 3);
             EXPECT_EQ(namesIn(h.stored(), "library"), (Names{"l2", "l3"}));
             EXPECT_TRUE(h.manager->isInLibrary("l3"));
             EXPECT_FALSE(h.manager->isInLibrary("l1"));
         }},
        {"a library entry for another identity is refused", none,
         [](ProfileManager& m) -> core::Task<void> {
             co_await m.addLibraryItem("l2", ProfileManager::identityForUser("_bob"));
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_TRUE(isStoreError(error, UserProfileStoreError::Case::identityChanged));
             EXPECT_EQ(h.store->saveRequests, 0);
         }},
        {"interests are written sorted; the empty set is an empty list", none,
         [](ProfileManager& m) -> core::Task<void> {
             // A set has no order of its own, so the sorted list found in the store must come from
             // the operation and not from the order written here.
             auto interests = interestSet({"cute", "anime", "abstract"});
             co_await m.setInterests(interests);
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             EXPECT_EQ(textsIn(h.stored(), "interests"), (Names{"abstract", "anime", "cute"}));
             EXPECT_EQ(h.manager->interests(), interestSet({"cute", "anime", "abstract"}));
         }},
        {"empty interests", none,
         [](ProfileManager& m) -> core::Task<void> {
             std::unordered_set<MarivoltInterest> interests;
             co_await m.setInterests(interests);
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // The key itself has to be looked for, because textsIn gives an empty result for a
             // missing key too. Clearing the interests stores an empty list and does not remove
             // the key.
             ASSERT_NE(h.stored()->valueForKey("interests"), nullptr);
             EXPECT_TRUE(textsIn(h.stored(), "interests").empty());
         }},
        {"an empty bio clears it, a space is stored; an empty website clears it", none,
         [](ProfileManager& m) -> core::Task<void> {
             // An empty text means different things per field: bio and website lose their key,
             // while the display name is stored as an empty text.
             co_await m.setBio("");
             co_await m.setWebsite("");
             co_await m.setDisplayName("");
             co_await m.setPublic(false);
         },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             auto stored = h.stored();
             EXPECT_EQ(stored->valueForKey("bio"), nullptr);
             EXPECT_EQ(stored->valueForKey("website"), nullptr);
             EXPECT_EQ(*stored->valueForKey("displayName")->string(), "");
             EXPECT_EQ(*stored->valueForKey("public")->int64(), 0);
         }},
        {"a bio of one space", none, [](ProfileManager& m) -> core::Task<void> { co_await m.setBio(" "); },
         [](WriteHarness& h, std::exception_ptr error) {
             EXPECT_EQ(error, nullptr);
             // The space survives, so the text is not trimmed before it is tested for being empty.
             EXPECT_EQ(*h.stored()->valueForKey("bio")->string(), " ");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The checks compare absolute counts such as saveRequests and the revision, so each row
        // needs a harness of its own.
        WriteHarness h;
        plantProfile(h);
        h.load();
        c.prepare(h);
        auto handle = h.run(c.operation);
        c.check(h, h.errorOf(handle));
    }
}

// Nothing is planted or loaded, so there is no identity to file a pending change under. The
// operation must fail before it touches the outbox or the published list; an entry left behind
// here would belong to nobody.
TEST(ProfileOperations, WithoutAnIdentityAFavouriteFailsAndNothingChanges) {
    WriteHarness h;
    // Asking before a profile is loaded gives false and is no error.
    EXPECT_FALSE(h.manager->isInLibrary("l1"));
    auto error =
        h.errorOf(h.run([](ProfileManager& m) -> core::Task<void> { co_await m.addFavorite("w1"); }));
    EXPECT_TRUE(isKitError(error, CloudKitError::Kind::accountNotAvailable));
    EXPECT_TRUE(h.manager->favorites().empty());
    EXPECT_TRUE(pending(h).empty());
}

// The end of a write may clear the pending entry only if the entry still holds the state that was
// written. Here the addition of "c" ends when the entry already says absent; clearing by id alone
// would lose the removal.
TEST(ProfileOperations, AnOppositeChangeDuringAFavouriteWriteStaysPending) {
    WriteHarness h;
    plantProfile(h);
    // The user is known, the profile not loaded: the first write fetches it and is held there;
    // the opposite change is made meanwhile and its own write fails.
    ASSERT_EQ(h.errorOf(h.run([](ProfileManager& m) -> core::Task<void> { co_await m.refreshProfile(); })),
              nullptr);
    // Counts over both operations: save 1 belongs to the addition and goes through, save 2 belongs
    // to the removal and fails.
    int saves = 0;
    h.store->beforeSave = [&](const cloud::RecordPtr&) {
        if (++saves == 2)
            throw cloud::Error(Code::quotaExceeded, "full");
    };
    // Switched on after the refresh, so the first fetch to be held is the one made by the
    // favourite write.
    h.store->holdsFetches = true;
    // Control comes back here with the operation waiting in its fetch: the wish is already in the
    // outbox, but nothing has been saved.
    auto first = h.run([](ProfileManager& m) -> core::Task<void> { co_await m.addFavorite("c"); });
    ASSERT_EQ(h.store->heldFetches.size(), 1u);
    EXPECT_EQ(pending(h), (FavoriteStates{{"c", true}}));
    // Started while the first operation still waits. It replaces the entry for "c" at once,
    // without an answer from the store, as the next check shows.
    auto second =
        h.start<void>([&h]() -> core::Task<void> { co_await h.manager->removeFavorite("c"); }, true);
    EXPECT_EQ(pending(h), (FavoriteStates{{"c", false}}));
    // With no profile published and "c" wanted absent, there is nothing to show.
    EXPECT_TRUE(h.manager->favorites().empty());
    // Switched off before the release, so that later fetches are not held in turn.
    h.store->holdsFetches = false;
    h.store->releaseFetch();
    EXPECT_EQ(h.errorOf(first), nullptr);
    EXPECT_TRUE(errorAs<cloud::Error>(h.errorOf(second)));
    // The first write saved "c"; the later removal is still pending and still shown.
    EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"a", "b", "a", "c"}));
    EXPECT_EQ(pending(h), (FavoriteStates{{"c", false}}));
    // The store has a, b, a, c, but the pending removal hides "c" from the published list.
    EXPECT_EQ(h.manager->favorites(), (Names{"a", "b", "a"}));
}

namespace {

// A 1000 x 600 picture: red on the left, blue on the right, green in the middle 600 columns
// and more, so only a centred crop of the filled square is green at both edges.
graphics::Image threeBands() {
    // The centred square of a 1000 x 600 picture covers columns 200 to 799, and green reaches from
    // 140 to 859. That leaves 60 green columns on either side, so blur from scaling or JPEG does
    // not bring another colour to the edge. A picture squeezed to a square would show red and blue
    // at its edges, and a crop starting at column 0 would show red.
    graphics::Image image(1000, 600, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 1000; ++x) {
            graphics::Rgba8 colour{0, 200, 0, 255};
            if (x < 140)
                colour = {220, 0, 0, 255};
            else if (x >= 860)
                colour = {0, 0, 220, 255};
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

// What the save hook notes about one file, because the file itself is gone when the checks run.
// The copy lies outside the avatar folder and is what gets decoded later.
struct SeenFile {
    fs::path path;
    unsigned mode = 0;
    fs::path copy;
};

} // namespace

TEST(ProfileOperations, AvatarFilesAreCentredSquaresWrittenPrivatelyAndRemoved) {
    WriteHarness h;
    plantProfile(h);
    h.load();
    // A folder used for nothing else, so that finding it empty at the end proves that the
    // operation left no file in it.
    const fs::path avatars = h.folder.path() / "tmp";
    fs::create_directories(avatars);
    h.manager->setAvatarFolder(avatars);
    // Kept apart from the avatar folder, where the copies would count as leftovers.
    const fs::path copies = h.folder.path() / "copies";
    fs::create_directories(copies);

    std::vector<SeenFile> seen;
    // Runs during the save, the moment at which the files must exist. A failed ASSERT in here
    // leaves only the lambda and not the test, so the count of seen files is checked again after
    // the run.
    h.store->beforeSave = [&](const cloud::RecordPtr& record) {
        // This order puts the small file at index 0 of seen and the large one at index 1, which
        // the checks below rely on.
        for (const char* key : {"avatarSmall", "avatarLarge"}) {
            const auto* value = record->valueForKey(key);
            ASSERT_TRUE(value && value->asset()) << key;
            SeenFile file;
            file.path = value->asset()->fileURL;
            struct stat info {};
            // Unlike stat, lstat does not follow a link, so the mode is that of the entry itself.
            ASSERT_EQ(::lstat(file.path.c_str(), &info), 0) << file.path;
            // Drops the file type bits, which would otherwise spoil the comparison with 0600.
            file.mode = info.st_mode & 07777;
            file.copy = copies / file.path.filename();
            fs::copy_file(file.path, file.copy);
            seen.push_back(file);
        }
    };
    auto image = threeBands();
    // The image is captured by reference, so it has to live until the operation has ended.
    auto error =
        h.errorOf(h.run([&image](ProfileManager& m) -> core::Task<void> { co_await m.setAvatar(image); }));
    ASSERT_EQ(error, nullptr) << CloudKitError::describe(error);
    ASSERT_EQ(seen.size(), 2u);

    // Group 1 is the size and group 2 the identifier, in upper case. The groups are compared below
    // to show that one call uses the same identifier for both of its files.
    const std::regex name(
        "avatar-(small|large)-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\\.jpg");
    std::smatch small, large;
    // A match result points into the text it was made from, so the names need variables that
    // outlive it; a temporary from string() would be gone too soon.
    const std::string smallName = seen[0].path.filename().string(),
                      largeName = seen[1].path.filename().string();
    ASSERT_TRUE(std::regex_match(smallName, small, name)) << smallName;
    ASSERT_TRUE(std::regex_match(largeName, large, name)) << largeName;
    EXPECT_EQ(small[1], "small");
    EXPECT_EQ(large[1], "large");
    EXPECT_EQ(small[2], large[2]);
    for (const auto& file : seen) {
        EXPECT_EQ(file.path.parent_path(), avatars);
        EXPECT_EQ(file.mode, 0600u) << file.path;
        EXPECT_FALSE(fs::exists(file.path)) << file.path;
    }
    EXPECT_TRUE(fs::is_empty(avatars));

    // Decodes the copies with another library, so the encoder is not checked by its own
    // counterpart. Three points on the middle row are sampled: left edge, centre and right edge.
    // The source green is 0, 200, 0, and the limits of 150 and 80 leave room for JPEG loss. Needs
    // Python 3 with Pillow; without it the run does not succeed and its error text is printed.
    const char* script = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    image = Image.open(path)
    image.load()
    rgb = image.convert('RGB')
    w, h = image.size
    edges = [rgb.getpixel((x, h // 2)) for x in (0, w // 2, w - 1)]
    green = all(g > 150 and r < 80 and b < 80 for (r, g, b) in edges)
    print(image.format, w, h, 'green' if green else edges)
)";
    foundation::Process::Configuration configuration;
    configuration.executable = "/usr/bin/python3";
    configuration.arguments = {"-c", script, seen[0].copy.string(), seen[1].copy.string()};
    auto result = foundation::Process::run(configuration);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    EXPECT_EQ(result.output, "JPEG 64 64 green\nJPEG 320 320 green\n");

    // The saved record's avatar holds the engine's copy of the files.
    auto published = h.manager->profile();
    ASSERT_TRUE(published);
    // Read after the local files are removed, so the pictures can't come from the paths that were
    // handed to the store.
    auto smallImage = ProfileManager::avatarImage(*published);
    auto largeImage = ProfileManager::largeAvatarImage(*published);
    ASSERT_TRUE(smallImage && largeImage);
    EXPECT_EQ(smallImage->width(), 64);
    EXPECT_EQ(largeImage->height(), 320);
}

TEST(ProfileOperations, AvatarFilesAreRemovedAfterAFailedWrite) {
    WriteHarness h;
    plantProfile(h);
    h.load();
    const fs::path avatars = h.folder.path() / "tmp";
    fs::create_directories(avatars);
    h.manager->setAvatarFolder(avatars);
    bool sawFiles = false;
    h.store->beforeSave = [&](const cloud::RecordPtr&) {
        // Two entries, one small and one large. Without this the check for an empty folder would
        // also pass if no file had ever been written.
        sawFiles = std::distance(fs::directory_iterator(avatars), fs::directory_iterator()) == 2;
        throw cloud::Error(Code::quotaExceeded, "full");
    };
    auto image = threeBands();
    auto error =
        h.errorOf(h.run([&image](ProfileManager& m) -> core::Task<void> { co_await m.setAvatar(image); }));
    EXPECT_TRUE(errorAs<cloud::Error>(error));
    EXPECT_TRUE(sawFiles);
    EXPECT_TRUE(fs::is_empty(avatars));
}

// Shows that the avatar files are created only under names that are free. Opening an existing name
// for writing would follow a planted link and overwrite whatever it points to.
TEST(ProfileOperations, AvatarFilesAreCreatedExclusively) {
    foundation::TemporaryDirectory folder("kit-profile-avatar-files");
    // Fixed identifiers make the file names known in advance, so the test can occupy them before
    // the call.
    const std::string uuid = "00000000-0000-0000-0000-000000000001";
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // Something already under the small name, a link to another file or a plain file, is left
    // alone and the write refused; nothing of the call stays behind.
    const fs::path target = folder.path() / "target";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the link is made.
    std::ofstream(target) << "theirs";
    fs::create_symlink(target, folder.path() / ("avatar-small-" + uuid + ".jpg"));
    EXPECT_THROW(ProfileManager::writeAvatarFiles(folder.path(), uuid, bytes, bytes), std::system_error);
    EXPECT_TRUE(fs::is_symlink(folder.path() / ("avatar-small-" + uuid + ".jpg")));
    EXPECT_FALSE(fs::exists(folder.path() / ("avatar-large-" + uuid + ".jpg")));

    const std::string other = "00000000-0000-0000-0000-000000000002";
    // Now the large name is the one taken. A small file that the call may already have made has to
    // go again, while the file that was there before must keep its contents.
    std::ofstream(folder.path() / ("avatar-large-" + other + ".jpg")) << "planted";
    EXPECT_THROW(ProfileManager::writeAvatarFiles(folder.path(), other, bytes, bytes), std::system_error);
    EXPECT_FALSE(fs::exists(folder.path() / ("avatar-small-" + other + ".jpg")));
    std::ifstream planted(folder.path() / ("avatar-large-" + other + ".jpg"));
    std::string text;
    planted >> text;
    EXPECT_EQ(text, "planted");
    {
        // text still holds "planted" from above. If the target could not be opened, it would keep
        // that value and the comparison would fail.
        std::ifstream theirs(target);
        theirs >> text;
        EXPECT_EQ(text, "theirs");
    }

    // A fresh pair is created readable by the user alone, whatever the umask.
    const mode_t previous = ::umask(0);
    const std::string fresh = "00000000-0000-0000-0000-000000000003";
    auto files = ProfileManager::writeAvatarFiles(folder.path(), fresh, bytes, bytes);
    ::umask(previous);
    EXPECT_EQ(fs::status(files.small).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(files.large).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(files.large), 3u);
}

TEST(ProfileOperations, AnImageThatCannotBeEncodedGivesTheAvatarError) {
    // An exception of another type is not caught here and fails the test through the framework;
    // FAIL covers the case that nothing is thrown.
    try {
        ProfileManager::encodeAvatars(graphics::Image());
        FAIL() << "no error";
    } catch (const ProfileManager::Error& error) {
        EXPECT_STREQ(error.domain(), "ProfileManager");
        EXPECT_EQ(error.code(), -1);
        // The text names the small avatar although both sizes are asked for, so a caller sees the
        // error for that one. The same text must appear in what() and in the user info.
        EXPECT_STREQ(error.what(), "Failed to create small avatar");
        EXPECT_EQ(error.userInfo().at("NSLocalizedDescription"), "Failed to create small avatar");
    }
}
