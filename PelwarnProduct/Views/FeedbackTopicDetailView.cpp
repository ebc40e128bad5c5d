/*
 * Shows one topic with its vote control, the items filed under it and a field for adding a
 * comment. The view keeps the topic it was opened with and looks up the manager's copy by id for
 * figures that may have moved since. Votes go to the manager through voteOnTopic, and comments go
 * through the composer, which owns the text, the sending state and the error. The items are
 * fetched when the view appears and read from the manager whenever it is drawn.
 */
#include "PelwarnProduct/Views/FeedbackTopicDetailView.hpp"

#include "PelwarnProduct/Shared/IsEnabled.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"
#include "PelwarnProduct/Views/FeedbackItemRow.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/VerticalTextField.hpp"

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

namespace {

// Only the height is fixed, at 1 point; the width is left to the surrounding stack.
AnyView divider() {
    return dc::Rectangle()
        .fill(dc::Color::system(platform::ui::SystemColor::separator))
        .frame(std::nullopt, 1);
}

} // namespace

FeedbackTopicDetailView::FeedbackTopicDetailView(FeedbackTopic t, std::function<void()> dismiss)
    : FeedbackTopicDetailView(sharedFeedbackManager(), std::move(t), std::move(dismiss)) {}

// The composer is passed as a factory rather than a finished object. Its id is read from the
// member topic, because t has already been moved from; topic must therefore be initialised before
// composer.
FeedbackTopicDetailView::FeedbackTopicDetailView(std::shared_ptr<FeedbackManager> manager, FeedbackTopic t,
                                                 std::function<void()> dismiss)
    : topic(std::move(t)), onDismiss(std::move(dismiss)), feedbackManager(manager),
      composer([manager, id = topic.id] { return std::make_shared<FeedbackCommentComposer>(manager, id); }) {}

// Finds the manager's present copy of the topic, falling back to the one the view was opened with
// when the id is no longer in the list, for instance after a fetch that didn't return it.
FeedbackTopic FeedbackTopicDetailView::currentTopic() const {
    for (const auto& candidate : feedbackManager->state().topics)
        if (candidate.id == topic.id)
            return candidate;
    return topic;
}

bool FeedbackTopicDetailView::hasVoted() const {
    return feedbackManager->state().votedTopicIds.count(topic.id) > 0;
}

void FeedbackTopicDetailView::vote() const {
    // Uses the present count, not the one from opening: if the view opened at 5 votes and the
    // manager now has 8, 8 is passed on.
    voteOnTopic(feedbackManager.object(), topic.id, currentTopic().voteCount);
}

AnyView FeedbackTopicDetailView::header() const {
    const auto current = currentTopic();
    std::vector<AnyView> badges{FeedbackStatusBadge(topic.status)};
    // A topic without a category and one marked as spam both show the status badge alone.
    if (topic.category && *topic.category != FeedbackCategory::spam)
        badges.push_back(FeedbackCategoryBadge(*topic.category));
    // Copied so that the close button doesn't refer back to the view. It has to hold a callable,
    // since the button invokes it directly.
    auto dismiss = onDismiss;
    auto close = dc::buttonStyle(dc::Button(AnyView(dc::Image::systemName("xmark.circle.fill")
                                                        .font(dc::Font::title2())
                                                        .foregroundColor(dc::Color::secondaryLabel())),
                                            [dismiss] { dismiss(); }),
                                 dc::PlainButtonStyle{});
    // The title's higher priority gives it first claim on the width, and the spacer may shrink to
    // zero, so a long title can use the room up to the badges.
    std::vector<AnyView> lines{dc::HStack(
        dc::VerticalAlignment::top, std::nullopt,
        {dc::Text::verbatim(topic.title)
             .font(dc::Font::system(17, dc::FontWeight::semibold))
             .foregroundColor(dc::Color::label())
             .layoutPriority(1),
         dc::Spacer(0), dc::HStack(dc::VerticalAlignment::center, 6, badges).padding(dc::edgeTop, 1),
         dc::accessibilityLabel(close, productText("Close"))})};
    if (!topic.summary.empty())
        lines.push_back(dc::Text::verbatim(topic.summary)
                            .font(dc::Font::body())
                            .foregroundColor(dc::Color::secondaryLabel()));

    const bool voted = hasVoted();
    const auto tint = voted ? dc::Color::accentColor() : dc::Color::secondaryLabel();
    const auto count = formattedVoteCount(current.voteCount);
    auto label =
        dc::HStack(
            dc::VerticalAlignment::center, 4,
            {dc::Image::systemName("arrowtriangle.up.fill").font(dc::Font::system(12, dc::FontWeight::bold)),
             dc::Text::verbatim(count).font(
                 dc::Font::system(14, dc::FontWeight::semibold, dc::FontDesign::rounded))})
            .foregroundColor(tint)
            .padding(dc::edgesHorizontal, 10)
            .padding(dc::edgesVertical, 5)
            .background(dc::RoundedRectangle(6, dc::RoundedCornerStyle::continuous).fill(tint.opacity(0.12)));
    // The copy shares the manager, so vote looks up the count at the moment of the click, not the
    // one drawn here.
    const auto self = *this;
    auto voteButton = dc::buttonStyle(dc::Button(label, [self] { self.vote(); }), dc::PlainButtonStyle{});
    voteButton = dc::accessibilityLabel(voteButton, productText(voted ? "Remove vote" : "Vote"));
    voteButton = dc::accessibilityValue(voteButton, dc::LocalizedStringKey::verbatim(count));
    // Judged by the manager's copy, so voting is shut off as soon as a fetch reports that the
    // topic is no longer open.
    voteButton = disabled(voteButton, current.status != FeedbackStatus::open);
    // Counts the items the manager holds for this topic at present, so the figure can change once
    // the fetch started in body completes. The cast matches the 64-bit integer that %lld stands
    // for.
    const auto itemCount = static_cast<std::int64_t>(feedbackManager->items(topic.id).size());
    auto requests = dc::HStack(dc::VerticalAlignment::center, 4,
                               {dc::Image::systemName("text.bubble"),
                                dc::Text(productText("%lld requests", {itemCount}))})
                        .font(dc::Font::callout())
                        .foregroundColor(dc::Color::secondaryLabel());
    lines.push_back(dc::HStack(dc::VerticalAlignment::center, 16, {voteButton, requests}));
    return dc::VStack(dc::HorizontalAlignment::leading, 12, lines).padding(20);
}

