// The Library screen in a window of its own with the application's title bar over the whole
// width: its grid and its inspector column begin below that bar, and the grid's large title
// shows there.
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryItemViewWrapper.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryView.hpp"
#include "Marivolt/LibraryScreen/Screen/tests/LibraryScreenFixture.hpp"
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "MarivoltUI/Cards/CardItemView.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <functional>
#include <typeindex>

namespace marivolt::testing {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;

class LibraryViewWindowTest : public LibraryScreenTest {
protected:
    ~LibraryViewWindowTest() override {
        if (window_)
            window_->close();
        window_.reset();
        hosting_.reset();
    }

    void show() {
        LibraryView::Dependencies d;
        d.parts.viewModel = makeModel();
        d.parts.inspectorState = std::make_shared<LibraryInspectorState>(&preferences_);
        d.services = services();
        // The cards' pictures come from the library's thumbnail files.
        d.services.library = std::make_shared<Library>(store_);
        // The inspector over the test's own preferences, loading nothing.
        LibraryInspectorView::Services inspector;
        inspector.load.library = d.services.library;
        inspector.play.library = d.services.library;
        inspector.play.hasChoices = [] { return false; };
        inspector.speedPreferences = speeds_;
        inspector.sceneSettings = SceneSettingsPreferences::make(sceneSuite_);
        inspector.favorites = FavoriteServices{profileManager_, nullptr, {}};
        inspector.openRoute = [](const BrowserRoute&) {};
        inspector.loads = false;
        d.inspector = inspector;
        d.onModelMade = [this](const std::shared_ptr<LibraryScreenModel>& made) { shown_ = made; };
        window_ = ui::Window::make({100, 100, 1100, 700}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                              ui::StyleMask::resizable |
                                                              ui::StyleMask::fullSizeContentView);
        window_->setToolbar(std::make_shared<ui::Toolbar>("library-test"));
        hosting_ = std::make_shared<dv::HostingView>(dv::AnyView(LibraryView(std::move(d))));
        window_->setContentView(hosting_);
        window_->makeKeyAndOrderFront();
        for (int i = 0; i < 6; ++i) {
            idle();
            hosting_->updateNow();
        }
    }

    // The window frames of the content's views that read `label` (with `inTitlebar`, of the
    // title bar's, where the toolbar's items are).
    std::vector<platform::graphics::Rect> labelled(const std::string& label, bool inTitlebar = false) const {
        std::vector<platform::graphics::Rect> found;
        std::function<void(const ui::View&)> look = [&](const ui::View& v) {
            if (auto* e = ui::accessibilityElement(v); e && e->label == label && v.superview())
                found.push_back(v.superview()->convertRectToWindow(v.frame()));
            for (const auto& child : v.subviews())
                look(*child);
        };
        if (inTitlebar) {
            if (auto* bar = window_->titlebarView())
                look(*bar);
        } else {
            look(*hosting_);
        }
        return found;
    }

    // Three local wallpapers ("Aurora", "Dunes", "Glacier", newest first) shown with their cards;
    // `dunes`, when given, is the second.
    void showThreeCards(std::shared_ptr<Marivolt>* dunes = nullptr) {
        addLocal(std::string("L1"), 300, "Aurora");
        auto second = addLocal(std::string("L2"), 200, "Dunes");
        addLocal(std::string("L3"), 100, "Glacier");
        if (dunes)
            *dunes = second;
        loadProfile({});
        show();
        ASSERT_TRUE(settle([&] {
            hosting_->updateNow();
            return !labelled("Aurora").empty() && !labelled("Dunes").empty() && !labelled("Glacier").empty();
        }));
    }

