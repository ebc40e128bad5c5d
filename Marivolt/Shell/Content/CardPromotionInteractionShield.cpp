/*
 * Stretches a clear colour over all the room it is offered, hands it to the exclusion marker, and
 * turns hit testing off outside both, so the marked layer as a whole lets clicks through.
 */
#include "Marivolt/Shell/Content/CardPromotionInteractionShield.hpp"

#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView CardPromotionInteractionShield::body() const {
    declarative::AnyView cover = declarative::AnyView(declarative::Color::clear())
                                     .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                                       .maxHeight = declarative::infinity});
    return cardPromotionInteractionExclusion(std::move(cover)).allowsHitTesting(false);
}

} // namespace marivolt
