/*
 * Draws backdrop and hero effects as fixed-size samples, with sliders that change some of them
 * live. body() reads the four state values once and builds the samples from those copies, while
 * the sliders get bindings to the same state; moving one writes the state and body() runs again.
 * Pictures come from the observed catalog, so the samples have to work without any and change when
 * wallpapers arrive. The small helpers above body() supply the captions, slider rows, stills and
 * clipped frames.
 */
#include "Marivolt/ComponentGallery/AtmospherePage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Hero/ArtworkAtmosphereBackground.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "MarivoltUI/Hero/PageView.hpp"

#include <cstdio>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;

namespace {

// Width of the full-width samples and also the upper end of the leading inset slider, so the inset
// can travel across the whole aurora.
constexpr double paneWidth = 640;

using gallery::heading;

AnyView caption(const std::string& text) {
    return AnyView(Text(text, Font::system(11)).foregroundColor(Color::secondaryLabel()));
}

// Two decimals for the slider read-outs: 0.25 gives "0.25" and 640 gives "640.00". snprintf keeps
// within the buffer and would cut a longer text short.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The value to print is passed beside the binding, so the read-out matches the one the samples
// were built with. Fixed widths for label and slider line the rows up under each other.
AnyView labelledSlider(const std::string& label, declarative::Binding<double> value, double lo, double hi,
                       double shown) {
    return AnyView(declarative::HStack(
        VerticalAlignment::center, 10,
        {AnyView(Text(label, Font::system(12))).frame(150, std::nullopt, declarative::Alignment::leading()),
         AnyView(declarative::Slider(std::move(value), lo, hi)).frame(320, std::nullopt),
         AnyView(Text(number(shown), Font::system(12).monospaced()))}));
}

// A still of the catalog filling its frame, or a flat colour while there is none.
AnyView still(const std::shared_ptr<const platform::graphics::Image>& image) {
    if (!image)
        return AnyView(Color::sRGB(0.22, 0.3, 0.45));
    // Filling keeps the picture's proportions and so may overflow the frame on one axis; callers
    // clip after setting the size.
    return AnyView(declarative::Image(image).resizable()).aspectRatio(declarative::ContentMode::fill);
}

// The frame has to come before the clip, so that the rounded shape has the sample's size and cuts
// off what overflows.
AnyView framed(AnyView view, double width, double height) {
    return view.frame(width, height).clipShape(declarative::AnyShape(declarative::RoundedRectangle(8)));
}

AnyView titled(const std::string& title, AnyView view) {
    return AnyView(declarative::VStack(HorizontalAlignment::leading, 4, {caption(title), std::move(view)}));
}

} // namespace