    void click(platform::graphics::Point at, std::uint64_t modifiers = 0) {
        for (auto type : {ui::Event::Type::leftMouseDown, ui::Event::Type::leftMouseUp}) {
            ui::Event e;
            e.type = type;
            e.locationInWindow = at;
            e.clickCount = 1;
            e.modifierFlags = modifiers;
            window_->sendEvent(e);
        }
        for (int i = 0; i < 3; ++i) {
            idle();
            hosting_->updateNow();
        }
    }

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<dv::HostingView> hosting_;
    std::shared_ptr<LibraryScreenModel> shown_;
    platform::foundation::UserDefaults speedSuite_{"library-view-speeds", temporary_ / "speeds.plist"};
    platform::foundation::UserDefaults sceneSuite_{"library-view-scenes", temporary_ / "scenes.plist"};
    std::shared_ptr<PlaybackSpeedPreferences> speeds_ = PlaybackSpeedPreferences::make(speedSuite_);
};

TEST_F(LibraryViewWindowTest, TheLargeTitleAndTheInspectorBeginBelowTheTitleBar) {
    addLocal(std::string("L1"), 100, "Dunes");
    loadProfile({});
    show();
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return !labelled("No Selection").empty();
    }));
    const double bar = ui::Window::unifiedTitlebarHeight;
    // The tallest "Library" of the content is the grid's large title.
    auto titles = labelled("Library");
    ASSERT_FALSE(titles.empty());
    auto title = *std::max_element(titles.begin(), titles.end(), [](const auto& a, const auto& b) {
        return a.size.height < b.size.height;
    });
    EXPECT_GT(title.size.height, 30) << "a large title";
    EXPECT_GE(title.origin.y, bar - 0.5) << "not under the title bar";
    EXPECT_LT(title.origin.y, bar + 40) << "at the top of the grid";
    for (const auto& text : labelled("No Selection")) {
        EXPECT_GE(text.origin.y, bar - 0.5);
        EXPECT_GE(text.origin.x, 1100 - LibraryScreenModel::inspectorWidth - 1) << "in the inspector column";
    }
}

// The toolbar's create button, last of its trailing row and clear of the inspector column,
// opens the editor route.
TEST_F(LibraryViewWindowTest, TheCreateButtonOpensTheEditor) {
    loadProfile({});
    // The library as the base route: the title bar keeps the inspector column's accessory.
    router_->navigate(BrowserRoute::library());
    show();
    std::vector<platform::graphics::Rect> buttons;
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        buttons = labelled("Create New Marivolt", true);
        return !buttons.empty();
    }));
    const auto button = buttons.front();
    EXPECT_LT(button.origin.y + button.size.height, ui::Window::unifiedTitlebarHeight + 0.5) << "in the title bar";
    EXPECT_LE(button.origin.x + button.size.width, 1100 - LibraryScreenModel::inspectorWidth + 0.5)
        << "clear of the inspector column";
    EXPECT_NE(router_->currentBaseRoute.get(), BrowserRoute::editor());
    click({button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2});
    EXPECT_EQ(router_->currentBaseRoute.get(), BrowserRoute::editor());
}

TEST_F(LibraryViewWindowTest, AClickOnACardSelectsItAndACommandClickTakesItOut) {
    addLocal(std::string("L1"), 100, "Dunes");
    addLocal(std::string("L2"), 50, "Glacier");
    loadProfile({});
    show();
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return !labelled("Dunes").empty() && !labelled("Glacier").empty();
    }));
    ASSERT_TRUE(shown_);
    // The middle of each card's picture, above its title line.
    auto picture = [&](const std::string& title) {
        const auto line = labelled(title).front();
        return platform::graphics::Point{line.midX(), line.origin.y - 40};
    };
    click(picture("Dunes"));
    EXPECT_TRUE(shown_->isSelected("L1")) << "a click selects the card";
    click(picture("Glacier"), ui::ModifierFlags::command);
    EXPECT_TRUE(shown_->isSelected("L1"));
    EXPECT_TRUE(shown_->isSelected("L2")) << "a command-click adds the card";
    click(picture("Dunes"), ui::ModifierFlags::command);
    EXPECT_FALSE(shown_->isSelected("L1")) << "and takes a selected one out";
    click(picture("Dunes"));
    EXPECT_TRUE(shown_->isSelected("L1"));
    EXPECT_FALSE(shown_->isSelected("L2")) << "a plain click selects that card alone";
}

