/*
 * Shows each navigation button in states that normally need a pointer or the keyboard focus, by
 * setting those states directly. For each size a row is made from one button per direction, each
 * drawn three times and captioned, and the row is then laid on a gradient. The paging buttons
 * follow without captions or gradient. The actions passed in are empty, so a click changes nothing
 * on the page.
 */
#include "Marivolt/ComponentGallery/CarouselButtonsPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Hero/CarouselNavButton.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;
using Direction = CarouselNavButton::Direction;
using Size = CarouselNavButton::Size;

namespace {

// A button as the pointer over it draws it: its hover state set, so the picture shows it
// without a pointer.
AnyView hovered(const CarouselNavButton& button) {
    // The caller goes on to draw the same button focused, so the hover state is set on a copy.
    CarouselNavButton shown = button;
    // A new State replaces the copied one instead of a value being written into it, so the result
    // doesn't depend on whether copies of a State share storage.
    shown.isHovered = declarative::State<bool>{true, "isHovered"};
    return AnyView(shown);
}

// Both sizes get the same 72 by 64 frame, so the captions of the regular and compact rows line up.
// The white text relies on the dark band behind it.
AnyView labelled(AnyView view, const std::string& caption) {
    return AnyView(
        declarative::VStack(HorizontalAlignment::center, 8,
                            {std::move(view).frame(72, 64),
                             AnyView(Text(caption, Font::system(11))).foregroundColor(Color::white())}));
}

// One row: a size's four buttons, left and right, at rest, hovered and focused.
AnyView sizeRow(Size size) {
    std::vector<AnyView> cells;
    // Two directions times three states give six cells, the left button's three first.
    for (auto direction : {Direction::left, Direction::right}) {
        const CarouselNavButton button(direction, size, [] {});
        const std::string side = direction == Direction::left ? "previous" : "next";
        cells.push_back(labelled(AnyView(button), side));
        cells.push_back(labelled(hovered(button), side + ", hovered"));
        // A constant binding reads true and ignores writes, so the cell stays focused wherever the
        // real focus is.
        cells.push_back(labelled(AnyView(button.focused(declarative::Binding<bool>::constant(true))),
                                 side + ", focused"));
    }
    return AnyView(declarative::HStack(VerticalAlignment::center, 12, std::move(cells)));
}

AnyView band(AnyView content) {
    // The padding comes before the background, so the gradient reaches 20 points past the cells on
    // each side.
    return content.padding(20).background(declarative::styleView(declarative::LinearGradient{
        declarative::Gradient::evenly({Color::sRGB(0.12, 0.2, 0.35), Color::sRGB(0.35, 0.18, 0.3)}),
        declarative::UnitPoint::leading(), declarative::UnitPoint::trailing()}));
}

} // namespace

AnyView CarouselButtonsPage::body() const {
    AnyView paging =
        AnyView(declarative::HStack(VerticalAlignment::center, 16,
                                    {AnyView(PagingButton(PagingButton::Direction::left, [] {})),
                                     AnyView(PagingButton(PagingButton::Direction::right, [] {}))}));
    return AnyView(declarative::VStack(
                       HorizontalAlignment::leading, 16,
                       {gallery::heading("Carousel buttons, regular"), band(sizeRow(Size::regular)),
                        gallery::heading("Carousel buttons, compact"), band(sizeRow(Size::compact)),
                        gallery::heading("Paging buttons"), paging}))
        .padding(24)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = declarative::Alignment::topLeading()});
}

} // namespace marivolt