AnyView AtmospherePage::body() const {
    const auto wallpapers = catalog->wallpapers();
    // Indexes wrap around, so a short catalog repeats its pictures: with three wallpapers,
    // picture(4) is the one at index 1. The empty test must come first, as the remainder by a size
    // of zero is undefined.
    auto picture = [&](std::size_t i) -> std::shared_ptr<const platform::graphics::Image> {
        return wallpapers.empty() ? nullptr : wallpapers[i % wallpapers.size()].thumbnail;
    };
    const double inset = *auroraInset, intensity = *auroraIntensity, dark = *darkening, slide = *pageSlide;

    // The aurora with the shell's shape (width 2.9, height 1, offset -0.44, feather 0.5).
    AnyView aurora = framed(
        auroraBackground(AnyView(Color::clear()).frame(paneWidth, 220), inset, intensity, 2.9, 1, -0.44, 0.5),
        paneWidth, 220);

    // This view takes the picture pointer itself, null while the catalog is empty, and does not go
    // through still() with its flat colour.
    AnyView artwork =
        framed(AnyView(ArtworkAtmosphereBackground(picture(0), 1, 24, 1.4, dark)), paneWidth, 200);

    // Clipped to 300 x 170 here, because the filled picture would otherwise spill over the sample
    // next to it.
    auto media = [&](std::size_t i) { return still(picture(i)).frame(300, 170).clipped(); };
    AnyView vignette = AnyView(declarative::ZStack({media(1), AnyView(AtmosphericHeroMediaVignetteView{})}));
    declarative::EdgeInsets leadingInset;
    leadingInset.leading = 90;
    // The inset is set on the whole stack from outside and reaches the vignette through the
    // environment; the vignette view itself is built exactly as in the first sample.
    AnyView vignetteInset =
        AnyView(declarative::ZStack({media(1), AnyView(AtmosphericHeroMediaVignetteView{})}))
            .environment<declarative::SafeAreaInsetsKey>(leadingInset);
    // The strong colour lies behind the media so that the fade can be seen as the colour showing
    // through.
    AnyView fade = AnyView(declarative::ZStack(
        {AnyView(Color::sRGB(0.85, 0.35, 0.2)), media(2).modifier(AtmosphericHeroMediaBottomFade{90})}));
    // The extension lets the media continue 180 points on either side of its frame (from system
    // 26, without "noBackgroundExtension").
    AnyView extended =
        AnyView(declarative::ZStack(
                    {AnyView(Color::sRGB(0.1, 0.1, 0.12)),
                     media(3).modifier(AtmosphericHeroMediaExtension{true, 170}).frame(300, 170)}))
            .frame(paneWidth, 170)
            .clipped();

    // A page view 300 x 160 with a bleed of 120, slid by the slider: the bleed fills beside it.
    auto slideImage = picture(4);
    // The reader's closure holds the picture and the slide by value, since it can be called after
    // body() has returned.
    AnyView paged =
        AnyView(declarative::GeometryReader([slideImage, slide](const declarative::GeometryProxy& proxy) {
            // The offset of -120 makes up for the bleed, so a slide of 0 puts the page in its own
            // frame. The slider's range of -120 to 120 gives offsets from -240 to 0.
            return AnyView(PageView(
                               proxy, [&] { return still(slideImage); }, 120))
                .offset(-120 + slide, 0);
        })).frame(300, 160);
    // A page of 300 centred in 640 leaves 170 points on each side, more than the bleed of 120, so
    // the end of the bleed can be seen. The clip keeps a moved page inside the box.
    AnyView pagedBox = AnyView(declarative::ZStack({AnyView(Color::sRGB(0.1, 0.1, 0.12)), paged}))
                           .frame(paneWidth, 160)
                           .clipped();

    // The gradient lies over a nearly black fill, which gives its transparency something to show
    // against.
    AnyView ramp =
        AnyView(declarative::ZStack({AnyView(Color::sRGB(0.12, 0.12, 0.14)),
                                     declarative::styleView(declarative::LinearGradient{
                                         easedFadeGradient(0, 1), declarative::UnitPoint::leading(),
                                         declarative::UnitPoint::trailing()})}))
            .frame(paneWidth, 28);

    AnyView content = AnyView(declarative::VStack(
        HorizontalAlignment::leading, 14,
        {AnyView(Text("Atmosphere", Font::system(22, declarative::FontWeight::bold))),
         caption(wallpapers.empty() ? std::string("No catalog wallpapers yet: flat colours stand in.")
                                    : std::to_string(wallpapers.size()) + " wallpapers of the catalog"),
         heading("Aurora over the base colour"), aurora,
         labelledSlider("Leading inset", auroraInset.binding(), 0, paneWidth, inset),
         labelledSlider("Intensity", auroraIntensity.binding(), 0, 1, intensity),
         heading("Artwork atmosphere"), artwork, labelledSlider("Darkening", darkening.binding(), 0, 1, dark),
         heading("Hero media decorations"),
         AnyView(declarative::HStack(
             VerticalAlignment::top, 16,
             {titled("Vignette", vignette), titled("Vignette, leading inset 90", vignetteInset)})),
         titled("Bottom fade of 90 points", fade),
         titled("Extension: the media continues 180 points beside its frame", extended),
         heading("Hero page view"), pagedBox, labelledSlider("Slide", pageSlide.binding(), -120, 120, slide),
         heading("Eased fade ramp (48 stops)"), ramp}));
    // The frame may grow with the window, and its top leading alignment keeps the content at the
    // left instead of centring it.
    return AnyView(declarative::ScrollView(content.padding(24).frame(declarative::FlexibleFrame{
        .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()})));
}

} // namespace marivolt
