/*
 * Gives a button an image face and sets how a control takes focus, by changing the Qt widgets
 * behind them.
 */
#include "Platform/ui/ButtonImage.hpp"

#include "Platform/ui/Controls.hpp"
#include "Platform/ui/QtConversions.hpp"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace platform::ui {

void setButtonImage(Button& button, const graphics::Image& image, graphics::Size size) {
    // The button must not be of Type::checkBox, whose widget is a QCheckBox: this cast is
    // unchecked.
    auto* push = static_cast<QPushButton*>(button.widget());
    push->setFlat(true);
    push->setIcon(QIcon(QPixmap::fromImage(qt::wrap(image).copy())));
    push->setIconSize(QSize(int(std::lround(size.width)), int(std::lround(size.height))));
    push->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
}

void setTakesFocusOnClick(HostedWidgetView& control, bool takes) {
    control.widget()->setFocusPolicy(takes ? Qt::StrongFocus : Qt::NoFocus);
}

} // namespace platform::ui
