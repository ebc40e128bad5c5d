#include "MarivoltUI/Hero/PageView.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView PageView::body() const {
    const auto size = geo.size();
    AnyView page = content.frame(size.width, size.height);
    // The version is asked each time the body is built.
    if (platform::system::OperatingSystemVersion::current().majorVersion >= 26)
        page = declarative::backgroundExtensionEffect(std::move(page), horizontalBleed);
    return AnyView(declarative::ZStack({std::move(page)}))
        .padding(declarative::edgesHorizontal, horizontalBleed)
        .clipped();
}

} // namespace marivolt
