// The screen's handlers over a real data store: the empty states and their actions, the
// deletion of a multi-selection, dimming under quick look, the section switch, typing and the
// column count.
#include "Marivolt/LibraryScreen/Screen/tests/LibraryScreenFixture.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"

namespace marivolt::testing {
namespace {

namespace ModalResponse = platform::ui::ModalResponse;

// The one item is in Favorites but does not match the text, so the empty state comes from the
// search. Its action must clear that search and leave the route alone, unlike the empty library's
// action, which navigates to Browse.
TEST_F(LibraryScreenTest, ASearchWithoutMatchesInFavoritesOffersClearSearch) {
    addLocal(std::string("L1"), 100, "Dunes");
    loadProfile({"L1"});
    auto screen = makeScreen();
    // Choosing the section takes the place of the loadLibrary() call that the tests of the whole
    // library make.
    screen->viewModel()->setSelectedSection(LibrarySection::favorites);
    ASSERT_TRUE(settlesOn({"L1"}));
    screen->searchText = std::string("glacier");
    EXPECT_TRUE(screen->filteredItems().empty());
    auto empty = screen->emptyState();
    EXPECT_EQ(empty.title, "No Results");
    EXPECT_EQ(empty.message, "No marivolts in Favorites match your search. Try another name or description.");
    EXPECT_EQ(empty.actionTitle, "Clear Search");
    screen->emptyStateAction();
    // The search text and the field's own string are two properties. Both are read, because
    // clearing one alone would leave the field showing a text that no longer filters.
    EXPECT_EQ(screen->searchText.get(), "");
    EXPECT_EQ(screen->searchField()->string.get(), "");
    EXPECT_EQ(idsOf(screen->filteredItems()), Ids{"L1"});
    EXPECT_EQ(router_->currentBaseRoute.get(), BrowserRoute::discover());
}

// Chips combine with "and", and the search text counts beside them. Clearing the filters has to
// reset both, or the grid could stay narrowed by the one left over.
TEST_F(LibraryScreenTest, AChipNarrowsTheGridAndClearFiltersEmptiesChipAndSearch) {
    addLocal(std::string("video"), 100, "Plain");
    addLocal(std::string("scene-a"), 200, "Sound scene");
    // Only "scene-a" gets a capability. "video" has no entry, so a switched-on chip leaves it out.
    installed_ = {{"scene-a", SceneCapabilities::sound}};
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"scene-a", "video"}));
    // A chip is offered for a capability that an item has. Here that is sound alone, as nothing in
    // the library is interactive.
    ASSERT_EQ(screen->capabilityChips().size(), 1u);
    screen->toggleCapabilityFilter(SceneCapabilities::sound);
    EXPECT_EQ(idsOf(screen->filteredItems()), Ids{"scene-a"});
    // With both chips on an item needs both capabilities. "scene-a" has sound but is not
    // interactive, so the second chip takes the result from one item to none.
    screen->toggleCapabilityFilter(SceneCapabilities::interactive);
    EXPECT_TRUE(screen->filteredItems().empty());
    // Blanks do not count as a search, so the message speaks of the filters only. The raw text is
    // still three spaces, which lets the check after the action show that the text is emptied too.
    screen->searchText = std::string("   ");
    auto empty = screen->emptyState();
    EXPECT_EQ(empty.message, "No marivolts in Library have everything the chosen filters ask for.");
    EXPECT_EQ(empty.actionTitle, "Clear Filters");
    // The chips that are on show even though no item has them.
    EXPECT_EQ(screen->capabilityChips().size(), 2u);
    screen->emptyStateAction();
    EXPECT_TRUE(screen->capabilityFilter.get().isEmpty());
    EXPECT_EQ(screen->searchText.get(), "");
    EXPECT_EQ(idsOf(screen->filteredItems()), (Ids{"scene-a", "video"}));
}

