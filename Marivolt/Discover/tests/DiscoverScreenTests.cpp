// The Discover screen: the launch argument, the page states, the section rules (restoration keys
// and values, classic and modern row styles, the shelf lookup), the stress run on a recorded wait,
// which card a collection or a promoted payload becomes, and the screen hosted in an offscreen
// window over a view model on the test's sources (shelf commands, activation, the alert, the first
// appearance). The state views and cards as small goldens (tests/golden; MARIVOLT_UPDATE_GOLDEN=1
// writes them anew).

#include "DiscoverFixture.hpp"

#include "Marivolt/Discover/DiscoverView.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

using namespace marivolt;
using namespace marivolt::discovertest;
namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

// ---- Rules -----------------------------------------------------------------------------------

TEST(DiscoverScreenRules, OnlyTheWholeCaseSensitiveArgumentSelectsTheClassicFrame) {
    // `arguments` holds the whole command line with the program path first; `classic` is the
    // expected answer.
    struct Case {
        std::vector<std::string> arguments;
        bool classic;
    };
    // The flag counts at whatever position it stands, as the row with a URL before it shows, but
    // it has to equal one entire element. A longer word, an attached value, another case or a
    // leading space each give false, and so does an empty list.
    const Case cases[] = {
        {{"/app/Marivolt"}, false},
        {{"/app/Marivolt", "--discover-classic"}, true},
        {{"/app/Marivolt", "marivolt://settings", "--discover-classic"}, true},
        {{"/app/Marivolt", "--discover-classical"}, false},
        {{"/app/Marivolt", "--discover-classic=1"}, false},
        {{"/app/Marivolt", "--Discover-Classic"}, false},
        {{"/app/Marivolt", " --discover-classic"}, false},
        {{}, false},
    };
    // The failure label reads `back()` only when there is more than the program path. The size
    // test also guards the last row, where `back()` on an empty vector would be undefined.
    for (const auto& c : cases)
        EXPECT_EQ(discoverClassicPresentationRequested(c.arguments), c.classic)
            << (c.arguments.size() > 1 ? c.arguments.back() : "(none)");
}

