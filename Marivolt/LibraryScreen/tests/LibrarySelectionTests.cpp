/*
 * Checks how the inspector's item, the grid's selection and the stored ids move together under
 * section switches, clicks, pruning and arrow keys. The selection holds a set of ids and an anchor
 * for ranges, while the inspector holds one item and a remembered id per section, written through
 * to the preferences. Clicks and key moves take both objects and the shown list, so the tests
 * compare both after a step. Most checks run from tables of cases over the same five wallpapers,
 * and since the preferences outlive a single case, a case sets the remembered state it depends on.
 */
#include "LibraryStateFixture.hpp"

#include <limits>

namespace marivolt::testing {
namespace {

using Click = LibrarySelectionState::ClickModifier;
using Selected = LibrarySelectionState::Ids;

class SelectionTest : public LibraryStateTest {
protected:
    SelectionTest() {
        // A, B, C, D, E in the shown order.
        double at = 500;
        // The dates fall from 500 to 496, so the newest-first order of the store is also the order
        // of this vector, which the range and row cases count on.
        for (const char* id : {"A", "B", "C", "D", "E"})
            items.push_back(LibraryItem::local(addLocal(std::string(id), at--)));
    }
    // Returns a reference into the fixture's vector, which is not changed after construction. An
    // unknown id throws, so a mistyped one ends the test instead of comparing against nothing.
    const LibraryItem& item(const std::string& id) const {
        for (const auto& i : items)
            if (i.id() == id)
                return i;
        throw std::logic_error(id);
    }
    std::vector<LibraryItem> items;
};

TEST_F(SelectionTest, TheInspectorRemembersPerSectionAcrossSwitchesAndRelaunches) {
    auto inspector = std::make_shared<LibraryInspectorState>(&preferences_);
    inspector->switchSection();
    EXPECT_TRUE(loggedContaining("[LibrarySelection] switchSection clearInspector previous=nil"));
    inspector->select(item("B"), LibrarySection::all);
    // The size comes from addLocal's defaults; it sets no duration or file size, hence the zeros.
    EXPECT_TRUE(
        loggedContaining("[LibrarySelection] select section=All id=B source=local recordID=nil media=video "
                         "size=1920x1080 duration=0.00 bytes=0"));
    inspector->select(item("D"), LibrarySection::favorites);
    // Leaving a section drops the inspected item but keeps the remembered ids, so B is still there
    // for "All" after D was chosen in the favourites.
    inspector->switchSection();
    EXPECT_FALSE(inspector->item());
    EXPECT_EQ(inspector->selectedId(LibrarySection::all), "B");
    // A new state reads the stored ids afresh; a state never restores its item from them.
    AppPreferences reread{
        platform::foundation::UserDefaults("library-state-prefs", temporary_ / "prefs.plist")};
    LibraryInspectorState relaunched(&reread);
    EXPECT_EQ(relaunched.selectedId(LibrarySection::all), "B");
    EXPECT_EQ(relaunched.selectedId(LibrarySection::favorites), "D");
    EXPECT_FALSE(relaunched.item());

    struct Case {
        const char* name;
        std::vector<LibraryItem> list;
        bool keepsItem;
        std::optional<std::string> rememberedAll;
    };
    const std::vector<Case> cases = {
        {"a list holding the item", {item("A"), item("B")}, true, "B"},
        {"an empty list", {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Selected anew for each case, because reconciling with the empty list forgets both the
        // item and its id.
        inspector->select(item("B"), LibrarySection::all);
        inspector->reconcile(c.list, LibrarySection::all);
        EXPECT_EQ(inspector->item().has_value(), c.keepsItem) << c.name;
        EXPECT_EQ(inspector->selectedId(LibrarySection::all), c.rememberedAll) << c.name;
        EXPECT_EQ(inspector->selectedId(LibrarySection::favorites), "D") << c.name;
        AppPreferences stored{
            platform::foundation::UserDefaults("library-state-prefs", temporary_ / "prefs.plist")};
        // Forgetting must remove the section's key from the stored map, not leave it with an empty
        // value.
        EXPECT_EQ(stored.librarySelectedItemIdsBySection().get().count("All") > 0,
                  c.rememberedAll.has_value())
            << c.name;
    }
}

TEST_F(SelectionTest, ClicksAsSequences) {
    struct Step {
        const char* id;
        Click modifier;
        Selected selected;
        std::optional<std::string> anchor;
        std::optional<std::string> inspected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A second shift-click replaces the range: from anchor A, C gives A to C, then B shrinks it to
    // A and B. A command-click toggles one item and clears the anchor, so the shift-click on D
    // that follows selects D alone and sets no new anchor. The inspector follows plain and
    // shift-clicks but stays put on a command-click, even when that empties the selection.
    const std::vector<Case> cases = {
        {"shift ranges from the anchor",
         {{"A", Click::none, {"A"}, "A", "A"},
          {"C", Click::shift, {"A", "B", "C"}, "A", "C"},
          {"B", Click::shift, {"A", "B"}, "A", "B"}}},
        {"command clears the anchor",
         {{"A", Click::none, {"A"}, "A", "A"},
          {"C", Click::command, {"A", "C"}, std::nullopt, "A"},
          {"D", Click::shift, {"D"}, std::nullopt, "D"}}},
        {"command on the only selected item",
         {{"B", Click::none, {"B"}, "B", "B"}, {"B", Click::command, {}, std::nullopt, "B"}}},
        {"shift without an anchor", {{"C", Click::shift, {"C"}, std::nullopt, "C"}}},
    };
    for (const auto& c : cases) {
        // Fresh objects for each case, so no selection, anchor or inspected item carries over; the
        // steps within a case build on each other.
        LibrarySelectionState selection;
        LibraryInspectorState inspector(&preferences_);
        for (const auto& step : c.steps) {
            LibrarySelectionState::click(item(step.id), step.modifier, items, LibrarySection::all, selection,
                                         inspector);
            EXPECT_EQ(selection.selectedIds(), step.selected) << c.name << " at " << step.id;
            EXPECT_EQ(selection.anchorId(), step.anchor) << c.name << " at " << step.id;
            EXPECT_EQ(inspector.item() ? std::optional(inspector.item()->id()) : std::nullopt, step.inspected)
                << c.name << " at " << step.id;
        }
    }
    // A search hiding selected items drops them; clearing it does not bring them back.
    LibrarySelectionState selection;
    selection.select("A");
    selection.extendSelection("C", items);
    // A to C are selected with the anchor on A. Of these the list shows just B, so A and C go, and
    // the anchor goes with A.
    selection.prune({item("B"), item("D")});
    EXPECT_EQ(selection.selectedIds(), (Selected{"B"}));
    EXPECT_FALSE(selection.anchorId());
    selection.prune(items);
    EXPECT_EQ(selection.selectedIds(), (Selected{"B"}));
    // Pruning by the shown ids gives the same; one that keeps every selected id announces no
    // change (each keystroke prunes).
    selection.select("C");
    int changes = 0;
    // The subscription lives as long as this variable, so it has to stay in scope while changes
    // are counted.
    auto watching = selection.objectWillChange.sink([&](const platform::reactive::Void&) { ++changes; });
    selection.pruneToIds({"A", "C", "D"});
    EXPECT_EQ(selection.selectedIds(), (Selected{"C"}));
    EXPECT_EQ(selection.anchorId(), std::optional<std::string>("C"));
    EXPECT_EQ(changes, 0);
    // C is no longer shown, so the selection and its anchor are both cleared, yet observers hear
    // of it once.
    selection.pruneToIds({"A", "D"});
    EXPECT_TRUE(selection.selectedIds().empty());
    EXPECT_FALSE(selection.anchorId());
    EXPECT_EQ(changes, 1);
}

TEST_F(SelectionTest, ArrowKeysMoveByItemAndRowAndBeepAtTheEdges) {
    // The extreme values mean a row down or up, while 1 and -1 mean one item. With two columns,
    // down from A (index 0) lands on index 2, C, and up from D (index 3) on index 1, B. Down from
    // D would be index 5, past the end, but a further row exists, so the move stops on E.
    constexpr auto down = std::numeric_limits<std::int64_t>::max();
    constexpr auto up = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::optional<std::string> from; // the inspector's remembered id
        std::int64_t step;
        bool extending;
        std::string to;
        bool beeps;
        Selected selected;
    };
    // Two columns: rows [A B] [C D] [E].
    const std::vector<Case> cases = {
        {"right", "A", 1, false, "B", false, {"B"}},
        {"left on the first", "A", -1, false, "A", true, {}},
        {"right on the last", "E", 1, false, "E", true, {}},
        {"down", "A", down, false, "C", false, {"C"}},
        {"down onto a shorter last row", "D", down, false, "E", false, {"E"}},
        {"down in the last row", "E", down, false, "E", true, {}},
        {"up in the first row", "B", up, false, "B", true, {}},
        {"up", "D", up, false, "B", false, {"B"}},
        {"shift-right extends from the anchor", "B", 1, true, "C", false, {"B", "C"}},
        {"nothing remembered selects the first", std::nullopt, up, true, "A", false, {"A"}},
        {"a remembered id not shown selects the first", "gone", 1, false, "A", false, {"A"}},
    };
    for (const auto& c : cases) {
        auto inspector = std::make_shared<LibraryInspectorState>(&preferences_);
        auto selection = std::make_shared<LibrarySelectionState>();
        inspector->setSelectedItemIdsBySection({});
        // The ids left in the preferences by the previous case are cleared first; otherwise the
        // case with nothing remembered would start from them.
        if (c.from) {
            inspector->setSelectedItemIdsBySection({{"All", *c.from}});
            // Selecting the starting item also makes it the anchor, which is why shift-right from
            // B yields B and C.
            selection->select(*c.from);
        }
        int beeps = 0;
        std::optional<std::string> scrolled;
        LibraryKeyboardNavigation navigation{items,
                                             LibrarySection::all,
                                             2,
                                             inspector,
                                             selection,
                                             [&] { ++beeps; },
                                             [&](const std::string& id) { scrolled = id; }};
        const auto before = selection->selectedIds();
        navigation.moveSelection(c.step, c.extending);
        EXPECT_EQ(beeps, c.beeps ? 1 : 0) << c.name;
        // At an edge nothing may change but the beep count, so the selection is compared with its
        // earlier value and the case's own set is not used.
        if (c.beeps) {
            EXPECT_EQ(selection->selectedIds(), before) << c.name;
            EXPECT_FALSE(scrolled) << c.name;
            continue;
        }
        EXPECT_EQ(inspector->selectedId(LibrarySection::all), c.to) << c.name;
        EXPECT_EQ(selection->selectedIds(), c.selected) << c.name;
        EXPECT_EQ(scrolled, c.to) << c.name;
    }
}

} // namespace
} // namespace marivolt::testing
