/*
 * Lays out a heading, a line of text and a button in a leading column. The button's action
 * captures nothing and asks for the shared window controller only when it is clicked, so the page
 * keeps no state.
 */
#include "Marivolt/ComponentGallery/AboutPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "PelwarnProduct/About/AboutWindowController.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView AboutPage::body() const {
    // The padding comes before the flexible frame: the content is inset by 20 points, and the
    // frame then grows to the space offered and holds it at the top left.
    return AnyView(declarative::VStack(
                       declarative::HorizontalAlignment::leading, 12,
                       {gallery::heading("About window"),
                        AnyView(declarative::Text("The window of the application menu's \"About Marivolt\" item.")),
                        AnyView(declarative::Button("Show About Window",
                                                    [] { pelwarn::AboutWindowController::shared().showAbout(); }))}))
        .padding(20)
        .frame(declarative::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                          .maxHeight = std::numeric_limits<double>::infinity(),
                                          .alignment = declarative::Alignment::topLeading()});
}

} // namespace marivolt
