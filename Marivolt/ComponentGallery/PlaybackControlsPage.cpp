/*
 * Draws the HUD bar's item style in fixed states, a transport row, and a textual listing of the
 * "Play On" menu. The item states are forced through the style modifier's flags, so no pointer or
 * click is needed to see them. The menu is built afresh on each evaluation of `body` and flattened
 * by `lines`, which walks the submenus recursively.
 */
#include "Marivolt/ComponentGallery/PlaybackControlsPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Marivolt/PlaybackControls/HUDBarStyleModifier.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlaybackControls/PlayerControls.hpp"
#include "Platform/ui/Menu.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;

namespace {

// The flags are declared in the order in which HUDBarStyleModifier receives them below; keep the
// two orders and the table's columns in step.
struct Look {
    const char* caption;
    bool hovered, pressed, selected, highlighted;
};

// Each row sets at most one flag except the last, which shows selection and highlight together. A
// new row appears in both panels without further changes.
constexpr Look looks[] = {
    {"At rest", false, false, false, false},    {"Hovered", true, false, false, false},
    {"Pressed", false, true, false, false},     {"Selected", false, false, true, false},
    {"Highlighted", false, false, false, true}, {"Selected, highlighted", false, false, true, true},
};

using gallery::heading;

// The six looks of an item on a panel of one appearance.
AnyView looksPanel(ColorScheme scheme) {
    std::vector<AnyView> items;
    for (const auto& look : looks) {
        AnyView item =
            AnyView(declarative::Image::systemName("play.fill"))
                .font(Font::system(18))
                .frame(36, 28)
                .modifier(HUDBarStyleModifier(look.hovered, look.pressed, look.selected, look.highlighted));
        items.push_back(AnyView(declarative::VStack(
            HorizontalAlignment::center, 6,
            {item, AnyView(Text(look.caption, Font::system(11)).foregroundColor(Color::secondaryLabel()))})));
    }
    const auto background =
        scheme == ColorScheme::dark ? Color::sRGB(0.16, 0.16, 0.17) : Color::sRGB(0.96, 0.96, 0.96);
    // The scheme is set outermost, so the items, captions and background inside the panel all get
    // it, whatever the window's own appearance is. The background colour is picked by hand from
    // the same argument, which keeps the two in agreement.
    return AnyView(declarative::HStack(VerticalAlignment::top, 18, std::move(items)))
        .padding(14)
        .background(AnyView(background))
        .clipShape(declarative::AnyShape(declarative::RoundedRectangle(10)))
        .environment<declarative::ColorSchemeKey>(scheme);
}

// The items' structure as lines, as the menu would list them.
void lines(const platform::ui::Menu& menu, const std::string& indent, std::vector<AnyView>& out) {
    // Walks depth first and appends to the shared `out`, so a submenu's entries come directly
    // after the item that opens it. With a command A holding B, followed by C, the lines are "▸
    // A", "    B", "C".
    for (const auto& item : menu.items) {
        std::string text;
        switch (item.kind) {
        case platform::ui::MenuItem::Kind::separator:
            text = "—";
            break;
        case platform::ui::MenuItem::Kind::sectionHeader:
            text = item.title + ":";
            break;
        case platform::ui::MenuItem::Kind::command:
            text = (item.submenu ? "▸ " : "") + item.title;
            break;
        }
        out.push_back(AnyView(Text(indent + text, Font::system(12))));
        // Each level adds four spaces to the indent it was given. The recursion ends at items
        // without a submenu.
        if (item.submenu)
            lines(*item.submenu, indent + "    ", out);
    }
}

} // namespace

AnyView PlaybackControlsPage::body() const {
    std::vector<AnyView> items;
    // Both callbacks do nothing, because the elements are only listed here and no entry can be
    // chosen.
    PlayOnMenuItems playOn{[](const SurfaceID&) {}, [](const std::optional<platform::foundation::UUID>&) {}};
    // The menu is a temporary that lives until the end of this statement; `lines` copies the
    // titles into its own strings, so nothing refers to the menu afterwards.
    lines(*declarative::makeMenu(playOn.elements()), "", items);
    // An empty menu leaves no lines, so one line of text keeps the section from looking blank.
    if (items.empty())
        items.push_back(AnyView(Text("No choice: a plain play action", Font::system(12))
                                    .foregroundColor(Color::secondaryLabel())));
    // The heading's suffix comes from hasChoices, asked separately from the listing above, so the
    // page shows both answers next to each other.
    return AnyView(declarative::VStack(
                       HorizontalAlignment::leading, 14,
                       {heading("HUD bar items"), looksPanel(ColorScheme::light),
                        looksPanel(ColorScheme::dark), heading("Transport row"),
                        AnyView(PlayerControls())
                            .frame(std::nullopt, 36)
                            .background(AnyView(Color::system(platform::ui::SystemColor::controlBackground)))
                            .clipShape(declarative::AnyShape(declarative::RoundedRectangle(8))),
                        heading(std::string("Play On items") +
                                (PlayOnMenuItems::hasChoices() ? "" : " (no choices now)")),
                        AnyView(declarative::VStack(HorizontalAlignment::leading, 3, std::move(items)))}))
        .padding(24)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = declarative::Alignment::topLeading()});
}

} // namespace marivolt
