/*
 * Checks two measures of how far windows hide each display: the set of displays that a single
 * window covers, loosely or strictly, and the share of 64 by 36 sample points that lie inside some
 * window. Windows are built by hand, parsed from window server entries, or read through a fake
 * server, which is also installed as the shared one for the live forms. The own process id drops
 * that process's windows from both measures. The last test recounts the fractions by brute force
 * over generated layouts.
 */
#include "MarivoltKit/Display/DisplayCoverage.hpp"

#include "Platform/system/WindowServer.hpp"

#include <gtest/gtest.h>

using marivolt::DisplayCoverage;
using platform::foundation::PropertyList;
using platform::graphics::Rect;
using Window = DisplayCoverage::Window;
using Display = DisplayCoverage::Display;

namespace {

constexpr std::int32_t kOwnPID = 500;

Window win(double x, double y, double w, double h, std::int32_t pid = 10, std::int64_t layer = 0,
           double alpha = 1) {
    return Window{pid, layer, alpha, Rect(x, y, w, h)};
}

// Left and right share the edge x = 1000, where a window ending on the left must not touch the
// right.
const Display kLeft{1, Rect(0, 0, 1000, 600)};
const Display kRight{2, Rect(1000, 0, 800, 600)};
// Zero height: it has no area to sample, so the fractions leave it out.
const Display kFlat{3, Rect(0, 600, 1000, 0)};

struct Arrangement {
    std::string name;
    std::vector<Window> windows;
    std::set<std::uint32_t> covered;
    std::set<std::uint32_t> coveredStrict;
    std::map<std::uint32_t, double> fractions;
};

// pid and layer are plain PropertyList values so that a case can pass the wrong type. An absent
// bounds or alpha leaves its key out, which is a different input from a value of the wrong type.
PropertyList::Dictionary info(PropertyList pid, PropertyList layer, std::optional<PropertyList> bounds,
                              std::optional<PropertyList> alpha = std::nullopt) {
    PropertyList::Dictionary d{{platform::system::windowOwnerPIDKey, std::move(pid)},
                               {platform::system::windowLayerKey, std::move(layer)}};
    if (bounds) {
        d[platform::system::windowBoundsKey] = std::move(*bounds);
    }
    if (alpha) {
        d[platform::system::windowAlphaKey] = std::move(*alpha);
    }
    return d;
}

class FakeWindowServer : public platform::system::WindowServer {
public:
    // nullopt stands for a failed read, unlike an empty list.
    std::optional<PropertyList::Array> list;
    std::vector<std::uint32_t> ids;
    std::map<std::uint32_t, Rect> bounds;
    std::uint32_t lastOptions = 0;

    std::optional<PropertyList::Array> windowList(std::uint32_t options, std::uint32_t) override {
        lastOptions = options;
        return list;
    }
    std::vector<std::uint32_t> activeDisplayList() override { return ids; }
    // An id in ids without bounds plays a display that vanished between the two calls.
    std::optional<Rect> displayBounds(std::uint32_t id) override {
        auto it = bounds.find(id);
        return it == bounds.end() ? std::nullopt : std::optional<Rect>(it->second);
    }
};

} // namespace

TEST(DisplayCoverageTests, ArrangementsOfWindows) {
    // On the left display the sample rows are 600 / 36 = 16.67 points apart, from 8.33 to 591.67.
    // A window down to y = 576 holds the row at 575 but not the last, hence 35 of 36 rows. A spill
    // of 50 points reaches the right display's columns at 6.25, 18.75, 31.25 and 43.75, hence 4 of
    // 64. Two halves fill every sample point yet cover nothing, because covering takes a single
    // window.
    const std::vector<Arrangement> cases = {
        {"nothing", {}, {}, {}, {{1, 0.0}, {2, 0.0}}},
        {"full screen on the left", {win(0, 0, 1000, 600)}, {1}, {1}, {{1, 1.0}, {2, 0.0}}},
        {"96 percent", {win(0, 0, 1000, 576)}, {1}, {}, {{1, 35.0 * 64 / 2304}, {2, 0.0}}},
        {"lower 97 percent, 2 points down",
         {win(0, 2, 1000, 582)},
         {},
         {},
         {{1, 35.0 * 64 / 2304}, {2, 0.0}}},
        {"lower 97 percent, 1 point down",
         {win(0, 1, 1000, 582)},
         {1},
         {},
         {{1, 35.0 * 64 / 2304}, {2, 0.0}}},
        {"starts above, ends at the right display's edge",
         {win(-50, -30, 1050, 700)},
         {1},
         {1},
         {{1, 1.0}, {2, 0.0}}},
        {"spills 50 points onto the right display",
         {win(0, 0, 1050, 600)},
         {1},
         {1},
         {{1, 1.0}, {2, 4.0 * 36 / 2304}}},
        {"our own window", {win(0, 0, 1000, 600, kOwnPID)}, {}, {}, {{1, 0.0}, {2, 0.0}}},
        {"invisible", {win(0, 0, 1000, 600, 10, 0, 0)}, {}, {}, {{1, 0.0}, {2, 0.0}}},
        {"above the normal layer", {win(0, 0, 1000, 600, 10, 3)}, {}, {}, {{1, 0.0}, {2, 0.0}}},
        {"two halves", {win(0, 0, 500, 600), win(500, 0, 500, 600, 11)}, {}, {}, {{1, 1.0}, {2, 0.0}}},
        {"one window over both", {win(0, 0, 1800, 600)}, {1, 2}, {1, 2}, {{1, 1.0}, {2, 1.0}}},
        {"a quarter", {win(0, 0, 500, 300)}, {}, {}, {{1, 0.25}, {2, 0.0}}},
    };
    for (const Arrangement& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Display> displays = {kLeft, kRight, kFlat};
        EXPECT_EQ(DisplayCoverage::coveredDisplays(c.windows, displays, kOwnPID, false), c.covered);
        EXPECT_EQ(DisplayCoverage::coveredDisplays(c.windows, displays, kOwnPID, true), c.coveredStrict);
        auto fractions = DisplayCoverage::coverageFractions(c.windows, displays, kOwnPID, {});
        ASSERT_EQ(fractions.size(), c.fractions.size()); // the zero-height display has no entry
        for (const auto& [id, fraction] : c.fractions) {
            EXPECT_NEAR(fractions.at(id), fraction, 1e-12) << "display " << id;
        }
    }
}

