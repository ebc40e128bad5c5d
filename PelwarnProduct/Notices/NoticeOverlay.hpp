#pragma once

// The remote notice over a window's content: while the manager shows a notice, its card is laid
// centred over the whole content (the content then takes no clicks: the card's dimming covers
// it); otherwise nothing is laid over it. "Not Now" and the close button dismiss the notice, the
// action button acts on it. Changes of whether a notice shows animate with a spring of response
// 0.5 s and damping 0.8.

#include "PelwarnProduct/Notices/NoticeManager.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace pelwarn {

struct NoticeOverlay : platform::declarative::View<NoticeOverlay> {
    platform::declarative::AnyView content;
    platform::declarative::ObservedObject<NoticeManager> manager;

    NoticeOverlay(platform::declarative::AnyView content, NoticeManager& manager);
    platform::declarative::AnyView body() const;
};

/// The content with the notice overlay of NoticeManager::shared().
platform::declarative::AnyView noticeOverlay(platform::declarative::AnyView content);
/// The same over another manager (tests); the manager must outlive the view.
platform::declarative::AnyView noticeOverlay(platform::declarative::AnyView content, NoticeManager& manager);

} // namespace pelwarn