// The nodes of the cards' views (or of the pictures' card faces), in the grid's order.
template <class V> std::vector<dv::BodyNode<V>*> nodesOf(dv::Node& root) {
    std::vector<dv::BodyNode<V>*> found;
    std::function<void(dv::Node&)> look = [&](dv::Node& node) {
        if (node.viewType() == std::type_index(typeid(V)))
            found.push_back(static_cast<dv::BodyNode<V>*>(&node));
        node.forEachChild(look);
    };
    look(root);
    return found;
}

TEST_F(LibraryViewWindowTest, ACardThatOnlyMovesIsKeptAndStillFollowsTheSelectionAndItsTitle) {
    std::shared_ptr<Marivolt> dunes;
    ASSERT_NO_FATAL_FAILURE(showThreeCards(&dunes));
    ASSERT_TRUE(shown_);
    auto& root = *hosting_->graph().root();
    const auto before = nodesOf<LibraryItemViewWrapper>(root);
    ASSERT_EQ(before.size(), 3u);

    // "e" leaves the first card out: the other two each move one place back, the same cards.
    shown_->searchText = std::string("e");
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return labelled("Aurora").empty();
    }));
    auto cards = nodesOf<LibraryItemViewWrapper>(root);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0], before[1]);
    EXPECT_EQ(cards[1], before[2]);

    // A moved card still takes the selection, one item and then two.
    shown_->selectionState()->setSelectedIds({"L3"});
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return nodesOf<LibraryItemViewWrapper>(root)[1]->value().isSelected;
    })) << "the selected card shows its selection";
    EXPECT_FALSE(nodesOf<LibraryItemViewWrapper>(root)[0]->value().isSelected);
    shown_->selectionState()->setSelectedIds({"L2", "L3"});
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        cards = nodesOf<LibraryItemViewWrapper>(root);
        return cards[0]->value().isInMultiSelection && cards[1]->value().isInMultiSelection;
    })) << "both cards of a multi-selection show it";

    shown_->selectionState()->setSelectedIds({});
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return !nodesOf<LibraryItemViewWrapper>(root)[0]->value().isSelected;
    }));

    // The store's new title reaches the card when the grid is next evaluated (the search
    // cleared, the card moving back), though the cell's item is the same entity.
    dunes->setTitle(std::string("Dunes at Dusk"));
    store_->context()->save();
    shown_->searchText = std::string();
    auto titleShown = [&] {
        for (auto* face : nodesOf<CardItemView>(root))
            if (face->value().title == std::optional<std::string>("Dunes at Dusk"))
                return true;
        return false;
    };
    EXPECT_TRUE(settle([&] {
        hosting_->updateNow();
        return titleShown();
    })) << "the renamed wallpaper's card shows its new title";
}

TEST_F(LibraryViewWindowTest, CardsAKeyDropsAndTheNextShowsAgainAreNewWhileTheOldOnesWaitToBeFreed) {
    ASSERT_NO_FATAL_FAILURE(showThreeCards());
    ASSERT_TRUE(shown_);
    auto& root = *hosting_->graph().root();
    const auto before = nodesOf<LibraryItemViewWrapper>(root);
    ASSERT_EQ(before.size(), 3u);
    auto& graph = hosting_->graph();
    graph.releaseDroppedNodes();

    // A key that leaves two cards out: they are gone from the window at once, and wait (no turn
    // of the event loop frees them here).
    shown_->searchText = std::string("glacier");
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return labelled("Aurora").empty() && labelled("Dunes").empty();
    }));
    ASSERT_EQ(nodesOf<LibraryItemViewWrapper>(root).size(), 1u);
    const std::size_t waiting = graph.nodesAwaitingRelease();
    ASSERT_GT(waiting, 0u);

    // The next key shows them again before they are freed: new cards, with their items' titles,
    // in the grid's order, beside the card that only moved.
    shown_->searchText = std::string();
    ASSERT_TRUE(settle([&] {
        hosting_->updateNow();
        return !labelled("Aurora").empty() && !labelled("Dunes").empty();
    }));
    auto cards = nodesOf<LibraryItemViewWrapper>(root);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_NE(cards[0], before[0]);
    EXPECT_NE(cards[1], before[1]);
    EXPECT_EQ(cards[2], before[2]) << "the card that only moved is kept";
    EXPECT_GE(graph.nodesAwaitingRelease(), waiting) << "the old cards still wait";
    std::vector<std::string> titles;
    for (auto* face : nodesOf<CardItemView>(root))
        titles.push_back(face->value().title.value_or(""));
    EXPECT_EQ(titles, (std::vector<std::string>{"Aurora", "Dunes", "Glacier"}));

    // Freeing the old ones leaves the new ones as they are, and they follow the selection.
    graph.releaseDroppedNodes();
    EXPECT_EQ(graph.nodesAwaitingRelease(), 0u);
    EXPECT_EQ(nodesOf<LibraryItemViewWrapper>(root), cards);
    EXPECT_FALSE(labelled("Aurora").empty());
    shown_->selectionState()->setSelectedIds({"L1"});
    EXPECT_TRUE(settle([&] {
        hosting_->updateNow();
        return nodesOf<LibraryItemViewWrapper>(root)[0]->value().isSelected;
    })) << "the card shown again shows its selection";
}

