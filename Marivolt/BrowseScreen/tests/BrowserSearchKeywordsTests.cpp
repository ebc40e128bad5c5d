// The browse screen's toolbar search over the real catalog manager: the local cloud engine seeded
// with the build's default catalog, whose keyword index gives the completions, on a manual clock.
// Then `browserSearchable` itself: the field it puts in a window's toolbar after the screen's own
// items, bound to the modifier, typed into and submitted.

#include "Marivolt/BrowseScreen/BrowserSearchableModifier.hpp"
#include "Marivolt/BrowseScreen/LastSubmittedSearchText.hpp"
#include "Marivolt/BrowseScreen/SearchField.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseScreenWindow.hpp"
#include "Marivolt/Catalog/tests/CatalogManagerFixture.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace marivolt::catalogtest {
namespace {

namespace fs = std::filesystem;
namespace declarative = platform::declarative;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Reads the JSON once, on the first call, into a function-local static. Later calls return the
// same object, so the reference stays valid for the rest of the run and tests can call this
// freely.
const DefaultCatalogDescription& description() {
    static const auto read = DefaultCatalogDescription::read(
        fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltKit/DefaultCatalog/DefaultCatalog.json");
    return read;
}

// How many seed wallpapers carry each keyword (what the seed's keyword index counts).
std::map<std::string, int> keywordCounts() {
    std::map<std::string, int> counts;
    for (const auto& w : description().wallpapers) {
        // The set makes a keyword repeated within one wallpaper count once: a wallpaper listing
        // "sun", "sun", "sea" adds one to "sun" and one to "sea".
        std::set<std::string> unique(w.keywords.begin(), w.keywords.end());
        for (const auto& k : unique)
            ++counts[k];
    }
    return counts;
}

// Returns matches in alphabetical order, because it walks a sorted map, and not in order of use.
// The comparison is case-sensitive, so callers pass the prefix in the case the seed uses. No match
// gives an empty list.
Strings seedKeywordsStarting(const std::string& prefix) {
    Strings out;
    for (const auto& [keyword, count] : keywordCounts())
        if (keyword.starts_with(prefix))
            out.push_back(keyword);
    return out;
}

class BrowserSearchKeywordsTest : public CatalogManagerTest {
protected:
    // Builds a container whose own folder lies in the test's temporary folder, while the seed is
    // read from the build's resources. The container and the alert hook are both set before
    // makeManager() is called; keep that order.
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "seeded-cloud";
        fs::create_directories(settings.folder);
        settings.seedFolder = fs::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
        // A sleep that returns at once, so waits made through this setting cost the tests no real
        // time.
        settings.sleep = [](double) {};
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        // Alerts are counted instead of shown, which lets a test prove that a failure raised none.
        alertShown_ = [this](platform::ui::Alert&) { ++alerts; };
        makeManager();
    }
    // The submitted text is reached through a free function rather than the fixture, so it
    // outlives a test unless it is reset here.
    void TearDown() override { lastSubmittedSearchText().reset(); }

    // The manager's keyword query, counted; while `hold` is set a call waits for release().
    BrowserSearchableModifier::SuggestionQuery query() {
        return [this](std::string text, int limit) -> platform::core::Task<Strings> {
            // Recorded before the hold check, so a query that is still waiting already counts as
            // asked.
            asked.push_back(text);
            // `hold` is read when the query is called. Clearing it later does not wake calls that
            // are already waiting; each of those needs its own continuation in `held` resumed.
            if (hold) {
                // The slot is shared between `held` and the callback that fills it. It stays empty
                // until the coroutine suspends, and then holds the continuation that the test
                // resumes.
                auto slot = std::make_shared<std::optional<platform::core::Continuation<bool>>>();
                held.push_back(slot);
                auto keep = [slot](platform::core::Continuation<bool> c) { *slot = std::move(c); };
                co_await platform::core::withContinuation<bool>(keep);
            }
            co_return co_await manager_->searchKeywords(std::move(text), limit);
        };
    }
    // Runs the executor until idle before returning, so work queued while the modifier was made is
    // over before the test types or moves the clock.
    std::shared_ptr<BrowserSearchableModifier> make(bool inResults = false) {
        BrowserSearchableModifier::Dependencies dependencies;
        dependencies.router = router;
        dependencies.suggestions = query();
        dependencies.clock = &clock;
        auto modifier = BrowserSearchableModifier::make(
            inResults, [this](const std::string& t) { searches.push_back(t); }, "", dependencies);
        platform::core::MainExecutor::shared().runUntilIdle();
        return modifier;
    }
    // Writes the model's text directly, without a field, then runs what the edit queued. The
    // manual clock does not move here, so a pause can end only when the test advances it.
    void type(BrowserSearchableModifier& modifier, const std::string& text) {
        modifier.model()->string = text;
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // Runs the main executor until the query asked last has answered (the engine answers on its
    // own queue) or a second has passed.
    void drain() {
        // The predicate never holds, so this spends the full 300 ms of real time. Use it where an
        // empty list is expected, since there is then no change to wait for.
        platform::core::MainExecutor::shared().runUntil([] { return false; }, 300ms);
    }
    // Waits in real time, because the manual clock does not drive the engine's queue. It returns
    // at the first non-empty list, or with an empty one after 10 s, so a missing answer fails the
    // caller's comparison instead of hanging the test. The list must be empty beforehand, or the
    // old one is returned at once.
    Strings waitForSuggestions(BrowserSearchableModifier& modifier) {
        platform::core::MainExecutor::shared().runUntil(
            [&] { return !modifier.model()->suggestions.get().empty(); }, 10s);
        return modifier.model()->suggestions.get();
    }

    platform::core::ManualClock clock;
    std::shared_ptr<Router> router = std::make_shared<Router>(true);
    Strings asked;
    Strings searches;
    bool hold = false;
    int alerts = 0;
    std::vector<std::shared_ptr<std::optional<platform::core::Continuation<bool>>>> held;
};

TEST_F(BrowserSearchKeywordsTest, TheSeedsKeywordsComeAfterThePauseMostUsedFirst) {
    auto modifier = make();
    // Five keystrokes 100 ms apart ask once, for the whole text.
    for (const char* text : {"g", "gr", "gra", "grad", "gradi"}) {
        type(*modifier, text);
        clock.advance(100ms);
    }
    EXPECT_TRUE(asked.empty());
    // The last text, "gradi", was typed at 400 ms and the loop left the clock at 500 ms. These 150
    // ms bring it to 650 ms, exactly 250 ms after that keystroke.
    clock.advance(150ms);
    EXPECT_EQ(asked, (Strings{"gradi"}));
    EXPECT_EQ(waitForSuggestions(*modifier), (Strings{"gradient"}));

    // Two letters: every seed keyword that begins with them, in order of use, in any case.
    type(*modifier, "GR");
    EXPECT_TRUE(modifier->model()->suggestions.get().empty()) << "each edit drops the list at once";
    clock.advance(250ms);
    const auto shown = waitForSuggestions(*modifier);
    auto expected = seedKeywordsStarting("gr");
    // With fewer than two matches the order check below would have no pair to compare and would
    // pass without testing anything.
    ASSERT_GE(expected.size(), 2u);
    // Compared as sets because the expected list is alphabetical while the shown one is ordered by
    // use; the order is checked separately below.
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    const auto counts = keywordCounts();
    // Compares each keyword with the one before it, and equal counts may stand in either order.
    // Counts of 5, 3, 3 pass, while 3, 5 fails.
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(counts.at(shown[i - 1]), counts.at(shown[i])) << shown[i - 1] << " before " << shown[i];

    // One letter offers at most ten; a prefix that no keyword has offers none.
    type(*modifier, "s");
    clock.advance(250ms);
    const auto many = waitForSuggestions(*modifier);
    // The expected size adapts to the seed: 14 matching keywords would give 10, and 6 would give
    // 6.
    EXPECT_EQ(many.size(), std::min<std::size_t>(10, seedKeywordsStarting("s").size()));
    type(*modifier, "qqq");
    clock.advance(250ms);
    drain();
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());
}

// Holds the query for "su" open while the text moves on to "sun", then releases it. An answer has
// to be matched to the text it was asked for, otherwise the late one would fill the list under the
// newer text.
TEST_F(BrowserSearchKeywordsTest, AnAnswerForTwoLettersAfterTheThirdIsNeverShown) {
    auto modifier = make();
    hold = true;
    type(*modifier, "su");
    clock.advance(250ms);
    ASSERT_EQ(held.size(), 1u);
    // The clock stands still after this edit, so "sun" has not been asked yet and only the late
    // answer for "su" could fill the list.
    type(*modifier, "sun");
    (*held[0])->resume(true); // the engine answers "su" now: "sunset" among others
    drain();
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());