// A text of nothing but white space, a line break included, must not turn the empty library into a
// search without results. The title and the action both depend on that choice.
TEST_F(LibraryScreenTest, BlanksAreNoSearchAndTheEmptyLibraryOpensBrowse) {
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({}));
    screen->searchText = std::string(" \n ");
    EXPECT_FALSE(screen->hasActiveFilters());
    EXPECT_EQ(screen->emptyState().title, "Your Library is Empty");
    screen->emptyStateAction();
    EXPECT_EQ(router_->currentBaseRoute.get(), BrowserRoute::browse());
    // Nothing was cleared: the action navigated instead.
    EXPECT_EQ(screen->searchText.get(), " \n ");
}

// Three items are selected but only two are local. The question, the cells' menus and the deletion
// must all work from the two, while the selection itself keeps all three until the user confirms.
TEST_F(LibraryScreenTest, DeletingASelectionWithARemoteItemAsksForTheLocalOnes) {
    addLocal(std::string("L1"), 100, "One");
    addLocal(std::string("L2"), 200, "Two");
    // R1 is published and listed in the profile but never added to the local store, so it shows in
    // Favorites without an entity that could be deleted.
    publishRecord("R1");
    loadProfile({"L1", "R1", "L2"});
    auto screen = makeScreen();
    screen->viewModel()->setSelectedSection(LibrarySection::favorites);
    // The order is not the profile's L1, R1, L2. L2 (200) comes before L1 (100) by date, and the
    // remote item follows the local ones.
    ASSERT_TRUE(settlesOn({"L2", "L1", "R1"}));
    screen->selectionState()->setSelectedIds({"L1", "L2", "R1"});
    screen->selectionState()->setAnchorId(std::string("L1"));
    // The cells' menus: the multi-selection holds the two local wallpapers, in the section's order.
    auto entities = screen->multiSelection("R1");
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0]->identifier(), std::optional<std::string>("L2"));
    // An id outside the selection gets no multi-selection, so a menu opened on an unselected cell
    // does not act on the selected ones.
    EXPECT_TRUE(screen->multiSelection("elsewhere").empty());

    // The fixture shows no alert. It stores the alert with its completion in alerts_, and the test
    // answers for the user by calling that completion with a button's response.
    screen->confirmDeleteSelected();
    ASSERT_EQ(alerts_.size(), 1u);
    const auto& question = *alerts_[0].alert;
    EXPECT_EQ(question.messageText, "Delete 2 Marivolts?");
    EXPECT_EQ(question.informativeText, "This action cannot be undone.");
    EXPECT_EQ(question.buttonTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    // Cancel changes nothing.
    alerts_[0].completion(ModalResponse::secondButton);
    // That nothing happens can only be seen after giving it time: the executor runs for 20 ms, so
    // a deletion started by Cancel would have recorded its request by the check.
    idle();
    EXPECT_TRUE(deleteRequests_.empty());
    EXPECT_EQ(screen->selectionState()->selectedIds().size(), 3u);

    screen->confirmDeleteSelected();
    ASSERT_EQ(alerts_.size(), 2u);
    alerts_[1].completion(ModalResponse::firstButton);
    // The selection is cleared before the deletion starts.
    EXPECT_TRUE(screen->selectionState()->selectedIds().empty());
    // The anchor goes with the selection. A kept anchor would name L1, which is about to be
    // deleted, as the start of a later range.
    EXPECT_FALSE(screen->selectionState()->anchorId());
    // The players are told of an item after its deletion has finished, so two entries here mean
    // that both deletions are through. Waiting for the requests alone would stop too early.
    ASSERT_TRUE(settle([&] { return removedFromPlayers_.size() == 2; }));
    // The deletions run in the section's order, L2 then L1, and not in the order in which the ids
    // were given to the selection.
    EXPECT_EQ(deleteRequests_, (Ids{"L2", "L1"}));
    EXPECT_EQ(removedFromPlayers_, (Ids{"L2", "L1"}));
    // Each deletion carries the account session taken when the user confirmed.
    ASSERT_EQ(sessions_.size(), 2u);
    EXPECT_TRUE(sessions_[0].has_value());
}

