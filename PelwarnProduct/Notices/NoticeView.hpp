#pragma once

// One notice as a card: the foundation's overlay container (close button on) around a 340-point
// column of the notice's symbol, title, message and, when the notice has a button title, its
// action button and "Not Now".

#include "PelwarnProduct/Notices/Notice.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>

namespace pelwarn {

struct NoticeView : platform::declarative::View<NoticeView> {
    static constexpr double kWidth = 340;
    static constexpr double kPadding = 32;
    static constexpr double kSpacing = 16;
    static constexpr double kSymbolSize = 48;

    Notice notice;
    /// "Not Now" and the container's close button.
    std::function<void()> onDismiss;
    /// The action button.
    std::function<void()> onAction;

    NoticeView(Notice notice, std::function<void()> onDismiss, std::function<void()> onAction)
        : notice(std::move(notice)), onDismiss(std::move(onDismiss)), onAction(std::move(onAction)) {}

    platform::declarative::AnyView body() const;
    /// The column inside the card.
    platform::declarative::AnyView content() const;
};

} // namespace pelwarn
