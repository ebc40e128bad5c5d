#include "Marivolt/DiscoverHero/DiscoverAtmosphereStore.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace marivolt {
namespace {

using platform::core::Continuation;
using platform::core::MainExecutor;
using platform::core::Task;
using platform::graphics::Image;
using platform::graphics::PixelFormat;
using Bitmap = DiscoverAtmosphereStore::Bitmap;
using Output = DiscoverBlurHash::Output;

// A worker whose results the test hands out: each call waits until released.
class GatedWorker final : public DiscoverAtmosphereWorker {
public:
    // One parked computation: the picture the store passed in, and the continuation that wakes the
    // coroutine waiting for its output.
    struct Call {
        Bitmap image;
        Continuation<std::optional<Output>> continuation;
    };

    // Suspends the calling task and files its continuation in calls. The coroutine goes on only
    // when release() resumes it, and then returns whatever output the test supplied.
    Task<std::optional<Output>> output(Bitmap image) override {
        auto wait = [this, image](Continuation<std::optional<Output>> c) {
            calls.push_back({image, std::move(c)});
        };
        co_return co_await platform::core::withContinuation<std::optional<Output>>(wait);
    }

    // The index counts calls in the order they reached the worker, and at() throws if that call
    // was never made. Draining the executor after the resume lets the store handle the result
    // before the test's next expectation.
    void release(std::size_t call, std::optional<Output> output) {
        calls.at(call).continuation.resume(std::move(output));
        MainExecutor::shared().runUntilIdle();
    }

    // Released calls stay in the list, so indexes never shift and size() is the total number of
    // computations started.
    std::vector<Call> calls;
};

// Builds 1024 RGBA pixels, a full 32 x 32 picture of 4096 bytes, for each variant. The light one
// uses 255 - shade, so a test can tell the two apart: shade 40 gives 215.
Output outputOf(std::uint8_t shade, DiscoverAtmosphereColor canvas = {0.1, 0.2, 0.3}) {
    Output out;
    for (int k = 0; k < 1024; ++k) {
        out.original.insert(out.original.end(), {shade, shade, shade, 255});
        const std::uint8_t pale = std::uint8_t(255 - shade);
        out.light.insert(out.light.end(), {pale, pale, pale, 255});
    }
    out.canvas = canvas;
    return out;
}

Bitmap picture(int width = 8, int height = 6) {
    auto image = std::make_shared<Image>(width, height, PixelFormat::RGBA8);
    image->fill({10, 20, 30, 255});
    return image;
}

class AtmosphereStore : public ::testing::Test {
protected:
    void SetUp() override { MainExecutor::shared().runUntilIdle(); }
    // The store goes first, so tasks still queued run without it and nothing is carried over into
    // the next test.
    void TearDown() override {
        store.reset();
        MainExecutor::shared().runUntilIdle();
    }

    // Every id's thumbnail, counting the requests.
    DiscoverAtmosphereStore::ImageProvider provider() {
        // Counts every request, including one for "missing", which gets a null picture. The
        // closure points at the fixture and must not outlive it.
        return [this](const std::string& id) -> Bitmap {
            ++provided;
            return id == "missing" ? nullptr : thumbnail;
        };
    }
    static void turn() { MainExecutor::shared().runUntilIdle(); }