    // Cleared before the clock moves, because the query for "sun" reads the flag when it is called
    // and should go straight to the manager.
    hold = false;
    clock.advance(250ms);
    EXPECT_EQ(asked, (Strings{"su", "sun"}));
    // Compares whole vectors, so the answer must match the helper's alphabetical order as well as
    // its contents.
    EXPECT_EQ(waitForSuggestions(*modifier), seedKeywordsStarting("sun"));
}

TEST_F(BrowserSearchKeywordsTest, AFailingQueryLeavesTheListEmptyWithoutAWord) {
    auto modifier = make();
    // Alerts and error messages are compared with their numbers before the failure, so anything
    // recorded during set-up does not matter.
    const int alertsBefore = alerts;
    const auto errorsBefore = messages(LogType::error).size();
    // Arms one failure, for query calls only, so the query for "neo" further down can succeed
    // without any reset.
    faults().failNext(1, cloud::Error::Code::serviceUnavailable, cloud::CallKind::query);
    type(*modifier, "ne");
    clock.advance(250ms);
    drain();
    EXPECT_EQ(asked, (Strings{"ne"}));
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());
    EXPECT_EQ(alerts, alertsBefore);
    EXPECT_EQ(messages(LogType::error).size(), errorsBefore);

    // The next text asks again and is answered.
    type(*modifier, "neo");
    clock.advance(250ms);
    EXPECT_EQ(waitForSuggestions(*modifier), seedKeywordsStarting("neo"));
}

