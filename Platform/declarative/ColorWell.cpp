/*
 * Builds a swatch button that passes its bound colour to the panel presenter in use and writes
 * what comes back to the binding. The presenter sits in one static slot shared by the whole
 * process, and Qt's dialog stands in while the slot is empty. The slot is read at each click, so a
 * replacement also takes effect for wells already built.
 */
#include "Platform/declarative/ColorWell.hpp"

#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Drawing.hpp"

#include <QColor>
#include <QColorDialog>

namespace platform::declarative {

namespace {

// Qt's colour dialog, non-modal so the main loop keeps running, without an alpha channel; it
// deletes itself when closed. The colour comes back as sRGB.
void presentQtColorDialog(graphics::Color initial, std::function<void(graphics::Color)> picked) {
    // QColor::fromRgbF takes bare components with no colour space, so the conversion has to come
    // first.
    const auto srgb = initial.converted(graphics::ColorSpace::sRGB);
    auto* dialog = new QColorDialog(QColor::fromRgbF(float(srgb.red), float(srgb.green), float(srgb.blue)));
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // `picked` is captured by value because open() returns at once and the answer arrives after
    // this function has ended. Qt emits colorSelected only when the dialog is accepted, so
    // cancelling writes nothing.
    QObject::connect(dialog, &QColorDialog::colorSelected, [picked](const QColor& color) {
        const QColor rgb = color.toRgb();
        picked(graphics::Color::sRGB(rgb.redF(), rgb.greenF(), rgb.blueF()));
    });
    dialog->open();
}

ColorPanelPresenter& presenterSlot() {
    static ColorPanelPresenter presenter;
    return presenter;
}

} // namespace

void setColorPanelPresenter(ColorPanelPresenter presenter) {
    presenterSlot() = std::move(presenter);
}

const ColorPanelPresenter& colorPanelPresenter() {
    static const ColorPanelPresenter qtPresenter = presentQtColorDialog;
    const auto& set = presenterSlot();
    return set ? set : qtPresenter;
}

AnyView ColorWell::body() const {
    auto shown = selection.get();
    // Only this copy is made opaque; the binding keeps its own alpha until a colour is picked.
    shown.alpha = 1;
    AnyView swatch =
        RoundedRectangle(4)
            .fill(Color(shown))
            .padding(3)
            .background(AnyView(RoundedRectangle(6).fill(Color::system(ui::SystemColor::controlBackground))));
    swatch = AnyView(swatch.overlay(AnyView(
                         RoundedRectangle(6).strokeBorder(Color::system(ui::SystemColor::separator), 1))))
                 .frame(width, height);
    // The action runs after body() has returned, so it holds copies of the binding and the flag
    // instead of `this`.
    auto binding = selection;
    const bool disabled = isDisabled;
    AnyView well =
        buttonStyle(AnyView(Button(swatch,
                                   [binding, disabled] {
                                       if (disabled) {
                                           return; // not even through assistive technologies
                                       }
                                       colorPanelPresenter()(
                                           binding.get(), [binding](graphics::Color c) { binding.set(c); });
                                   })),
                    PlainButtonStyle{});
    well = platform::declarative::accessibilityLabel(well, LocalizedStringKey(accessibilityLabel));
    if (isDisabled) {
        well = well.opacity(disabledOpacity).allowsHitTesting(false);
    }
    return well;
}

} // namespace platform::declarative