// Covers the precedence of the page states, then the alert text: a null error gives a general
// sentence, a load error gives its own description.
TEST(DiscoverScreenRules, TheStateFollowsContentFirstThenLoadingThenTheError) {
    using S = DiscoverPageState;
    struct Case {
        bool hero, shelves, loading, error;
        S state;
    };
    // Columns are hero, shelves, loading, error. The second row sets three flags at once and still
    // gives content, so a refresh or a failed refresh leaves visible shelves in place.
    const Case cases[] = {
        {true, false, false, false, S::content}, // hero items alone are content
        {false, true, true, true, S::content},   // content hides loading and errors
        {false, false, true, true, S::loading},  // loading with an error still shows progress
        {false, false, true, false, S::loading},
        {false, false, false, true, S::failed},
        {false, false, false, false, S::empty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(discoverPageState(c.hero, c.shelves, c.loading, c.error), c.state)
            << c.hero << c.shelves << c.loading << c.error;
    EXPECT_EQ(discoverCollectionAlertMessage(nullptr), "Try again to load the complete collection.");
    EXPECT_EQ(discoverCollectionAlertMessage(std::make_exception_ptr(DiscoverCollectionLoadError::unavailableMember("x"))),
              DiscoverCollectionLoadError::unavailableMember("x").localizedDescription());
}

// The id is derived from the title, so two sections made with the same title also share an id. The
// shelf lookup test uses this to build a duplicate.
MarivoltSection section(const std::string& title, const Names& ids, const std::string& style = "") {
    MarivoltSection s;
    s.id = "id-" + title;
    s.title = title;
    s.items = items(ids);
    s.style = style;
    return s;
}

TEST(DiscoverSectionRules, RestorationKeysAndValues) {
    using discover_page::restoration;
    using discover_page::shelfRestorationKey;
    // Without a route the key is the title, the first three ids and the total count. Four items
    // give "a,b,c|4": "d" shows up only in the count. An empty route string counts as no route,
    // while a real one replaces the whole section form.
    EXPECT_EQ(shelfRestorationKey(section("Calm", {"a", "b", "c", "d"}), std::nullopt), "section:Calm|a,b,c|4");
    EXPECT_EQ(shelfRestorationKey(section("Calm", {"a", "b"}), std::string()), "section:Calm|a,b|2");
    EXPECT_EQ(shelfRestorationKey(section("Calm", {"a", "b"}), std::string("R")), "route:R");
    EXPECT_EQ(shelfRestorationKey(section("Empty", {}), std::nullopt), "section:Empty||0");

    const Names ids{"a", "b", "c", "d"};
    struct Case {
        std::optional<std::string> remembered;
        discover_page::ShelfRestoration expected;
    };
    // The expected values are the index to start at, the id to scroll to and whether a restoration
    // is needed. "c" sits at index 2 of a, b, c, d, so it gives 2, "c", true. An id that is no
    // longer in the list falls back to the same result as no remembered id.
    const Case cases[] = {
        {std::nullopt, {0, std::nullopt, false}},
        {"a", {0, std::nullopt, false}}, // the first item needs no restoration
        {"c", {2, "c", true}},
        {"gone", {0, std::nullopt, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoration(c.remembered, ids), c.expected) << c.remembered.value_or("none");

    // Through the store: an id no item carries is ignored and stays stored.
    auto& store = DiscoverViewRestorationStore::shared();
    // The setter takes the item id first and the shelf key second. The store is a shared object,
    // so what is written under "k" outlives this test unless it is removed.
    store.setScrolledItemID("gone", "k");
    EXPECT_FALSE(store.scrolledItemID("k", ids));
    EXPECT_EQ(store.shelfScrolledIDs.at("k"), "gone");
    // Setting no id erases the map entry rather than storing an empty one, which also leaves the
    // shared store without "k".
    store.setScrolledItemID(std::nullopt, "k");
    EXPECT_FALSE(store.shelfScrolledIDs.contains("k"));
}

TEST(DiscoverSectionRules, RowStylesOfBothPresentations) {
    // Twelve rows cover two full turns of the longest pattern, which repeats every six rows. Large
    // rows are those where i % 3 is 0. Tinted rows come in blocks of three, where i / 3 is odd: 3
    // / 3 = 1 and 9 / 3 = 3. Banded rows are the even ones.
    std::vector<std::size_t> large, tinted, banded;
    for (std::size_t i = 0; i < 12; ++i) {
        if (discover_page::classicIsLargeStyle(i))
            large.push_back(i);
        if (discover_page::classicHasTintedBackground(i))
            tinted.push_back(i);
        if (discover_page::modernRowHasBackground(i, false))
            banded.push_back(i);
        EXPECT_FALSE(discover_page::modernRowHasBackground(i, true)) << "noSectionBackground: no band at " << i;
    }
    EXPECT_EQ(large, (std::vector<std::size_t>{0, 3, 6, 9}));
    EXPECT_EQ(tinted, (std::vector<std::size_t>{3, 4, 5, 9, 10, 11}));
    EXPECT_EQ(banded, (std::vector<std::size_t>{0, 2, 4, 6, 8, 10}));

    using Kind = DiscoverModernSectionKind;
    // The style is matched exactly: "large" and "hero" give the editorial kind, while other
    // casing, a longer word and the empty string fall back to standard.
    const std::pair<const char*, Kind> styles[] = {{"large", Kind::editorial}, {"hero", Kind::editorial},
                                                   {"Large", Kind::standard},  {"HERO", Kind::standard},
                                                   {"larger", Kind::standard}, {"", Kind::standard},
                                                   {"standard", Kind::standard}};
    for (const auto& [style, kind] : styles)
        EXPECT_EQ(discover_page::modernKind(style), kind) << style;
    // An ordinary shelf takes its kind from the section's style, passes title and width through,
    // and has no eyebrow.
    const auto presentation = discover_page::ordinaryPresentation(section("Calm", {"a"}, "large"), 800);
    EXPECT_EQ(presentation.kind, Kind::editorial);
    EXPECT_EQ(presentation.title, "Calm");
    EXPECT_FALSE(presentation.eyebrow);
    EXPECT_DOUBLE_EQ(presentation.availableWidth, 800);

    // The key joins the ids with a bar and no trailing separator, so an empty list gives an empty
    // key.
    EXPECT_EQ(discover_page::shelfListKey({}), "");
    EXPECT_EQ(discover_page::shelfListKey({"a", "b", "c"}), "a|b|c");
}

// Id and record id are separate arguments because the code under test uses them for different
// things: a card is found by id, a wallpapers shelf is told apart by record id. The members are
// filled in as ids; a test that needs loaded items sets `items` itself.
DiscoverCollection collection(const std::string& id, const std::string& record, Names members = {"m1", "m2"}) {
    DiscoverCollection c;
    c.id = id;
    c.recordID = record;
    c.title = "Collection " + id;
    c.marivoltIDs = std::move(members);
    return c;
}

TEST(DiscoverSectionRules, AWallpaperShelfShowingAnotherCollectionIsAnotherShelf) {
    // Both placements share the id "p" and the title, so the placement id alone could not tell
    // them apart. The identity adds the collection's record id, giving "p|rec-1" against
    // "p|rec-2".
    auto first = DiscoverCollectionPlacement::make("p", "Rain", "collectionWallpapers", {collection("c1", "rec-1")});
    auto second = DiscoverCollectionPlacement::make("p", "Rain", "collectionWallpapers", {collection("c2", "rec-2")});
    EXPECT_EQ(discover_page::collectionWallpaperShelfIdentity(first), "p|rec-1");
    EXPECT_NE(discover_page::collectionWallpaperShelfIdentity(first),
              discover_page::collectionWallpaperShelfIdentity(second));
}

TEST(DiscoverSectionRules, TheShelfLookupOfEachPresentation) {
    // Two sections with the id "id-A" but different items, to show which one a classic lookup
    // takes.
    const std::vector<MarivoltSection> classic{section("A", {"a1"}), section("A", {"a2"})};
    DiscoverCollectionPresentationIndex index;
    // "id-B" is filed twice in the index, as an ordinary section with "b1" and as a wallpapers
    // shelf with "wall", so the returned item tells which source was used.
    index.ordinarySections = {section("B", {"b1"})};
    index.itemsBySection["id-B"] = items({"wall"}); // a wallpapers shelf wins over an ordinary one
    index.itemsBySection["rain"] = items({"r1"});

    // A missing list and an empty list both come out as no names here, so the checks for an
    // unknown section test the optional itself.
    auto ids = [](const std::optional<std::vector<MarivoltCatalogItem>>& list) {
        Names out;
        for (const auto& i : list.value_or(std::vector<MarivoltCatalogItem>{}))
            out.push_back(i.marivoltId);
        return out;
    };
    // The flag picks the source. Without it the classic sections are searched and the index is
    // ignored, so "id-B" is not found; with it the index is used and "id-A" is not found.
    EXPECT_EQ(ids(discover_page::itemsForSection("id-A", false, classic, index)), Names{"a1"}) << "the first wins";
    EXPECT_FALSE(discover_page::itemsForSection("id-B", false, classic, index));
    EXPECT_EQ(ids(discover_page::itemsForSection("id-B", true, classic, index)), Names{"wall"});
    EXPECT_EQ(ids(discover_page::itemsForSection("rain", true, classic, index)), Names{"r1"});
    EXPECT_FALSE(discover_page::itemsForSection("id-A", true, classic, index));
}

// ---- The stress run --------------------------------------------------------------------------

struct StressRecord {
    // Shelf id and step of every issued command, in order. Together with `waits` it lets a test
    // check the sequence without a real shelf.
    std::vector<std::pair<std::string, int>> commands;
    // Lengths of the requested pauses, as plain counts in the unit of `ShelfStress::Duration`.
    std::vector<long> waits;
    int counted = 0;
    int monitors = 0;
};

// Builds a run whose outside effects all land in `record`. The closures hold `record` by
// reference, so it must outlive the run; the shelf list is copied.
discover_page::ShelfStress stressOver(StressRecord& record, Names shelves, bool enabled, bool aggressive) {
    discover_page::ShelfStress stress;
    stress.enabled = enabled;
    stress.aggressive = aggressive;
    stress.shelfIDs = [shelves] { return shelves; };
    stress.issue = [&record](const std::string& id, int delta) { record.commands.emplace_back(id, delta); };
    stress.countCommand = [&record] { ++record.counted; };
    stress.startMonitor = [&record] { ++record.monitors; };
    // Records the pause and finishes without sleeping, so a long run takes no real time. The
    // captures of a coroutine lambda live in the closure, not in the coroutine frame, so `stress`
    // must stay alive and `wait` must not be replaced until the run has ended.
    stress.wait = [&record](discover_page::ShelfStress::Duration d) -> core::Task<void> {
        record.waits.push_back(static_cast<long>(d.count()));
        // The third pause is the one after the second command. The full command count checked by
        // the tests shows that the run carries on past it.
        if (record.waits.size() == 3)
            throw core::CancellationError(); // an error of a wait is ignored
        co_return;
    };
    return stress;
}

TEST(DiscoverShelfStress, ThreeShelvesStepForwardAndBackOneCardPerCommand) {
    StressRecord record;
    auto stress = stressOver(record, {"a", "b", "c"}, true, false);
    // The run uses `stress` by reference, so the handle is waited for before the locals go away.
    // The ten seconds are a limit for a hang, not an expected duration.
    auto handle = core::spawnOnMain([&stress] { return stress.run(); });
    ASSERT_TRUE(handle.wait(10s));
    // 72 commands are 24 rounds over three shelves. The pauses number one more, 73: a first one of
    // 1000 and then one of 120 per command. The sizes are asserted first because the checks below
    // index into the lists.
    ASSERT_EQ(record.commands.size(), 72u);
    EXPECT_EQ(record.counted, 72);
    EXPECT_EQ(record.monitors, 1);
    ASSERT_EQ(record.waits.size(), 73u);
    EXPECT_EQ(record.waits.front(), 1000);
    EXPECT_EQ(record.waits.back(), 120);
    for (std::size_t i = 0; i < record.commands.size(); ++i) {
        // Commands go round the shelves, and the direction flips after each full round: commands 0
        // to 2 step +1, 3 to 5 step -1, 6 to 8 step +1 again. With an even 24 rounds every shelf
        // gets as many steps forward as back.
        EXPECT_EQ(record.commands[i].first, (Names{"a", "b", "c"}[i % 3]));
        EXPECT_EQ(record.commands[i].second, (i / 3) % 2 == 0 ? 1 : -1) << i;
    }

    // The aggressive run changes the amount and the pace: 480 commands are 160 rounds of three,
    // with a closing pause of 16 instead of 120.
    StressRecord aggressive;
    auto fast = stressOver(aggressive, {"a", "b", "c"}, true, true);
    auto fastHandle = core::spawnOnMain([&fast] { return fast.run(); });
    ASSERT_TRUE(fastHandle.wait(10s));
    EXPECT_EQ(aggressive.commands.size(), 480u);
    EXPECT_EQ(aggressive.waits.back(), 16);
}

TEST(DiscoverShelfStress, NothingRunsWithoutTheSwitchOrShelvesAndACancelledRunStops) {
    // Each pair breaks one condition and keeps the other: a shelf with the switch off, then the
    // switch on with no shelves. In both cases the run ends before its first pause and before the
    // monitor starts.
    for (auto [enabled, shelves] : {std::pair{false, Names{"a"}}, std::pair{true, Names{}}}) {
        StressRecord record;
        auto stress = stressOver(record, shelves, enabled, true);
        auto handle = core::spawnOnMain([&stress] { return stress.run(); });
        ASSERT_TRUE(handle.wait(10s));
        EXPECT_TRUE(record.commands.empty());
        EXPECT_TRUE(record.waits.empty());
        EXPECT_EQ(record.monitors, 0);
    }
    // Cancelled during its pause: the check before the first command ends it.
    StressRecord record;
    auto stress = stressOver(record, {"a", "b"}, true, false);
    // Nothing advances this clock, so the sleep cannot end by time passing and cancellation is
    // what wakes it.
    core::ManualClock clock;
    stress.wait = [&clock](discover_page::ShelfStress::Duration d) -> core::Task<void> {
        co_await core::sleepFor(d, clock);
    };
    auto handle = core::spawnOnMain([&stress] { return stress.run(); });
    // Lets the run reach its first pause. Cancelling before this would test a task that had not
    // started instead of one that is sleeping.
    core::MainExecutor::shared().runUntilIdle();
    handle.cancel();
    // Gives the cancelled sleep its turn to resume, so the run can notice the cancellation and
    // return.
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_TRUE(handle.wait(10s));
    EXPECT_TRUE(record.commands.empty());
}

// ---- Cards -----------------------------------------------------------------------------------

TEST(DiscoverCards, WhichPosterAndWhichPromotedCardEachModeGives) {
    using R = DiscoverCollectionCardRendering;
    // Plain shelves win over live captions when both are set. Switching off preview and parallax
    // does not change the poster, which stays the cached one.
    EXPECT_EQ(discoverCollectionCardRendering({}), R::cachedPoster);
    EXPECT_EQ(discoverCollectionCardRendering({.plainShelves = true, .liveCollectionCaptions = true}), R::plain);
    EXPECT_EQ(discoverCollectionCardRendering({.liveCollectionCaptions = true}), R::liveCaptions);
    EXPECT_EQ(discoverCollectionCardRendering({.noCardPreview = true, .noCardParallax = true}), R::cachedPoster);

    auto night = collection("night", "rec-night");
    // The lookup takes section then item, the reverse of the payloads below, which name the item
    // first. It knows a single card, "night" in "cards".
    DiscoverCollectionLookup collections = [night](const std::string& section, const std::string& item) {
        return section == "cards" && item == "night" ? std::optional(night) : std::nullopt;
    };
    auto shelf = items({"w1", "w2"});
    shelf[1].previewId = "preview-w2";
    // An unknown section gives no list at all, which is what the "nowhere" row relies on. The
    // lambda keeps its own copy of `shelf`, taken after the preview id was set.
    DiscoverSectionItemsLookup lookup = [shelf](const std::string& section) {
        return section == "shelf" || section == "cards" ? std::optional(shelf) : std::nullopt;
    };
    using K = DiscoverPromotedCard::Kind;
    struct Case {
        DiscoverShelfPromotionPayload payload;
        DiscoverCardModes modes;
        K kind;
    };
    // Plain mode turns a promoted wallpaper into its plain form but leaves a collection card a
    // collection. An item that cannot be resolved gives `none` and raises no error.
    const Case cases[] = {
        {{"night", "cards"}, {}, K::collection},
        {{"night", "cards"}, {.plainShelves = true}, K::collection},
        {{"w2", "shelf"}, {}, K::wallpaper},
        {{"w2", "shelf"}, {.plainShelves = true}, K::plainWallpaper},
        {{"w9", "shelf"}, {}, K::none},    // no such item and no collection card
        {{"w1", "nowhere"}, {}, K::none},  // no such shelf
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveDiscoverPromotedCard(c.payload, collections, lookup, c.modes).kind, c.kind)
            << c.payload.sectionID << "/" << c.payload.itemID;
    // An unresolved payload yields no view, so a caller has to test the result before using it.
    EXPECT_FALSE(discoverPromotedContent({"w9", "shelf"}, {}, std::nullopt, true, collections, lookup, {}));

    const CardHoverState hover{true, platform::graphics::Point(3, 4)};
    // The promoted copy does not follow the pointer itself. It shows the hover state handed to it
    // and keeps its hover layers mounted.
    const auto card = discoverPromotedWallpaperCard(shelf[1], hover, {});
    EXPECT_EQ(card.previewRecordID, std::optional<std::string>("preview-w2"));
    EXPECT_TRUE(card.isPromoted);
    EXPECT_FALSE(card.tracksHover);
    EXPECT_TRUE(card.keepsHoverLayersMounted);
    EXPECT_EQ(card.hoverState, hover);
    const auto quiet = discoverPromotedWallpaperCard(shelf[1], hover, {.noCardPreview = true});
    EXPECT_FALSE(quiet.previewRecordID) << "noCardPreview drops only the preview";
    EXPECT_EQ(quiet.title, card.title);
    EXPECT_EQ(quiet.thumbnailId, card.thumbnailId);
}

platform::graphics::Image render(declarative::AnyView view, double width, double height) {
    // The view is fixed to the picture's size and hosted in a window of the same size, so its
    // layout fills the image exactly.
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, width, height));
    auto host = std::make_shared<declarative::HostingView>(view.frame(width, height));
    host->setFrame(platform::graphics::Rect(0, 0, width, height));
    window->setContentView(host);
    // The first update builds the view, the executor then runs the main-thread work this queued,
    // and the second update brings the results into the tree before the picture is taken. Without
    // the last two steps the image could show a half-built state.
    host->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    host->updateNow();
    auto image = platform::ui::Renderer::renderToImage(*host, 1);
    window->close();
    return image;
}

// `share`: the share of pixels allowed to differ (the opening panel's spinner turns with time).
void expectGolden(declarative::AnyView view, double width, double height, const std::string& name,
                  double share = 0.004) {
    // With one pixel per point a 160 by 120 card has 19200 pixels, so the default share of 0.004
    // lets 76 of them differ. The opening panel's 0.02 allows 528 of its 26400.
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "Marivolt/Discover/tests/golden",
                                                       render(std::move(view), width, height), name, 6, share);
}

TEST(DiscoverCards, GoldensOfThePlainCardsAndThePageStates) {
    const DiscoverCardModes plain{.plainShelves = true};
    expectGolden(discoverCollectionCard(collection("night", "rec-night"), false, false, plain), 160, 120,
                 "discover-collection-card-plain");
    auto shelf = items({"w1"});
    // Answers with the same list for any section name, so the payload resolves by its item id "w1"
    // alone.
    DiscoverSectionItemsLookup lookup = [shelf](const std::string&) { return std::optional(shelf); };
    auto promoted = discoverPromotedContent({"w1", "shelf"}, platform::graphics::Rect(0, 0, 160, 100), std::nullopt,
                                            true, {}, lookup, plain);
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(promoted);
    expectGolden(*promoted, 160, 100, "discover-promoted-wallpaper-plain");
    expectGolden(AnyView(DiscoverStateOverlay(DiscoverPageState::failed, [] {})), 360, 240, "discover-state-failed");
    expectGolden(AnyView(DiscoverStateOverlay(DiscoverPageState::empty, [] {})), 360, 240, "discover-state-empty");
    expectGolden(AnyView(DiscoverCollectionOpeningPanel([] {})), 240, 110, "discover-opening-panel", 0.02);
}

// ---- The screen in a window over the view model -------------------------------------------------

// Answers every alert with the button `answer` and keeps what it was asked.
class AnsweringPresenter final : public platform::ui::DialogPresenter {
public:
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> completion) override {
        // The request is kept before the answer is given, since the completion runs inside this
        // call and can already change what the screen shows.
        alerts.push_back(request);
        // `answer` is a zero-based index into the request's buttons: with "Try Again" and
        // "Cancel", 0 picks the first and 1 the second.
        completion(platform::ui::ModalResponse::firstButton + answer);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest&, platform::ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)> completion) override {
        // An open panel is answered at once with no files chosen.
        completion({});
    }
    std::vector<platform::ui::AlertRequest> alerts;
    long answer = 1; // "Cancel"
};

