/*
 * Lays out one feature as a badge, two lines of text and a spacer that pushes both to the leading
 * edge.
 */
#include "PelwarnProduct/Onboarding/OnboardingFeatureRow.hpp"

namespace pelwarn {

using namespace platform::declarative;

AnyView OnboardingFeatureRow::body() const {
    // The order of modifiers matters: the frame widens the 20-point symbol to 40 by 40 before the
    // background fills that square, and the clip then cuts symbol and colour to a circle.
    AnyView badge = AnyView(Image::systemName(feature.icon))
                        .font(Font::system(20, FontWeight::medium))
                        .foregroundColor(Color::white())
                        .frame(40, 40)
                        .background(AnyView(feature.color))
                        .clipShape(AnyShape(Circle{}));
    // The description keeps its ideal height, so it wraps over several lines instead of being
    // truncated.
    AnyView texts = VStack(HorizontalAlignment::leading, 4,
                           {AnyView(Text(feature.title).font(Font::system(15, FontWeight::semibold)))
                                .foregroundColor(Color::label()),
                            AnyView(Text(feature.description).font(Font::system(12, FontWeight::medium)))
                                .foregroundColor(Color::label())
                                .opacity(0.8)
                                .fixedSize(false, true)});
    // The texts take the row's width before the spacer: only what they leave is flexible space.
    texts = texts.layoutPriority(1);
    return HStack(VerticalAlignment::center, 16, {badge, texts, AnyView(Spacer())});
}

} // namespace pelwarn
