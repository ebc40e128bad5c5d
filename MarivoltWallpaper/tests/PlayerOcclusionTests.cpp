/*
 * Runs WindowListOcclusionSource against a window list the test writes and a clock it moves by
 * hand, so the moment of each read is known. The geometry is checked by itself through covers().
 * The other tests build a source from three callbacks, a window server and the clock, change the
 * list or what a callback answers, then let time pass or send an announcement and look at
 * isVisible() and the number of reads. A changed list has no effect until the source reads it
 * again.
 */
#include "MarivoltWallpaper/Players/OcclusionSource.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Subjects.hpp"
#include "Platform/system/WindowServer.hpp"

#include <gtest/gtest.h>

using namespace marivolt::wallpaper;
using platform::foundation::PropertyList;
using platform::graphics::Rect;
namespace ws = platform::system;

namespace {

// A window list the test writes: the windows above the watched one, front to back.
class ListedWindows final : public ws::WindowServer {
public:
    std::vector<PropertyList> above;
    int reads = 0;
    std::uint32_t lastRelativeTo = 0;

    // The list holds only windows in front of the one asked about, so a request without the
    // above-window flag fails the test.
    std::optional<PropertyList::Array> windowList(std::uint32_t options, std::uint32_t relativeTo) override {
        ++reads;
        lastRelativeTo = relativeTo;
        EXPECT_TRUE(options & ws::windowListOptionOnScreenAboveWindow);
        return above;
    }
    std::vector<std::uint32_t> activeDisplayList() override { return {1}; }
    std::optional<Rect> displayBounds(std::uint32_t) override { return std::nullopt; }
    // The flag is looked at when this is called: a source given nullopt has to poll, one given the
    // publisher can wait for events. Set it before building a source that should listen.
    std::optional<platform::reactive::AnyPublisher<ws::WindowServerChange>> changes() override {
        if (!announces) {
            return std::nullopt;
        }
        return subject.eraseToAnyPublisher();
    }
    bool announces = false;
    platform::reactive::PassthroughSubject<ws::WindowServerChange> subject;

    // The defaults describe a window that counts as cover: layer 0 and fully opaque.
    static PropertyList window(Rect bounds, std::int64_t layer = 0, double alpha = 1.0) {
        PropertyList::Dictionary entry;
        entry[ws::windowBoundsKey] = ws::boundsDictionary(bounds);
        entry[ws::windowLayerKey] = PropertyList(layer);
        entry[ws::windowAlphaKey] = PropertyList(alpha);
        return PropertyList(entry);
    }
};

} // namespace

TEST(PlayerOcclusion, RectanglesCoverATargetOnlyTogetherAndWhole) {
    const Rect screen{{0, 0}, {100, 100}};
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        bool covers;
    };
    // Adding up areas would not do: the four bands around the hole total 16000 against the
    // screen's 10000, yet the square from (40, 40) to (60, 60) stays open. In the gap case the
    // strip from x = 49 to x = 50 is enough to keep the target visible.
    const Case cases[] = {
        {"nothing", {}, false},
        {"one larger window", {{{-10, -10}, {200, 200}}}, true},
        {"two halves", {{{0, 0}, {50, 100}}, {{50, 0}, {50, 100}}}, true},
        {"two halves with a gap", {{{0, 0}, {49, 100}}, {{50, 0}, {50, 100}}}, false},
        {"four overlapping quarters",
         {{{0, 0}, {60, 60}}, {{40, 0}, {60, 60}}, {{0, 40}, {60, 60}}, {{40, 40}, {60, 60}}},
         true},
        {"a hole in the middle",
         {{{0, 0}, {100, 40}}, {{0, 60}, {100, 40}}, {{0, 0}, {40, 100}}, {{60, 0}, {40, 100}}},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowListOcclusionSource::covers(c.rects, screen), c.covers) << c.name;
    }
}

