/*
 * Builds the window's page from the back forward: a clear view that grows to the space offered,
 * the aurora behind it, and the status overlay on top when one was given. Without an overlay the
 * page is returned with no stack around it.
 */
#include "Marivolt/Shell/MainWindowPage.hpp"

#include "MarivoltUI/Chrome/StatusOverlayView.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

declarative::AnyView MainWindowPage::body() const {
    declarative::AnyView page = declarative::AnyView(declarative::Color::clear())
                                    .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                                      .maxHeight = declarative::infinity});
    page = shellAuroraBackground(std::move(page), leadingInset);
    if (!statusOverlay)
        return page;
    // Over everything the window shows: the dimming layer and the card take the clicks.
    return AnyView(declarative::ZStack({std::move(page), AnyView(StatusOverlayView(statusOverlay))}));
}

} // namespace marivolt