// B fails between two items that succeed. The run must go on to C, and the failure must reach both
// the user and the log.
TEST_F(LibraryScreenTest, AFailedDeletionIsShownAndTheOthersStillGo) {
    addLocal(std::string("A"), 300, "A");
    addLocal(std::string("B"), 200, "B");
    addLocal(std::string("C"), 100, "C");
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B", "C"}));
    // The fixture's deletion records the request, waits a turn and then throws for an id in this
    // set. B therefore appears in deleteRequests_ but never in deleted_.
    failing_ = {"B"};
    screen->selectionState()->setSelectedIds({"A", "B", "C"});
    screen->confirmDeleteSelected();
    ASSERT_EQ(alerts_.size(), 1u);
    alerts_[0].completion(ModalResponse::firstButton);
    ASSERT_TRUE(screen->deletionTask());
    // The end of the task is awaited rather than a number of deletions, because the failing item
    // adds nothing to deleted_ or removedFromPlayers_.
    ASSERT_TRUE(settle([&] { return screen->deletionTask()->isDone(); }));
    EXPECT_EQ(deleteRequests_, (Ids{"A", "B", "C"}));
    EXPECT_EQ(deleted_, (Ids{"A", "C"}));
    // The players hear only of the deleted ones.
    EXPECT_EQ(removedFromPlayers_, (Ids{"A", "C"}));
    // The first alert is the question and the second the failure. Its text is the message of the
    // exception that the fixture threw.
    ASSERT_EQ(alerts_.size(), 2u);
    EXPECT_EQ(alerts_[1].alert->messageText, "The file “B” couldn’t be removed.");
    EXPECT_EQ(loggedCount("Failed to delete selected library item B: The file “B” couldn’t be removed.",
                          LogType::error),
              1);
    // The same text without an id also counts one, so neither A nor C was logged as failed.
    EXPECT_EQ(loggedCount("Failed to delete selected library item", LogType::error), 1);
}

// The opacity is worked out from the item under quick look: without one every cell is at 1.0, with
// one only that item's cell stays there. Dismissing must therefore bring A back without any other
// call.
TEST_F(LibraryScreenTest, QuickLookDimsEveryOtherCell) {
    addLocal(std::string("A"), 300);
    addLocal(std::string("B"), 200);
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B"}));
    EXPECT_EQ(screen->cellOpacity("A"), 1.0);
    EXPECT_EQ(screen->cellOpacity("B"), 1.0);
    screen->qlState()->setItem(itemWithId("B"));
    EXPECT_EQ(screen->cellOpacity("A"), 0.4);
    EXPECT_EQ(screen->cellOpacity("B"), 1.0);
    screen->dismissQuickLook();
    EXPECT_EQ(screen->cellOpacity("A"), 1.0);
}

// A is in both sections, so it would be possible to keep it selected across the switch. The test
// holds that the selection, its anchor, the inspector and the focus of the speed field are dropped
// all the same.
TEST_F(LibraryScreenTest, ASectionSwitchClearsTheSelectionAndTheInspector) {
    addLocal(std::string("A"), 300);
    addLocal(std::string("B"), 200);
    loadProfile({"A"});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B"}));
    // A plain click selects A alone and the command click adds B to it, which gives the two
    // selected items that the log line later reports.
    screen->tap(itemWithId("A"), LibrarySelectionState::ClickModifier::none);
    screen->tap(itemWithId("B"), LibrarySelectionState::ClickModifier::command);
    ASSERT_EQ(screen->selectionState()->selectedIds().size(), 2u);
    // The inspector has to hold an item before the switch, or finding it empty afterwards would
    // prove nothing.
    ASSERT_TRUE(screen->inspectorState()->item());
    // The focus passes to quick look's state at once, without a turn of the executor, so that the
    // inspector owns the keys while its field is being edited.
    screen->speedFocused = true;
    EXPECT_TRUE(screen->qlState()->inspectorOwnsKeys);

    screen->viewModel()->setSelectedSection(LibrarySection::favorites);
    ASSERT_TRUE(settlesOn({"A"}));
    EXPECT_TRUE(screen->selectionState()->selectedIds().empty());
    EXPECT_FALSE(screen->selectionState()->anchorId());
    // "No Selection" shows: the inspector has no item, even though A is in this section too.
    EXPECT_FALSE(screen->inspectorState()->item());
    EXPECT_FALSE(screen->speedFocused.get());
    // The count is 2 although the selection is empty by now: the line reports the selection as it
    // was before the switch cleared it, beside the section that was switched to.
    EXPECT_EQ(loggedCount("[LibraryLayout] sectionChange section=Favorites selectedCount=2", LogType::info),
              1);
}

