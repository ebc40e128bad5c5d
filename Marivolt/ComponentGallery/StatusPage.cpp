/*
 * Lets a click on this page act on an overlay that belongs to someone else. The application
 * registers the overlay and a way to show its window in one shared target; the buttons look that
 * target up when clicked, not when the page is built, so a target set or replaced later still
 * works. Without a live overlay the status buttons do nothing. The popover part is separate and
 * depends only on the page's own state.
 */
#include "Marivolt/ComponentGallery/StatusPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Chrome/PopoverRows.hpp"

#include <cmath>
#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;

namespace {

// Holds the one target that the setter, the getter and drive() share. It is created on first use,
// so it exists however early the setter is called.
GalleryStatusTarget& target() {
    static GalleryStatusTarget shared;
    return shared;
}

// Runs `change` on the overlay and brings the main window forward, where the overlay shows.
void drive(const std::function<void(StatusOverlay&)>& change) {
    // The target does not keep the overlay alive. The locked pointer does so until this call ends,
    // and when the overlay is already gone the window is not brought forward either.
    auto overlay = target().overlay.lock();
    if (!overlay)
        return;
    // The change is applied first, so the overlay has its new content by the time the window is
    // asked to show.
    change(*overlay);
    if (target().showMainWindow)
        target().showMainWindow();
}

// A button of a fixed size (the end-to-end script clicks the first one by its place).
AnyView button(const std::string& title, std::function<void()> action) {
    // The label is 110 by 20 inside a button of 120 by 28, so the size does not depend on the
    // title's length.
    return AnyView(declarative::Button(AnyView(Text::verbatim(title)).frame(110, 20), std::move(action)))
        .frame(120, 28);
}

// Four buttons take 4 * 120 + 3 * 8 = 504 points and five take 632.
AnyView row(std::vector<AnyView> buttons) {
    return AnyView(declarative::HStack(VerticalAlignment::center, 8, std::move(buttons)));
}

using gallery::heading;

// Built afresh for the popover and for the inline copy, so both show the same rows. The row
// actions are empty: a click leaves the check marks as they are written here.
AnyView popoverContent() {
    auto rowButton = [](PopoverRow row) {
        return declarative::buttonStyle(AnyView(declarative::Button(AnyView(row), [] {})),
                                        PopoverRowButtonStyle{});
    };
    return AnyView(
               declarative::VStack(
                   HorizontalAlignment::leading, 0,
                   {AnyView(PopoverSection(
                        "Play on", true,
                        [&] {
                            return AnyView(declarative::Group(
                                {rowButton(PopoverRow("All displays", true, "square.grid.2x2", false)),
                                 rowButton(PopoverRow("Built-in display", false, "photo.on.rectangle", true)),
                                 rowButton(
                                     PopoverRow("External display", false, "rectangle.stack", false))}));
                        })),
                    AnyView(PopoverSection("Playback", false,
                                           [&] {
                                               return AnyView(declarative::Group(
                                                   {rowButton(PopoverRow("Loop", true, std::nullopt, false)),
                                                    rowButton(
                                                        PopoverRow("Shuffle", false, std::nullopt, false))}));
                                           }))}))
        .padding(declarative::edgeBottom, 8)
        .frame(260, std::nullopt);
}

} // namespace

// Replaces the overlay and the window callback together; neither is kept from the previous target.
void setGalleryStatusTarget(GalleryStatusTarget value) {
    target() = std::move(value);
}

// Refers to the shared target itself, so a reference kept by a caller shows the result of a later
// setGalleryStatusTarget().
const GalleryStatusTarget& galleryStatusTarget() {
    return target();
}

AnyView StatusPage::body() const {
    using S = StatusStyle;
    // Builds a click action for one fixed card. The outer closure copies the arguments because it
    // runs long after body() has returned; the inner one may refer to them because drive() calls
    // it before returning.
    auto show = [](std::optional<std::string> symbol, std::optional<float> progress, std::string message,
                   S style, bool autoDismiss) {
        return [=] {
            drive(
                [&](StatusOverlay& overlay) { overlay.show(symbol, progress, message, style, autoDismiss); });
        };
    };
    // These four pass true for autoDismiss, while the first two of the next row show cards that
    // stay.
    AnyView styles =
        row({button("Success",
                    show("checkmark.circle.fill", std::nullopt, "Saved to your library", S::success, true)),
             button("Error", show("xmark.circle.fill", std::nullopt, "Publishing failed", S::error, true)),
             button("Warning", show("exclamationmark.triangle.fill", std::nullopt,
                                    "The display is disconnected", S::warning, true)),
             button("Info", show("info.circle", std::nullopt, "A new wallpaper is ready", S::info, true))});
    AnyView kept = row(
        {button("Success, kept", show("checkmark.circle.fill", std::nullopt, "Saved (stays until dismissed)",
                                      S::success, false)),
         button("Long message", show("info.circle", std::nullopt,
                                     "This message is long enough to wrap over several lines of the card, "
                                     "which keeps it to 240 points and at most four lines, cutting what does "
                                     "not fit at the end of the last one",
                                     S::info, false)),
         button("Empty",
                [] {
                    // Shows a card with no symbol, progress or message, the case where every
                    // optional part is absent. Unlike its neighbours it dismisses itself.
                    drive([](StatusOverlay& o) {
                        o.show(std::nullopt, std::nullopt, std::nullopt, S::info, true);
                    });
                }),
         button("Dismiss", [] { drive([](StatusOverlay& o) { o.dismiss(); }); })});
    // Sends a progress value without calling show(), so a card has to be put up first, which
    // "Export 0 %" does. Values go through unchanged: 1.5 and NaN reach the overlay as they are,
    // to try its handling of input outside 0 to 1.
    auto step = [](float progress) {
        return [progress] { drive([progress](StatusOverlay& o) { o.updateProgress(progress); }); };
    };
    // 0.0f is a progress that is present and stands at zero, unlike the std::nullopt of the rows
    // above, which means no progress at all.
    AnyView progress = row({button("Export 0 %", show("gearshape", 0.0f, "Exporting...", S::info, false)),
                            button("Progress 0.42", step(0.42f)), button("Progress 1", step(1.0f)),
                            button("Progress 1.5", step(1.5f)),
                            button("Progress NaN", step(std::numeric_limits<float>::quiet_NaN()))});
    // The button flips the same state the popover is bound to, so a second click asks for it to
    // close.
    auto shown = popoverShown;
    AnyView popoverButton =
        declarative::popover(button("Show popover", [shown] { shown.set(!*shown); }), popoverShown.binding(),
                             platform::ui::Popover::Edge::bottom, [] { return popoverContent(); });
    AnyView content = AnyView(declarative::VStack(
        HorizontalAlignment::leading, 14,
        {AnyView(Text("Status", Font::system(22, declarative::FontWeight::bold))), styles, kept, progress,
         AnyView(Text("The overlay shows over the main window, which comes forward.", Font::system(11))
                     .foregroundColor(Color::secondaryLabel())),
         heading("Popover sections and rows"), popoverButton,
         // The same rows inline, to see them without opening the popover.
         popoverContent().background(AnyView(Color::system(platform::ui::SystemColor::controlBackground)))}));
    // The unlimited width lets the content fill the scroll view and stay at the top left instead
    // of being centred.
    return AnyView(declarative::ScrollView(content.padding(24).frame(declarative::FlexibleFrame{
        .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()})));
}

} // namespace marivolt