class DiscoverScreenTest : public DiscoverModelTest {
protected:
    // Prepares the stored catalog but no view model: a test calls `makeModel()` itself, before
    // `screen()`. The page holds two ordinary shelves, "x" and "y", with twelve items each, and
    // one shelf of collection cards.
    void SetUp() override {
        platform::ui::setDialogPresenter(presenter);
        StoredPage home = storedPage("local", {{"x", numbered("x", 12)}, {"y", numbered("y", 12)}});
        StoredShelf cards;
        cards.identifier = "cards";
        cards.title = "Collections";
        cards.style = "collectionCards";
        cards.payload = cardsPayload({"night", "sea"});
        home.shelves.push_back(cards);
        // `home` is copied into the list here, so the cards shelf has to be added before this call
        // to be part of the stored page.
        storeCatalog({home});
        catalog->checked = true;
    }
    // Builds the screen around the current `model`. The provider closure keeps a strong reference,
    // so a screen value left alive in a test also keeps the view model alive. The hero media
    // source answers each request with nothing, so no picture is loaded.
    DiscoverContentView screen(bool modern) {
        auto made = model;
        return DiscoverContentView(
            modern, [made] { return made; },
            [] { return DiscoverHeroMediaStore::make(DiscoverHeroMediaStore::MediaSource{
                     [](const std::string&) { return DiscoverHeroMediaStore::Image(); },
                     [](std::string) -> core::Task<DiscoverHeroMediaStore::Image> { co_return nullptr; },
                     [](const std::string&) { return std::optional<platform::foundation::URL>(); },
                     {}}); },
            DiscoverTagBlockingPreferences::make(suite), router);
    }
    // Hosts the screen in a window and lets it settle.
    void host(DiscoverContentView view) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 1100, 800));
        hosting = std::make_shared<declarative::HostingView>(AnyView(view).frame(1100, 800));
        hosting->setFrame(platform::graphics::Rect(0, 0, 1100, 800));
        window->setContentView(hosting);
        // The first update mounts the screen and starts its work, `settle()` lets that work
        // finish, and the second update shows what it changed.
        hosting->updateNow();
        settle();
        hosting->updateNow();
    }
    void TearDown() override {
        // Tests that do not host the screen, or have dropped the window already, arrive here with
        // a null pointer.
        if (window)
            window->close();
        // Work set off by closing the window runs while the presenter is still installed; it is
        // removed last so that later tests do not get this one.
        settle();
        platform::ui::setDialogPresenter(nullptr);
    }
    // Shared with the dialog system, so a test can read `alerts` after the screen has presented
    // something.
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

