// Matched geometry on the manual clock: a card shown under an animation starts on the frame of
// the row of its id and grows onto its own; when the row becomes the source again the leaving card
// shrinks back onto the row; without an animation, in another namespace or under another id,
// nothing moves.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/MatchedGeometry.hpp"
#include "Platform/ui/Layer.hpp"

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

// A row at (20, 30) 100 x 20; while `open`, a card of 200 x 100 centred in the 400 x 300 root.
struct Board : View<Board> {
    std::shared_ptr<std::function<void(bool)>> setOpen;
    State<bool> open{false, "open"};
    State<Namespace::ID> ns{Namespace::make(), "ns"};
    Namespace::ID cardNamespace = 0; // 0: the board's own
    std::string cardId = "topic";
    AnyView body() const {
        auto o = open;
        *setOpen = [o](bool on) { o.set(on); };
        auto row = matchedGeometryEffect(Color::blue().frame(100, 20), IdentityValue(std::string("topic")), *ns,
                                         MatchedGeometryProperties::frame, UnitPoint::center(), !*open)
                       .padding(EdgeInsets{30, 20, 0, 0})
                       .frame(FlexibleFrame{
                           .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        std::vector<AnyView> layers{AnyView(row)};
        if (*open)
            layers.push_back(matchedGeometryEffect(Color::red().frame(200, 100), IdentityValue(cardId),
                                                   cardNamespace ? cardNamespace : *ns)
                                 .transition(AnyTransition::opacity()));
        return ZStack(layers).frame(400, 300);
    }
};

std::vector<MatchedGeometryGroupView*> groups(ui::View& view) {
    std::vector<MatchedGeometryGroupView*> out;
    if (auto* g = dynamic_cast<MatchedGeometryGroupView*>(&view))
        out.push_back(g);
    for (auto& child : view.subviews())
        for (auto* g : groups(*child))
            out.push_back(g);
    return out;
}

struct MatchedGeometryTest : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<HostingView> hosting;
    std::shared_ptr<std::function<void(bool)>> open = std::make_shared<std::function<void(bool)>>();

    void show(Board board) {
        board.setOpen = open;
        hosting = host(AnyView(board), {400, 300});
    }
    void setOpen(bool value, bool animated = true) {
        withAnimation(animated ? std::optional<Animation>(Animation::linear(1)) : std::nullopt,
                      [&] { (*open)(value); });
        hosting->updateNow();
    }
    MatchedGeometryGroupView* card() {
        for (auto* g : groups(*hosting))
            if (g->frame().width() == 200)
                return g;
        return nullptr;
    }
    // Where the card's drawn view shows now, in the root (its frame through its layer transform
    // about its centre).
    Rect shownCardFrame() {
        auto* c = card();
        auto t = c->layer()->transform();
        auto f = c->frame();
        for (auto* up = c->superview(); up && up != hosting.get(); up = up->superview())
            f = Rect(f.minX() + up->frame().minX(), f.minY() + up->frame().minY(), f.width(), f.height());
        double w = f.width() * t.a, h = f.height() * t.d;
        return Rect(f.midX() + t.tx - w / 2, f.midY() + t.ty - h / 2, w, h);
    }
};

void expectNear(const Rect& a, const Rect& b, double tolerance = 0.5) {
    EXPECT_NEAR(a.minX(), b.minX(), tolerance);
    EXPECT_NEAR(a.minY(), b.minY(), tolerance);
    EXPECT_NEAR(a.width(), b.width(), tolerance);
    EXPECT_NEAR(a.height(), b.height(), tolerance);
}

TEST_F(MatchedGeometryTest, TheCardGrowsOutOfItsRowAndShrinksBackIntoIt) {
    show(Board{});
    setOpen(true);
    ASSERT_NE(card(), nullptr);
    const Rect row(20, 30, 100, 20), own(100, 100, 200, 100);
    EXPECT_EQ(card()->frame().size, own.size);
    expectNear(shownCardFrame(), row); // first drawn on the row
    clock.advance(500ms);
    expectNear(shownCardFrame(), Rect(60, 65, 150, 60), 2); // half way, linearly
    clock.advance(600ms);
    expectNear(shownCardFrame(), own);
    EXPECT_TRUE(card()->layer()->transform().isIdentity());

    setOpen(false);
    ASSERT_NE(card(), nullptr) << "kept while it leaves";
    clock.advance(500ms);
    expectNear(shownCardFrame(), Rect(60, 65, 150, 60), 2);
    clock.advance(400ms);
    expectNear(shownCardFrame(), Rect(28, 37, 110, 28), 2); // nine tenths of the way onto the row
    clock.advance(300ms);
    hosting->updateNow();
    EXPECT_EQ(card(), nullptr) << "gone once its removal ended";
}

TEST_F(MatchedGeometryTest, NothingMovesWithoutAnAnimationOrAMatch) {
    struct Case {
        const char* name;
        bool animated;
        bool otherNamespace;
        std::string id;
    };
    const Case cases[] = {{"no animation", false, false, "topic"},
                          {"another namespace", true, true, "topic"},
                          {"another id", true, false, "other"}};
    for (const auto& c : cases) {
        Board board;
        board.cardId = c.id;
        if (c.otherNamespace)
            board.cardNamespace = Namespace::make();
        show(board);
        setOpen(true, c.animated);
        ASSERT_NE(card(), nullptr) << c.name;
        EXPECT_TRUE(card()->layer()->transform().isIdentity()) << c.name;
        clock.advance(2s);
    }
}

} // namespace
} // namespace platform::declarative::test
