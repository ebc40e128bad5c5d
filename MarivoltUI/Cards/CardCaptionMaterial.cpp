#include "MarivoltUI/Cards/CardCaptionMaterial.hpp"

#include "PelwarnCore/Declarative/Curves.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;

const declarative::Gradient& CardCaptionMaterial::fadeGradient() {
    static const declarative::Gradient gradient = pelwarn::eased(
        declarative::Gradient::Stop{Color::white().opacity(0), 0},
        declarative::Gradient::Stop{Color::white(), 1}, pelwarn::CubicBezierCurve::easeInOut(), 16);
    return gradient;
}

AnyView CardCaptionMaterial::body() const {
    AnyView band =
        declarative::materialFill(AnyShape(declarative::Rectangle{}), declarative::Material::ultraThin)
            .overlay(AnyView(Color::black().opacity(0.2)));
    return declarative::mask(std::move(band), declarative::styleView(declarative::LinearGradient{
                                                  fadeGradient(), declarative::UnitPoint::top(),
                                                  declarative::UnitPoint::bottom()}));
}

} // namespace marivolt