    // Must be declared before the store, whose initializer passes it on.
    std::shared_ptr<GatedWorker> worker = std::make_shared<GatedWorker>();
    std::shared_ptr<DiscoverAtmosphereStore> store = DiscoverAtmosphereStore::make(32, worker);
    Bitmap thumbnail = picture(120, 80);
    int provided = 0;
};

TEST_F(AtmosphereStore, RequestsInOneTurnCollapseIntoOnePass) {
    store->prepare(std::vector<std::string>{"b", "a", "", "a"}, provider());
    store->prepare(std::vector<std::string>{"c"}, provider()); // dropped: a pass is waiting
    EXPECT_TRUE(store->hasScheduledPreparation());
    EXPECT_TRUE(worker->calls.empty()); // nothing runs before the turn ends
    turn();
    EXPECT_FALSE(store->hasScheduledPreparation());
    // Of "b", "a", "" and "a", the empty id is skipped and the duplicate collapses, which leaves
    // two thumbnails to ask for.
    EXPECT_EQ(provided, 2);
    ASSERT_EQ(worker->calls.size(), 2u);
    EXPECT_EQ(worker->calls[0].image, thumbnail);
    EXPECT_EQ(store->recency(), (std::vector<std::string>{"a", "b"})); // the set's order
    EXPECT_TRUE(store->pending().contains("a") && store->pending().contains("b"));
    EXPECT_FALSE(store->pending().contains("c"));

    // Only empty, pending or missing ids: no pass, or a pass that computes nothing.
    store->prepare(std::vector<std::string>{"", "a", "b"}, provider());
    EXPECT_FALSE(store->hasScheduledPreparation());
    store->prepare(std::vector<std::string>{"missing"}, provider());
    turn();
    EXPECT_EQ(worker->calls.size(), 2u);
    // The id without a thumbnail is not recorded as recent either.
    EXPECT_EQ(store->recency().size(), 2u);
}

TEST_F(AtmosphereStore, ResultsBecomeEntriesAndArePublished) {
    int changes = 0;
    auto subscription =
        store->objectWillChange.eraseToAnyPublisher().sink([&changes](const auto&) { ++changes; });
    store->prepare("a", thumbnail);
    store->prepare("a", thumbnail); // pending already: only touched
    turn();
    ASSERT_EQ(worker->calls.size(), 1u);
    EXPECT_FALSE(store->image("a", false));
    worker->release(0, outputOf(40, {0.2, 0.1, 0.05}));
    // Neither the two requests nor the pending computation published anything; only the stored
    // result did.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(store->pending().empty());
    const auto original = store->image("a", false);
    const auto light = store->image("a", true);
    ASSERT_TRUE(original && light);
    EXPECT_EQ(original->bitmap->width(), 32);
    EXPECT_EQ(original->bitmap->height(), 32);
    EXPECT_EQ(original->bitmap->pixel(5, 5).r, 40);
    EXPECT_EQ(light->bitmap->pixel(5, 5).r, 215);
    // The entry keeps the thumbnail's 120 x 80 size although its bitmap is 32 x 32.
    EXPECT_EQ(original->size, thumbnail->size());
    EXPECT_EQ(store->entries.get().at("a").canvas, (DiscoverAtmosphereColor{0.2, 0.1, 0.05}));
}

TEST_F(AtmosphereStore, FailedComputationLeavesNothingAndCanStartAgain) {
    store->prepare("a", thumbnail);
    turn();
    worker->release(0, std::nullopt);
    EXPECT_TRUE(store->recency().empty());
    EXPECT_TRUE(store->pending().empty());
    EXPECT_TRUE(store->entries.get().empty());
    // Bytes that are no 32 x 32 picture fail the same way.
    store->prepare("a", thumbnail);
    turn();
    Output broken = outputOf(1);
    // Only the light variant is cut short, to 100 of 4096 bytes, yet the original is refused along
    // with it.
    broken.light.resize(100);
    worker->release(1, broken);
    EXPECT_TRUE(store->recency().empty());
    EXPECT_FALSE(store->image("a", false));
}

TEST_F(AtmosphereStore, RetainOnlyBeforeThePassRunsMakesItDoNothing) {
    store->prepare(std::vector<std::string>{"a", "b"}, provider());
    // Keeping "a" does not rescue its request: the waiting pass is dropped as a whole, and "a" has
    // to be requested again.
    store->retainOnly({"a"});
    turn();
    EXPECT_TRUE(worker->calls.empty());
    EXPECT_EQ(provided, 0);
    // A new request afterwards is not blocked by the cancelled pass.
    store->prepare(std::vector<std::string>{"a"}, provider());
    turn();
    EXPECT_EQ(worker->calls.size(), 1u);
}

TEST_F(AtmosphereStore, RetainOnlyForgetsTheOthers) {
    for (const char* id : {"a", "b", "c"}) {
        store->prepare(id, thumbnail);
    }
    turn();
    worker->release(0, outputOf(1));
    worker->release(1, outputOf(2));
    // At this point "a" and "b" are finished and "c" is still computing. The pending computation
    // survives and delivers later, while "z", never requested, is not added.
    store->retainOnly({"c", "z"});
    EXPECT_EQ(store->recency(), (std::vector<std::string>{"c"}));
    EXPECT_FALSE(store->image("a", false));
    EXPECT_FALSE(store->image("b", false));
    worker->release(2, outputOf(3));
    EXPECT_TRUE(store->image("c", false));

    store->removeAll();
    EXPECT_TRUE(store->entries.get().empty());
    EXPECT_TRUE(store->recency().empty());
}

TEST_F(AtmosphereStore, TheThirtyThirdIdEvictsTheFirst) {
    store->prepare("id0", thumbnail);
    turn();
    worker->release(0, outputOf(9));
    ASSERT_TRUE(store->image("id0", true));
    // No turn runs in this loop, so eviction happens at the request itself and does not wait for a
    // computation. With id32 there would be 33 ids, and id0 goes, finished entry included.
    for (int k = 1; k <= 32; ++k) {
        store->prepare("id" + std::to_string(k), thumbnail);
    }
    EXPECT_EQ(store->recency().size(), 32u);
    EXPECT_EQ(store->recency().front(), "id1");
    EXPECT_FALSE(store->image("id0", true));
    EXPECT_FALSE(store->image("id0", false));

    // A request touches an id, so the next one to go is the least recently requested.
    store->prepare("id1", thumbnail);
    store->prepare("id33", thumbnail);
    // Touching id1 moves it behind id32 and leaves id2 at the front. Adding id33 then evicts id2,
    // so id3 is next.
    EXPECT_EQ(store->recency().front(), "id3");
    EXPECT_TRUE(store->pending().contains("id1"));
    EXPECT_FALSE(store->pending().contains("id2"));
}

TEST_F(AtmosphereStore, ALateResultOfAnEvictedIdLeavesTheNewComputationAlone) {
    store->prepare("a", thumbnail);
    turn();
    // The 32 fillers push "a" out while its first computation is still parked as call 0.
    for (int k = 0; k < 32; ++k) {
        store->prepare("filler" + std::to_string(k), thumbnail);
    }
    ASSERT_FALSE(store->pending().contains("a"));
    store->prepare("a", thumbnail);
    turn();
    const auto identity = store->pending().at("a").identity;
    // "a" was requested last, so its new call is the last one, however many fillers reached the
    // worker before it.
    const std::size_t second = worker->calls.size() - 1;
    ASSERT_EQ(worker->calls[second].image, thumbnail);

    worker->release(0, outputOf(11)); // the evicted computation finishes late
    EXPECT_FALSE(store->image("a", false));
    ASSERT_TRUE(store->pending().contains("a"));
    // The id alone cannot tell the two computations of "a" apart. The unchanged identity shows
    // that the late result neither completed nor removed the newer one.
    EXPECT_EQ(store->pending().at("a").identity, identity);
    EXPECT_EQ(store->recency().back(), "a");

    worker->release(second, outputOf(22));
    ASSERT_TRUE(store->image("a", false));
    EXPECT_EQ(store->image("a", false)->bitmap->pixel(0, 0).r, 22);
}

TEST_F(AtmosphereStore, CanvasColourAcrossPages) {
    const DiscoverAtmosphereColor colours[] = {{0.1, 0.2, 0.3}, {0.3, 0.1, 0.0}, {0.0, 0.3, 0.1}};
    const std::vector<std::string> ids = {"a", "b", "c"};
    for (std::size_t k = 0; k < ids.size(); ++k) {
        store->prepare(ids[k], thumbnail);
    }
    turn();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        worker->release(k, outputOf(1, colours[k]));
    }
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double page;
        DiscoverAtmosphereColor expected;
    };
    // Fractional pages blend linearly between neighbours: 0.25 gives red 0.75 * 0.1 + 0.25 * 0.3 =
    // 0.15. Finite pages outside 0...2 clamp to the nearest end, but every non-finite page,
    // positive infinity included, gives the first colour.
    const Case cases[] = {
        {1.5, {0.15, 0.2, 0.05}},
        {-1, colours[0]},
        {std::nan(""), colours[0]},
        {inf, colours[0]},
        {-inf, colours[0]},
        {7, colours[2]},
        {2, colours[2]},
        {0.25, {0.15, 0.175, 0.225}},
    };
    for (const Case& c : cases) {
        const DiscoverAtmosphereColor got = store->canvasComponents(ids, c.page);
        EXPECT_NEAR(got.red, c.expected.red, 1e-12) << c.page;
        EXPECT_NEAR(got.green, c.expected.green, 1e-12) << c.page;
        EXPECT_NEAR(got.blue, c.expected.blue, 1e-12) << c.page;
    }
    EXPECT_EQ(store->canvasComponents({}, 1), DiscoverAtmosphereColor::fallback());
    // An id without material counts as the fallback.
    const DiscoverAtmosphereColor half = store->canvasComponents({"a", "unknown"}, 0.5);
    EXPECT_NEAR(half.blue, (0.3 + DiscoverAtmosphereColor::fallback().blue) / 2, 1e-12);
    EXPECT_EQ(store->canvasColor(ids, 0), colours[0].color());
}

