/*
 * Turns the manager's published state into a card over the content, and the card's buttons back
 * into calls on the manager. Those calls change the published values, which this view observes, so
 * the next body shows the following notice or none.
 */
#include "PelwarnProduct/Notices/NoticeOverlay.hpp"

#include "PelwarnProduct/Notices/NoticeView.hpp"

namespace pelwarn {

using namespace platform::declarative;

NoticeOverlay::NoticeOverlay(AnyView content, NoticeManager& manager)
    : content(std::move(content)),
      // The manager is not owned: it lives for the process (or the test that owns it).
      manager(std::shared_ptr<NoticeManager>(std::shared_ptr<NoticeManager>{}, &manager)) {}

AnyView NoticeOverlay::body() const {
    const bool shown = manager->showNotice.get();
    const auto notice = manager->currentNotice.get();
    // The closures capture the manager's pointer, not `this`, so they do not depend on this view
    // value still existing when a button is pressed.
    NoticeManager* target = manager.object().get();
    AnyView card = EmptyView();
    if (shown && notice)
        card = AnyView(NoticeView(
            *notice, [target] { target->dismissCurrentNotice(); }, [target] { target->handleAction(); }));
    card = If(shown && notice.has_value(), card);
    return content.overlay(card, Alignment::center()).animation(Animation::spring(0.5, 0.8, 0), shown);
}

AnyView noticeOverlay(AnyView content) {
    return noticeOverlay(std::move(content), NoticeManager::shared());
}

AnyView noticeOverlay(AnyView content, NoticeManager& manager) {
    return AnyView(NoticeOverlay(std::move(content), manager));
}

} // namespace pelwarn
