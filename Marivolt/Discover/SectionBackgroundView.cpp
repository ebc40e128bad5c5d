/*
 * Builds the band from the inside out: the rectangle is filled and faded, then grouped, then
 * blended as one layer, and last given a frame without an upper limit in either direction.
 */
#include "Marivolt/Discover/SectionBackgroundView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView SectionBackgroundView::body() const {
    declarative::AnyView band =
        declarative::Rectangle()
            .fill(declarative::Color::system(platform::ui::SystemColor::controlBackground))
            .opacity(opacity);
    return declarative::blendMode(declarative::compositingGroup(std::move(band)),
                                  declarative::BlendMode::plusLighter)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity});
}

} // namespace marivolt
