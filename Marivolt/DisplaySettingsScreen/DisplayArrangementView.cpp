/*
 * Lays out the row of display tiles and handles movement through it by click, arrow key and paging
 * button. The body sorts the displays, wraps their tiles in a horizontal scroll view and stores
 * the geometry that view reports in the paging state, which sizes the edge fades and decides which
 * buttons appear. A click or arrow step goes out through the owner's select callback; the
 * selection comes back as a field, and the selected tile publishes its centre as a preference that
 * ends in the selectedMidX callback. Scrolling to a tile needs the proxy that the body leaves in
 * the shared scroller box.
 */
#include "Marivolt/DisplaySettingsScreen/DisplayArrangementView.hpp"

#include "MarivoltUI/Hero/CarouselNavButton.hpp"
#include "Platform/ui/Event.hpp"

#include <algorithm>
#include <cmath>

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings {

using namespace platform::declarative;
using Kind = DisplayScreen::DeviceKind;

namespace {

// The selected tile's centre in the owner's space, published by that tile alone.
struct SelectedMidXKey {
    using Value = std::optional<double>;
    static Value defaultValue() { return std::nullopt; }
    // The first centre found is kept: once a value is held, next is not called again. While no
    // tile has published one, the value stays empty.
    template <class Next> static void reduce(Value& value, Next next) {
        if (!value)
            value = next();
    }
};

RoundedRectangle continuous(double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous);
}

Color grey(double white) {
    return Color::sRGB(white, white, white);
}

} // namespace

// Built on the first call and kept in a function-local static, so the returned reference stays
// valid and later evaluations of the row reuse the same stops.
const Gradient& edgeFadeGradient() {
    static const Gradient gradient = [] {
        std::vector<Gradient::Stop> stops;
        for (int i = 0; i <= 8; ++i) {
            const double t = i / 8.0;
            // The curve is flat at both ends, so the fade meets the opaque middle without a
            // visible edge. At t = 0.25 the opacity is 0.0625 * 2.5 = 0.156, and at t = 0.5 it is
            // 0.5.
            stops.push_back({Color::black().opacity(t * t * (3 - 2 * t)), t});
        }
        return Gradient(std::move(stops));
    }();
    return gradient;
}

// ---- Layout ------------------------------------------------------------------------------------

DisplayArrangementView::TileMetrics DisplayArrangementView::tileMetrics(const DisplayScreen& screen) {
    TileMetrics m;
    // The height is raised to at least 1 so that a frame without height cannot divide by zero.
    const double aspect = screen.frame.width() / std::max(screen.frame.height(), 1.0);
    // The picture follows the display's height within narrow limits, so small and large displays
    // stay comparable in the row. A 2560 x 1440 display gives 1440 * 0.062 = 89.28 high and 158.72
    // wide, with a bezel of 3.97; a height of 1080 would give 66.96 and is raised to 74.
    m.pictureHeight = std::clamp(screen.frame.height() * 0.062, 74.0, 100.0);
    m.pictureWidth = aspect * m.pictureHeight;
    m.bezel = std::max(m.pictureWidth * 0.025, 3.0);
    const bool laptop = screen.deviceKind() == Kind::laptop;
    m.cornerRadius = (laptop ? 2 : 1.4) * m.bezel;
    m.labelWidth = m.pictureWidth * (laptop ? 1.14 : 1.04) + 20 - 8;
    return m;
}

double DisplayArrangementView::height(const std::vector<DisplayScreen>& screens) {
    double tallest = 0;
    bool any = false;
    for (const auto& screen : screens) {
        const double h = tileMetrics(screen).pictureHeight;
        // The factor covers the part drawn under the screen, which is lower for a laptop's deck
        // than for a stand.
        tallest = std::max(tallest, h * (screen.deviceKind() == Kind::laptop ? 1.1 : 1.3));
        any = true;
    }
    // Apart from the last 4 points, these terms mirror the column in Tile::body: 8 between device
    // and name, 18 for the name, 16 for the padding above and below. Change them together. One
    // 2560 x 1440 external display gives 89.28 * 1.3 + 46 = 162.06.
    return (any ? tallest : 100) + 8 + 18 + 16 + 4;
}