// An item can leave the inspector in two ways: a search hides it, or the store loses it. Both are
// covered, the first with B and the second with C.
TEST_F(LibraryScreenTest, TypingScrollsToTheFirstResultAndAGoneItemLeavesTheInspector) {
    addLocal(std::string("A"), 300, "Aurora");
    addLocal(std::string("B"), 200, "Borealis");
    addLocal(std::string("C"), 100, "Aurora again");
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B", "C"}));
    screen->tap(itemWithId("B"), LibrarySelectionState::ClickModifier::none);
    // The field's text is the search text; the grid goes back to the first match in the
    // shown order, and the inspector lets go of B, no longer shown.
    screen->searchField()->string = std::string("aurora");
    EXPECT_EQ(screen->searchText.get(), "aurora");
    EXPECT_EQ(screen->gridScrollTarget.get(), std::optional<std::string>(screen->sortedItems().front().id()));
    // "aurora" matches A and C whatever the case of the letters. B, titled "Borealis", drops out
    // and takes its selection with it.
    EXPECT_EQ(screen->sortedItems().size(), 2u);
    EXPECT_FALSE(screen->inspectorState()->item());
    EXPECT_TRUE(screen->selectionState()->selectedIds().empty());
    screen->searchText = std::string("nothing like it");
    // Without a match there is no item to scroll to, so the earlier target must not be left
    // standing.
    EXPECT_FALSE(screen->gridScrollTarget.get());

    // An inspected wallpaper deleted from the store leaves the inspector.
    screen->searchText = std::string();
    // The search was emptied just before, so C is shown again and can be inspected. Under the last
    // text the grid held nothing.
    screen->tap(itemWithId("C"), LibrarySelectionState::ClickModifier::none);
    ASSERT_TRUE(screen->inspectorState()->item());
    store_->context()->deleteObject(itemWithId("C").marivolt());
    store_->context()->save();
    ASSERT_TRUE(settlesOn({"A", "B"}));
    EXPECT_FALSE(screen->inspectorState()->item());
    // The total of 2 is counted after the deletion: A and B are left of the three.
    EXPECT_EQ(loggedCount("[LibraryLayout] clearInspectorMissing id=C total=2", LogType::info), 1);
}

