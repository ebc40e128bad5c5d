/*
 * Tests the controller that runs a store fetch and publishes its results, then the loading of
 * views. A change in the context does not touch the results at once: it posts a task to the main
 * executor, and that task publishes the new list. The tests therefore make a change, check that
 * nothing has moved yet, run the executor and look again. That executor is shared by the whole
 * process, so the fixture empties it around each test.
 */
#include "LibraryFixtures.hpp"

#include "Marivolt/Library/FetchController.hpp"
#include "Marivolt/Library/ViewLoadable.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/View.hpp"

namespace marivolt::testing {
namespace {

using platform::core::MainExecutor;
using platform::store::SortDescriptor;
using Titles = std::vector<std::string>;

// Reads the title by its attribute name, so it works for any entity class, and keeps the order of
// the list, which these tests are about. A missing title becomes "-".
template <class T> Titles titlesOf(const std::vector<std::shared_ptr<T>>& objects) {
    Titles out;
    for (const auto& o : objects)
        out.push_back(o->stringValue("title").value_or("-"));
    return out;
}

class FetchControllerTest : public LibraryTest {
protected:
    // Runs tasks left over from earlier tests, which would otherwise show up as pending work in
    // this one.
    FetchControllerTest() { MainExecutor::shared().runUntilIdle(); }
    // The destructor body runs before the store member is destroyed, so tasks still waiting find
    // the store alive.
    ~FetchControllerTest() override { MainExecutor::shared().runUntilIdle(); }

    // Inserts without saving; the caller decides when the save happens, since several tests look
    // at the state on either side of it.
    std::shared_ptr<Marivolt> add(const std::string& title, const std::string& type = "video") {
        auto wallpaper = Marivolt::make(*store.context());
        wallpaper->setIdentifier(title + "-id");
        wallpaper->setTitle(title);
        wallpaper->setType(type);
        return wallpaper;
    }

