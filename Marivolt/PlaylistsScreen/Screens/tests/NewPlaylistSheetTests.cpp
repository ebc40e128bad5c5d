// The playlist sheet in an offscreen window over a real playlist manager whose writes are
// recorded: the name rules, what editing shows and writes (and in which order), refused artwork
// on create and edit, the artwork well's drops and open panel (a picture that cannot be used
// changes nothing and never clears a playlist's artwork), and the drag highlight.

#include "Marivolt/PlaylistsScreen/Screens/NewPlaylistSheet.hpp"
#include "Marivolt/PlaylistsScreen/Screens/tests/PlaylistScreensFixture.hpp"

#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Rgba8;

namespace {

const Rgba8 kRed{220, 20, 20, 255}, kBlue{20, 40, 220, 255};

// Puts the sheet in an offscreen window and drives it from outside. The probe copies the sheet at
// each evaluation, and a value set through the copy reaches the sheet on screen, so a test acts on
// `sheet` and then updates the window. `sheet` and `hosted` are empty until show() has run, so it
// comes first. `hosted` is declared last and so destroyed first, while the members its closures
// reach through `this` still exist.
struct SheetHost {
    Playlists playlists;
    std::optional<NewPlaylistSheet> sheet; // the last evaluation
    int dismissed = 0;
    std::unique_ptr<Hosted> hosted;

    // The dismiss action is replaced by a counter, so a save that would close the sheet leaves it
    // hosted and raises `dismissed` by one. With no playlist given the sheet creates; with one it
    // edits that playlist.
    void show(std::optional<Playlist> editing = std::nullopt,
              declarative::ColorScheme scheme = declarative::ColorScheme::light) {
        auto services = playlists.services();
        services.sheetProbe = [this](const NewPlaylistSheet& evaluated) { sheet = evaluated; };
        // On the window colour, as a sheet is drawn.
        AnyView root =
            AnyView(NewPlaylistSheet(std::move(editing)))
                .background(AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)))
                .environment<PlaylistScreenServicesKey>(services)
                .environment<declarative::DismissKey>(declarative::DismissAction{[this] { ++dismissed; }});
        hosted = std::make_unique<Hosted>(root, platform::graphics::Size{340, 330}, scheme);
    }
    void setName(const std::string& name) {
        sheet->name.set(name);
        hosted->update();
    }
    void save() {
        sheet->save();
        hosted->update();
    }
};

