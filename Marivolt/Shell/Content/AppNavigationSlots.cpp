/*
 * Keeps the process's one table of screen makers and turns a route's content into a view: the
 * route's ordinal picks the entry, and an empty entry falls back to a page showing only the
 * route's title.
 */
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"

#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AppNavigationSlots& AppNavigationSlots::shared() {
    static AppNavigationSlots table;
    return table;
}

AnyView AppNavigationSlots::destination(const BrowserDestinationContent& content) const {
    const auto& make = destinations[content.route.ordinal()];
    // Calling an empty std::function throws std::bad_function_call, so the entry is tested before
    // use.
    if (make)
        return make(content);
    return AnyView(RoutePlaceholderPage(content.route.title()));
}

AnyView RoutePlaceholderPage::body() const {
    AnyView heading = AnyView(declarative::Text(declarative::LocalizedStringKey::verbatim(title)))
                          .font(declarative::Font::largeTitle().bold())
                          .lineLimit(1);
    heading = declarative::accessibilityIdentifier(std::move(heading), "route-placeholder-title");
    // The top inset is the title bar's height plus 16, against 28 on the other three sides.
    AnyView page =
        heading.padding(declarative::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight + 16, 28, 28, 28})
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .alignment = declarative::Alignment::topLeading()});
    return titlebarScrollTop(AnyView(declarative::ScrollView(std::move(page))), true);
}

} // namespace marivolt