// ---- Navigation --------------------------------------------------------------------------------

DisplayArrangementView::Move DisplayArrangementView::move(const std::vector<DisplayScreen>& screens,
                                                          const std::optional<UUID>& selected, int step) {
    const auto ordered = DisplayScreen::sortedByPosition(screens);
    if (ordered.empty())
        return {};
    // Without a selection, or with one that is not in the list, the step starts from index 0. A
    // step of 1 then picks the second display, and a step of -1 stays where it is.
    std::ptrdiff_t current = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (selected && ordered[i].id == *selected)
            current = std::ptrdiff_t(i);
    const auto next = current + step;
    // The indices are signed so that stepping back from the first display gives -1 here instead of
    // wrapping round to a huge unsigned value.
    if (next < 0 || next >= std::ptrdiff_t(ordered.size()))
        return {true, std::nullopt};
    return {true, ordered[std::size_t(next)].id};
}

// The result tells the key handler whether the arrow was used up: true even at an end of the row,
// where nothing is selected or scrolled, and false when there are no displays.
bool DisplayArrangementView::moveSelection(int step) const {
    const auto result = move(screens, selected, step);
    if (!result.selection)
        return result.handled;
    if (select)
        select(*result.selection);
    const auto box = scroller.get();
    const auto id = result.selection->uuidString();
    // The closure holds the shared box rather than the view, and looks for the proxy when it runs,
    // since the proxy is absent until the body's reader has been built. The identifier must be the
    // same UUID string that the body gives the tile.
    withAnimation(Animation::spring(0.3, 1, 0), [box, id] {
        if (box && box->proxy)
            box->proxy->scrollTo(IdentityValue(id), UnitPoint::center());
    });
    return true;
}

// A direction of 1 pages forward and -1 back. With offset 100, viewport 500 and content 800, a
// forward step asks for 500 and is held at 300, the last offset that still fills the viewport.
double DisplayArrangementView::pageTarget(const ScrollPaging& paging, double direction) {
    const double target = paging.offset + direction * paging.viewportWidth * 0.8;
    // The upper bound is kept at zero or more because std::clamp needs ordered bounds, and content
    // narrower than the viewport would make it negative.
    return std::clamp(target, 0.0, std::max(paging.contentWidth - paging.viewportWidth, 0.0));
}

void DisplayArrangementView::page(double direction) const {
    const double target = pageTarget(paging.get(), direction);
    // Setting this state moves the scroll view, which is bound to it in the body. The vertical
    // offset is passed through unchanged.
    const auto offset = scrollOffset;
    withAnimation(Animation::spring(0.35, 1, 0), [offset, target] {
        offset.set(Point{target, offset.get().y});
    });
}

// ---- The row -----------------------------------------------------------------------------------

AnyView DisplayArrangementView::tile(const DisplayScreen& screen) const {
    Tile t;
    t.screen = screen;
    t.picture = screenPictureModel(screen, tileMetrics(screen).pictureWidth);
    // A lone display gets no ring, as there is nothing to tell it apart from, but it still reports
    // its centre below when selected.
    t.ringShown = selected && *selected == screen.id && screens.size() > 1;
    t.reportsCentre = selected && *selected == screen.id;
    t.coordinateSpace = coordinateSpace;
    t.select = select;
    t.rowFocused = rowFocused;
    return AnyView(std::move(t));
}