TEST_F(BrowserSearchKeywordsTest, SubmittingAnOfferedKeywordMarksItAndEndsTheList) {
    auto modifier = make();
    type(*modifier, "auro");
    clock.advance(250ms);
    ASSERT_EQ(waitForSuggestions(*modifier), (Strings{"aurora"}));
    modifier->submitFromField("aurora");
    EXPECT_EQ(searches, (Strings{"aurora"}));
    EXPECT_EQ(lastSubmittedSearchText(), "aurora");
    // One second is well past the 250 ms pause, so a query restarted by the submission would have
    // been asked by now. `asked` still holding only "auro" shows that there was none.
    clock.advance(1s);
    drain();
    EXPECT_TRUE(modifier->model()->suggestions.get().empty()) << "no list comes back over the results";
    EXPECT_EQ(asked, (Strings{"auro"}));
}

// ---------------------------------------------------------------------------------------------
// browserSearchable in a window

void collectFields(platform::ui::View& view, std::vector<SearchField*>& found) {
    // Walks the whole tree, parents before children, and also looks inside a field it has found.
    // The collected pointers do not own the views, so they are usable only while the tree lives.
    if (auto* field = dynamic_cast<SearchField*>(&view))
        found.push_back(field);
    for (const auto& child : view.subviews())
        collectFields(*child, found);
}