    DataStore store{DataStore::StorageOption::custom(storeFolder()), "Marivolt"};
};

TEST_F(FetchControllerTest, SortRuleAddsObjectIDOnlyWhenTheRequestHasNoSort) {
    // A request that was sorted and then emptied must be treated like one that never had a sort;
    // what counts is the list at the time the controller is made.
    auto emptied = Marivolt::fetchRequest();
    emptied.sortedBy("title");
    emptied.sortDescriptors.clear();
    auto own = Marivolt::fetchRequest();
    own.sortedBy("title", false).sortedBy("insertedAt");
    struct Case {
        const char* name;
        platform::store::TypedFetchRequest<Marivolt> request;
        std::vector<std::pair<std::string, bool>> expected;
    };
    const std::vector<Case> cases = {
        {"no descriptors", Marivolt::fetchRequest(), {{"objectID", true}}},
        {"an emptied list", emptied, {{"objectID", true}}},
        {"two of its own", own, {{"title", false}, {"insertedAt", true}}},
    };
    for (const auto& c : cases) {
        auto controller = FetchController<Marivolt>::make(c.request, store.context());
        std::vector<std::pair<std::string, bool>> sorts;
        // Reads the request the controller really uses, with its added sort, instead of the one
        // passed in.
        for (const auto& sort : controller->fetchedResultsController->fetchRequest().sortDescriptors)
            sorts.emplace_back(sort.key, sort.ascending);
        EXPECT_EQ(sorts, c.expected) << c.name;
        EXPECT_FALSE(controller->fetchedResultsController->cacheName()) << c.name;
    }
    // Sorted by "objectID": the order the wallpapers were added in, before and after a save.
    add("b");
    // Adding "b" before "a" makes the two orders differ: a sort by title would give a, b, whereas
    // the order of insertion gives b, a.
    add("a");
    auto controller = FetchController<Marivolt>::make(Marivolt::fetchRequest(), store.context());
    // Making the controller fetches nothing; the list stays empty until performFetch().
    EXPECT_TRUE(controller->results().empty());
    controller->performFetch();
    EXPECT_EQ(titlesOf(controller->results()), (Titles{"b", "a"}));
    store.context()->save();
    add("c");
    store.context()->save();
    controller->performFetch();
    EXPECT_EQ(titlesOf(controller->results()), (Titles{"b", "a", "c"}));
}

TEST_F(FetchControllerTest, AFailedFetchPrintsTheEntityClassAndKeepsTheResults) {
    add("a");
    store.context()->save();
    // "Nowhere" is not an entity of the model, so the fetch must fail. The message still says
    // Marivolt, which shows that the name comes from the class and not from the request.
    auto marivolts = FetchController<Marivolt>::make(platform::store::TypedFetchRequest<Marivolt>("Nowhere"),
                                                     store.context());
    auto catalogs = FetchController<Catalog>::make(platform::store::TypedFetchRequest<Catalog>("Nowhere"),
                                                   store.context());
    // Subscribing delivers the current value at once and counts as 1. A failed fetch that
    // published anything, even the same empty list, would make it 2.
    int publications = 0;
    auto counting = marivolts->resultsPublisher().sink([&](const auto&) { ++publications; });
    ::testing::internal::CaptureStdout();
    marivolts->performFetch();
    catalogs->performFetch();
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Each failure prints one line, so the first newline separates the two messages, in the order
    // in which the fetches ran.
    auto newline = printed.find('\n');
    ASSERT_NE(newline, std::string::npos) << printed;
    std::string first = printed.substr(0, newline), second = printed.substr(newline + 1);
    // rfind with position 0 can match only at the start, which makes this a test of the beginning
    // of the line. The rest of the error text is left open.
    EXPECT_EQ(first.rfind("Failed to fetch Marivolt: Error Domain=NSCocoaErrorDomain Code=134070", 0), 0u)
        << first;
    EXPECT_NE(first.find("could not locate an entity named"), std::string::npos) << first;
    EXPECT_EQ(second.rfind("Failed to fetch Catalog: Error Domain=NSCocoaErrorDomain Code=134070", 0), 0u)
        << second;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2);
    EXPECT_TRUE(marivolts->results().empty());
    EXPECT_EQ(publications, 1); // the value on subscription only
}

// Each kind of change reaches `results` only in the task posted to the main executor, once per
// task; the callback itself never writes. The context's notification carries the same changes.
TEST_F(FetchControllerTest, ChangesReachResultsInTheNextMainExecutorTurn) {
    add("a");
    add("b");
    store.context()->save();
    auto request = Marivolt::fetchRequest();
    // The predicate matters as much as the sort: one step below moves a wallpaper out of the
    // results by changing its type, without deleting it.
    request.where("type == %@", {std::string("video")}).sortedBy("title");
    auto controller = FetchController<Marivolt>::make(request, store.context());
    controller->performFetch();
    std::vector<Titles> published;
    auto subscription =
        controller->resultsPublisher().sink([&](const auto& r) { published.push_back(titlesOf(r)); });
    // Drops the list delivered on subscription, so that only publications caused by changes are
    // counted.
    published.clear();

    std::vector<std::vector<std::string>> notified; // the keys each notification carries
    // Listens to this one context by its identifier. Each notification is noted down as a kind of
    // change with the number of objects, such as "inserted:1".
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        platform::store::kObjectsDidChangeNotification, store.context()->identifier(), nullptr,
        [&](const platform::foundation::Notification& n) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : *n.userInfo)
                keys.push_back(
                    key + ":" +
                    std::to_string(std::any_cast<platform::store::ManagedObjectSet>(value).size()));
            notified.push_back(keys);
        });

    // Takes the first match without checking that there is one, so the title must belong to a
    // stored wallpaper.
    auto fetchWallpaper = [&](const std::string& title) {
        return store.context()->fetch(Marivolt::fetchRequest().where("title == %@", {title})).front();
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        Titles expected;
        std::vector<std::string> keys;
    };
    // The steps build on each other and cannot be reordered: a and b gain c, then a leaves by its
    // type, then b is deleted and c remains.
    const std::vector<Step> steps = {
        {"a saved insert", [&] { add("c"), store.context()->save(); }, {"a", "b", "c"}, {"inserted:1"}},
        {"an update out of the predicate",
         [&] { fetchWallpaper("a")->setType("scene"), store.context()->save(); },
         {"b", "c"},
         {"updated:1"}},
        {"a delete",
         [&] { store.context()->deleteObject(fetchWallpaper("b")), store.context()->save(); },
         {"c"},
         {"deleted:1"}},
    };
    for (const auto& step : steps) {
        published.clear();
        notified.clear();
        auto before = titlesOf(controller->results());
        step.change();
        EXPECT_EQ(titlesOf(controller->results()), before) << step.name << ": written inside the callback";
        EXPECT_TRUE(published.empty()) << step.name;
        // Something has to be waiting here; otherwise the unchanged results above could simply
        // mean that the change went unnoticed.
        EXPECT_TRUE(MainExecutor::shared().hasPending()) << step.name;
        MainExecutor::shared().runUntilIdle();
        EXPECT_EQ(titlesOf(controller->results()), step.expected) << step.name;
        // Compares the whole list of publications, so publishing the right titles twice for one
        // change would fail too.
        EXPECT_EQ(published, (std::vector<Titles>{step.expected})) << step.name;
        EXPECT_EQ(notified, (std::vector<std::vector<std::string>>{step.keys})) << step.name;
    }

    // A save of a private-queue context arrives through the merge on the main executor; the
    // results follow in a later task.
    published.clear();
    notified.clear();
    std::optional<Titles> atMerge;
    // Records what the results hold at the very moment of the merge, which cannot be seen from
    // outside once the executor has moved on.
    store.context()->didMergeChanges = [&](const platform::store::SaveChanges&) {
        atMerge = titlesOf(controller->results());
    };
    auto background = store.container()->newBackgroundContext();
    // The block holds its own shared pointer to the context, which keeps the context alive until
    // the block has run on its queue.
    background->perform([background] {
        auto d = Marivolt::make(*background);
        d->setTitle(std::string("d"));
        d->setType(std::string("video"));
        // The wallpaper is fetched again through the background context, as an object belongs to
        // the context that gave it out. Renaming c to e while adding d gives d, e in title order.
        auto c = background->fetch(Marivolt::fetchRequest().where("title == %@", {std::string("c")})).front();
        c->setTitle(std::string("e"));
        background->save();
    });
    // Waits for the publication itself, since the save happens on another queue at an unknown
    // time; ten seconds is only the upper limit.
    ASSERT_TRUE(
        MainExecutor::shared().runUntil([&] { return !published.empty(); }, std::chrono::seconds(10)));
    // At the merge the list is the old one (its object already carries the merged title).
    EXPECT_EQ(atMerge, (Titles{"e"}));
    EXPECT_EQ(titlesOf(controller->results()), (Titles{"d", "e"}));
    EXPECT_EQ(published, (std::vector<Titles>{{"d", "e"}}));
    // The renamed wallpaper is reported as refreshed and not as updated, because the change came
    // from another context's save.
    EXPECT_EQ(notified, (std::vector<std::vector<std::string>>{{"inserted:1", "refreshed:1"}}));

    // Two callbacks in a row: two tasks, each publishing the objects of its moment.
    published.clear();
    // The callback is called by hand, without any change in the store, to show that two calls are
    // not merged into one task.
    controller->controllerDidChangeContent(*controller->fetchedResultsController);
    controller->controllerDidChangeContent(*controller->fetchedResultsController);
    EXPECT_TRUE(published.empty());
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(published, (std::vector<Titles>{{"d", "e"}, {"d", "e"}}));
    // The observer writes to a local vector by reference, so it must be gone before the test
    // returns.
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);

    // A controller released before its task runs publishes nothing.
    auto weak = std::weak_ptr<FetchController<Marivolt>>(controller);
    controller->controllerDidChangeContent(*controller->fetchedResultsController);
    subscription.cancel();
    controller.reset();
    // The task is still waiting at this point, so an expired pointer shows that the task does not
    // keep the controller alive. Running it afterwards has to cope with a controller that is gone.
    EXPECT_TRUE(weak.expired());
    MainExecutor::shared().runUntilIdle();
}

class PlainView : public platform::ui::View {
public:
    using View::View;
};
// Differs from PlainView only by its NibLoadable base, which alone decides that loadView() looks
// for a nib.
class NibView : public platform::ui::View, public NibLoadable {
public:
    using View::View;
};

TEST(ViewLoadableTest, ViewsAreMadeWithAZeroFrameAndANibViewIsAPackagingError) {
    auto view = loadView<PlainView>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), platform::graphics::Rect{});
    // Each call makes a new view; none is kept and handed out again.
    EXPECT_NE(loadView<PlainView>(), view);
    // In this style the child process starts the test program afresh instead of continuing from a
    // plain fork, which matters when other threads may be running. The expected text is matched
    // against what the child writes to its error stream, and it names the class.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(loadView<NibView>(), "Could not load the nib named \"NibView\"");
}

} // namespace
} // namespace marivolt::testing