TEST_F(AtmosphereStore, NothingIsStoredOnceDisabled) {
    store->prepare("a", thumbnail);
    turn();
    store->setEnabled(false);
    // This computation began while the store was enabled, so the switch must also be checked when
    // a result arrives.
    worker->release(0, outputOf(5));
    EXPECT_TRUE(store->entries.get().empty());
    // Disabled: no pass and no computation start; nothing already there is cleared.
    store->prepare(std::vector<std::string>{"b"}, provider());
    store->prepare("c", thumbnail);
    EXPECT_FALSE(store->hasScheduledPreparation());
    turn();
    EXPECT_EQ(worker->calls.size(), 1u);
    // "a" keeps its place although its result was dropped, and the refused "b" and "c" leave no
    // trace.
    EXPECT_EQ(store->recency(), (std::vector<std::string>{"a"}));

    // A pass scheduled while enabled does nothing when it runs disabled.
    store->setEnabled(true);
    store->prepare(std::vector<std::string>{"d"}, provider());
    store->setEnabled(false);
    turn();
    EXPECT_EQ(provided, 0);
}

TEST_F(AtmosphereStore, AStoreGoneDropsItsComputations) {
    store->prepare("a", thumbnail);
    turn();
    std::weak_ptr<DiscoverAtmosphereStore> weak = store;
    store.reset();
    EXPECT_TRUE(weak.expired()); // the pending task holds the store weakly
    // The fixture still owns the worker, so the parked task can be resumed with no store left to
    // receive the output.
    worker->release(0, outputOf(5));
}

