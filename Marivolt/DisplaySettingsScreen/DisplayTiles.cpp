// What is drawn inside each tile of the arrangement: the screen picture of a display and the
// device body around it.

#include "Marivolt/DisplaySettingsScreen/DisplayArrangementView.hpp"

#include "Marivolt/DisplaySettingsScreen/SurfaceThumbnail.hpp"
#include "Marivolt/PlayerManager/StillImages.hpp"

#include <algorithm>
#include <system_error>

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings {

using namespace platform::declarative;
using Kind = DisplayScreen::DeviceKind;
using platform::foundation::UUID;

namespace {

// Resolves to a plain string at the time of the call, which is why pictureBadge can draw the
// result verbatim.
std::string tr(const char* text) {
    return LocalizedStringKey(text).resolve();
}

RoundedRectangle continuous(double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous);
}

Capsule continuousCapsule() {
    Capsule capsule;
    capsule.style = RoundedCornerStyle::continuous;
    return capsule;
}

Color grey(double white) {
    return Color::sRGB(white, white, white);
}

AnyView pictureBadge(const std::string& text) {
    return AnyView(Text::verbatim(text))
        .font(Font::system(9, FontWeight::semibold))
        .padding(EdgeInsets{2, 5, 2, 5})
        .background(continuousCapsule().fill(Color::black().opacity(0.55)))
        .foregroundColor(Color::white());
}

// The ring is built even when not hovered, at zero opacity and with a clear shadow, so that a
// change of hover fades it over 0.15 seconds. Hit testing is off so that the ring doesn't take
// pointer events from the picture beneath.
AnyView hoverRing(double cornerRadius, bool hovered) {
    AnyView ring = continuous(cornerRadius).strokeBorder(Color::accentColor().opacity(hovered ? 1 : 0), 3);
    ring = shadow(std::move(ring), hovered ? Color::accentColor() : Color::clear(), 6, 0, 0);
    return ring.animation(Animation::easeOut(0.15), hovered).allowsHitTesting(false);
}

AnyView sameAsDesktopBadge(bool compact) {
    std::vector<AnyView> parts{AnyView(Image::systemName("lock.fill")).font(Font::system(8))};
    if (!compact)
        parts.push_back(AnyView(Text(LocalizedStringKey("same"))).font(Font::system(10, FontWeight::semibold)));
    AnyView badge = AnyView(HStack(VerticalAlignment::center, 3, std::move(parts)))
                        .padding(EdgeInsets{2, 6, 2, 6})
                        .background(continuousCapsule().fill(Color::black().opacity(0.55)))
                        .foregroundColor(Color::white());
    return accessibilityLabel(std::move(badge), LocalizedStringKey("Lock Screen same as desktop"));
}

// Neck and foot are stacked without a gap, and their sizes follow the tile's width W. The foot is
// 2.5% of W but at least 3 points high: W = 200 gives 5, while W = 100 would give 2.5 and is
// raised to 3.
AnyView stand(double W, double neckWidth, double neckHeight, double footWidth, double light, double dark) {
    const Gradient colours({{grey(light), 0}, {grey(dark), 1}});
    AnyView neck = styleView(LinearGradient{colours, UnitPoint::leading(), UnitPoint::trailing()})
                       .frame(neckWidth, neckHeight);
    AnyView foot = continuous(2)
                       .fill(LinearGradient{colours, UnitPoint::top(), UnitPoint::bottom()})
                       .frame(footWidth, std::max(0.025 * W, 3.0));
    return VStack(HorizontalAlignment::center, 0, {std::move(neck), std::move(foot)});
}

// The slab is wider than the screen, and the indent lies over its top edge. With W = 200 and h = 7
// the slab is 228 by 7 and the indent 32 by 2.8.
AnyView laptopDeck(double h, double W) {
    const platform::ui::CornerRadii slabCorners{0, 0, 0.9 * h, 0.9 * h};
    const platform::ui::CornerRadii indentCorners{0, 0, 0.4 * h, 0.4 * h};
    AnyView slab = UnevenRoundedRectangle(slabCorners, RoundedCornerStyle::continuous)
                       .fill(LinearGradient{Gradient({{grey(0.82), 0}, {grey(0.55), 1}}), UnitPoint::top(),
                                            UnitPoint::bottom()})
                       .frame(1.14 * W, h);
    AnyView indent = UnevenRoundedRectangle(indentCorners, RoundedCornerStyle::continuous)
                         .fill(grey(0.5))
                         .frame(0.16 * W, 0.4 * h);
    return ZStack(Alignment::top(), {std::move(slab), std::move(indent)});
}

} // namespace