// The filtered and sorted items are kept between reads; a change of a title or a description
// in the store, saved or not, and a rollback of such changes, are seen on the next read, before
// the view model publishes anything.
TEST_F(LibraryScreenTest, TheKeptSearchResultsFollowRenamesEditsAndARollback) {
    // The entities are kept so that the steps can edit them directly in the store, with no call to
    // the screen that could tell it of the change.
    auto a = addLocal(std::string("A"), 300, "Aurora");
    auto b = addLocal(std::string("B"), 200, "Borealis");
    auto c = addLocal(std::string("C"), 100, "Cirrus");
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B", "C"}));
    screen->searchText = std::string("aurora");
    ASSERT_EQ(idsOf(screen->sortedItems()), Ids{"A"});

    struct Step {
        const char* what;
        std::function<void()> change;
        Ids filtered;
    };
    // The steps build on one another. After the saved edit the titles are A "Glacier", B "Aurora
    // two" and C "Cirrus" with the details "Clouds", so only B matches. The unsaved rename brings
    // A in, and the rollback takes it out again.
    const std::vector<Step> steps{
        {"a rename into the search", [&] { b->setTitle(std::string("Aurora two")); }, {"A", "B"}},
        {"a rename out of it", [&] { a->setTitle(std::string("Glacier")); }, {"B"}},
        {"a description that matches", [&] { c->setDetails(std::string("An aurora at night")); }, {"B", "C"}},
        {"a saved edit", [&] {
             c->setDetails(std::string("Clouds"));
             // Saving writes the whole context, the two earlier renames included. The later
             // rollback therefore returns A to "Glacier" and not to the "Aurora" it began with.
             store_->context()->save();
         }, {"B"}},
        {"an unsaved rename", [&] { a->setTitle(std::string("Aurora")); }, {"A", "B"}},
        {"a rollback", [&] { store_->context()->rollback(); }, {"B"}},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(idsOf(screen->filteredItems()), step.filtered) << step.what;
        EXPECT_EQ(idsOf(screen->sortedItems()), step.filtered) << step.what;
    }

    // The title order follows a rename too.
    screen->searchText = std::string();
    for (const auto& option : LibraryViewModel::librarySortOptions())
        if (option.title == "Title")
            screen->viewModel()->setSelectedSort(option);
    // With the search emptied all three show: "Aurora two", "Cirrus", "Glacier". Renaming B to
    // "Zephyr" then moves it from the first place to the last.
    ASSERT_EQ(idsOf(screen->sortedItems()), (Ids{"B", "C", "A"}));
    b->setTitle(std::string("Zephyr"));
    EXPECT_EQ(idsOf(screen->sortedItems()), (Ids{"C", "A", "B"}));
}

// The ids and dates the screen keeps beside the search texts, typed key by key with a change
// between the keys: the grid's ids are the items' own and the date order follows every change.
TEST_F(LibraryScreenTest, TheKeptIdsAndDatesFollowEveryChangeBetweenTheKeys) {
    // All three titles contain every key up to "aurora", so until then a wrong result can only
    // come from the ids or the order. "aurora t" is the first text to leave A out.
    auto a = addLocal(std::string("A"), 300, "Aurora");
    auto b = addLocal(std::string("B"), 200, "Aurora two");
    auto c = addLocal(std::string("C"), 100, "Aurora three");
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B", "C"}));
    // Options are found by their title. A title that no option has would leave the sort as it was.
    auto sortBy = [&](const std::string& title) {
        for (const auto& option : LibraryViewModel::librarySortOptions())
            if (option.title == title)
                screen->viewModel()->setSelectedSort(option);
    };
    // The grid's entries: each id as the screen keeps it, checked against its item's.
    auto gridIds = [&] {
        Ids ids;
        screen->forEachSortedItem([&](const std::string& id, const LibraryItem& item) {
            EXPECT_EQ(id, item.id());
            ids.push_back(id);
        });
        return ids;
    };
    sortBy("Newest");
    // This first key derives ids and dates before any step runs, so there are kept values that the
    // steps can make out of date.
    screen->searchText = std::string("a");
    ASSERT_EQ(gridIds(), (Ids{"A", "B", "C"}));

    struct Step {
        const char* key;
        const char* what;
        std::function<void()> change;
        Ids shown;
    };
    // C's new date 400 puts it before A (300) and B (200), and the rollback restores 300, 200,
    // 100. B's saved 500 then gives B, A, C. "Oldest" turns that round to C, A, B, and the last
    // key leaves C and B.
    const std::vector<Step> steps{
        {"au", "a newer date", [&] { c->setInsertedAt(platform::foundation::Date(400)); }, {"C", "A", "B"}},
        {"aur", "a new id", [&] { a->setIdentifier(std::string("A2")); }, {"C", "A2", "B"}},
        {"auro", "a rollback of both", [&] { store_->context()->rollback(); }, {"A", "B", "C"}},
        {"auror", "a saved date", [&] {
             b->setInsertedAt(platform::foundation::Date(500));
             store_->context()->save();
         }, {"B", "A", "C"}},
        {"aurora", "nothing", [] {}, {"B", "A", "C"}},
        {"aurora", "the other order", [&] { sortBy("Oldest"); }, {"C", "A", "B"}},
        {"aurora t", "a key that leaves one out", [] {}, {"C", "B"}},
    };
    for (const auto& step : steps) {
        // The change comes before the key, so the new text is derived from kept values that the
        // change has just made stale.
        step.change();
        screen->searchText = std::string(step.key);
        EXPECT_EQ(gridIds(), step.shown) << step.what;
        EXPECT_EQ(idsOf(screen->sortedItems()), step.shown) << step.what;
    }
}

