/*
 * Draws one item as a card and turns a click on its arrow into a vote. Whether the arrow is marked
 * as voted is read from the manager's state each time body runs, while the count comes from the
 * row's own copy of the item. A click passes through vote to voteOnItem with that same count; the
 * row itself changes nothing.
 */
#include "PelwarnProduct/Views/FeedbackItemRow.hpp"

#include "PelwarnProduct/Shared/IsEnabled.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

FeedbackItemRow::FeedbackItemRow(FeedbackItem i) : FeedbackItemRow(sharedFeedbackManager(), std::move(i)) {}

FeedbackItemRow::FeedbackItemRow(std::shared_ptr<FeedbackManager> manager, FeedbackItem i)
    : item(std::move(i)), feedbackManager(std::move(manager)) {}

bool FeedbackItemRow::hasVoted() const {
    return feedbackManager->state().votedItemIds.count(item.id) > 0;
}

void FeedbackItemRow::vote() const {
    voteOnItem(feedbackManager.object(), item.id, item.votes);
}

AnyView FeedbackItemRow::body() const {
    const bool voted = hasVoted();
    const auto accent = dc::Color::accentColor();
    // Colours the arrow and, while hovered, the fill behind the control. The number follows it
    // only when voted; otherwise it keeps the stronger label colour.
    const auto tint = voted ? accent : dc::Color::secondaryLabel();
    const auto count = formattedVoteCount(item.votes);
    auto label = dc::VStack(dc::HorizontalAlignment::center, 2,
                            {dc::Image::systemName("arrowtriangle.up.fill")
                                 .font(dc::Font::system(10, dc::FontWeight::bold))
                                 .foregroundColor(tint),
                             dc::Text::verbatim(count)
                                 .font(dc::Font::system(14, dc::FontWeight::bold, dc::FontDesign::rounded))
                                 .foregroundColor(voted ? accent : dc::Color::label())})
                     .frame(36, std::nullopt)
                     .padding(dc::edgesVertical, 4)
                     .background(dc::RoundedRectangle(6, dc::RoundedCornerStyle::continuous)
                                     .fill(tint.opacity(*isVoteHovered ? 0.12 : 0)))
                     .contentShape(dc::AnyShape(dc::Rectangle{}));
    // The click comes after body has returned, so the action holds a copy of the row instead of a
    // pointer to it.
    const auto self = *this;
    auto button = dc::buttonStyle(dc::Button(label, [self] { self.vote(); }), dc::PlainButtonStyle{});
    button = dc::accessibilityLabel(button, productText(voted ? "Remove vote" : "Vote"));
    button = dc::accessibilityValue(button, dc::LocalizedStringKey::verbatim(count));
    // Only open items take votes; for any other status the control stays visible with its count
    // but is disabled.
    button = disabled(button, item.status != FeedbackStatus::open);
    auto voteHovered = isVoteHovered;
    button = dc::onHover(button, [voteHovered](bool inside) {
                 voteHovered.set(inside);
             }).animation(dc::Animation::easeOut(0.15), *isVoteHovered);

    std::vector<AnyView> text;
    // An empty title or description adds no entry, so the stack leaves no gap for it. A
    // description standing alone is set at 13 points, one under a title at 12.
    if (!item.title.empty())
        text.push_back(dc::Text::verbatim(item.title)
                           .font(dc::Font::system(14, dc::FontWeight::medium))
                           .foregroundColor(dc::Color::label()));
    if (!item.description.empty())
        text.push_back(dc::Text::verbatim(item.description)
                           .font(dc::Font::system(item.title.empty() ? 13 : 12))
                           .foregroundColor(dc::Color::secondaryLabel()));
    auto row = dc::HStack(dc::VerticalAlignment::center, 12,
                          {button, dc::VStack(dc::HorizontalAlignment::leading, 4, text)})
                   .frame(dc::FlexibleFrame{.maxWidth = dc::infinity, .alignment = dc::Alignment::leading()})
                   .padding(12);
    return feedbackSurface(row, kCornerRadius, false);
}

} // namespace pelwarn
