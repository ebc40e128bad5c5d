/*
 * Builds the carousel as a stack of layers around one shared model. A hidden scroll view takes the
 * gestures and reports its geometry and phases to the model; the page, overlay and dot layers are
 * then drawn from the model's offset and indices, so what is seen never scrolls itself. Buttons,
 * arrow keys and accessibility adjustments go to the model too. The callbacks hold the model
 * weakly and do nothing once it is gone. The scroll view's page width and inset must match those
 * the model's geometry uses to read the position back.
 */
#include "MarivoltUI/Hero/HeroCarouselView.hpp"

#include "MarivoltUI/Hero/CarouselNavButton.hpp"
#include "MarivoltUI/Hero/HeroPagingViews.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::RoundedCornerStyle;
using Model = HeroCarouselModel;
using Focus = HeroCarouselNavigationFocus;

namespace {

// The text is looked up first and passed on as verbatim, so that the result is not taken for a key
// again.
declarative::LocalizedStringKey localized(const std::string& key) {
    return declarative::LocalizedStringKey::verbatim(uiLocalizedString(key));
}

// The focus of one part of the carousel as a binding: true while the part has it. Focus moving
// is told through the change callback, which hears the reason.
declarative::Binding<bool> focusBinding(const std::shared_ptr<Model>& model, Focus part) {
    // A weak reference keeps a binding stored in a view from prolonging the model's life; without
    // the model the part reads as unfocused.
    std::weak_ptr<Model> weak = model;
    return declarative::Binding<bool>::make(
        [weak, part] {
            auto m = weak.lock();
            return m && m->navigationFocus == part;
        },
        [](const bool&) {});
}

std::function<void(bool, declarative::FocusReason)> focusChange(const std::shared_ptr<Model>& model,
                                                                Focus part) {
    std::weak_ptr<Model> weak = model;
    return [weak, part](bool focused, declarative::FocusReason reason) {
        if (auto m = weak.lock())
            m->focusChanged(part, focused, reason);
    };
}

AnyView focusTarget(const std::shared_ptr<Model>& model, std::size_t count) {
    declarative::FocusView target;
    // Only its frame and focus matter: a clear fill gives it the carousel's size, hidden so that
    // it is laid out but never drawn. (At no opacity it would wait to fade in, and a pass that
    // makes rasters ahead for what waits would make one of the carousel's size that never shows;
    // an empty frame would be drawn as a raster of that size.)
    target.content = AnyView(Color::clear()).hidden();
    // With one item or none there is nowhere to navigate to, so the carousel is no focus stop.
    target.focusable = count > 1;
    target.binding = focusBinding(model, Focus::carousel);
    target.change = focusChange(model, Focus::carousel);
    declarative::AccessibilityProperties properties;
    properties.label = localized("Featured carousel navigation");
    properties.hint = localized("Use the left and right arrow keys to change items");
    properties.identifier = "hero-navigation";
    return declarative::accessibility(AnyView(std::move(target)), std::move(properties));
}

// The page width and inset are taken once per evaluation and captured by value, so the cells, the
// paddings and the snap behaviour built below agree with one another. A new width takes effect
// when the body is evaluated again.
AnyView ghostScrollView(const std::shared_ptr<Model>& model, const HeroCarouselContent& content) {
    const auto geometry = model->geometry();
    const double w = geometry.pageWidth();
    const double s = geometry.sideInset();
    const auto ids = content.ids;
    const bool forwards = content.forwardsOverlayScrollEvents;
    const auto target = model->overlayScrollTarget;
    std::weak_ptr<Model> weak = model;
    return AnyView(declarative::ScrollViewReader{
        {}, [weak, ids, w, s, forwards, target](declarative::ScrollViewProxy proxy) {
            auto m = weak.lock();
            // Leaves the proxy with the model, so that the model can scroll this view from outside
            // the closure.
            if (m)
                m->proxy = proxy;
            std::vector<AnyView> cells;
            cells.reserve(ids.size());
            // The cells only give the scroll view its pages to snap to: hidden, they are laid out
            // but not drawn.
            for (const auto& id : ids)
                cells.push_back(AnyView(Color::clear()).hidden().frame(w, std::nullopt).id(id));
            // The doubled trailing inset lets the last page reach its snap position. At width 1000
            // with five pages the content is 150 + 3500 + 300 = 3950, so the furthest offset is
            // 2950, which is the inset of 150 plus four pages of 700. With a single inset behind
            // the row, scrolling would end 150 short of it.
            AnyView row =
                declarative::scrollTargetLayout(
                    AnyView(declarative::HStack(declarative::VerticalAlignment::center, 0, std::move(cells))))
                    .padding(declarative::edgeLeading, s)
                    .padding(declarative::edgeTrailing, 2 * s);
            // The marker gets the same target object as the passthrough that heroCarouselBody lays
            // over the overlays; both depend on the same flag, so one is not present without the
            // other.
            if (forwards)
                row = row.background(AnyView(HeroScrollTargetMarker(target)));
            // The snap behaviour receives the inset as its leading padding, so page k lands at s +
            // k * w. It is made anew with the page count at each evaluation, which keeps its last
            // page in step with the items.
            auto scroll =
                declarative::ScrollView(declarative::Axes::horizontal, false, std::move(row))
                    .scrollTargetBehavior(std::make_shared<HeroSnapBehavior>(w, long(ids.size()), s,
                                                                             heroCarouselSnapThresholdRatio))
                    .onScrollPhaseChange([weak](declarative::ScrollPhase, declarative::ScrollPhase now) {
                        if (auto m = weak.lock())
                            m->phaseChanged(now);
                    })
                    .onScrollGeometryChange(
                        [weak](const declarative::ScrollGeometry&, const declarative::ScrollGeometry& now) {
                            if (auto m = weak.lock())
                                m->scrollGeometryChanged(now);
                        });
            // Hidden from accessibility because its cells are empty; the carousel as a whole
            // carries the label, the value and the adjust action.
            return declarative::accessibilityHidden(AnyView(std::move(scroll)))
                .onAppear([weak] {
                    if (auto m = weak.lock())
                        m->appeared();
                })
                .onDisappear([weak] {
                    if (auto m = weak.lock())
                        m->disappeared();
                });
        }});
}

// The current dot is 14 wide and the others 6, so with a valid index the dots take the same total
// width whichever is current: five take 14 + 24 plus four gaps of 5, 58 in all. Identities go by
// position, so a change of index animates the widths of existing dots. The spacers at both ends
// centre the row.
AnyView pageDots(std::size_t count, std::size_t current, double bottomPadding) {
    std::vector<AnyView> row{AnyView(declarative::Spacer())};
    for (std::size_t i = 0; i < count; ++i) {
        declarative::Capsule dot;
        dot.style = RoundedCornerStyle::continuous;
        const bool isCurrent = i == current;
        row.push_back(AnyView(dot.fill(Color::white().opacity(isCurrent ? 1.0 : 0.35)))
                          .frame(isCurrent ? 14 : 6, 6)
                          .id(declarative::IdentityValue(i)));
    }
    row.push_back(AnyView(declarative::Spacer()));
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 5, std::move(row)))
        .padding(declarative::edgeTop, 12)
        .padding(declarative::edgeBottom, bottomPadding)
        .animation(declarative::Animation::spring(0.3, 0.825, 0), current);
}

