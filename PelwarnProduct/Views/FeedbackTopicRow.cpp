/*
 * Builds a topic's card out of a vote control and a text column and keeps clicks on the two apart.
 * body lays the selecting tap on the text and on a transparent backing, while voteControl returns
 * a button that calls vote. Whether the user has voted is read from the observed manager, but the
 * count and status come from the topic copy the row was built with. Two hover states, one for the
 * card and one for the button, drive the highlights and the hover report to the parent.
 */
#include "PelwarnProduct/Views/FeedbackTopicRow.hpp"

#include "PelwarnProduct/Shared/IsEnabled.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

#include "Platform/declarative/ProgressView.hpp"

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

FeedbackTopicRow::FeedbackTopicRow(FeedbackTopic t, std::function<void()> select,
                                   std::function<void(bool)> hover)
    : FeedbackTopicRow(sharedFeedbackManager(), std::move(t), std::move(select), std::move(hover)) {}

FeedbackTopicRow::FeedbackTopicRow(std::shared_ptr<FeedbackManager> manager, FeedbackTopic t,
                                   std::function<void()> select, std::function<void(bool)> hover)
    : topic(std::move(t)), onSelect(std::move(select)), onHoverChanged(std::move(hover)),
      feedbackManager(std::move(manager)) {}

bool FeedbackTopicRow::hasVoted() const {
    return feedbackManager->state().votedTopicIds.count(topic.id) > 0;
}

// Hands over the count the row was built with, which is the number the user sees beside the arrow.
void FeedbackTopicRow::vote() const {
    voteOnTopic(feedbackManager.object(), topic.id, topic.voteCount);
}

AnyView FeedbackTopicRow::voteControl() const {
    // A pending topic gets a spinner of the same 40-point width and no button, so it cannot be
    // voted on from here and its title stays aligned with those of other rows.
    if (topic.status == FeedbackStatus::pending)
        return AnyView(dc::ProgressView(dc::ControlSize::small))
            .frame(40, std::nullopt)
            .padding(dc::edgesVertical, 4);
    const bool voted = hasVoted();
    const auto accent = dc::Color::accentColor();
    const auto tint = voted ? accent : dc::Color::secondaryLabel();
    const auto count = formattedVoteCount(topic.voteCount);
    auto label = dc::VStack(dc::HorizontalAlignment::center, 2,
                            {dc::Image::systemName("arrowtriangle.up.fill")
                                 .font(dc::Font::system(12, dc::FontWeight::bold))
                                 .foregroundColor(tint),
                             dc::Text::verbatim(count)
                                 .font(dc::Font::system(16, dc::FontWeight::bold, dc::FontDesign::rounded))
                                 .foregroundColor(voted ? accent : dc::Color::label())})
                     .frame(40, std::nullopt)
                     .padding(dc::edgesVertical, 4)
                     .background(dc::RoundedRectangle(6, dc::RoundedCornerStyle::continuous)
                                     .fill(tint.opacity(*isVoteHovered ? 0.12 : 0)))
                     .contentShape(dc::AnyShape(dc::Rectangle{}));
    // The action holds its own copy of the row, since the view is a value that may be gone when
    // the click comes.
    const auto self = *this;
    auto button = dc::buttonStyle(dc::Button(label, [self] { self.vote(); }), dc::PlainButtonStyle{});
    button = dc::accessibilityLabel(button, productText(voted ? "Remove vote" : "Vote"));
    button = dc::accessibilityValue(button, dc::LocalizedStringKey::verbatim(count));
    // Votes are taken for open topics only; with another status the arrow and count stay visible
    // but the button is disabled.
    button = disabled(button, topic.status != FeedbackStatus::open);
    // The handler sets the state through a copy of its handle, as this method is const.
    auto voteHovered = isVoteHovered;
    button = dc::onHover(button, [voteHovered](bool inside) { voteHovered.set(inside); });
    return button.animation(dc::Animation::easeOut(0.15), *isVoteHovered);
}

AnyView FeedbackTopicRow::textColumn() const {
    std::vector<AnyView> titleLine{dc::Text::verbatim(topic.title)
                                       .font(dc::Font::system(15, dc::FontWeight::semibold))
                                       .foregroundColor(dc::Color::label())
                                       .lineLimit(1)
                                       .layoutPriority(1), // the title takes the room before the spacer
                                   dc::Spacer()};
    // A topic without a category, or one marked as spam, shows no category badge; the status badge
    // follows in either case.
    if (topic.category && *topic.category != FeedbackCategory::spam)
        titleLine.push_back(FeedbackCategoryBadge(*topic.category));
    titleLine.push_back(FeedbackStatusBadge(topic.status));
    std::vector<AnyView> lines{dc::HStack(dc::VerticalAlignment::top, std::nullopt, titleLine)};
    if (!topic.summary.empty())
        lines.push_back(dc::Text::verbatim(topic.summary)
                            .font(dc::Font::system(13))
                            .foregroundColor(dc::Color::secondaryLabel())
                            .lineLimit(2));
    lines.push_back(dc::Text(productText("%lld requests", {topic.itemCount}))
                        .font(dc::Font::system(12))
                        .foregroundColor(dc::Color::tertiaryLabel()));
    return dc::VStack(dc::HorizontalAlignment::leading, 4, lines);
}

AnyView FeedbackTopicRow::body() const {
    const auto shape = dc::RoundedRectangle(kCornerRadius, dc::RoundedCornerStyle::continuous);
    // The tap that selects lies on the text column and on the card behind everything, never
    // around the vote button: a click there votes and selects nothing.
    auto text = textColumn().contentShape(dc::AnyShape(dc::Rectangle{}));
    // The clear fill draws nothing, so the content shape is what makes the card's padding and gaps
    // clickable.
    AnyView backing = shape.fill(dc::Color::clear()).contentShape(dc::AnyShape(shape));
    // Without a select callback no tap gesture is attached, and the row answers no click outside
    // the vote button.
    if (onSelect) {
        auto select = onSelect;
        text = dc::onTapGesture(text, [select] { select(); });
        backing = dc::onTapGesture(backing, [select] { select(); });
    }
    auto card = feedbackSurface(
        dc::HStack(dc::VerticalAlignment::center, 12, {voteControl(), text}).padding(14).background(backing),
        kCornerRadius, false);
    // One kept raster for the whole card: the hover's scale then moves a picture instead of
    // drawing every text and shape of the row afresh at each step of the animation. The hover's
    // light lies over that raster, not in it, so its fading leaves the raster as it is.
    card = dc::drawingGroup(card)
               .overlay(shape.fill(dc::Color::primary().opacity(*isHovered ? 0.04 : 0)).allowsHitTesting(false))
               .scaleEffect(*isHovered ? kHoverScale : 1.0)
               .animation(dc::Animation::easeOut(0.15), *isHovered);
    auto hovered = isHovered;
    auto voteHovered = isVoteHovered;
    auto report = onHoverChanged;
    // Leaving the card reports the vote button's hover state rather than a plain false: when
    // inside is false while the button still counts as hovered, the parent is told true and keeps
    // its mark on the row.
    return dc::onHover(card, [hovered, voteHovered, report](bool inside) {
        hovered.set(inside);
        if (report)
            report(inside ? true : *voteHovered);
    });
}

} // namespace pelwarn
