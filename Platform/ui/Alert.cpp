/*
 * Builds a QMessageBox from the alert's fields and buttons, opens it without blocking and reports
 * one answer through a callback. beginSheetModal makes the box and connects its signals; clicks,
 * dismissals, pressButton and sendKeyDown lead from there to finish, which hides the box and calls
 * the completion. The hidden box is kept until the next showing or the destructor. A button's
 * place in buttons_ decides its response.
 */
#include "Platform/ui/Alert.hpp"

#include "Platform/ui/Event.hpp"
#include "Platform/ui/Window.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace platform::ui {

Alert::Alert() = default;

// The first button takes Return even when titled "Cancel", and that title is matched exactly.
// Because buttons_ is a deque, appending leaves earlier returned references valid, which a vector
// would not.
Alert::Button& Alert::addButton(const std::string& title) {
    Button button;
    button.title = title;
    if (buttons_.empty()) {
        button.keyEquivalent = "\r";
    } else if (title == "Cancel") {
        button.keyEquivalent = "\033";
    }
    buttons_.push_back(std::move(button));
    return buttons_.back();
}

std::vector<std::string> Alert::buttonTitles() const {
    std::vector<std::string> titles;
    for (const auto& button : buttons_) {
        titles.push_back(button.title);
    }
    return titles;
}

Alert::~Alert() {
    // Cleared before hiding, so nothing the box sets off can call the completion of an alert that
    // is going away.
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
    // A copy keeps the fallback OK out of buttons_. pressButton applies the same fallback, so the
    // two must agree.
    auto shown = buttons_;
    if (shown.empty()) {
        shown.push_back(Button{"OK", "\r", false});
    }
    // Return answers only the button whose key it is (no button takes it by having the focus).
    QPushButton* returnButton = nullptr;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto* button = box_->addButton(QString::fromStdString(shown[i].title),
                                       shown[i].hasDestructiveAction ? QMessageBox::DestructiveRole
                                                                     : QMessageBox::AcceptRole);
        button->setAutoDefault(false);
        // Among several Return buttons the first wins; among several Escape buttons the last does,
        // as each call replaces the one before.
        if (shown[i].keyEquivalent == "\r" && !returnButton) {
            returnButton = button;
        } else if (shown[i].keyEquivalent == "\033") {
            box_->setEscapeButton(button);
        }
        // The third button has i = 2 and answers 1002. With the box as context object, the
        // connection ends when the box does.
        QObject::connect(button, &QAbstractButton::clicked, box_.get(),
                         [this, i] { finish(ModalResponse::firstButton + long(i)); });
    }
    if (returnButton) {
        box_->setDefaultButton(returnButton);
    }
    QObject::connect(box_.get(), &QMessageBox::rejected, box_.get(),
                     [this] { finish(ModalResponse::cancel); });
    box_->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box_->open();
}

void Alert::setInformativeText(const std::string& text) {
    informativeText = text;
    if (box_) {
        box_->setInformativeText(QString::fromStdString(text));
    }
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
    auto titles = buttons_.empty() ? std::vector<std::string>{"OK"} : buttonTitles();
    if (index >= titles.size()) {
        return;
    }
    for (auto* button : buttons) {
        if (button->text().toStdString() == titles[index]) {
            // click() emits the signal a mouse click would, so the answer takes the usual path
            // through finish.
            button->click();
            return;
        }
    }
}

void Alert::sendKeyDown(std::uint16_t keyCode) {
    if (!box_ || !box_->isVisible()) {
        return;
    }
    int key = 0;
    if (keyCode == KeyCode::returnKey) {
        key = Qt::Key_Return;
    } else if (keyCode == KeyCode::escape) {
        key = Qt::Key_Escape;
    } else {
        return;
    }
    QWidget* target = box_->focusWidget() ? box_->focusWidget() : box_.get();
    // sendEvent delivers before it returns and takes no ownership, so the event can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

void Alert::finish(long response) {
    if (box_) {
        box_->hide();
    }
    // The completion is emptied before it is called, so if the box signals again after a click,
    // the second finish has nothing to call.
    if (auto done = std::move(completion_)) {
        completion_ = nullptr;
        done(response);
    }
}

} // namespace platform::ui
