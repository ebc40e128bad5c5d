/*
 * Builds the cards, rows, separators and footnotes of the settings page from plain views, and
 * supplies its animation. The functions keep no state of their own apart from the animation, which
 * is created on first use.
 */
#include "Marivolt/Settings/SettingsStyle.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

namespace {

constexpr double kCardVerticalInset = 8;
constexpr double kCardHorizontalInset = 10;
constexpr double kCardCornerRadius = 12;
constexpr double kRowFontSize = 13;

} // namespace

// The padding comes before the background so that the fill covers the inset as well: content of
// 100 x 40 points becomes a card of 120 x 56. The border is drawn over the fill, inside the same
// shape.
AnyView materialGroupBox(AnyView content) {
    const declarative::RoundedRectangle shape(kCardCornerRadius, declarative::RoundedCornerStyle::continuous);
    // The fifth level of the current foreground: lighter on dark, darker on light.
    return content.padding(declarative::edgesVertical, kCardVerticalInset)
        .padding(declarative::edgesHorizontal, kCardHorizontalInset)
        .background(shape.fill(Color::hierarchical(4)))
        .overlay(shape.strokeBorder(Color::label().opacity(0.06), 1));
}

AnyView SettingsSeparator::body() const {
    return AnyView(declarative::Rectangle().fill(Color::label().opacity(0.07))).frame(std::nullopt, height);
}

const declarative::Animation& settingsEaseInOut() {
    static const declarative::Animation animation = declarative::Animation::easeInOut(0.25);
    return animation;
}

std::optional<declarative::Animation> settingsAnimation(bool reduceMotion) {
    // An empty result means the change is applied with no animation, not with a default one.
    if (reduceMotion)
        return std::nullopt;
    return settingsEaseInOut();
}

AnyView settingsToggleRow(const std::string& label, declarative::Binding<bool> isOn,
                          const std::string& accessibilityLabel) {
    // The switch gets an empty label because the visible text is a separate view in the row; the
    // accessibility label below gives it a name of its own.
    AnyView toggle = declarative::toggleStyle(
        AnyView(declarative::Toggle(AnyView(declarative::EmptyView()), std::move(isOn))),
        declarative::ToggleStyle::switchStyle);
    toggle = declarative::accessibilityLabel(
        std::move(toggle),
        declarative::LocalizedStringKey(accessibilityLabel.empty() ? label : accessibilityLabel));
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                       // The label is measured first: sharing the width with the
                                       // flexible space and the switch, a longer one wrapped.
                                       {AnyView(declarative::Text(declarative::LocalizedStringKey(label)))
                                            .font(declarative::Font::system(kRowFontSize))
                                            .layoutPriority(1),
                                        AnyView(declarative::Spacer()), std::move(toggle)}));
}

AnyView settingsTwoRowGroup(AnyView first, AnyView second) {
    // The stack puts 8 points on both sides of the separator, and the second row's padding adds 4,
    // so that row starts 12 points below the line.
    return AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 8,
        {std::move(first), AnyView(SettingsSeparator()), second.padding(declarative::edgesVertical, 4)}));
}

// The frame takes all the width offered, which keeps short text at the left even in a stack that
// centres its children.
AnyView settingsFootnote(const std::string& text) {
    return AnyView(declarative::Text(declarative::LocalizedStringKey(text)))
        .font(declarative::Font::footnote())
        .foregroundColor(Color::secondaryLabel())
        .padding(declarative::edgesHorizontal, 10)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .alignment = declarative::Alignment::leading()});
}

AnyView settingsSpacer8() {
    return AnyView(declarative::Spacer()).frame(std::nullopt, 8);
}

} // namespace marivolt
