// Controls from synthesised pointer events: a button style sees the press, toggles, sliders and
// pickers write their bindings, and a text field's typing reaches its binding.

#include "Platform/declarative/tests/TestSupport.hpp"
#include "Platform/ui/TextFieldAppearance.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

namespace platform::declarative::test {
namespace {

using T = ui::Event::Type;

// Fields not set here keep the defaults of ui::Event. Tests pass the same numbers here as to
// hitTest, so they rely on the hosting view's coordinates and window coordinates coinciding.
ui::Event mouse(T type, double x, double y) {
    ui::Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.clickCount = 1;
    return e;
}

// Both closures hold the shared pointer, so the storage lives as long as any copy of the binding,
// and a test reads what was written straight from its own pointer. Assigning to the storage
// directly tells no view about it: a test that does so has to set the root view again.
template <class V> Binding<V> boxed(std::shared_ptr<V> storage) {
    return Binding<V>::make([storage] { return *storage; }, [storage](const V& v) { *storage = v; });
}

// The release goes to the view that took the press, even when releaseAt lies elsewhere, as a held
// pointer stays with the view it went down on. The update comes last, so on return the drawn tree
// reflects whatever the click wrote. A failed ASSERT_NE leaves only this helper; the calling test
// runs on.
void click(HostingView& hosting, Point at, std::optional<Point> releaseAt = std::nullopt) {
    auto* hit = hosting.hitTest(at);
    ASSERT_NE(hit, nullptr);
    hit->mouseDown(mouse(T::leftMouseDown, at.x, at.y));
    Point up = releaseAt.value_or(at);
    hit->mouseUp(mouse(T::leftMouseUp, up.x, up.y));
    hosting.updateNow();
}

// The history is shared, so copies of the style append to the same vector. Each makeBody call adds
// one entry, which makes seen->back() the pressed state the latest evaluation was given. The fixed
// frame gives the button a known 80 x 30 area whatever the label measures.
struct RecordingStyle {
    std::shared_ptr<std::vector<bool>> seen;
    AnyView makeBody(const ButtonStyleConfiguration& c) const {
        seen->push_back(c.isPressed);
        return c.label.frame(80, 30).background(AnyView(Color::black()));
    }
};

TEST(DeclarativeControls, AButtonStyleSeesThePressWhileHeld) {
    auto seen = std::make_shared<std::vector<bool>>();
    auto actions = std::make_shared<int>(0);
    auto hosting = host(
        buttonStyle(AnyView(Button(AnyView(Text("Play")), [actions] { ++*actions; })), RecordingStyle{seen}),
        {100, 50});
    ASSERT_FALSE(seen->empty());
    EXPECT_FALSE(seen->back());
    // One hit view receives the whole gesture, as it would from a real pointer. The raw pointer is
    // used again after several updates, so the test also relies on a re-evaluated style body
    // keeping the view that takes the events.
    auto* hit = hosting->hitTest({50, 25});
    ASSERT_NE(hit, nullptr);
    hit->mouseDown(mouse(T::leftMouseDown, 50, 25));
    hosting->updateNow();
    EXPECT_TRUE(seen->back()) << "pressed while held";
    // The action belongs to the release; a press alone must leave the count at 0.
    EXPECT_EQ(*actions, 0);
    hit->mouseDragged(mouse(T::leftMouseDragged, 95, 48)); // outside the 80 x 30 button
    hosting->updateNow();
    EXPECT_FALSE(seen->back()) << "dragged out shows released";
    hit->mouseDragged(mouse(T::leftMouseDragged, 52, 26));
    hosting->updateNow();
    EXPECT_TRUE(seen->back());
    hit->mouseUp(mouse(T::leftMouseUp, 52, 26));
    hosting->updateNow();
    EXPECT_FALSE(seen->back()) << "released";
    EXPECT_EQ(*actions, 1);

    // A release outside runs nothing.
    click(*hosting, {50, 25}, Point{99, 49});
    // The count is still 1 from the first gesture, so the release at (99, 49) added nothing.
    EXPECT_EQ(*actions, 1);
    EXPECT_FALSE(seen->back());
}

TEST(DeclarativeControls, TogglesFlipTheirBindingInBothStyles) {
    // Each style gets fresh storage starting at false, so the first click has to give true and the
    // second false again.
    for (auto style : {ToggleStyle::switchStyle, ToggleStyle::checkbox}) {
        auto on = std::make_shared<bool>(false);
        auto hosting =
            host(toggleStyle(AnyView(Toggle(LocalizedStringKey("Shuffle"), boxed(on))).frame(160, 24), style),
                 {160, 24});
        // The whole row takes the click, the label included.
        click(*hosting, {80, 12});
        EXPECT_TRUE(*on) << int(style);
        click(*hosting, {80, 12});
        EXPECT_FALSE(*on) << int(style);
    }
}

// A shape takes presses only where it paints: a border stroked over a row of controls (a card's
// outline) leaves the row its clicks, and a filled circle takes none beyond its outline.
TEST(DeclarativeControls, ShapesOverControlsTakeOnlyThePressesOnWhatTheyPaint) {
    auto on = std::make_shared<bool>(false);
    auto hosting = host(AnyView(Toggle(LocalizedStringKey("Shuffle"), boxed(on)))
                            .frame(160, 24)
                            .overlay(AnyView(RoundedRectangle(8).strokeBorder(Color::black(), 1))),
                        {160, 24});
    // The middle of the row is well inside the one-point stroke, where the border paints nothing.
    click(*hosting, {80, 12});
    EXPECT_TRUE(*on) << "the border let the toggle have the click";

    auto actions = std::make_shared<int>(0);
    auto button = host(AnyView(Button(AnyView(Color::gray()).frame(100, 100), [actions] { ++*actions; }))
                           .overlay(AnyView(Circle{}.fill(Color::black().opacity(0.01)))),
                       {100, 100});
    // The circle has radius 50 about (50, 50). The corner point (3, 3) is about 66 from that
    // centre, so it falls outside and reaches the button. The fill has an opacity of only 0.01,
    // yet counts as painted: the two points must give different views.
    auto* inside = button->hitTest({50, 50});
    auto* corner = button->hitTest({3, 3});
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(corner, nullptr);
    EXPECT_NE(inside, corner) << "the circle takes its inside, the button the corner beyond it";
    click(*button, {3, 3});
    EXPECT_EQ(*actions, 1);
}

TEST(DeclarativeControls, ASliderFollowsThePressAndKeepsToItsRangeAndStep) {
    auto value = std::make_shared<double>(0);
    auto hosting = host(AnyView(Slider(boxed(value), 0, 100).frame(220, 20)), {220, 20});
    // The knob's centre travels from 10 to 210.
    auto* hit = hosting->hitTest({110, 10});
    ASSERT_NE(hit, nullptr);
    hit->mouseDown(mouse(T::leftMouseDown, 110, 10));
    // The press alone moves the value, with no drag: (110 - 10) / 200 of the range 0 to 100 is 50.
    EXPECT_DOUBLE_EQ(*value, 50);
    // Positions past either end are held to the range: 500 gives 100 rather than 245, and the
    // release at -40 gives 0. The release writes the value too, or it would stay at 100.
    hit->mouseDragged(mouse(T::leftMouseDragged, 500, 10));
    EXPECT_DOUBLE_EQ(*value, 100);
    hit->mouseUp(mouse(T::leftMouseUp, -40, 10));
    EXPECT_DOUBLE_EQ(*value, 0);

    // valueAt maps a position on a 220 wide slider without any events. With a step of 0.25 the
    // result goes to the nearest step, and the change from 0.25 to 0.5 falls at x = 85: 84 gives
    // 0.37 and rounds down to 0.25, 86 gives 0.38 and rounds up to 0.5.
    Slider stepped(boxed(value), 0, 1, 0.25);
    struct Case {
        double x;
        double expected;
    };
    for (auto c : {Case{10, 0}, Case{60, 0.25}, Case{84, 0.25}, Case{86, 0.5}, Case{210, 1}}) {
        EXPECT_DOUBLE_EQ(stepped.valueAt(c.x, 220), c.expected) << c.x;
    }
}

TEST(DeclarativeControls, PickersWriteTheChosenValue) {
    for (auto style : {PickerStyle::segmented, PickerStyle::inlineList}) {
        // The start value is neither the first nor the last option, so reading "weekly" afterwards
        // proves a write.
        auto chosen = std::make_shared<std::string>("daily");
        Picker<std::string> picker(boxed(chosen),
                                   {{"hourly", "Hourly"}, {"daily", "Daily"}, {"weekly", "Weekly"}}, style);
        auto hosting = host(AnyView(picker.frame(240, 90)), {240, 90});
        // Find the third option's drawn text and click it.
        std::vector<ui::View*> texts;
        // A std::function, because the lambda has to call itself. It collects the views without
        // subviews, depth first.
        std::function<void(ui::View&)> walk = [&](ui::View& v) {
            for (auto& s : v.subviews()) {
                if (s->subviews().empty()) {
                    texts.push_back(s.get());
                }
                walk(*s);
            }
        };
        walk(*hosting);
        ui::View* weekly = nullptr;
        for (auto* v : texts) {
            auto b = v->bounds();
            Point centre = hosting->convertPoint({b.size.width / 2, b.size.height / 2}, v);
            // The option is found by place, not by its text. Three segments across 240 put the
            // third beyond x = 160; three rows in a height of 90 put it low, beyond y = 55. Views
            // whose centre takes no hit are passed over, and the last match wins.
            if (hosting->hitTest(centre) &&
                (style == PickerStyle::segmented ? centre.x > 160 : centre.y > 55)) {
                weekly = v;
            }
        }
        ASSERT_NE(weekly, nullptr);
        auto b = weekly->bounds();
        click(*hosting, hosting->convertPoint({b.size.width / 2, b.size.height / 2}, weekly));
        EXPECT_EQ(*chosen, "weekly") << int(style);
    }
}

TEST(DeclarativeControls, AMenuPickerOpensTheMenuOfItsOptions) {
    auto chosen = std::make_shared<std::string>("daily");
    Picker<std::string> picker(
        boxed(chosen), {{"hourly", "Hourly"}, {"daily", "Daily"}, {"weekly", "Weekly"}}, PickerStyle::menu);
    auto hosting = host(AnyView(picker), {200, 40});
    click(*hosting, {100, 20});
    // The click opens a menu, which is fetched here so that an item can be chosen without pointer
    // events on the menu itself.
    auto menu = detail::lastPickerMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].title, "Hourly");
    // The check mark follows the binding's value, "daily", which is the item at index 1.
    EXPECT_TRUE(menu->items[1].checked);
    EXPECT_FALSE(menu->items[2].checked);
    EXPECT_TRUE(menu->performActionForItem(2));
    EXPECT_EQ(*chosen, "weekly");
    // Choosing through performActionForItem is followed by an explicit end of tracking, so the
    // menu is not left open for later tests.
    menu->cancelTracking();
}