// Only the ends are trimmed, and only of spaces and tabs: "\tRain\t" is stored as "Rain",
// "Night\n" keeps its line break, and " \t " becomes the empty name that saving turns down.
TEST(NewPlaylistSheetName, TrimsSpacesAndTabsButKeepsLineBreaks) {
    struct Case {
        std::string typed, stored;
    } cases[] = {{"  Evenings  ", "Evenings"}, {"\tRain\t", "Rain"}, {"Night\n", "Night\n"}, {" \t ", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(NewPlaylistSheet::trimmedName(c.typed), c.stored) << c.typed;
}

// A blank name is tried twice, by save() and by the Return key, and neither may reach the manager
// or dismiss.
TEST(NewPlaylistSheetSave, ABlankNameWritesNothingAndKeepsTheSheetOpen) {
    SheetHost host;
    host.show();
    host.setName("   ");
    host.save();
    host.hosted->key(platform::ui::KeyCode::returnKey);
    EXPECT_TRUE(host.playlists.calls.empty());
    EXPECT_EQ(host.dismissed, 0);
    EXPECT_TRUE(host.playlists.manager->playlists.get().empty());

    // The same sheet then saves a usable name. The log holds exactly one entry, with the trimmed
    // name, so the blank attempts left nothing behind to be written later.
    host.setName("  Evenings\t");
    host.save();
    EXPECT_EQ(host.playlists.calls, std::vector<std::string>{"create:Evenings"});
    EXPECT_EQ(host.dismissed, 1);
    ASSERT_EQ(host.playlists.manager->playlists.get().size(), 1u);
    EXPECT_EQ(host.playlists.manager->playlists.get().front().name, "Evenings");
}

TEST(NewPlaylistSheetEdit, WithoutArtworkShowsTheFirstThumbnailAndARenameWritesOnlyTheName) {
    SheetHost host;
    const auto thumbnail = host.playlists.folder.png("first.png", kRed);
    // "a" comes first and has the red thumbnail, so the preview must be that very file.
    // `artworkEdited` stays false for a preview, and the save below then writes the name alone.
    const auto playlist = host.playlists.make("Old", {itemOf("a", fileURL(thumbnail)), itemOf("b")});
    host.show(playlist);
    EXPECT_EQ(host.sheet->name.get(), "Old");
    ASSERT_TRUE(host.sheet->selectedImage.get().file()) << "the first item's thumbnail, by reference";
    EXPECT_EQ(host.sheet->selectedImage.get().file()->file(), thumbnail);
    EXPECT_FALSE(host.sheet->artworkEdited.get());

    host.setName("New name");
    host.save();
    EXPECT_EQ(host.playlists.calls, std::vector<std::string>{"rename:New name"});
    const auto saved = host.playlists.find(playlist.id);
    EXPECT_EQ(saved.name, "New name");
    EXPECT_FALSE(saved.artworkURL) << "the preview is never stored as artwork";
}

TEST(NewPlaylistSheetEdit, WithoutItemsShowsThePlaceholderAndNoClearButton) {
    SheetHost host;
    host.show(host.playlists.make("Empty"));
    EXPECT_FALSE(host.sheet->selectedImage.get());
    // The well's top-trailing corner holds no clear symbol: it draws as a sheet whose well shows
    // a picture does, less the symbol.
    SheetHost pictured;
    // `art` is a copy taken before the artwork was set, so the playlist is looked up again by id
    // before it is shown; the old copy would open the sheet without a picture.
    auto art = pictured.playlists.make("Art");
    ASSERT_TRUE(pictured.playlists.manager->setArtwork(solidImage(kRed), art.id));
    pictured.show(pictured.playlists.find(art.id));
    ASSERT_TRUE(pictured.sheet->selectedImage.get());
    const auto without = host.hosted->picture(1), with = pictured.hosted->picture(1);
    // Both sheets have the same size, so equal coordinates show the same spot. The square is 22 by
    // 22, 484 pixels, and more than 40 of them must differ; a few pixels of noise would not pass.
    int differing = 0;
    for (int y = 62; y < 84; ++y)
        for (int x = 226; x < 248; ++x)
            differing += without.pixel(x, y) == with.pixel(x, y) ? 0 : 1;
    EXPECT_GT(differing, 40) << "the clear button shows only over a picture";
}

// The picture is set straight on the manager, which the call log does not record, so the log holds
// only what the sheet's save does. The order matters: the artwork is cleared first, then the name
// is written, even though "Art" has not changed.
TEST(NewPlaylistSheetEdit, ClearingThenSavingClearsBeforeRenaming) {
    SheetHost host;
    auto playlist = host.playlists.make("Art");
    ASSERT_TRUE(host.playlists.manager->setArtwork(solidImage(kBlue), playlist.id));
    playlist = host.playlists.find(playlist.id);
    host.show(playlist);
    ASSERT_TRUE(host.sheet->selectedImage.get());
    host.sheet->clearArtwork();
    host.hosted->update();
    host.save();
    EXPECT_EQ(host.playlists.calls, (std::vector<std::string>{"clearArtwork", "rename:Art"}));
    EXPECT_FALSE(host.playlists.find(playlist.id).artworkURL);
}

// A refused picture must leave no playlist behind, and the sheet must stay open with its alert
// flag set. The attempt is still logged, as "create:Pictures:image".
TEST(NewPlaylistSheetArtwork, ARefusedImageOnCreateAlertsAndARetryWithoutItCreates) {
    SheetHost host;
    host.playlists.refuseArtwork = true;
    host.show();
    host.setName("Pictures");
    // An image handed over directly is in the well after one update; dropped files are read later
    // and have to be waited for.
    ASSERT_TRUE(host.sheet->dropped(declarative::DropInfo{{}, {}, {solidImage(kRed)}}));
    host.hosted->update();
    host.save();
    EXPECT_TRUE(host.sheet->artworkSaveFailed.get());
    EXPECT_EQ(host.dismissed, 0);
    EXPECT_TRUE(host.playlists.manager->playlists.get().empty());

    // `refuseArtwork` is still true here. The retry goes through because the cleared well sends no
    // image, and the typed name has survived the failure.
    host.sheet->artworkSaveFailed.set(false);
    host.sheet->clearArtwork();
    host.hosted->update();
    host.save();
    EXPECT_EQ(host.playlists.calls, (std::vector<std::string>{"create:Pictures:image", "create:Pictures"}));
    EXPECT_EQ(host.dismissed, 1);
    EXPECT_EQ(host.playlists.manager->playlists.get().size(), 1u);
}

// On edit the artwork is written before the name. The refusal ends the save there, so "setArtwork"
// is the only call, the playlist is still "Kept" and the sheet stays open.
TEST(NewPlaylistSheetArtwork, ARefusedImageOnEditLeavesTheNameAlone) {
    SheetHost host;
    const auto playlist = host.playlists.make("Kept");
    host.playlists.refuseArtwork = true;
    host.show(playlist);
    host.setName("Changed");
    host.sheet->dropped(declarative::DropInfo{{}, {}, {solidImage(kRed)}});
    host.hosted->update();
    host.save();
    EXPECT_EQ(host.playlists.calls, std::vector<std::string>{"setArtwork"});
    EXPECT_TRUE(host.sheet->artworkSaveFailed.get());
    EXPECT_EQ(host.playlists.find(playlist.id).name, "Kept");
    EXPECT_EQ(host.dismissed, 0);
}

TEST(NewPlaylistSheetDrop, TakesTheFirstImageFileAndIgnoresTextAndNonImages) {
    SheetHost host;
    host.show();
    const auto& folder = host.playlists.folder;
    const auto red = folder.png("red.png", kRed), blue = folder.png("blue.png", kBlue);
    const auto text = folder.write("notes.txt", {'h', 'e', 'l', 'l', 'o'});

    // Not a file or an image (a text snippet reaches no drop target): not taken.
    EXPECT_FALSE(host.sheet->dropped(declarative::DropInfo{}));
    // A file that is not an image: taken, but the well stays empty.
    EXPECT_TRUE(host.sheet->dropped(declarative::DropInfo{{}, {text}, {}}));
    // The condition never holds, so this waits out its full limit and gives the file's reading
    // time to finish; checking at once would find the well empty whatever the outcome.
    drainUntil([] { return false; }, 100);
    host.hosted->update();
    EXPECT_FALSE(host.sheet->selectedImage.get());
    EXPECT_FALSE(host.sheet->artworkEdited.get());

    // Three files: only the first is read.
    EXPECT_TRUE(host.sheet->dropped(declarative::DropInfo{{}, {red, blue, text}, {}}));
    // The drop returns before the picture is read, so the window is updated until the well has
    // one. Red was first of the three files, and blue would show if a later one were taken.
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return bool(host.sheet->selectedImage.get());
    }));
    EXPECT_EQ(host.sheet->selectedImage.get().pixels()->pixel(0, 0), kRed);
    EXPECT_TRUE(host.sheet->artworkEdited.get());
}