// The screen's matches and their order for a table of texts, under every sort, with and without a
// chip, typed one after another (so the kept texts, ids, dates and the kept date order serve the
// later ones): each the view model's matches, filtered by the chip and sorted by the option's own
// stable sort. Equal dates keep the items' order; an item without a date (no strict date order)
// takes the sort of the matches alone.
TEST_F(LibraryScreenTest, EveryTextAndSortGivesTheMatchesInTheSortsOwnOrder) {
    // The dates are chosen for their ties: A, B and G share 300, C and D share 200. Accents and
    // capitals vary between titles and details, so matching and ordering are both put to the test.
    addLocal(std::string("A"), 300, "Café au lait", 1920, 1080)->setDetails(std::string("Morning"));
    addLocal(std::string("B"), 300, "CAFE NOIR", 3840, 2160);
    addLocal(std::string("C"), 200, "cafe", 1280, 720);
    addLocal(std::string("D"), 200, "Dunes", 1920, 1080)->setDetails(std::string("A CAFÉ by the sea"));
    addLocal(std::string("E"), 100, "Glacier", 640, 480)->setDetails(std::string("ice"));
    addLocal(std::string("F"), 50, "Über Straße", 1920, 1200);
    addLocal(std::string("G"), 300, "Aurora", 1920, 1080);
    store_->context()->save();
    // Every entry has sound, so being in this map is enough for check() to tell whether an item
    // passes the chip.
    installed_ = {{"C", SceneCapabilities::sound}, {"D", SceneCapabilities::sound}, {"G", SceneCapabilities::sound}};
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(core::MainExecutor::shared().runUntil(
        [&] { return !screen->viewModel()->isLoading() && screen->viewModel()->items().size() == 7; }, 10s));

    // Texts grow, shrink and come back: "caf" is typed again after "café noir", and "a" and the
    // empty text return later. Kept results thus serve longer, shorter and repeated texts, with
    // blanks and texts without a match in between.
    const std::vector<std::string> texts{"",     "c",    "ca",      "caf",  "cafe", "CAFÉ",   "Cafe n", "café noir",
                                         "caf",  "   ",  " cafe  ", "a",    "sea",  "uber",   "über",   "STRASSE",
                                         "zzz",  "au l", "",        "e",    "ic",   "Aurora", "a"};
    auto check = [&](const char* phase) {
        for (const auto& option : LibraryViewModel::librarySortOptions()) {
            screen->viewModel()->setSelectedSort(option);
            for (const bool chip : {false, true}) {
                // The call toggles, so it is made only when the chip is not yet as wanted. Each
                // sort option ends with the chip on, and the next one has to switch it off first.
                if (screen->capabilityFilter.get().contains(SceneCapabilities::sound) != chip)
                    screen->toggleCapabilityFilter(SceneCapabilities::sound);
                for (const auto& text : texts) {
                    screen->searchText = text;
                    std::vector<LibraryItem> matches;
                    for (const auto& item : screen->viewModel()->items(text))
                        if (!chip || installed_.contains(item.id()))
                            matches.push_back(item);
                    const auto where = std::string(phase) + ", " + option.title + (chip ? ", sound" : "") +
                                       ", \"" + text + "\"";
                    EXPECT_EQ(idsOf(screen->filteredItems()), idsOf(matches)) << where;
                    // The expected order comes from the view model's own sort over matches
                    // gathered afresh, so none of the screen's kept data enters into it.
                    const auto expected = idsOf(LibraryViewModel::sorted(matches, option));
                    EXPECT_EQ(idsOf(screen->sortedItems()), expected) << where;
                    Ids grid;
                    screen->forEachSortedItem([&](const std::string& id, const LibraryItem& item) {
                        EXPECT_EQ(id, item.id()) << where;
                        grid.push_back(id);
                    });
                    EXPECT_EQ(grid, expected) << where;
                }
            }
        }
    };
    // Each phase runs the whole table again on the same screen, so the results kept from one phase
    // are there to go stale in the next.
    check("every item dated");
    // A new date moves the order; then an item without a date.
    screen->searchText = std::string("zzz");
    itemWithId("E").marivolt()->setInsertedAt(platform::foundation::Date(400));
    check("a date changed");
    // C shared the date 200 with D. Without a date it cannot be placed by comparing dates, so an
    // order kept by date no longer serves for the matches.
    itemWithId("C").marivolt()->setInsertedAt(std::nullopt);
    store_->context()->save();
    check("an item without a date");
}

