/*
 * Turns the status holder's content into views, a style into a colour and a progress into
 * percentage text. Each evaluation of the body reads the content once and stacks a dimming layer
 * under a card, whose rows exist only for the parts that are set. The bar and the text below it
 * are given the same clamped progress, so they agree. The content is only read here; changes come
 * from the holder.
 */
#include "MarivoltUI/Chrome/StatusOverlayView.hpp"

#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyTransition;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;

declarative::Color statusTint(StatusStyle style) {
    switch (style) {
    case StatusStyle::success:
        return Color::green();
    case StatusStyle::error:
        return Color::red();
    case StatusStyle::warning:
        return Color::orange();
    // Leaves the switch for the return after it, which also gives a colour to a value outside the
    // four enumerators.
    case StatusStyle::info:
        break;
    }
    return Color::blue();
}

std::string statusPercentText(float progress, const std::string& language) {
    // The clamp lets callers pass a raw progress: 1.7 is written as 1 and NaN as 0. The literal
    // text is used only when the formatter yields no string.
    const pelwarn::NumberFormatter formatter(pelwarn::NumberFormatter::percentWholeSettings(), language);
    return formatter.string(double(clampedStatusProgress(progress))).value_or("0%");
}

namespace {

constexpr double barWidth = 200, barHeight = 6;

// A linear bar of `fraction` (0 ... 1) of its width, tinted white, on a faint track.
AnyView progressBar(double fraction) {
    AnyView track = declarative::Capsule{}.fill(Color::white().opacity(0.25));
    // The fraction must already lie in 0 ... 1, as nothing here limits it: 0.42 gives a fill 84
    // wide, while 1.5 would ask for 300 on a track of 200.
    AnyView fill = AnyView(declarative::Capsule{}.fill(Color::white())).frame(barWidth * fraction, barHeight);
    // Leading alignment pins the start of the fill, so it grows towards the other end and not out
    // from the middle.
    return AnyView(declarative::ZStack(declarative::Alignment::leading(), {track, fill}))
        .frame(barWidth, barHeight);
}

AnyView card(const StatusContent& content, const std::string& language) {
    // Rows are pushed in display order, top to bottom. With none of the three parts set, the card
    // is still built, with no rows inside its padding.
    std::vector<AnyView> rows;
    if (content.symbol) {
        rows.push_back(AnyView(declarative::Image::systemName(*content.symbol))
                           .font(Font::system(48))
                           .foregroundColor(statusTint(content.style)));
    }
    if (content.progress) {
        // A progress update stores its value unclamped, so it is limited here before it sets the
        // width of the bar.
        const float shown = clampedStatusProgress(*content.progress);
        rows.push_back(AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, 8,
            {progressBar(shown), AnyView(Text::verbatim(statusPercentText(shown, language))
                                             .font(Font::system(14, declarative::FontWeight::medium))
                                             .foregroundColor(Color::white().opacity(0.8)))})));
    }
    if (content.message) {
        rows.push_back(AnyView(Text::verbatim(*content.message))
                           .font(Font::system(15, declarative::FontWeight::medium))
                           .foregroundColor(Color::white())
                           .multilineTextAlignment(declarative::TextAlignment::center)
                           .lineLimit(4)
                           .frame(declarative::FlexibleFrame{.maxWidth = 240}));
    }
    AnyView plate = declarative::shadow(
        declarative::materialFill(
            AnyShape(declarative::RoundedRectangle(16, declarative::RoundedCornerStyle::continuous)),
            declarative::Material::ultraThin),
        Color(platform::graphics::Color::sRGB(0, 0, 0, 0.33)), 20, 0, 0);
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 16, std::move(rows)))
        .padding(32)
        .background(plate);
}

} // namespace

AnyView StatusOverlayView::body() const {
    // One local value serves the test, the card and the animation key, so the three agree within
    // an evaluation.
    const auto content = viewModel->content.get();
    std::vector<AnyView> layers;
    if (content) {
        layers.push_back(AnyView(Color::black().opacity(0.5)).transition(AnyTransition::opacity()));
        layers.push_back(card(*content, *language)
                             .transition(AnyTransition::asymmetric(
                                 AnyTransition::scale(0.8).combined(AnyTransition::opacity()),
                                 AnyTransition::scale(0.9).combined(AnyTransition::opacity()))));
    }
    // The stack is built even with no layers, so the animation keyed on the content stays attached
    // while the layers come and go.
    return AnyView(declarative::ZStack(std::move(layers)))
        .animation(declarative::Animation::easeInOut(0.3), content);
}

} // namespace marivolt