TEST(DeclarativeControls, TypingInATextFieldWritesItsBinding) {
    auto text = std::make_shared<std::string>("aur");
    auto hosting = host(AnyView(TextField{{}, "Search", boxed(text), true, {}}.frame(200, 24)), {200, 24});
    ASSERT_EQ(hosting->subviews().size(), 1u);
    auto* field = dynamic_cast<ui::TextField*>(hosting->subviews()[0].get());
    ASSERT_NE(field, nullptr);
    auto* edit = static_cast<QLineEdit*>(field->widget());
    EXPECT_EQ(edit->text(), "aur");
    EXPECT_EQ(edit->placeholderText(), "Search");
    // Position 3 is the end of "aur", so the typed letter is appended and gives "auro".
    edit->setCursorPosition(3);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, "o");
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the binding can be checked on the next line.
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(*text, "auro");
    // A new value of the binding shows in the field.
    *text = "forest";
    // The assignment above bypasses the binding, so an equal description is set again to make the
    // field read it. The check through the old edit pointer also requires the same line edit to be
    // kept.
    hosting->setRootView(AnyView(TextField{{}, "Search", boxed(text), true, {}}.frame(200, 24)));
    hosting->updateNow();
    EXPECT_EQ(edit->text(), "forest");
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// A field in a dark subtree (or window) draws dark: the dark text background, light text and
// caret, a dimmer placeholder; back in the light appearance it takes the application's palette
// again. The picture shows the dark background behind light text.
TEST(DeclarativeControls, ATextFieldFollowsTheAppearanceItIsShownIn) {
    auto text = std::make_shared<std::string>("dunes");
    // Only the colour scheme differs between the two descriptions; the text binding is the same,
    // so the second one updates the mounted field instead of replacing it.
    auto field = [&](ColorScheme scheme) {
        return AnyView(TextField{{}, "Title", boxed(text), false, {}}.frame(200, 24))
            .environment<ColorSchemeKey>(scheme);
    };
    auto hosting = host(field(ColorScheme::dark), {200, 24});
    auto* view = dynamic_cast<ui::TextField*>(hosting->subviews()[0].get());
    ASSERT_NE(view, nullptr);
    auto* edit = static_cast<QLineEdit*>(view->widget());
    // Taken from the application, not from the line edit, whose own palette is already the dark
    // one at this point.
    const auto lightBase = QApplication::palette().color(QPalette::Base);
    EXPECT_TRUE(ui::textFieldShowsDarkAppearance(*view));
    const auto base = edit->palette().color(QPalette::Base), ink = edit->palette().color(QPalette::Text),
               placeholder = edit->palette().color(QPalette::PlaceholderText);
    EXPECT_LT(base.lightness(), 80) << "a dark text background";
    EXPECT_GT(ink.lightness(), 200) << "light text, and the caret drawn in it";
    // Lightness runs from 0 to 255. With a background of 30 and ink of 230, for example, the
    // placeholder has to lie from 61 to 189.
    EXPECT_GT(placeholder.lightness(), base.lightness() + 30) << "the placeholder shows";
    EXPECT_LT(placeholder.lightness(), ink.lightness() - 40) << "dimmer than the text";
    auto image = ui::Renderer::renderToImage(*hosting, 1);
    int dark = 0, bright = 0;
    // The margin of 4 pixels keeps the field's edge out of the count. At scale 1 it leaves 192 x
    // 16 = 3072 pixels, so more than 2000 dark ones means about two thirds are background. Blended
    // pixels at the edges of letters may count as neither.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) {
            auto p = image.pixel(x, y);
            dark += p.r < 80 && p.g < 80 && p.b < 80;
            bright += p.r > 200 && p.g > 200 && p.b > 200;
        }
    EXPECT_GT(dark, 2000) << "the field's background is drawn dark";
    EXPECT_GT(bright, 10) << "its text light";
    hosting->setRootView(field(ColorScheme::light));
    hosting->updateNow();
    EXPECT_FALSE(ui::textFieldShowsDarkAppearance(*view));
    EXPECT_EQ(edit->palette().color(QPalette::Base), lightBase);
}

} // namespace
} // namespace platform::declarative::test
