/*
 * Lays out a floating card sized to the offered space and fills it with a player or a shimmer,
 * depending on one piece of view state. The layout reads that state, and a task attached to the
 * same content writes it: cleared first, then set to whatever QuickLookCard finds for the item. A
 * change of the state brings the layout back with the new value, so the lookup never touches the
 * views. The close button only calls the callback it was given; taking the card off the screen is
 * left to the owner.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryQuickLookOverlay.hpp"

#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorContent.hpp"
#include "Marivolt/LibraryScreen/Inspector/QuickLookCard.hpp"
#include "Marivolt/LibraryScreen/Inspector/QuickLookPlayer.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Effects/Shimmer.hpp"

namespace marivolt {

namespace core = platform::core;
namespace dv = platform::declarative;
using dv::AnyView;
using dv::Color;

LibraryQuickLookOverlay::LibraryQuickLookOverlay(LibraryItem i, std::function<void()> dismiss, double ratio,
                                                 std::shared_ptr<Library> l)
    : item(std::move(i)), onDismiss(std::move(dismiss)), itemAspectRatio(ratio),
      library(l ? std::move(l) : AppServices::shared()->library()) {}

AnyView LibraryQuickLookOverlay::body() const {
    // The layout closure can run after body has returned, so it holds a copy of the view instead
    // of this.
    const LibraryQuickLookOverlay self = *this;
    AnyView content = AnyView(dv::GeometryReader([self](const dv::GeometryProxy& proxy) {
        const auto size =
            QuickLookCard::cardSize(proxy.size().width, proxy.size().height, self.itemAspectRatio);
        AnyView media;
        if (const auto source = *self.previewSource) {
            // QuickLookPlayer ignores updates, so the source has to be the view's identity: a
            // different source then dismantles the old player and makes a new one.
            media = AnyView(QuickLookPlayer(*source)).id(*source);
        } else {
            media = shimmering(
                AnyView(Color::system(platform::ui::SystemColor::alternatingContentBackground1)), true,
                Shimmer::defaultAnimation(), Shimmer::defaultGradient(), 0.75, Shimmer::Mode::mask());
        }
        media = media.frame(size.width, size.height);

        AnyView close = dv::buttonStyle(
            AnyView(dv::Button(dv::materialBackground(AnyView(dv::Image::systemName("xmark"))
                                                          .font(dv::Font::system(10, dv::FontWeight::bold))
                                                          .foregroundColor(Color::hierarchical(1))
                                                          .frame(22, 22),
                                                      dv::Material::ultraThin, dv::AnyShape(dv::Circle())),
                               [dismiss = self.onDismiss] {
                                   if (dismiss) {
                                       dismiss();
                                   }
                               })),
            dv::PlainButtonStyle{});
        AnyView title = AnyView(dv::Text(LibraryInspectorContent::title(self.item),
                                         dv::Font::system(13, dv::FontWeight::semibold)))
                            .foregroundColor(Color::white())
                            .lineLimit(1);
        AnyView bar =
            AnyView(dv::HStack(dv::VerticalAlignment::center, 10, {close, title, AnyView(dv::Spacer())}))
                .padding(dv::edgesHorizontal, 12)
                .padding(dv::edgesVertical, 6);
        bar =
            dv::materialBackground(bar, dv::Material::ultraThin)
                .overlay(AnyView(Color::system(platform::ui::SystemColor::separator)).frame(std::nullopt, 1),
                         dv::Alignment::bottom());

        const auto shape = dv::RoundedRectangle(cornerRadius, dv::RoundedCornerStyle::continuous);
        AnyView card = AnyView(dv::ZStack(dv::Alignment::top(), {media, bar})).frame(size.width, size.height);
        // The clip comes before the shadow; the other way round it would cut off the shadow, which
        // falls outside the rounded shape.
        card = dv::materialBackground(card, dv::Material::thick)
                   .clipShape(dv::AnyShape(shape))
                   .overlay(shape.strokeBorder(Color::white().opacity(0.25), 0.5));
        card = dv::shadow(card, Color(platform::graphics::Color::sRGB(0, 0, 0, 0.5)), 60, 0, 30);
        // The clear 50-point strip counts as part of the centred stack, which lifts the card by 25
        // points. In a 1440 x 900 space at ratio 1.6 the card is 1184 x 740, the stack 790 high,
        // leaving 55 points above the card and 105 below it.
        return AnyView(dv::VStack(dv::HorizontalAlignment::center, 0,
                                  {card, AnyView(Color::clear()).frame(std::nullopt, 50)}))
            .frame(proxy.size().width, proxy.size().height);
    }));
    const auto target = previewSource;
    const auto shown = item;
    const auto files = library;
    return content.task(
        item.id(),
        [target, shown, files]() -> core::Task<void> {
            // Clearing first drops the previous item's source before the file checks start.
            // Without a library the state stays empty, even for a remote item.
            target.set(std::nullopt);
            target.set(files ? QuickLookCard::previewSource(shown, *files) : std::nullopt);
            co_return;
        },
        dv::TaskPriority::userInitiated);
}

} // namespace marivolt
