/*
 * Builds a notice's card in two layers: a column of declarative rows, and a native overlay
 * container that hosts it. body() hands the column over as a closure, so the container can build
 * it once when made and again on each update.
 */
#include "PelwarnProduct/Notices/NoticeView.hpp"

#include "PelwarnFoundation/UI/OverlayView.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"

namespace pelwarn {

using namespace platform::declarative;

namespace {

// The container as declarative content: made once per identity; the hosting view's root is
// replaced by the newly built column on every update.
struct NoticeCard : ViewRepresentable<NoticeCard> {
    std::function<AnyView()> content;
    std::function<void()> onDismiss;

    using Context = RepresentableContext<std::monostate>;
    // The closures are copied into locals because the container may outlive this value. An update
    // replaces only the column, so the dismiss closure taken here stays with the container and
    // must remain usable as long as it does.
    std::shared_ptr<OverlayView> makeView(Context&) const {
        auto build = content;
        auto dismiss = onDismiss;
        return std::make_shared<OverlayView>(
            true,
            [dismiss] {
                if (dismiss)
                    dismiss();
            },
            [build] {
                return std::static_pointer_cast<platform::ui::View>(std::make_shared<HostingView>(build()));
            });
    }
    void updateView(OverlayView& view, Context&) const {
        // Replacing the root keeps the container itself in place. Layout is requested because the
        // new column may have another height, for instance with a longer message.
        if (auto hosting = std::dynamic_pointer_cast<HostingView>(view.content())) {
            hosting->setRootView(content());
            view.setNeedsLayout();
        }
    }
};

} // namespace

AnyView NoticeView::content() const {
    std::vector<AnyView> rows;
    if (notice.symbol)
        rows.push_back(AnyView(Image::systemName(*notice.symbol))
                           .font(Font::system(kSymbolSize))
                           .foregroundColor(Color::accentColor())
                           .padding(edgeBottom, 8));
    rows.push_back(AnyView(Text::verbatim(notice.title).font(Font::title2()).fontWeight(FontWeight::semibold))
                       .multilineTextAlignment(TextAlignment::center));
    // With the width flexible and the height fixed at its ideal, a long message wraps and grows
    // downwards instead of being cut off.
    rows.push_back(AnyView(Text::verbatim(notice.message).font(Font::body()))
                       .foregroundColor(Color::secondaryLabel())
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true));
    // Both buttons depend on the title: without one, a notice that has an action or a link still
    // shows no button, leaving the container's close button.
    if (notice.buttonTitle) {
        auto act = onAction;
        AnyView label = AnyView(Text::verbatim(*notice.buttonTitle).fontWeight(FontWeight::medium))
                            .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity()});
        rows.push_back(buttonStyle(AnyView(Button(label,
                                                  [act] {
                                                      if (act)
                                                          act();
                                                  })),
                                   BorderedProminentButtonStyle{})
                           .padding(edgeTop, 8));
        auto dismiss = onDismiss;
        rows.push_back(
            buttonStyle(AnyView(Button(AnyView(Text(productText("Not Now")).font(Font::subheadline()))
                                           .foregroundColor(Color::secondaryLabel()),
                                       [dismiss] {
                                           if (dismiss)
                                               dismiss();
                                       })),
                        PlainButtonStyle{}));
    }
    // Padding comes before the frame, so the 340 points include it and the rows get 340 - 2 * 32 =
    // 276.
    return AnyView(VStack(HorizontalAlignment::center, kSpacing, std::move(rows)))
        .padding(kPadding)
        .frame(kWidth, std::nullopt);
}

AnyView NoticeView::body() const {
    // The closure holds its own copy of the view, so the notice and callbacks it reads remain
    // valid after this value is gone.
    auto self = *this;
    return AnyView(NoticeCard{{}, [self] { return self.content(); }, onDismiss});
}

} // namespace pelwarn
