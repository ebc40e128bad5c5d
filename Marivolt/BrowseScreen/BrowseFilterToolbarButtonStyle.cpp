/*
 * Builds the toolbar's filter button in one of two looks. The member overload only looks up the
 * running system's major version and hands label and trigger on to the static overload, which
 * makes the choice, so either look can be produced on any system by passing a version.
 */
#include "Marivolt/BrowseScreen/BrowseFilterToolbarButtonStyle.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView BrowseFilterToolbarButtonStyle::makeBody(AnyView label, std::function<void()> trigger) const {
    return makeBody(std::move(label), std::move(trigger),
                    platform::system::OperatingSystemVersion::current().majorVersion);
}

AnyView BrowseFilterToolbarButtonStyle::makeBody(AnyView label, std::function<void()> trigger,
                                                 std::int64_t majorVersion) {
    if (majorVersion >= 27) {
        // The content shape comes after the padding and the frame so that it covers the space they
        // add; set on the bare label, it would leave that space out.
        AnyView padded = label.padding(declarative::edgesHorizontal, 8)
                             .frame(declarative::FlexibleFrame{.minHeight = 36})
                             .contentShape(declarative::AnyShape(declarative::Rectangle{}));
        return declarative::buttonStyle(AnyView(declarative::Button(std::move(padded), std::move(trigger))),
                                        declarative::PlainButtonStyle{});
    }
    return declarative::buttonStyle(AnyView(declarative::Button(std::move(label), std::move(trigger))),
                                    declarative::BorderedButtonStyle{});
}

} // namespace marivolt
