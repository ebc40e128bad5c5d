/*
 * Draws the artwork and turns pointer movement into tilt and glare. Hover events reach
 * handleHover() with the frame size, normalizedPointer() maps them to the range -1 to 1, and
 * body() reads the stored point back as angles and gradient positions. The movie reports through a
 * callback when it can be shown, which hides the still picture under it. Reduce Motion is checked
 * both when events arrive and when the view is built, and a change of it clears all the state.
 */
#include "Marivolt/Onboarding/IPhoneInterestArtworkView.hpp"

#include "Marivolt/Onboarding/IPhoneInterestLoopingVideoView.hpp"
#include "Marivolt/Onboarding/MarivoltOnboardingPages.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/URL.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Point;
using declarative::Size;

namespace {

// The tilt follows the pointer on a spring of mass 1, stiffness 120 and damping 18.
declarative::Animation pointerSpring() {
    return declarative::Animation::interpolatingSpring(1, 120, 18, 0);
}

} // namespace

const std::optional<std::string>& IPhoneInterestArtworkView::videoURL() {
    // A missing movie is remembered as well, so the bundle is not searched again and body() then
    // shows the picture alone.
    static const std::optional<std::string> url = []() -> std::optional<std::string> {
        const auto file = pelwarn::Bundle::main().pathForResource("iphone-interest", "mov");
        if (!file)
            return std::nullopt;
        return platform::foundation::URL::fileURL(*file).absoluteString();
    }();
    return url;
}

// In a 480 x 300 frame the width limits the art to 480 x 260, with bands of 20 above and below.
// The location (360, 85) gives u = 0.75 and v = 65 / 260 = 0.25, hence (0.5, -0.5). Points in the
// bands are clamped to the nearest edge.
Point IPhoneInterestArtworkView::normalizedPointer(Point location, Size size) {
    const double artWidth = std::min(size.width, size.height * aspectRatio);
    const double artHeight = artWidth / aspectRatio;
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones before the divisions.
    if (!(artWidth > 0) || !(artHeight > 0))
        return {0, 0};
    const double u = (location.x - (size.width - artWidth) / 2) / artWidth;
    const double v = (location.y - (size.height - artHeight) / 2) / artHeight;
    return {std::clamp(2 * u - 1, -1.0, 1.0), std::clamp(2 * v - 1, -1.0, 1.0)};
}

void IPhoneInterestArtworkView::handleHover(std::optional<Point> location, Size size) const {
    auto hovering = isHovering;
    auto point = pointer;
    // Leaving is handled before the Reduce Motion test, so the tilt and glare are cleared even if
    // the setting came on during the hover.
    if (!location) {
        declarative::withAnimation(declarative::Animation::easeInOut(0.25), [&] { hovering.set(false); });
        declarative::withAnimation(pointerSpring(), [&] { point.set({0, 0}); });
        return;
    }
    if (systemReduceMotion.get())
        return;
    // Moves arrive continuously; the fade is started only on entry, while the spring gets a new
    // target with each move.
    if (!hovering.get())
        declarative::withAnimation(declarative::Animation::easeInOut(0.25), [&] { hovering.set(true); });
    const auto next = normalizedPointer(*location, size);
    declarative::withAnimation(pointerSpring(), [&] { point.set(next); });
}

// Sets the values without animation, so no movement plays when Reduce Motion has just been turned
// on.
void IPhoneInterestArtworkView::resetInteraction() const {
    auto showing = videoIsShowing;
    auto hovering = isHovering;
    auto point = pointer;
    showing.set(false);
    hovering.set(false);
    point.set({0, 0});
}

AnyView IPhoneInterestArtworkView::body() const {
    const bool reduceMotion = systemReduceMotion.get();
    const Point p = reduceMotion ? Point{0, 0} : pointer.get();
    const auto self = *this;

    // The picture stays the bottom layer and turns transparent only once the movie is ready, so
    // there is no empty frame while it loads or if it never does.
    std::vector<AnyView> layers{onboardingResourceImage("IPhoneInterestIntroduction")
                                    .opacity(videoIsShowing.get() && !reduceMotion ? 0 : 1)};
    if (!reduceMotion && videoURL()) {
        auto showing = videoIsShowing;
        // The disappearance handler is needed because tearDown() drops the callback without
        // reporting false; the picture would otherwise stay hidden after the movie has gone.
        layers.push_back(AnyView(IPhoneInterestLoopingVideo{
                                     {}, *videoURL(), [showing](bool ready) mutable { showing.set(ready); }})
                             .onDisappear([showing]() mutable { showing.set(false); }));
    }
    AnyView art = AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(layers)))
                      .aspectRatio(aspectRatio, declarative::ContentMode::fit);

    const declarative::Gradient glareGradient({{Color::white().opacity(0), 0},
                                               {Color::white().opacity(0.16), 0.5},
                                               {Color::white().opacity(0), 1}});
    // The band slides with the pointer: its horizontal span is 0.15 to 0.55 at the centre, -0.20
    // to 0.20 at the left edge and 0.50 to 0.90 at the right.
    AnyView glare(declarative::Rectangle{}.fill(
        declarative::LinearGradient{glareGradient, {0.15 + 0.35 * p.x, 0}, {0.55 + 0.35 * p.x, 1}}));
    // The picture masks the glare to its own outline, and hit testing is off so that the overlay
    // does not take the pointer from the art.
    glare = declarative::mask(declarative::blendMode(std::move(glare), declarative::BlendMode::plusLighter),
                              onboardingResourceImage("IPhoneInterestIntroduction"))
                .opacity(isHovering.get() && !reduceMotion ? 1 : 0)
                .allowsHitTesting(false);
    // The tilt is at most 7 degrees about the vertical axis and 4 about the horizontal one. The
    // minus sign is there because y grows downwards: the top edge, y = -1, gives +4.
    art = art.overlay(std::move(glare), declarative::Alignment::center())
              .rotation3DEffect(declarative::Angle::degrees(p.x * 7), {0, 1, 0},
                                declarative::UnitPoint::center(), 0.35)
              .rotation3DEffect(declarative::Angle::degrees(p.y * -4), {1, 0, 0},
                                declarative::UnitPoint::center(), 0.35);

    return AnyView(declarative::GeometryReader([self, art](const declarative::GeometryProxy& proxy) {
               const Size size = proxy.size();
               // The rectangle makes the whole frame respond, bands included. Hover is attached
               // outside the rotations and uses this same size, which normalizedPointer() needs to
               // place the location.
               AnyView framed = art.frame(size.width, size.height)
                                    .contentShape(declarative::AnyShape(declarative::Rectangle{}));
               return declarative::onContinuousHover(
                   std::move(framed), [self, size](const declarative::HoverPhase& phase) {
                       self.handleHover(phase.active ? std::optional(phase.location) : std::nullopt, size);
                   });
           }))
        .onChange(reduceMotion, std::function<void(const bool&, const bool&)>(
                                    [self](const bool&, const bool&) { self.resetInteraction(); }));
}

std::shared_ptr<IPhoneInterestLoopingVideoView> IPhoneInterestLoopingVideo::makeView(Context&) const {
    return IPhoneInterestLoopingVideoView::make(url, onDisplayChange);
}

void IPhoneInterestLoopingVideo::updateView(IPhoneInterestLoopingVideoView&, Context&) const {
    // The movie is chosen once; later updates change nothing.
}

// Stops playback at once, without waiting for the last shared owner of the view to let go.
void IPhoneInterestLoopingVideo::dismantleView(IPhoneInterestLoopingVideoView& view, std::monostate&) {
    view.tearDown();
}

} // namespace marivolt