// Keeps the order of screens, which matters in mirrored mode: screenPictureModel takes the first
// ID as the preferred display.
std::vector<UUID> DisplayArrangementView::displayIDs() const {
    std::vector<UUID> ids;
    for (const auto& screen : screens)
        ids.push_back(screen.id);
    return ids;
}

// Returns a path only when the configuration names a still, the name resolves to a path and the
// file is there. A missing file thus counts as no custom still, both for the thumbnail and for the
// badge text.
std::optional<std::filesystem::path> DisplayArrangementView::stillImageURL(const UUID& display,
                                                                           bool isLockScreen) const {
    // The classic path shows no custom still.
    if (!lockScreenOptions)
        return std::nullopt;
    const auto name = configuration.effectiveStillImage(display, isLockScreen ? SlotRole::lockScreen : SlotRole::desktop,
                                                        displayIDs(), std::nullopt);
    if (!name)
        return std::nullopt;
    const auto url = StillImages::url(*name);
    if (!url)
        return std::nullopt;
    // The error_code overload reports a file system failure as false instead of throwing while the
    // view is being built.
    std::error_code error;
    if (!std::filesystem::exists(*url, error))
        return std::nullopt;
    return url;
}

// 36% of the picture's width, but at least 40 points: a width of 200 gives 72, while 100 would
// give 36 and is raised to 40.
double DisplayArrangementView::lockScreenInsetWidth(double pictureWidth) {
    return std::max(0.36 * pictureWidth, 40.0);
}

// Makes every choice about a tile's picture without building a view; the static screenPicture
// overload then draws from the result alone. A display that is not in use returns early with just
// its flags and label set, so the other fields keep their defaults and must not be read as its
// state.
DisplayArrangementView::ScreenPicture DisplayArrangementView::screenPictureModel(const DisplayScreen& screen,
                                                                                 double width) const {
    ScreenPicture p;
    const auto& D = screen.id;
    p.isSelected = selected && *selected == D;
    p.changedInSystemSettings = changedInSystemSettings.count(D.uuidString()) != 0;
    p.inUse = !configuration.isExcluded(D) && !p.changedInSystemSettings;
    if (!p.inUse) {
        // A change in System Settings takes precedence over exclusion: a display that is both gets
        // the "changed in System Settings" label.
        p.accessibilityLabel =
            LocalizedStringKey(p.changedInSystemSettings ? "%@, changed in System Settings" : "%@, not using Marivolt",
                               {screen.name})
                .resolve();
        return p;
    }
    p.accessibilityLabel = screen.name;
    p.desktopSurface = configuration.surface(D, false);
    p.lockScreenSurface = configuration.surface(D, true);

    // The motion flag may belong to another display than the one drawn. In mirrored mode it is
    // read from the primary display, with the first screen as the preference, and D stands in if
    // there is no primary; in the other modes the configuration names the source.
    UUID desktopSource = D;
    if (configuration.mode == DisplayMode::mirrored) {
        const auto ids = displayIDs();
        const auto preferring = ids.empty() ? std::nullopt : std::optional<UUID>(ids.front());
        desktopSource = configuration.primaryDisplay(ids, preferring).value_or(D);
    } else {
        desktopSource = configuration.desktopSource(D);
    }
    const UUID lockSource = configuration.lockScreenSource(D);
    p.desktopAnimated = configuration.isAnimated(desktopSource, SlotRole::desktop);
    p.lockScreenAnimated = configuration.isAnimated(lockSource, SlotRole::lockScreen);
    // The stills are asked for D itself, unlike the motion flags above, which are read from the
    // source displays.
    p.desktopStill = stillImageURL(D, false);
    p.lockScreenStill = stillImageURL(D, true);
    p.desktopItem = currentItem(configuration.queue(p.desktopSurface));
    p.lockScreenItem = currentItem(configuration.queue(p.lockScreenSurface));

    // Hover is matched by surface and not by display, so tiles that share the hovered surface are
    // ringed together and pictures of other surfaces dim. With nothing hovered, all keep full
    // opacity.
    p.desktopRinged = hoveredSurface && *hoveredSurface == p.desktopSurface;
    p.desktopOpacity = !hoveredSurface || p.desktopRinged ? 1 : hoverDimming;
    // Reduce Motion gives the picture a still badge even if the slot is set to animate. The custom
    // wording depends on stillImageURL having found a file.
    if (reduceMotion || !p.desktopAnimated)
        p.desktopBadge = tr(p.desktopStill ? "Still · Custom" : "Still");

    if (lockScreenOptions) {
        // Surface, still and motion must all match before the Lock Screen is shown as the same. If
        // both play one surface but only the desktop is animated, the Lock Screen gets its own
        // inset. The items need no comparison, since equal surfaces read the same queue.
        const bool showsSame = p.lockScreenSurface == p.desktopSurface && p.lockScreenStill == p.desktopStill &&
                               p.lockScreenAnimated == p.desktopAnimated;
        if (showsSame) {
            p.corner = LockScreenCorner::sameAsDesktop;
            // Below 110 points only the lock symbol is drawn: 109 is compact, 110 still has room
            // for the word.
            p.compactSameBadge = width < 110;
        } else {
            p.corner = LockScreenCorner::inset;
            p.insetWidth = lockScreenInsetWidth(width);
            p.lockScreenRinged = hoveredSurface && *hoveredSurface == p.lockScreenSurface;
            p.lockScreenOpacity = !hoveredSurface || p.lockScreenRinged ? 1 : hoverDimming;
            if (reduceMotion || !p.lockScreenAnimated)
                p.lockScreenBadge = tr(p.lockScreenStill ? "Still · Custom" : "Still");
        }
    }
    return p;
}