// A text taken back ("caf" to "ca") finds what was derived for it while nothing it depends on
// changed, and derives again after any change between the keys: a title, a date, the sort, the
// chips, an item added or deleted. Each time the screen shows what a fresh derivation gives.
TEST_F(LibraryScreenTest, ATextTakenBackShowsItsMatchesAsTheyAreNow) {
    // At the start "ca" matches A, B and D, and "caf" only A and D. Going back from "caf" to "ca"
    // must therefore bring B in again.
    addLocal(std::string("A"), 300, "Café au lait");
    addLocal(std::string("B"), 250, "Cascade");
    addLocal(std::string("C"), 200, "Dunes");
    addLocal(std::string("D"), 150, "Cafeteria");
    installed_ = {{"A", SceneCapabilities::sound}, {"C", SceneCapabilities::sound}};
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B", "C", "D"}));
    const auto options = LibraryViewModel::librarySortOptions();
    // Either switch turns off the reuse of earlier results. The shown items are checked in both
    // cases, and only the check that the same entries come back depends on this.
    const bool keepsDerivations =
        !platform::foundation::environmentSwitch("MARIVOLT_LIBRARY_NO_EARLIER_DERIVATIONS") &&
        !platform::foundation::environmentSwitch("MARIVOLT_NO_LIBRARY_FILTER_CACHE");
    // The changes pile up, as nothing is undone between rounds. The chip stays on when E is added,
    // and E has no sound, so "ca" still shows only A and C although the item count has changed.
    const std::vector<std::pair<std::string, std::function<void()>>> between{
        {"nothing", [] {}},
        {"a title that now matches", [&] { itemWithId("C").marivolt()->setTitle(std::string("Casbah")); }},
        {"a title that no longer matches", [&] { itemWithId("B").marivolt()->setTitle(std::string("Waterfall")); }},
        {"a new date", [&] { itemWithId("D").marivolt()->setInsertedAt(platform::foundation::Date(400)); }},
        {"another sort", [&] { screen->viewModel()->setSelectedSort(options.back()); }},
        {"a chip", [&] { screen->toggleCapabilityFilter(SceneCapabilities::sound); }},
        {"an item added",
         [&] {
             addLocal(std::string("E"), 500, "Cave");
             // An ASSERT inside a lambda leaves only the lambda. If the wait runs out, the failure
             // is recorded and the loop goes on with its checks.
             ASSERT_TRUE(core::MainExecutor::shared().runUntil(
                 [&] { return screen->viewModel()->items().size() == 5; }, 10s));
         }},
        {"an item deleted",
         [&] {
             store_->context()->deleteObject(itemWithId("A").marivolt());
             store_->context()->save();
             ASSERT_TRUE(core::MainExecutor::shared().runUntil(
                 [&] { return screen->viewModel()->items().size() == 4; }, 10s));
         }},
    };
    // Computes the result anew from the view model's items, the chip and the sort in force, then
    // compares it with the screen's items and with its grid entries.
    auto expectFresh = [&](const std::string& where) {
        const auto text = screen->searchText.get();
        std::vector<LibraryItem> matches;
        for (const auto& item : screen->viewModel()->items(text))
            if (!screen->capabilityFilter.get().contains(SceneCapabilities::sound) || installed_.contains(item.id()))
                matches.push_back(item);
        const auto expected = idsOf(LibraryViewModel::sorted(matches, screen->viewModel()->selectedSort()));
        EXPECT_EQ(idsOf(screen->sortedItems()), expected) << where << ", \"" << text << "\"";
        Ids grid;
        for (const auto& entry : *screen->sortedEntries())
            grid.push_back(entry.id);
        EXPECT_EQ(grid, expected) << where << ", the grid's entries";
    };
    for (const auto& [what, change] : between) {
        // Holding the shared pointer keeps the old entries alive, so a newly derived vector cannot
        // land at the same address and pass for the kept one.
        std::shared_ptr<const std::vector<LibraryGridEntry>> typed;
        for (const std::string text : {"", "c", "ca", "caf"}) {
            screen->searchText = text;
            expectFresh(what + ", typing");
            if (text == "ca")
                typed = screen->sortedEntries();
        }
        change();
        screen->searchText = std::string("ca");
        expectFresh(what + ", taken back");
        // Kept only while nothing changed (the switches that derive every text again keep none).
        if (keepsDerivations) {
            // This compares pointers, not contents. Without a change the very same vector must
            // come back; after any change it must be another one, even if it lists the same ids.
            EXPECT_EQ(screen->sortedEntries() == typed, what == "nothing") << what;
        }
        // Back to the empty text, so that the next round starts its typing from the same point.
        screen->searchText = std::string("");
        expectFresh(what + ", cleared");
    }
}