AnyView FeedbackTopicDetailView::itemArea() const {
    const auto items = feedbackManager->items(topic.id);
    // Also what appears on first opening, as long as the manager has no items for the topic yet.
    if (items.empty())
        return dc::VStack(dc::HorizontalAlignment::center, 0,
                          {dc::Spacer(),
                           dc::VStack(dc::HorizontalAlignment::center, 8,
                                      {dc::Image::systemName("tray")
                                           .font(dc::Font::system(28))
                                           .foregroundColor(dc::Color::secondaryLabel()),
                                       dc::Text(productText("No requests yet"))
                                           .font(dc::Font::subheadline())
                                           .foregroundColor(dc::Color::secondaryLabel())}),
                           dc::Spacer()});
    std::vector<AnyView> rows;
    // The ids are the value the list's animation watches. Adding, removing or reordering items
    // changes them and sets off the spring; a new vote count on an item leaves them equal, so the
    // list stays still.
    std::vector<std::string> ids;
    const auto manager = feedbackManager.object();
    for (const auto& item : items) {
        ids.push_back(item.id);
        rows.push_back(
            AnyView(FeedbackItemRow(manager, item))
                .transition(dc::AnyTransition::opacity().combined(dc::AnyTransition::move(dc::edgeTop)))
                .id(dc::IdentityValue(item.id)));
    }
    auto stack = dc::LazyVStack(dc::HorizontalAlignment::center, 8, rows)
                     .padding(16)
                     .animation(dc::Animation::spring(0.4, 0.85, 0), ids);
    return dc::ScrollView(stack);
}

AnyView FeedbackTopicDetailView::commentRow() const {
    // Field and button share this one composer and hold on to it, so text typed here is the text
    // that gets sent. Each edit goes through setCommentText and is read back from the composer:
    // after pasting 1005 characters, the field gets back the first 1000.
    auto model = composer.object();
    // Grows from one line to six as the comment gets longer, then scrolls.
    dc::VerticalTextField field(
        productText("Share your thoughts..."),
        dc::Binding<std::string>::make([model] { return model->commentText(); },
                                       [model](const std::string& text) { model->setCommentText(text); }),
        dc::LineLimit{1, 6});
    // Read once so that the button's colour and its disabled state agree. With 9 characters after
    // trimming it is grey and inactive; the tenth makes it accented and clickable.
    const bool canSubmit = model->canSubmitComment();
    auto send =
        dc::buttonStyle(dc::Button(AnyView(dc::Image::systemName("arrow.up.circle.fill")
                                               .font(dc::Font::system(22))
                                               .foregroundColor(canSubmit ? dc::Color::accentColor()
                                                                          : dc::Color::secondaryLabel())),
                                   [model] { model->submitComment(); }),
                        dc::PlainButtonStyle{});
    send = disabled(dc::accessibilityLabel(send, productText("Send comment")), !canSubmit);
    return dc::HStack(dc::VerticalAlignment::center, 8,
                      {AnyView(field).frame(dc::FlexibleFrame{.maxWidth = dc::infinity}), send})
        .padding(dc::edgesHorizontal, 16)
        .padding(dc::edgesVertical, 12);
}

AnyView FeedbackTopicDetailView::body() const {
    std::vector<AnyView> parts{header(), divider(), itemArea(), divider()};
    // The error goes directly above the comment field, below the second divider, and takes no room
    // when there is none.
    if (auto error = composer.object()->errorMessage())
        parts.push_back(dc::Text::verbatim(*error)
                            .font(dc::Font::callout())
                            .foregroundColor(dc::Color::red())
                            .padding(dc::edgesHorizontal, 16)
                            .padding(dc::edgeTop, 8));
    parts.push_back(commentRow());
    // The task captures the manager and the id instead of the view. Unlike the topic list, which
    // skips its fetch when topics are cached, this one asks for the items whenever the view
    // appears.
    const auto manager = feedbackManager.object();
    const auto id = topic.id;
    return dc::VStack(dc::HorizontalAlignment::center, 0, parts)
        .frame(dc::FlexibleFrame{.maxWidth = kMaxWidth, .maxHeight = kMaxHeight})
        .clipShape(dc::AnyShape(dc::RoundedRectangle(16, dc::RoundedCornerStyle::continuous)))
        .task([manager, id]() -> platform::core::Task<void> { return manager->fetchItems(id); });
}

} // namespace pelwarn