// A PNG whose header declares 40000 x 40000 pixels, followed by nothing a decoder could use.
std::vector<std::uint8_t> hugePNGHeader() {
    // The eight signature bytes of a PNG, then the header chunk's length, 13, and its type.
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // Appends a number with its highest byte first, as PNG stores them: 40000 is 0x9C40 and
    // becomes 0, 0, 0x9C, 0x40.
    auto be = [&](std::uint32_t v) {
        for (int shift : {24, 16, 8, 0})
            bytes.push_back(std::uint8_t(v >> shift));
    };
    be(40000);
    be(40000);
    // Bit depth 8, colour type 6 (RGB with alpha), then compression, filter and interlace methods
    // of 0. With the two four-byte sizes they make up the 13 bytes declared above.
    for (std::uint8_t b : {8, 6, 0, 0, 0})
        bytes.push_back(b);
    be(0); // the CRC: never checked, since nothing is decoded
    return bytes;
}

// Each way a load can fail has its own outcome. The huge file is only a few dozen bytes long, so
// it is the declared size, 1.6 billion pixels, that gets it refused and not its length on disk.
TEST(PlaylistArtworkLoading, RefusesAHeaderAboveThePixelCapBeforeDecoding) {
    Folder folder;
    const auto huge = folder.write("huge.png", hugePNGHeader());
    EXPECT_EQ(loadPlaylistArtwork(huge).outcome, PlaylistArtworkLoad::Outcome::tooLarge);
    EXPECT_EQ(loadPlaylistArtwork(folder.path / "missing.png").outcome,
              PlaylistArtworkLoad::Outcome::unreadable);
    EXPECT_EQ(loadPlaylistArtwork(folder.write("x.txt", {'x'})).outcome,
              PlaylistArtworkLoad::Outcome::notAnImage);
    // Ten bytes is less than a PNG's signature and header alone, so the byte limit refuses a good
    // picture. The same picture loads under the default limits just below.
    PlaylistArtworkLimits tight;
    tight.maxFileBytes = 10;
    EXPECT_EQ(loadPlaylistArtwork(folder.png("ok.png", kRed), tight).outcome,
              PlaylistArtworkLoad::Outcome::tooLarge);
    const auto ok = loadPlaylistArtwork(folder.png("ok.png", kRed));
    ASSERT_EQ(ok.outcome, PlaylistArtworkLoad::Outcome::image);
    EXPECT_EQ(ok.image->width(), 16);

    // The same file through the sheet: the drop is accepted, since the file is only judged once it
    // is read, and the refusal then leaves the well empty.
    SheetHost host;
    host.show();
    EXPECT_TRUE(host.sheet->dropped(declarative::DropInfo{{}, {huge}, {}}));
    drainUntil([] { return false; }, 150);
    host.hosted->update();
    EXPECT_FALSE(host.sheet->selectedImage.get()) << "a refused drop changes nothing";
}