TEST_F(DiscoverScreenTest, TheFirstAppearanceLoadsOnceAndTheCurrentListDecidesTheState) {
    makeModel();
    // As before the screen's first appearance: it marks the model loading and fetches.
    model->setHasLoadedData(false);
    model->setIsLoading(false);
    auto view = screen(true);
    host(view);
    // The flag was set to false above, so a true value here comes from hosting the screen.
    EXPECT_TRUE(model->hasLoadedData());
    settle();
    ASSERT_FALSE(model->sections().empty());
    ASSERT_FALSE(model->modernEntries().empty());
    EXPECT_EQ(view.pageState(), DiscoverPageState::content);
    // A second appearance starts no fetch and leaves the flags.
    model->setIsLoading(false);
    view.appeared();
    EXPECT_FALSE(model->isLoading());
}

TEST_F(DiscoverScreenTest, TheViewModelGoesWithTheScreensWindow) {
    makeModel();
    const std::weak_ptr<DiscoverViewModel> weak = model;
    // The screen is passed as a temporary on purpose: a named local would hold the model through
    // its provider closure, and the weak pointer could not expire.
    host(screen(true));
    window->close();
    window.reset();
    hosting.reset();
    // The test's own reference goes after the window and the hosting view. The settling that
    // follows lets queued work release what it still holds before the check.
    model.reset();
    settle();
    EXPECT_TRUE(weak.expired()) << "nothing the screen made keeps its view model";
}

