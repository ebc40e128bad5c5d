/*
 * Picks between untouched and softened content by the running system's major version.
 */
#include "MarivoltUI/Grids/SoftScrollEdgeModifier.hpp"

#include "Platform/declarative/ScrollEdgeEffect.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView SoftScrollEdgeModifier::body(declarative::AnyView content) const {
    // Minor versions play no part: 25.9 returns the content as it came, 26.0 goes on.
    if (platform::system::OperatingSystemVersion::current().majorVersion < 26)
        return content;
    return declarative::scrollEdgeEffectStyle(std::move(content), declarative::ScrollEdgeEffectStyle::soft,
                                              declarative::edgesAll);
}

} // namespace marivolt