// Hosts the modifier in a real window with canned completions in place of the catalog, so that
// layout, focus and key handling are tested without an engine.
class BrowserSearchableWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first, since Qt needs its application object before any widget is created.
        marivolt::test::ensureApplication();
        BrowserSearchableModifier::Dependencies dependencies;
        dependencies.router = router;
        dependencies.clock = &clock;
        dependencies.suggestions = [this](std::string text, int) -> platform::core::Task<Strings> {
            asked.push_back(text);
            // The answer is derived from the text and ignores the limit: "la" gives "lascape" and
            // "las".
            co_return Strings{text + "scape", text + "s"};
        };
        modifier = BrowserSearchableModifier::make(
            false, [this](const std::string& t) { searches.push_back(t); }, "", dependencies);
        auto leading = declarative::accessibilityIdentifier(
            declarative::AnyView(declarative::Button(declarative::LocalizedStringKey::verbatim("Leading"), [] {})),
            "leading-item");
        auto content = browserSearchable(declarative::AnyView(declarative::Color::clear()), modifier,
                                         {{declarative::ToolbarItemPlacement::automatic, leading}});
        window = platform::ui::Window::make(platform::graphics::Rect(40, 30, 900, 500),
                                            platform::ui::StyleMask::titled |
                                                platform::ui::StyleMask::fullSizeContentView);
        hosting = std::make_shared<declarative::HostingView>(std::move(content));
        hosting->setFrame(platform::graphics::Rect(0, 0, 900, 500));
        window->setContentView(hosting);
        window->makeKeyAndOrderFront();
        settle();
    }
    // Takes the content out before closing the window, then lets queued events and tasks run while
    // the fixture's members still exist.
    void TearDown() override {
        window->setContentView(nullptr);
        window->close();
        settle();
        lastSubmittedSearchText().reset();
    }
    // Alternates between Qt's events and the main executor, because work in one can queue work in
    // the other; a single round could leave some behind. It does not advance the manual clock.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            platform::core::MainExecutor::shared().runUntilIdle();
        }
    }
    // Looks only in the title bar and returns null unless there is exactly one field, so a
    // duplicate fails the tests as surely as a missing one.
    SearchField* field() {
        std::vector<SearchField*> found;
        collectFields(*window->titlebarView(), found);
        return found.size() == 1 ? found.front() : nullptr;
    }
    // Sends the key straight to the line edit, whichever widget has the focus. `text` carries the
    // character to insert; keys such as Down and Return leave it empty.
    void key(SearchField& f, int qtKey, const QString& text = {}) {
        auto* edit = static_cast<QLineEdit*>(f.textField()->widget());
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &release);
        settle();
    }

    platform::core::ManualClock clock;
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    std::shared_ptr<BrowserSearchableModifier> modifier;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    Strings asked;
    Strings searches;
};

TEST_F(BrowserSearchableWindowTest, TheToolbarFieldFollowsTheScreensItemsAndSharesTheModifiersModel) {
    auto* f = field();
    ASSERT_NE(f, nullptr) << "one search field in the window's title area";
    EXPECT_EQ(f->model(), modifier->model());
    EXPECT_EQ(f->placeholderString(), std::optional<std::string>("Search marivolts"));
    const auto* leading = marivolt::test::identified(*window->titlebarView(), "leading-item");
    ASSERT_NE(leading, nullptr);
    // Both frames are converted to window coordinates, because each view's bounds are in its own
    // coordinate system and cannot be compared directly.
    const auto fieldFrame = f->convertRectToWindow(f->bounds());
    EXPECT_LT(leading->convertRectToWindow(leading->bounds()).maxX(), fieldFrame.origin.x)
        << "the screen's items come before the field";
    EXPECT_DOUBLE_EQ(fieldFrame.size.width, 220);
    EXPECT_DOUBLE_EQ(fieldFrame.size.height, 28);
}

TEST_F(BrowserSearchableWindowTest, TypingAsksForCompletionsAndAPickedOneIsSearched) {
    auto* f = field();
    ASSERT_NE(f, nullptr);
    f->textField()->takeKeyboardFocus();
    settle();
    key(*f, Qt::Key_L, "l");
    key(*f, Qt::Key_A, "a");
    EXPECT_EQ(modifier->model()->string.get(), "la") << "the field writes the modifier's search text";
    // The manual clock has not moved since the first key, so the pause cannot have ended and no
    // completions exist yet.
    EXPECT_FALSE(f->searchCompletionWindow()->isVisible());
    clock.advance(250ms);
    settle();
    EXPECT_EQ(asked, (Strings{"la"}));
    ASSERT_TRUE(f->searchCompletionWindow()->isVisible()) << "the completions hang below the field";
    EXPECT_EQ(f->searchCompletionWindow()->parentWindow().get(), window.get());

    // Down marks the first completion; Return takes it, searches it and closes the list.
    key(*f, Qt::Key_Down);
    EXPECT_EQ(modifier->model()->highlightedSuggestion.get(), std::optional<std::string>("lascape"));
    key(*f, Qt::Key_Return);
    EXPECT_EQ(searches, (Strings{"lascape"}));
    EXPECT_EQ(lastSubmittedSearchText(), "lascape");
    EXPECT_EQ(modifier->model()->string.get(), "lascape");
    // Taking the completion changed the text from "la" to "lascape", which is itself an edit.
    // Passing the pause shows that this edit neither asks again nor reopens the list.
    clock.advance(1s);
    settle();
    EXPECT_FALSE(f->searchCompletionWindow()->isVisible());
    EXPECT_EQ(asked, (Strings{"la"}));
}

} // namespace
} // namespace marivolt::catalogtest