TEST(DisplayCoverageTests, SamplingGridAndFurtherExclusions) {
    // A 64 x 36 display puts the sample points at half-integers: a window from (0.5, 0.5) to
    // (1.5, 1.5) holds exactly one of them, its maximum edges being outside.
    const std::vector<Display> grid = {{7, Rect(0, 0, 64, 36)}};
    auto one = DisplayCoverage::coverageFractions({win(0.5, 0.5, 1, 1)}, grid, kOwnPID, {});
    EXPECT_DOUBLE_EQ(one.at(7), 1.0 / 2304);
    auto none = DisplayCoverage::coverageFractions({win(0.6, 0.6, 0.8, 0.8)}, grid, kOwnPID, {});
    EXPECT_DOUBLE_EQ(none.at(7), 0.0);

    // Further owners are left out of the fractions, and only there.
    std::vector<Window> windows = {win(0, 0, 1000, 600, 42), win(0, 0, 500, 600, 43)};
    // Owner 42 fills the display and 43 its left half, so leaving out 42 alone drops the fraction
    // from 1 to 0.5.
    EXPECT_DOUBLE_EQ(DisplayCoverage::coverageFractions(windows, {kLeft}, kOwnPID, {42}).at(1), 0.5);
    EXPECT_DOUBLE_EQ(DisplayCoverage::coverageFractions(windows, {kLeft}, kOwnPID, {42, 43}).at(1), 0.0);
    // Here 42 is the own process, so only the half window is left and it covers nothing.
    EXPECT_EQ(DisplayCoverage::coveredDisplays(windows, {kLeft}, 42, false), std::set<std::uint32_t>{});
    EXPECT_EQ(DisplayCoverage::coveredDisplays(windows, {kLeft}, kOwnPID, false), std::set<std::uint32_t>{1});
}

TEST(DisplayCoverageTests, WindowEntriesParseOrAreSkipped) {
    using platform::system::boundsDictionary;
    const PropertyList rect = boundsDictionary(Rect(1, 2, 3, 4));
    struct Case {
        std::string name;
        PropertyList entry;
        std::optional<Window> window;
    };
    // Alpha is optional: missing or unreadable, it becomes 1 and the window counts. A bad pid,
    // layer or bounds discards the entry. 1 << 40 would turn into pid 0 if cut to 32 bits, so it
    // has to be refused instead.
    const Case cases[] = {
        {"complete", info(12, 0, rect, 0.5), Window{12, 0, 0.5, Rect(1, 2, 3, 4)}},
        {"no alpha", info(12, 5, rect), Window{12, 5, 1.0, Rect(1, 2, 3, 4)}},
        {"integer alpha", info(12, 0, rect, 0), Window{12, 0, 0.0, Rect(1, 2, 3, 4)}},
        {"alpha as text", info(12, 0, rect, "0"), Window{12, 0, 1.0, Rect(1, 2, 3, 4)}},
        {"pid as a real", info(12.0, 0, rect), std::nullopt},
        {"pid beyond 32 bits", info(std::int64_t(1) << 40, 0, rect), std::nullopt},
        {"layer as text", info(12, "0", rect), std::nullopt},
        {"no bounds", info(12, 0, std::nullopt), std::nullopt},
        {"bounds without a height", info(12, 0, PropertyList::Dictionary{{"X", 1}, {"Y", 1}, {"Width", 1}}),
         std::nullopt},
        {"not a dictionary", PropertyList(PropertyList::Array{}), std::nullopt},
    };
    PropertyList::Array list;
    std::vector<Window> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Window::fromInfo(c.entry), c.window);
        list.push_back(c.entry);
        if (c.window) {
            expected.push_back(*c.window);
        }
    }
    // The whole list gives the readable entries in their input order; a bad one does not stop
    // those after it.
    EXPECT_EQ(DisplayCoverage::windows(list), expected);
}