AnyView DisplayArrangementView::Tile::body() const {
    const auto m = tileMetrics(screen);
    const auto kind = screen.deviceKind();
    const double outerWidth = m.pictureWidth + 2 * m.bezel;
    const double outerHeight = m.pictureHeight + 2 * m.bezel;

    AnyView bezelled = screenPicture(picture, m.pictureWidth, m.pictureHeight)
                           .padding(m.bezel)
                           .background(continuous(m.cornerRadius).fill(grey(0.07)))
                           .overlay(continuous(m.cornerRadius).strokeBorder(grey(0.45), 0.75));
    auto [top, under] = deviceBody(screen, std::move(bezelled), m.bezel, outerWidth);
    AnyView device = VStack(HorizontalAlignment::center, 0, {std::move(top), std::move(under)});

    // The ring sits a few points outside the device; its frame leaves room for the outset.
    constexpr double outset = 4;
    auto parts = DeviceOutline::partsFor(kind, outerWidth, outerHeight, m.cornerRadius);
    double ringWidth = 0, ringHeight = 0;
    for (auto& part : parts) {
        // The extent is measured before the part is shifted. The shift leaves room for the outline
        // to grow by the outset without going past the frame's top or left edge, and the negative
        // offset on the ring below puts it back around the device.
        ringWidth = std::max(ringWidth, part.rect.maxX());
        ringHeight = std::max(ringHeight, part.rect.maxY());
        part.rect = part.rect.offsetBy(outset, outset);
    }
    AnyView ring = AnyView(DeviceOutline(std::move(parts), outset).stroke(Color::accentColor(), 2))
                       .frame(ringWidth + 2 * outset + 2, ringHeight + 2 * outset + 2, Alignment::topLeading())
                       .offset(-outset, -outset)
                       .opacity(ringShown ? 1 : 0)
                       .allowsHitTesting(false);
    // The device body is as wide as its widest part (a laptop's deck is wider than its screen).
    device = device.overlay(std::move(ring), Alignment::topLeading());

    // The name shrinks to 80 % before it is cut in the middle.
    Text name = Text::verbatim(screen.name);
    TextStyle style;
    style.font = Font::system(13, FontWeight::semibold);
    style.lineLimit = 1;
    const double natural = measureText(name, style, std::nullopt).width;
    // A name 200 wide in a label of 177 is set at 0.885 of 13 points. One 300 wide would need
    // 0.59, so it stops at 0.8, or 10.4 points, and is truncated.
    const double scale = natural > m.labelWidth ? std::max(m.labelWidth / natural, 0.8) : 1.0;
    AnyView label = AnyView(name)
                        .font(Font::system(13 * scale, FontWeight::semibold))
                        .lineLimit(1)
                        .truncationMode(TruncationMode::middle)
                        .frame(m.labelWidth, m.labelHeight);

    AnyView column = AnyView(VStack(HorizontalAlignment::center, 8, {std::move(device), std::move(label)}))
                         .padding(EdgeInsets{8, 0, 8, 0});
    if (reportsCentre) {
        const auto space = coordinateSpace;
        // As a background, the reader takes the column's size without affecting its layout. It has
        // to measure in the owner's named space, because the notch position is worked out there.
        column = column.background(AnyView(GeometryReader([space](const GeometryProxy& proxy) {
            return Color::clear().preference<SelectedMidXKey>(
                proxy.frame(CoordinateSpace::named(space)).midX());
        })));
    }
    const auto pick = select;
    const auto focus = rowFocused;
    const auto id = screen.id;
    // Makes the column's whole rectangle clickable, including the gaps around the device and the
    // name.
    column = column.contentShape(AnyShape(Rectangle()));
    return onTapGesture(std::move(column), [pick, focus, id] {
        // Focus moves to the row after the selection, so the arrow keys carry on from the clicked
        // tile.
        if (pick)
            pick(id);
        focus.set(true);
    });
}