TEST(NewPlaylistSheetOpenPanel, AnUnreadableChoiceKeepsTheExistingArtworkThroughSave) {
    const auto& presenter = answeringPresenter();
    // The presenter is shared between tests, so panels and alerts left by an earlier one would
    // spoil the counts below.
    presenter->panels.clear();
    presenter->alerts.clear();
    SheetHost host;
    auto playlist = host.playlists.make("Covered");
    ASSERT_TRUE(host.playlists.manager->setArtwork(solidImage(kBlue), playlist.id));
    playlist = host.playlists.find(playlist.id);
    const auto artwork = *playlist.artworkURL;
    host.show(playlist);

    // The answer is in place before the flag opens the panel. The file starts like a PNG but
    // breaks off into junk, so its name and first bytes look right and only reading it fails.
    presenter->answer = {host.playlists.folder.write("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3})};
    host.sheet->isChoosingArtwork.set(true);
    host.hosted->update();
    ASSERT_EQ(presenter->panels.size(), 1u);
    EXPECT_FALSE(presenter->panels.front().allowsMultipleSelection);
    EXPECT_FALSE(presenter->panels.front().allowedExtensions.empty());
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return host.sheet->artworkSaveFailed.get();
    })) << "the sheet's own alert";
    // This flag decides what save writes. Had the failed choice set it, the save below could
    // replace or clear the artwork; unset, it only renames, and the stored URL is unchanged.
    EXPECT_FALSE(host.sheet->artworkEdited.get());
    ASSERT_TRUE(host.sheet->selectedImage.get().file()) << "the well keeps the playlist's artwork";
    ASSERT_FALSE(presenter->alerts.empty());
    EXPECT_EQ(presenter->alerts.back().messageText, "Couldn’t Save Artwork");

    host.sheet->artworkSaveFailed.set(false);
    host.save();
    EXPECT_EQ(host.playlists.calls, std::vector<std::string>{"rename:Covered"});
    EXPECT_EQ(host.playlists.find(playlist.id).artworkURL, artwork);
}

