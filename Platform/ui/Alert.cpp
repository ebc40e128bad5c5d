#include "Platform/ui/Alert.hpp"

#include "Platform/ui/Window.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace platform::ui {

Alert::Alert() = default;

Alert::~Alert() {
    completion_ = nullptr;
    if (box_) {
        box_->hide();
    }
}

void Alert::beginSheetModal(Window* window, std::function<void(long)> completion) {
    completion_ = std::move(completion);
    box_ = std::make_unique<QMessageBox>(window ? window->surface() : nullptr);
    switch (alertStyle) {
    case Style::warning:
        box_->setIcon(QMessageBox::Warning);
        break;
    case Style::informational:
        box_->setIcon(QMessageBox::Information);
        break;
    case Style::critical:
        box_->setIcon(QMessageBox::Critical);
        break;
    }
    box_->setText(QString::fromStdString(messageText));
    box_->setInformativeText(QString::fromStdString(informativeText));
    auto titles = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* button = box_->addButton(QString::fromStdString(titles[i]), QMessageBox::AcceptRole);
        if (i == 0) {
            box_->setDefaultButton(button);
        }
        QObject::connect(button, &QAbstractButton::clicked, box_.get(),
                         [this, i] { finish(ModalResponse::firstButton + long(i)); });
    }
    QObject::connect(box_.get(), &QMessageBox::rejected, box_.get(),
                     [this] { finish(ModalResponse::cancel); });
    box_->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box_->open();
}

bool Alert::isShown() const {
    return box_ && box_->isVisible();
}

void Alert::pressButton(std::size_t index) {
    if (!box_) {
        return;
    }
    auto buttons = box_->buttons();
    // QMessageBox keeps its buttons in its own order; find ours by their titles' order.
    auto titles = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
    if (index >= titles.size()) {
        return;
    }
    for (auto* button : buttons) {
        if (button->text().toStdString() == titles[index]) {
            button->click();
            return;
        }
    }
}

void Alert::finish(long response) {
    if (box_) {
        box_->hide();
    }
    if (auto done = std::move(completion_)) {
        completion_ = nullptr;
        done(response);
    }
}

} // namespace platform::ui