AnyView DisplayArrangementView::screenPicture(const DisplayScreen& screen, double width, double height) const {
    return screenPicture(screenPictureModel(screen, width), width, height);
}

AnyView DisplayArrangementView::screenPicture(const ScreenPicture& p, double width, double height) {
    // The placeholder is drawn from the flags and label alone, as the model fills in nothing else
    // for a display that is not in use. Its child texts are ignored by accessibility, so the
    // label, which also names the display, is what is read.
    if (!p.inUse) {
        std::vector<AnyView> lines{AnyView(Text(LocalizedStringKey("macOS"))).font(Font::system(12, FontWeight::medium))};
        if (p.changedInSystemSettings)
            lines.push_back(AnyView(Text(LocalizedStringKey("changed in System Settings"))).font(Font::system(9)));
        StrokeStyle dashed;
        dashed.lineWidth = 1;
        dashed.dash = {4, 3};
        AnyView placeholder = AnyView(Rectangle().fill(Color::secondaryLabel().opacity(0.18)))
                                  .overlay(Rectangle().strokeBorder(Color::hierarchical(1), dashed))
                                  .overlay(AnyView(VStack(HorizontalAlignment::center, 2, std::move(lines)))
                                               .foregroundColor(Color::hierarchical(1)))
                                  .frame(width, height);
        return accessibilityLabel(accessibilityElement(std::move(placeholder), AccessibilityChildBehavior::ignore),
                                  LocalizedStringKey::verbatim(p.accessibilityLabel));
    }

    AnyView picture = surfaceThumbnail(p.desktopStill, p.desktopItem).frame(width, height).clipped();
    // Opacity comes before the overlays, so dimming affects the thumbnail but not the ring, badge
    // or corner laid over it.
    picture = picture.opacity(p.desktopOpacity).overlay(hoverRing(1, p.desktopRinged));
    // The badge and the Lock Screen corner come and go with a slot's motion and content: they are
    // overlays that are always there (empty when nothing shows), so the picture beneath keeps its
    // place in the view tree and its raster when only they change.
    picture = picture.overlay(p.desktopBadge ? pictureBadge(*p.desktopBadge).padding(5) : AnyView(EmptyView()),
                              Alignment::topLeading());
    AnyView corner = AnyView(EmptyView());
    if (p.corner == LockScreenCorner::sameAsDesktop) {
        corner = sameAsDesktopBadge(p.compactSameBadge).padding(5);
    } else if (p.corner == LockScreenCorner::inset) {
        const double w = p.insetWidth;
        // Order matters here: the clip rounds the thumbnail and the lock symbol, while the border
        // and ring are added after it. The ring's padding of -2 lets it reach past the inset's
        // edge, where the clip would have cut it off. With w = 72 the inset is about 44.6 high and
        // the symbol 15.84 points; at the minimum w = 40 the symbol would be 8.8 and is raised to
        // 10.
        AnyView inset = surfaceThumbnail(p.lockScreenStill, p.lockScreenItem)
                            .frame(w, 0.62 * w)
                            .overlay(shadow(AnyView(Image::systemName("lock.fill"))
                                                .font(Font::system(std::max(0.22 * w, 10.0), FontWeight::semibold))
                                                .foregroundColor(Color::white()),
                                            Color::black().opacity(0.6), 2, 0, 0))
                            .clipShape(AnyShape(continuous(4)))
                            .opacity(p.lockScreenOpacity)
                            .overlay(continuous(4).strokeBorder(Color::white().opacity(0.9), 1))
                            .overlay(hoverRing(4, p.lockScreenRinged).padding(-2));
        inset = shadow(std::move(inset), Color::black().opacity(0.55), 5, 0, 2);
        if (p.lockScreenBadge)
            inset = inset.overlay(pictureBadge(*p.lockScreenBadge).scaleEffect(0.8).padding(2), Alignment::topLeading());
        corner = inset.padding(6);
    }
    // The corner must be attached before the accessibility calls below, which turn the finished
    // picture into one element with one label.
    picture = picture.overlay(std::move(corner), Alignment::bottomTrailing());
    picture = accessibilityElement(std::move(picture), AccessibilityChildBehavior::ignore);
    picture = accessibilityLabel(std::move(picture), LocalizedStringKey::verbatim(p.accessibilityLabel));
    // Traits are bit flags, so selection is added to the button trait and does not replace it.
    unsigned traits = AccessibilityTraits::isButton;
    if (p.isSelected)
        traits |= AccessibilityTraits::isSelected;
    return accessibilityAddTraits(std::move(picture), traits);
}

