/*
 * Checks one row of the wallpaper queue: the word shown for each kind of wallpaper, the layout of
 * an overlong title, and the click that plays the entry. The layout test hosts a QueueRow in a 300
 * by 60 window, gathers the frames of its texts from the view tree and then sends mouse events
 * through the window. The toolkit application has to exist first, and the hosting view must be
 * updated before its frames mean anything.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/QueueRow.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace declarative = platform::declarative;
using platform::ui::Event;

TEST(QueueRowTest, EveryKindButVideoReadsInteractive) {
    struct Case {
        MarivoltType type;
        const char* text;
    } cases[] = {
        {MarivoltType::video(), "Video"},         {MarivoltType::threejs(), "Interactive"},
        {MarivoltType::rive(), "Interactive"},    {MarivoltType::shader(), "Interactive"},
        {MarivoltType::wescene(), "Interactive"}, {MarivoltType::unsupported("future"), "Interactive"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueueRow::kindText(c.type), c.text) << c.type.rawValue();
}

// The drawn views right of the artwork, in window coordinates (the texts).
void collectTexts(const platform::ui::View& view, platform::graphics::Point origin,
                  std::vector<platform::graphics::Rect>& out) {
    for (const auto& child : view.subviews()) {
        // A frame is relative to its parent, so the parent's origin is added at each level on the
        // way down.
        auto frame = child->frame();
        frame.origin = {frame.origin.x + origin.x, frame.origin.y + origin.y};
        // Texts start at 8 + 56 + 12 = 76, so a limit of 60 keeps them and drops leaves that begin
        // further left, such as the artwork.
        if (child->subviews().empty() && frame.minX() > 60)
            out.push_back(frame);
        collectTexts(*child, frame.origin, out);
    }
}

TEST(QueueRowTest, ALongTitleTakesOneLineAndAClickPlaysTheEntry) {
    agentTestApplication();
    MenuBarPanelModel::QueueEntry entry;
    entry.id = "3";
    entry.queueIndex = 3;
    entry.item.marivoltId = "w";
    entry.item.title = "A very long wallpaper title that cannot possibly fit into the width of one queue row";
    entry.item.thumbnailUrl = "file:///nowhere/w.jpg";
    entry.item.type = MarivoltType::rive();
    int plays = 0;
    auto window = platform::ui::Window::make({0, 0, 300, 60});
    auto hosting = std::make_shared<declarative::HostingView>(
        declarative::AnyView(QueueRow(
                                 entry, [&] { ++plays; }, MenuBarArtwork::make()))
            .frame(300, 60));
    hosting->setFrame({0, 0, 300, 60});
    window->setContentView(hosting);
    window->orderFront();
    // Builds and lays out the row at once, so the frames read below are final.
    hosting->updateNow();

    std::vector<platform::graphics::Rect> texts;
    collectTexts(*hosting, {0, 0}, texts);
    ASSERT_EQ(texts.size(), 2u) << "the title and the kind";
    // Sorted from top to bottom, since the order in the tree need not be the order on screen.
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.minY() < b.minY(); });
    EXPECT_LT(texts[0].size.height, 20) << "the title takes one line of 13 pt";
    // The right edge may reach 300 - 8 = 292; the half point here and below allows for rounding.
    EXPECT_LE(texts[0].maxX(), 300 - 8 + 0.5);
    EXPECT_GE(texts[0].minX(), 8 + 56 + 12 - 0.5);
    EXPECT_GT(texts[1].minY(), texts[0].maxY() - 0.5) << "the kind below the title";

    // A press and a release at one point make a click. The point lies near the right end, far from
    // the artwork.
    for (auto type : {Event::Type::leftMouseDown, Event::Type::leftMouseUp}) {
        Event event;
        event.type = type;
        event.locationInWindow = {250, 30};
        event.clickCount = 1;
        window->sendEvent(event);
    }
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(plays, 1) << "the whole row is the button";
    window->close();
    // Lets work queued by the close run while the hosting view still exists.
    platform::core::MainExecutor::shared().runUntilIdle();
}

} // namespace
} // namespace marivolt::wallpaper::testing