TEST(DisplayCoverageTests, SnapshotsReadTheWindowServer) {
    FakeWindowServer server;
    server.list = PropertyList::Array{info(12, 0, platform::system::boundsDictionary(Rect(0, 0, 1000, 600))),
                                      info("bad", 0, std::nullopt)};
    server.ids = {1, 2, 9};
    server.bounds = {{1, kLeft.bounds}, {2, kRight.bounds}}; // display 9 went away meanwhile
    DisplayCoverage::Snapshot s = DisplayCoverage::snapshot(server);
    EXPECT_EQ(server.lastOptions, 17u);
    EXPECT_EQ(s.windows, (std::vector<Window>{win(0, 0, 1000, 600, 12)}));
    EXPECT_EQ(s.displays, (std::vector<Display>{kLeft, kRight}));

    server.list = std::nullopt; // the list is unavailable: no windows, the displays still count
    s = DisplayCoverage::snapshot(server);
    EXPECT_TRUE(s.windows.empty());
    EXPECT_EQ(s.displays.size(), 2u);

    // Without a window server (Wayland, no display) the live forms report nothing.
    platform::system::WindowServer::setShared(std::make_shared<platform::system::UnavailableWindowServer>());
    EXPECT_TRUE(DisplayCoverage::coveredDisplays(kOwnPID, false).empty());
    EXPECT_TRUE(DisplayCoverage::coverageFractions(kOwnPID, {}).empty());
    // The copy keeps ids and bounds, but its list is nullopt by now, so the next line fills it
    // again.
    auto shared = std::make_shared<FakeWindowServer>(server);
    shared->list =
        PropertyList::Array{info(12, 0, platform::system::boundsDictionary(Rect(0, 0, 1000, 600)))};
    platform::system::WindowServer::setShared(shared);
    EXPECT_EQ(DisplayCoverage::coveredDisplays(kOwnPID, true), std::set<std::uint32_t>{1});
    // With the only window left out, the displays are still listed at 0, unlike the empty map
    // without a server.
    EXPECT_EQ(DisplayCoverage::coverageFractions(kOwnPID, {12}),
              (std::map<std::uint32_t, double>{{1, 0.0}, {2, 0.0}}));
    // The shared server outlives this test, so the fake must not stay installed for later ones.
    platform::system::WindowServer::setShared(nullptr);
}

// The fraction counts the grid points that some window contains, point by point: windows with
// edges on and between the sample positions, flipped (negative-size) bounds and displays away
// from the origin give the same count as testing every point against every window.
TEST(DisplayCoverageTests, FractionsCountEverySamplePointInsideSomeWindow) {
    // A fixed seed gives the same sequence of draws in each run, so a failing round can be
    // repeated.
    std::uint32_t seed = 7;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this generator repeat quickly, so they are shifted out. range must be
        // positive; the result is 0 to range - 1.
        return int((seed >> 8) % std::uint32_t(range));
    };
    for (int round = 0; round < 50; ++round) {
        const Display display{1, Rect(-640 + next(1280), next(400) - 200, 320 + next(1600), 180 + next(900))};
        std::vector<Window> windows;
        // Counts down to 0 inclusive, which makes 1 to 12 windows.
        for (int k = next(12); k >= 0; --k) {
            const Rect& d = display.bounds;
            // Edges on exact sample positions half the time, anywhere otherwise.
            double x = next(2) ? d.minX() + (next(64) + 0.5) * d.width() / 64
                               : d.minX() - 100 + next(int(d.width()) + 200);
            double y = next(2) ? d.minY() + (next(36) + 0.5) * d.height() / 36
                               : d.minY() - 100 + next(int(d.height()) + 200);
            double w = next(int(d.width())), h = next(int(d.height()));
            // About one window in five is given by its far corner and a negative size, which
            // describes the same area. Owners start at 100, clear of the own id 1 passed below.
            windows.push_back({100 + k, 0, 1, next(5) == 0 ? Rect(x + w, y + h, -w, -h) : Rect(x, y, w, h)});
        }
        int count = 0;
        for (int j = 0; j < 36; ++j) {
            for (int i = 0; i < 64; ++i) {
                const platform::graphics::Point p{
                    display.bounds.minX() + (i + 0.5) * display.bounds.width() / 64,
                    display.bounds.minY() + (j + 0.5) * display.bounds.height() / 36};
                for (const Window& w : windows) {
                    if (w.bounds.intersects(display.bounds) && w.bounds.contains(p)) {
                        ++count;
                        // A point under several windows counts once.
                        break;
                    }
                }
            }
        }
        auto fractions = DisplayCoverage::coverageFractions(windows, {display}, 1, {});
        // Exact equality works because both sides divide a whole count by 2304; a count off by one
        // fails.
        EXPECT_EQ(fractions.at(1), double(count) / 2304) << "round " << round;
    }
}