// An invisible button stays in the tree at opacity 0 and merely stops taking hits, so it can fade
// back in and keeps its focus binding. The outer frame fills the carousel to push the button to
// its edge, and comes last so that the opacity and transition apply to the button alone.
AnyView navigationButton(const std::shared_ptr<Model>& model, bool previous, bool visible) {
    std::weak_ptr<Model> weak = model;
    const Focus part = previous ? Focus::previous : Focus::next;
    CarouselNavButton button(previous ? CarouselNavButton::Direction::left
                                      : CarouselNavButton::Direction::right,
                             CarouselNavButton::Size::regular, [weak, previous] {
                                 if (auto m = weak.lock())
                                     m->step(previous ? -1 : 1);
                             });
    AnyView view = AnyView(button.focused(focusBinding(model, part), focusChange(model, part)));
    view = declarative::accessibilityLabel(
        std::move(view), localized(previous ? "Previous featured item" : "Next featured item"));
    view = declarative::accessibilityIdentifier(std::move(view), previous ? "hero-previous" : "hero-next");
    // The transition sits on the button itself: its group view is the button's size, not the
    // carousel's, so that it takes no events meant for the scroll view beneath.
    return view.opacity(visible ? 1 : 0)
        .allowsHitTesting(visible)
        .animation(declarative::Animation::easeInOut(0.18), visible)
        .transition(declarative::AnyTransition::opacity())
        .frame(FlexibleFrame{.maxWidth = declarative::infinity,
                             .maxHeight = declarative::infinity,
                             .alignment = previous ? Alignment::leading() : Alignment::trailing()});
}

AnyView navigationButtons(const std::shared_ptr<Model>& model, std::size_t count) {
    const std::size_t current = model->currentIndex();
    // A focused button stays visible when the pointer leaves, as otherwise keyboard focus would
    // rest on something unseen. VoiceOver keeps both buttons shown because it works without
    // hovering.
    const bool visible = model->isHovering || model->isTabFocused ||
                         model->navigationFocus == Focus::previous || model->navigationFocus == Focus::next ||
                         model->voiceOverEnabled;
    std::vector<AnyView> buttons;
    buttons.push_back(declarative::If(current >= 1, navigationButton(model, true, visible)));
    // The count is tested first because count - 1 on an unsigned zero would wrap to a huge number
    // and show a next button on an empty carousel. With three items, index 0 has only the next
    // button and index 2 only the previous one.
    buttons.push_back(
        declarative::If(count > 0 && current < count - 1, navigationButton(model, false, visible)));
    return AnyView(declarative::ZStack(Alignment::center(), std::move(buttons)))
        .animation(declarative::Animation::easeInOut(0.18), current);
}

