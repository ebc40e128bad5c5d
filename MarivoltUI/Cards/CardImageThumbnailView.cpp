#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"

#include "MarivoltUI/Cards/CardPlaceholder.hpp"
#include "MarivoltUI/Cards/CardThumbnailView.hpp"
#include "PelwarnCore/Declarative/Curves.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::ContentMode;

const declarative::LinearGradient& CardImageThumbnailView::frostMask() {
    static const declarative::LinearGradient mask{
        pelwarn::eased(declarative::Gradient::Stop{Color::white(), 0},
                       declarative::Gradient::Stop{Color::white().opacity(0.015), 1},
                       pelwarn::CubicBezierCurve::easeOut(), 16),
        declarative::UnitPoint{0.5, 0.58}, declarative::UnitPoint{0.5, 0.9}};
    return mask;
}

AnyView CardImageThumbnailView::body() const {
    AnyView content;
    if (image) {
        std::vector<AnyView> layers{image.resizable().aspectRatio(ContentMode::fill)};
        if (blur) {
            AnyView sharp = image.resizable().aspectRatio(ContentMode::fill);
            layers.push_back(AnyView(declarative::ZStack(
                {declarative::materialFill(AnyShape(declarative::Rectangle{}),
                                           declarative::Material::ultraThin),
                 declarative::mask(std::move(sharp), declarative::styleView(frostMask()))})));
        }
        content = AnyView(declarative::ZStack(std::move(layers)));
    } else {
        content =
            declarative::redacted(AnyView(cardPlaceholderColor()), declarative::RedactionReason::placeholder);
    }
    return CardThumbnailView(cornerRadius, shadow, [content] { return content; });
}

} // namespace marivolt