TEST(NewPlaylistSheetWell, ADragOverTheWellShowsTheAccentAndNotTheHoverDarkening) {
    SheetHost host;
    host.show();
    // The well's centre: 24 left padding... the well is centred in the 340-point sheet.
    const int cx = 110, cy = 80; // inside the well, clear of the placeholder
    const auto plain = host.hosted->picture().pixel(cx, cy);
    host.sheet->isArtworkHovered.set(true);
    host.hosted->update();
    const auto hovered = host.hosted->picture().pixel(cx, cy);
    EXPECT_LT(int(hovered.r) + hovered.g + hovered.b, int(plain.r) + plain.g + plain.b - 60)
        << "hover darkens";
    // The hover flag is still on, so this checks that dragging wins over it. The three channels
    // together must rise by more than 60 from the hovered colour, just as hovering had to lower
    // them by more than 60.
    host.sheet->isDraggingOver.set(true);
    host.hosted->update();
    const auto dragging = host.hosted->picture().pixel(cx, cy);
    EXPECT_GT(int(dragging.b), int(dragging.r) + 3) << "the accent tint";
    EXPECT_GT(int(dragging.r) + dragging.g + dragging.b, int(hovered.r) + hovered.g + hovered.b + 60)
        << "no darkening while dragging";
}

} // namespace

namespace {

// The grid's "plus" presents the sheet; saving closes it.
TEST(NewPlaylistSheetPresentation, SavingClosesTheSheetThatThePlaylistsScreenPresents) {
    // Unlike SheetHost, this test puts no dismiss action of its own in the environment, so save()
    // has to close the sheet through the presentation itself.
    Playlists playlists;
    std::optional<NewPlaylistSheet> sheet;
    auto services = playlists.services();
    services.sheetProbe = [&](const NewPlaylistSheet& evaluated) { sheet = evaluated; };
    // `shown` starts true, so the sheet is up from the first evaluation. The view is copied into
    // the window, so it reports closing through a pointer to the test's own variable, and body()
    // copies that pointer for the closure so as not to capture the view.
    struct Presenter : declarative::View<Presenter> {
        declarative::State<bool> shown{true, "shown"};
        bool* closed = nullptr;
        AnyView body() const {
            auto* flag = closed;
            return declarative::sheet(
                AnyView(declarative::Color::clear()).frame(400, 400), shown.binding(),
                [] { return AnyView(NewPlaylistSheet()); }, [flag] { *flag = true; });
        }
    };
    bool closed = false;
    Presenter presenter;
    presenter.closed = &closed;
    Hosted hosted(AnyView(presenter).environment<PlaylistScreenServicesKey>(services), {400, 400});
    // The presented sheet is evaluated some time after the window is made. Without the wait and
    // the assertion, the lines below could use an empty optional.
    drainUntil([&] { return sheet.has_value(); }, 500);
    ASSERT_TRUE(sheet);
    sheet->name.set("Evenings");
    hosted.update();
    drainUntil([] { return false; }, 50);
    sheet->save();
    hosted.update();
    EXPECT_EQ(playlists.manager->playlists.get().size(), 1u);
    EXPECT_TRUE(closed) << "the sheet dismissed itself";
}

} // namespace