// The border is stroked inside the shape, 2 points in from the carousel's edge, so it is not cut
// off there. It takes no hits, since it lies over the buttons and the scroll view.
AnyView focusRing() {
    const declarative::RoundedRectangle ring(8, RoundedCornerStyle::continuous);
    return AnyView(ring.strokeBorder(Color::system(ui::SystemColor::keyboardFocusIndicator), 3))
        .padding(2)
        .allowsHitTesting(false);
}

} // namespace

AnyView heroCarouselBody(const std::shared_ptr<Model>& model, const HeroCarouselContent& content) {
    // The identities are stored before any index is asked for, because the model knows items by
    // identity and its indices have to refer to the list drawn in this evaluation.
    model->ids = content.ids;
    model->reduceMotion = content.reduceMotion;
    const std::size_t count = content.ids.size();
    const long current = long(model->currentIndex());
    const auto geometry = model->geometry();
    // With reduced motion the pages keep their places and only cross-fade, since the fade does not
    // depend on the slide distance.
    const double slide = content.reduceMotion ? 0 : geometry.slideDistance();

    // The order is back to front: the buttons come last so that they lie above the overlays and
    // can be clicked, and the focus target comes first, beneath the scroll view.
    std::vector<AnyView> layers;
    layers.push_back(focusTarget(model, count));
    layers.push_back(ghostScrollView(model, content));
    if (content.showsEdgeVignette)
        layers.push_back(AnyView(HeroCarouselEdgeVignetteView()).allowsHitTesting(false));
    // Stands in for a missing overlay callback, because calling an empty std::function throws.
    const auto noOverlay = [](std::size_t) { return AnyView(declarative::EmptyView()); };
    AnyView overlays = AnyView(OverlayPagingView{
        {},
        content.ids,
        current,
        model->scrollOffset,
        heroCarouselPageStride,
        content.overlay ? content.overlay : std::function<AnyView(std::size_t)>(noOverlay)});
    if (content.forwardsOverlayScrollEvents)
        overlays = overlays.overlay(AnyView(HeroScrollEventPassthrough(model->overlayScrollTarget)));
    layers.push_back(std::move(overlays));
    if (content.showsPageDots)
        layers.push_back(pageDots(count, std::size_t(current), content.pageDotsBottomPadding));
    layers.push_back(navigationButtons(model, count));

    AnyView carousel = AnyView(declarative::ZStack(Alignment::bottom(), std::move(layers)));
    // As a background the pages lie behind the whole stack, the scroll view included. The bleed
    // uses the full slide distance even under reduced motion, so the setting does not alter the
    // pages' extent: at width 1000 it is 480 either way.
    if (content.rendersPageLayer && content.page)
        carousel = carousel.background(
            AnyView(PagingView{{},
                               content.ids,
                               current,
                               long(model->settledIndex()),
                               model->scrollOffset,
                               heroCarouselPageStride,
                               slide,
                               2 * std::max(geometry.slideDistance(), heroCarouselPageStride),
                               content.page}));
    // Always the same modifiers, so that focus coming and going keeps the carousel's identity
    // (and its scroll view).
    carousel = carousel.overlay(declarative::If(model->isTabFocused, focusRing()));

    std::weak_ptr<Model> weak = model;
    // Repeats are included so that holding an arrow key keeps stepping. A key the model does not
    // take is reported as ignored, which leaves it to other handlers.
    carousel = declarative::onKeyPress(
        std::move(carousel), declarative::KeyPressPhases::down | declarative::KeyPressPhases::repeat,
        [weak](const declarative::KeyPress& press) {
            auto m = weak.lock();
            return m && m->keyPressed(press.keyCode) ? declarative::KeyPressResult::handled
                                                     : declarative::KeyPressResult::ignored;
        });
    declarative::AccessibilityProperties properties;
    properties.children = declarative::AccessibilityChildBehavior::contain;
    properties.label = localized("Featured carousel");
    properties.identifier = "hero-carousel";
    // Spoken positions count from one, so index 0 of five reads as item 1 of 5; an empty carousel
    // has its own text, as it would otherwise announce item 1 of 0.
    properties.value =
        count == 0
            ? localized("No items")
            : declarative::LocalizedStringKey::verbatim(declarative::formatLocalized(
                  uiLocalizedString("Item %lld of %lld"), {std::int64_t(current + 1), std::int64_t(count)}));
    // Incrementing moves to the next item and decrementing to the previous one, by the same step
    // as the buttons.
    properties.adjust = [weak](declarative::AccessibilityAdjustmentDirection direction) {
        if (auto m = weak.lock())
            m->step(direction == declarative::AccessibilityAdjustmentDirection::increment ? 1 : -1);
    };
    carousel = declarative::accessibility(std::move(carousel), std::move(properties));
    // Hover is watched on the finished carousel, so the pointer counts as inside over any of its
    // layers, and the buttons do not vanish when it moves onto them.
    return declarative::onHover(std::move(carousel), [weak](bool inside) {
        if (auto m = weak.lock())
            m->setHovering(inside);
    });
}

} // namespace marivolt