// Returns the screen view, with any decoration laid over it, and the stand or deck as a separate
// view for the caller to place. W scales the stand, the deck and the notch's width; b scales the
// notch's height, corners and offset.
std::pair<AnyView, AnyView> DisplayArrangementView::deviceBody(const DisplayScreen& screen, AnyView screenView,
                                                               double b, double W) {
    switch (screen.deviceKind()) {
    case Kind::laptop: {
        // With W = 200 and b = 5 the notch is 28 wide and 8 high, and is moved down by 2.5 from
        // the top edge. The deck's height is 3.5% of W but at least 4: 7 here, and 4 instead of
        // 3.5 at W = 100.
        const platform::ui::CornerRadii notchCorners{0, 0, 0.8 * b, 0.8 * b};
        AnyView notch = UnevenRoundedRectangle(notchCorners, RoundedCornerStyle::continuous)
                            .fill(grey(0.07))
                            .frame(0.14 * W, 1.6 * b)
                            .offset(0, 0.5 * b);
        return {screenView.overlay(std::move(notch), Alignment::top()), laptopDeck(std::max(0.035 * W, 4.0), W)};
    }
    case Kind::proDisplayXDR:
        // Neck heights are written as a fraction of 0.6 * W. At W = 200 this neck is 40 by 19.2,
        // the next case's is 28 by 24, and the fallback's after the switch is 20 by 21.6.
        return {std::move(screenView), stand(W, 0.2 * W, 0.16 * 0.6 * W, 0.3 * W, 0.85, 0.6)};
    case Kind::studioDisplay:
        return {std::move(screenView), stand(W, 0.14 * W, 0.2 * 0.6 * W, 0.3 * W, 0.85, 0.6)};
    case Kind::other:
        break;
    }
    // Displays of no particular kind get a darker stand with the narrowest neck and the widest
    // foot.
    return {std::move(screenView), stand(W, 0.1 * W, 0.18 * 0.6 * W, 0.32 * W, 0.35, 0.22)};
}

} // namespace marivolt::displaysettings