TEST_F(DiscoverScreenTest, ShelfCommandsActivationAndTheAlert) {
    makeModel();
    auto view = screen(true);
    host(view);
    settle();

    // Two commands for the same shelf and delta: sequence numbers one apart.
    view.navigateShelf("x", 1);
    // Taken as a copy, because the next command replaces the stored one. The growing sequence is
    // what makes two otherwise equal commands differ.
    const auto first = *view.shelfNavigationCommand;
    view.navigateShelf("x", 1);
    const auto second = *view.shelfNavigationCommand;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->sequence, first->sequence + 1);
    EXPECT_EQ(second->sectionID, "x");
    EXPECT_EQ(second->delta, 1);

    // A collection card pushes its collection's route; Discover stays the base.
    const auto cardsID = [this] {
        // Finds the cards shelf by its placement instead of assuming its entry id. The empty
        // string for "not found" is caught by the assertion below.
        for (const auto& entry : model->modernEntries())
            if (entry.content.placement())
                return entry.id;
        return std::string();
    }();
    ASSERT_FALSE(cardsID.empty());
    view.activate("night", cardsID);
    auto pushed = router->browserRoute.get();
    // The size and the type are asserted before the element is read, so a wrong route ends the
    // test here instead of failing in an invalid access.
    ASSERT_EQ(pushed.size(), 1u);
    ASSERT_TRUE(pushed[0].is<DiscoverCollection>()) << pushed[0].ordinal() << " " << cardsID;
    EXPECT_EQ(pushed[0].get<DiscoverCollection>()->id, "night");

    // An item the shelf does not hold opens nothing and has no menu.
    const auto shelfID = model->collectionPresentation().ordinarySections.at(0).id;
    view.activate("nobody", shelfID);
    // The one route is still the collection pushed above. The shelf itself is found and has its
    // twelve items, so it is the unknown item that stops the activation.
    EXPECT_EQ(router->browserRoute.get().size(), 1u);
    EXPECT_FALSE(view.contextMenu({"nobody", shelfID}));
    EXPECT_EQ(view.items(shelfID)->size(), 12u);

    // The alert shows while an error is set; answering it ("Cancel") clears the error.
    const auto error = DiscoverCollectionLoadError::unavailableMember("m");
    model->setCollectionSelectionError(std::make_exception_ptr(error));
    // One pass lets the screen see the error and a second lets the alert be presented. The
    // presenter answers within that call, so the error is already cleared when the checks run.
    settle();
    hosting->updateNow();
    settle();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].messageText, "Couldn’t Open Wallpaper");
    EXPECT_EQ(presenter->alerts[0].informativeText, error.localizedDescription());
    EXPECT_EQ(presenter->alerts[0].buttons, (Names{"Try Again", "Cancel"}));
    EXPECT_FALSE(model->collectionSelectionError()) << "dismissing the alert clears the error";
    // A further update with the error gone must not ask again, so the count stays at one.
    hosting->updateNow();
    settle();
    EXPECT_EQ(presenter->alerts.size(), 1u) << "presenting it again needs a new error";
}