// Each key scrolls the grid back to its first match, also when that match is the one the key
// before scrolled to and the user scrolled away since; nothing else scrolls the grid back.
TEST_F(LibraryViewWindowTest, EveryKeyScrollsToItsFirstMatchEvenWhenTheFirstMatchStaysTheSame) {
    // Eighty cards, newest first: "Paper 0" is the first of every search for "pa...".
    for (int i = 0; i < 80; ++i)
        addLocal("P" + std::to_string(i), 1000 - i, "Paper " + std::to_string(i));
    loadProfile({});
    show();
    ASSERT_TRUE(shown_);
    const double bar = ui::Window::unifiedTitlebarHeight;
    // Whether the card titled `title` is within the grid's area of the window.
    auto inView = [&](const std::string& title) {
        for (const auto& frame : labelled(title))
            if (frame.origin.y >= bar - 1 && frame.origin.y + frame.size.height <= 700 + 1 &&
                frame.origin.x < 1100 - LibraryScreenModel::inspectorWidth)
                return true;
        return false;
    };
    auto settlesWith = [&](const std::function<bool()>& done) {
        return settle([&] {
            hosting_->updateNow();
            return done();
        });
    };
    ASSERT_TRUE(settlesWith([&] { return inView("Paper 0"); }));
    auto scrollDown = [&](double points) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {300, 400};
        e.scrollingDeltaY = -points / 40;
        window_->sendEvent(e);
        for (int i = 0; i < 3; ++i) {
            idle();
            hosting_->updateNow();
        }
    };
    auto type = [&](const std::string& text) {
        shown_->searchText = text;
        return settlesWith([&] { return inView("Paper 0"); });
    };

    EXPECT_TRUE(type("p"));
    scrollDown(1200);
    ASSERT_TRUE(settlesWith([&] { return !inView("Paper 0"); })) << "scrolled away";
    EXPECT_TRUE(type("pa")) << "the same first match, shown again";
    // The grid wrote nothing back once it scrolled (a write would mark the screen for a second
    // evaluation in the key's update), unless switched to the old way.
    if (!platform::foundation::environmentSwitch("MARIVOLT_LIBRARY_GRID_TARGET_CLEARED")) {
        EXPECT_EQ(shown_->gridScrollTarget.get(), std::optional<std::string>("P0"));
    }
    scrollDown(1200);
    EXPECT_TRUE(type("pap")) << "and again";

    // A change of the screen that is no key leaves the grid where the user scrolled it.
    scrollDown(1200);
    ASSERT_TRUE(settlesWith([&] { return !inView("Paper 0"); }));
    shown_->selectionState()->setSelectedIds({"P40"});
    EXPECT_FALSE(settlesWith([&] { return inView("Paper 0"); })) << "scrolled back without a key";
}

} // namespace
} // namespace marivolt::testing
