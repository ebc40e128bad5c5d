// Rows reordered by dragging: the move reported with the original platform's destination
// convention; a short press, or a drop where the row was, moves nothing.
#include "TestSupport.hpp"

#include "Platform/ui/Window.hpp"

namespace platform::declarative::test {
namespace {

ui::Event mouse(ui::Event::Type type, double x, double y) {
    ui::Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.clickCount = type == ui::Event::Type::leftMouseDown ? 1 : 0;
    return e;
}

/// Drags from one point to another in steps, through the window's event delivery.
void dragRow(ui::Window& window, Point from, Point to) {
    using T = ui::Event::Type;
    window.sendEvent(mouse(T::leftMouseDown, from.x, from.y));
    for (int i = 1; i <= 4; ++i) {
        window.sendEvent(
            mouse(T::leftMouseDragged, from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
    }
    window.sendEvent(mouse(T::leftMouseUp, to.x, to.y));
}

TEST(DeclarativeReorder, DraggingARowReportsItsNewPlace) {
    // Four rows 40 points high, 0 apart: row i spans [40 i, 40 i + 40).
    std::vector<std::pair<std::vector<std::size_t>, std::size_t>> moves;
    std::vector<AnyView> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(box(200, 40));
    }
    auto window = ui::Window::make(Rect(0, 0, 200, 160));
    auto hosting = std::make_shared<HostingView>(movableRows(
        rows, 0, [&](const std::vector<std::size_t>& s, std::size_t d) { moves.emplace_back(s, d); }));
    window->setContentView(hosting);
    hosting->updateNow();

    struct Case {
        double fromY, toY;
        std::optional<std::pair<std::vector<std::size_t>, std::size_t>> move;
    };
    const Case cases[] = {
        {20, 150, std::pair{std::vector<std::size_t>{0}, std::size_t{4}}}, // first to the end
        {150, 10, std::pair{std::vector<std::size_t>{3}, std::size_t{0}}}, // last to the top
        {60, 110, std::pair{std::vector<std::size_t>{1}, std::size_t{3}}}, // past the third row's middle
        {60, 90, std::nullopt},                                            // not past a middle: stays
        {60, 62, std::nullopt},                                            // a press, no drag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromY);
        moves.clear();
        dragRow(*window, {100, c.fromY}, {100, c.toY});
        if (c.move) {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0], *c.move);
        } else {
            EXPECT_TRUE(moves.empty());
        }
    }
    window->setContentView(nullptr);
}

} // namespace
} // namespace platform::declarative::test