AnyView DisplayArrangementView::body() const {
    const auto ordered = DisplayScreen::sortedByPosition(screens);
    // The closures below outlive this call, so they hold a copy of the view instead of this. The
    // copy shares the scroller box with moveSelection.
    const DisplayArrangementView self = *this;
    const auto box = scroller.get();

    AnyView content = ScrollViewReader{{}, [self, ordered, box](ScrollViewProxy proxy) {
        box->proxy = proxy;
        std::vector<AnyView> tiles;
        for (const auto& screen : ordered)
            tiles.push_back(self.tile(screen).id(IdentityValue(screen.id.uuidString())));
        AnyView row = scrollTargetLayout(
            AnyView(HStack(VerticalAlignment::bottom, tileSpacing, std::move(tiles)))
                .padding(EdgeInsets{0, rowEndPadding, 0, rowEndPadding}));
        const auto paging = self.paging;
        return AnyView(GeometryReader([row, paging, offset = self.scrollOffset](const GeometryProxy& outer) {
            const auto viewport = outer.size();
            // A short row is stretched to at least the viewport, so its content is no wider than
            // what is visible and neither fade nor button appears.
            AnyView filled = row.frame(FlexibleFrame{.minWidth = viewport.width, .minHeight = viewport.height});
            return AnyView(ScrollView(Axes::horizontal, false, filled)
                               .scrollPosition(offset.binding())
                               .onScrollGeometryChange([paging](const ScrollGeometry&, const ScrollGeometry& now) {
                                   ScrollPaging value{now.contentOffset.x, now.contentSize.width,
                                                      now.containerSize.width};
                                   // The body reads this state, so an unchanged geometry is not
                                   // written again.
                                   if (paging.get() != value)
                                       paging.set(value);
                               }));
        }));
    }};

    const auto p = paging.get();
    const double leftFade = p.canScrollBack() ? fadeWidth : 0;
    const double rightFade = p.canScrollForward() ? fadeWidth : 0;
    const auto& fade = edgeFadeGradient();
    // Only the mask's opacity matters: the gradients are transparent at the outer edges and opaque
    // towards the middle. A fade with nothing hidden behind it shrinks to zero width, and the
    // black centre takes up the space.
    AnyView maskView = HStack(
        VerticalAlignment::center, 0,
        {styleView(LinearGradient{fade, UnitPoint::leading(), UnitPoint::trailing()})
             .frame(leftFade, std::nullopt)
             .animation(Animation::easeOut(0.2), leftFade),
         AnyView(Color::black()),
         styleView(LinearGradient{fade, UnitPoint::trailing(), UnitPoint::leading()})
             .frame(rightFade, std::nullopt)
             .animation(Animation::easeOut(0.2), rightFade)});
    content = mask(std::move(content), std::move(maskView));

    const bool hovering = isHovering.get();
    AnyView back = If(hovering && p.canScrollBack(),
                      AnyView(CarouselNavButton(CarouselNavButton::Direction::left, CarouselNavButton::Size::compact,
                                                [self] { self.page(-1.0); }))
                          .transition(AnyTransition::opacity()));
    AnyView forward = If(hovering && p.canScrollForward(),
                         AnyView(CarouselNavButton(CarouselNavButton::Direction::right,
                                                   CarouselNavButton::Size::compact, [self] { self.page(1.0); }))
                             .transition(AnyTransition::opacity()));
    AnyView buttons = AnyView(HStack(VerticalAlignment::center, 0, {back, AnyView(Spacer()), forward}))
                          .padding(EdgeInsets{0, 0, 18, 0})
                          .animation(Animation::easeOut(0.15), hovering);
    // The buttons go on after the mask, otherwise the edge fades would cut into them.
    content = content.overlay(std::move(buttons));

    const auto hover = isHovering;
    content = onHover(std::move(content), [hover](bool inside) {
        if (hover.get() != inside)
            hover.set(inside);
    });
    const auto report = selectedMidX;
    content = content.onPreferenceChange<SelectedMidXKey>([report](const std::optional<double>& x) {
        // An empty value means that no tile published a centre, and it is not passed on because
        // the callback takes a plain number.
        if (x && report)
            report(*x);
    });
    // Repeats are included so that holding an arrow keeps stepping. Other keys, and arrows in a
    // row without displays, are left for other handlers.
    content = onKeyPress(std::move(content), KeyPressPhases::down | KeyPressPhases::repeat,
                         [self](const KeyPress& press) {
                             namespace keys = platform::ui::KeyCode;
                             if (press.keyCode == keys::leftArrow)
                                 return self.moveSelection(-1) ? KeyPressResult::handled : KeyPressResult::ignored;
                             if (press.keyCode == keys::rightArrow)
                                 return self.moveSelection(1) ? KeyPressResult::handled : KeyPressResult::ignored;
                             return KeyPressResult::ignored;
                         });
    content = focused(std::move(content), rowFocused);
    content = accessibilityElement(std::move(content), AccessibilityChildBehavior::contain);
    return accessibilityLabel(std::move(content), LocalizedStringKey("Displays"));
}

} // namespace marivolt::displaysettings