TEST(PlayerOcclusion, WindowListCoverageCountsOpaqueOrdinaryWindowsOnceASecond) {
    platform::core::ManualClock clock;
    auto server = std::make_shared<ListedWindows>();
    bool onScreen = true;
    WindowListOcclusionSource source([] { return 42u; },
                                     [] {
                                         return Rect{{0, 0}, {1920, 1080}};
                                     },
                                     [&] { return onScreen; }, server, &clock);
    int changes = 0;
    source.onChange = [&] { ++changes; };

    // A translucent window and a window of a layer below the ordinary ones do not count.
    server->above = {ListedWindows::window({{0, 0}, {1920, 1080}}, 0, 0.5),
                     ListedWindows::window({{0, 0}, {1920, 1080}}, -20)};
    // One read after a full second shows that building the source read nothing; the first poll
    // did. The id it passes on is the 42 from the first callback.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(server->reads, 1);
    EXPECT_EQ(server->lastRelativeTo, 42u);
    EXPECT_TRUE(source.isVisible());

    server->above.push_back(ListedWindows::window({{0, 0}, {1920, 1080}}));
    // Polls fall at 1 s and 2 s. This stops at 1.999 s, so the covering window is in the list but
    // unread.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(source.isVisible()); // not read again yet
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(source.isVisible());
    // The first read found the window visible and reported nothing; only the flip to hidden
    // counts.
    EXPECT_EQ(changes, 1);

    // A window that is not on screen cannot be seen, and the list is not read for it.
    onScreen = false;
    const int reads = server->reads;
    // The window already counted as covered, so the answer stays false and onChange stays silent.
    // The total of 2 below comes from the return alone.
    source.refresh();
    EXPECT_FALSE(source.isVisible());
    EXPECT_EQ(server->reads, reads);
    server->above.clear();
    onScreen = true;
    source.refresh(); // ordered in again: looked at once, not a second later
    EXPECT_TRUE(source.isVisible());
    EXPECT_EQ(changes, 2);

    // Nobody watching (the player is paused for another reason): the list is not read at all,
    // and it is read at once when watching resumes.
    source.setWatching(false);
    const int idleReads = server->reads;
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(server->reads, idleReads);
    server->above.push_back(ListedWindows::window({{0, 0}, {1920, 1080}}));
    source.setWatching(true);
    EXPECT_EQ(server->reads, idleReads + 1);
    EXPECT_FALSE(source.isVisible());
    // One further read in the second after resuming: switching watching off and on leaves a single
    // poll running, not two.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(server->reads, idleReads + 2);

    // Without a window list (no X server), a window on screen counts as seen.
    WindowListOcclusionSource blind([] { return 42u; },
                                    [] {
                                        return Rect{{0, 0}, {10, 10}};
                                    },
                                    [] { return true; }, std::make_shared<ws::UnavailableWindowServer>(),
                                    &clock);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(blind.isVisible());
}

TEST(PlayerOcclusion, AnnouncedChangesReplaceThePoll) {
    platform::core::ManualClock clock;
    auto server = std::make_shared<ListedWindows>();
    server->announces = true;
    WindowListOcclusionSource source([] { return 42u; },
                                     [] {
                                         return Rect{{0, 0}, {1920, 1080}};
                                     },
                                     [] { return true; }, server, &clock);
    server->above = {ListedWindows::window({{0, 0}, {1920, 1080}})};
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(server->reads, 0); // no poll
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    // The read happens inside send(), with neither the clock nor the executor run in between.
    server->subject.send(ws::WindowServerChange::windows);
    EXPECT_EQ(server->reads, 1);
    EXPECT_FALSE(source.isVisible());

    // Not watching: announcements are not followed; watching again reads at once.
    source.setWatching(false);
    server->above.clear();
    server->subject.send(ws::WindowServerChange::windows);
    EXPECT_EQ(server->reads, 1);
    source.setWatching(true);
    EXPECT_EQ(server->reads, 2);
    EXPECT_TRUE(source.isVisible());
    // A change of the active window leads to a read as well, not only a change of the windows.
    server->subject.send(ws::WindowServerChange::activeWindow);
    EXPECT_EQ(server->reads, 3);
}
