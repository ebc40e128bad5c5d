/*
 * Frames the page to the proxy's size, puts any live content over it, then pads and clips the
 * stack.
 */
#include "MarivoltUI/Hero/PageView.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

bool PageView::extendsEdges() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26;
}

AnyView PageView::body() const {
    const auto size = geo.size();
    AnyView page = content.frame(size.width, size.height);
    // The version is asked each time the body is built.
    if (extendsEdges())
        page = declarative::backgroundExtensionEffect(std::move(page), horizontalBleed);
    std::vector<AnyView> layers{std::move(page)};
    if (liveContent)
        layers.push_back(liveContent->frame(size.width, size.height));
    // The padding precedes the clip, so the bleed survives it: a proxy 1000 wide with a bleed of
    // 60 is cut at 1120.
    return AnyView(declarative::ZStack(std::move(layers)))
        .padding(declarative::edgesHorizontal, horizontalBleed)
        .clipped();
}

} // namespace marivolt