TEST_F(DiscoverScreenTest, ACardThatIsAlsoInAWallpapersShelfOpensTheCollection) {
    makeModel();
    // One entry id files a cards shelf and a wallpapers shelf listing the same id.
    auto night = collection("night", "rec-night", {"night", "n2"});
    // The members are given as loaded items too, so "night" names both the collection and its
    // first item, and the activation has two possible targets.
    night.items = items({"night", "n2"});
    std::vector<DiscoverPresentationEntry> entries{
        DiscoverPresentationEntry::collection(
            DiscoverCollectionPlacement::make("dup", "Cards", "collectionCards", {night})),
        DiscoverPresentationEntry::collection(
            DiscoverCollectionPlacement::make("dup", "Walls", "collectionWallpapers", {night}))};
    // Puts the entries straight into the model, bypassing the stored catalog, because both must
    // carry the id "dup".
    model->applyModernEntries(entries);
    // Checks the setup: the card has to be found under the shared id, or the activation below
    // would prove nothing about which target wins.
    ASSERT_TRUE(model->collectionCard("dup", "night"));
    auto view = screen(true);
    view.activate("night", "dup");
    auto pushed = router->browserRoute.get();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_TRUE(pushed[0].is<DiscoverCollection>());
    // The route alone does not rule out that a wallpaper was being opened as well, so this is
    // checked separately.
    EXPECT_FALSE(model->isOpeningCollectionWallpaper());
}

TEST_F(DiscoverScreenTest, ARestoredHeroItemCountsOnlyWhileAmongTheItems) {
    makeModel();
    auto view = screen(false);
    auto& store = *view.restorationStore;
    // The id is filtered when read and not erased, so an item that returns to the hero list later
    // can still be restored.
    store.heroItemID = "not-a-hero";
    EXPECT_FALSE(view.restoredHeroItemID());
    EXPECT_EQ(store.heroItemID, std::optional<std::string>("not-a-hero")) << "the stored id stays";
    // Cleared by hand, since reading it through the screen left the stored value in place.
    store.heroItemID.reset();
    // The classic frame's constants.
    const auto c = DiscoverContentView::makeClassicHeroConfiguration();
    EXPECT_DOUBLE_EQ(c.minimumHeroHeight, 470);
    EXPECT_DOUBLE_EQ(c.maximumHeroHeight, 700);
    EXPECT_DOUBLE_EQ(c.transitionMaterialVerticalOffset, -70);
    EXPECT_EQ(c.transitionMaterial, platform::ui::VisualEffectView::Material::hudWindow);
}

} // namespace