TEST_F(LibraryScreenTest, TheColumnCountIsLoggedOnlyWhenItChanges) {
    addLocal(std::string("A"), 300);
    loadProfile({});
    auto screen = makeScreen();
    screen->viewModel()->loadLibrary();
    ASSERT_TRUE(settlesOn({"A"}));
    screen->reportColumnCount(1);
    // The count starts at 1, so reporting 1 is no change and writes nothing.
    EXPECT_EQ(loggedCount("[LibraryLayout] columnCount", LogType::info), 0);
    screen->reportColumnCount(4);
    EXPECT_EQ(loggedCount("[LibraryLayout] columnCount 1->4 section=All total=1 filtered=1", LogType::info),
              1);
    screen->reportColumnCount(4);
    // The shorter text counts every line about columns. It is still 1, so the repeated 4 added
    // none.
    EXPECT_EQ(loggedCount("[LibraryLayout] columnCount", LogType::info), 1);
    EXPECT_EQ(screen->gridColumnCount.get(), 4);
}

// The request comes before the library is loaded and names an item that does not exist yet. The
// screen has to hold on to it until the item appears.
TEST_F(LibraryScreenTest, ALibraryShowRequestInspectsTheWallpaperOnceItIsThere) {
    loadProfile({});
    auto screen = makeScreen();
    screen->requestItem("late");
    screen->viewModel()->loadLibrary();
    // Settling on an empty library must not use up the request: the inspector stays empty, and the
    // item added next is still picked up.
    ASSERT_TRUE(settlesOn({}));
    EXPECT_FALSE(screen->inspectorState()->item());
    addLocal(std::string("late"), 100);
    ASSERT_TRUE(settlesOn({"late"}));
    ASSERT_TRUE(screen->inspectorState()->item());
    EXPECT_EQ(screen->inspectorState()->item()->id(), "late");
    // Meeting the request does what a click would, selecting the item and inspecting it, and also
    // scrolls the grid to it.
    EXPECT_EQ(screen->selectionState()->selectedIds(), LibrarySelectionState::Ids{"late"});
    EXPECT_EQ(screen->gridScrollTarget.get(), std::optional<std::string>("late"));
}

} // namespace
} // namespace marivolt::testing