// The real worker, off the main thread, gives what the BlurHash output gives.
TEST(AtmosphereStoreWorker, ComputesOnTheWorker) {
    auto store = DiscoverAtmosphereStore::make();
    auto image = std::make_shared<Image>(90, 60, PixelFormat::RGBA8);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) {
            // The largest values are 89 * 2 = 178 and 59 * 4 = 236, so neither gradient wraps
            // around in a byte.
            image->setPixel(x, y, {std::uint8_t(x * 2), std::uint8_t(y * 4), 120, 255});
        }
    }
    store->prepare("art", image);
    // Draining once could return before the worker has finished, so the executor is run until the
    // entry appears, for ten seconds at most.
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return store->image("art", false).has_value(); },
                                                std::chrono::milliseconds(10000)));
    const auto expected = DiscoverBlurHash::output(*image);
    ASSERT_TRUE(expected);
    const auto entry = store->entries.get().at("art");
    const auto bytes = entry.original.bitmap->bytes();
    // The four-iterator form also compares lengths, so a shorter or longer bitmap fails too.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected->original.begin(), expected->original.end()));
    EXPECT_EQ(entry.canvas, expected->canvas);
}

// Cancelling a computation reaches the worker's work: a cancelled task gets nothing.
TEST(AtmosphereStoreWorker, ACancelledTaskGetsNothing) {
    DiscoverAtmosphereWorker worker;
    auto image = std::make_shared<Image>(64, 64, PixelFormat::RGBA8);
    // The task refers to the local worker and to this closure, so both must stay alive until the
    // wait below has seen it finish.
    auto body = [&worker, image]() -> Task<std::optional<Output>> {
        co_return co_await worker.output(image);
    };
    auto handle = platform::core::spawnOnMain(body);
    handle.cancel();
    ASSERT_TRUE(handle.wait(std::chrono::milliseconds(10000)));
    EXPECT_FALSE(handle.result());
}

} // namespace
} // namespace marivolt
