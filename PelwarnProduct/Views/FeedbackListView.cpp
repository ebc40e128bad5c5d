/*
 * Shows the manager's topics as a filterable list and leads from there to a topic's detail or to
 * the form for a new one. The manager owns the topics; the view's own state holds just the chosen
 * filter, the selected topic and whether the form is open. Setting one of the last two presents a
 * sheet, and clearing it closes the sheet again. Each fetch replaces nothing here directly: the
 * view reads the manager's state afresh whenever it is drawn.
 */
#include "PelwarnProduct/Views/FeedbackListView.hpp"

#include "PelwarnProduct/Shared/IsEnabled.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"
#include "PelwarnProduct/Views/CreateFeedbackView.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackTopicDetailView.hpp"
#include "PelwarnProduct/Views/FeedbackTopicRow.hpp"
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Presentation.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/ProgressView.hpp"

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

// The pointer is taken by value so that the coroutine keeps the manager alive while it waits.
// Topics of any status count as cached, even if the current filter hides them all.
platform::core::Task<void> loadTopicsIfNoneCached(std::shared_ptr<FeedbackManager> manager) {
    if (manager->state().topics.empty())
        co_await manager->fetchTopics(std::nullopt);
}

FeedbackListView::FeedbackListView() : FeedbackListView(sharedFeedbackManager()) {}

FeedbackListView::FeedbackListView(std::shared_ptr<FeedbackManager> manager)
    : feedbackManager(std::move(manager)) {}

std::vector<FeedbackTopic> FeedbackListView::filteredTopics() const {
    // The qualifier is needed: inside the class the plain name would find this member instead of
    // the free function.
    return pelwarn::filteredTopics(feedbackManager->state().topics, *selectedFilter,
                                   FeedbackFilterScope::list);
}

AnyView FeedbackListView::header() const {
    const auto manager = feedbackManager.object();
    auto refresh = dc::buttonStyle(
        dc::Button(AnyView(dc::Image::systemName("arrow.clockwise")),
                   [manager] {
                       // The click returns at once and the fetch runs as a task of its own. Both
                       // lambdas hold the manager, so the fetch doesn't depend on this view still
                       // existing.
                       platform::core::spawnOnMain([manager] { return manager->fetchTopics(std::nullopt); });
                   }),
        dc::PlainButtonStyle{});
    // Disabled while the manager is loading, so repeated clicks can't pile up fetches.
    refresh = disabled(dc::accessibilityLabel(refresh, productText("Refresh")), manager->isLoading());
    auto show = showCreateSheet;
    auto submit = dc::buttonStyle(
        dc::Button(AnyView(dc::Image::systemName("plus.circle.fill").font(dc::Font::title3())),
                   [show] { show.set(true); }),
        dc::PlainButtonStyle{});
    submit = dc::accessibilityLabel(submit, productText("Submit feedback"));
    return dc::HStack(std::vector<AnyView>{dc::Text(productText("Feature Requests"))
                                               .font(dc::Font::system(17, dc::FontWeight::semibold)),
                                           dc::Spacer(), refresh, submit})
        .padding(dc::EdgeInsets{16, 16, 12, 16});
}

AnyView FeedbackListView::content() const {
    const auto manager = feedbackManager.object();
    const auto shown = filteredTopics();
    // The spinner needs both conditions: a refresh with topics already cached leaves the list on
    // screen. The test looks at all topics, not the filtered ones, so with three open topics and
    // the completed filter chosen, a refresh shows "No topics found" and no spinner.
    if (manager->isLoading() && manager->state().topics.empty())
        return dc::VStack(std::vector<AnyView>{dc::Spacer(), AnyView(dc::ProgressView()), dc::Spacer()});
    if (shown.empty())
        return dc::VStack(
            std::vector<AnyView>{dc::Spacer(),
                                 dc::VStack(dc::HorizontalAlignment::center, 8,
                                            {dc::Image::systemName("tray")
                                                 .font(dc::Font::system(32))
                                                 .foregroundColor(dc::Color::secondaryLabel()),
                                             dc::Text(productText("No topics found"))
                                                 .font(dc::Font::headline())
                                                 .foregroundColor(dc::Color::secondaryLabel())}),
                                 dc::Spacer()});
    // Each button keeps its own copy of its topic and writes it to this state, which opens the
    // detail sheet in body. Rows are identified by topic id, so a row stays the same one when a
    // fetch changes its position.
    auto selected = selectedTopic;
    std::vector<AnyView> rows;
    for (const auto& topic : shown)
        rows.push_back(dc::buttonStyle(dc::Button(AnyView(FeedbackTopicRow(manager, topic)),
                                                  [selected, topic] { selected.set(topic); }),
                                       dc::PlainButtonStyle{})
                           .id(dc::IdentityValue(topic.id)));
    return dc::ScrollView(dc::LazyVStack(dc::HorizontalAlignment::center, 8, rows).padding(16));
}

AnyView FeedbackListView::body() const {
    const auto manager = feedbackManager.object();
    auto filter = dc::Picker<FeedbackFilter>(
                      selectedFilter.binding(),
                      {{FeedbackFilter::new_, productText(pelwarn::title(FeedbackFilter::new_))},
                       {FeedbackFilter::completed, productText(pelwarn::title(FeedbackFilter::completed))}},
                      dc::PickerStyle::segmented)
                      .padding(dc::EdgeInsets{0, 16, 12, 16});
    AnyView screen = dc::VStack(
        dc::HorizontalAlignment::center, 0,
        {header(), filter,
         dc::Rectangle().fill(dc::Color::system(platform::ui::SystemColor::separator)).frame(std::nullopt, 1),
         content()});
    // The sheet is up as long as selectedTopic holds a value, so the detail's close action only
    // has to reset it.
    auto selected = selectedTopic;
    screen = dc::sheet<FeedbackTopic>(
        screen, selectedTopic.binding(), [manager, selected](const FeedbackTopic& topic) {
            return AnyView(
                FeedbackTopicDetailView(manager, topic, [selected] { selected.set(std::nullopt); }));
        });
    auto show = showCreateSheet;
    // The form gets two separate callbacks: the first closes this sheet, the second fetches the
    // topics again so that the list can show the new state. They capture the state handle and the
    // manager, not the view.
    screen = dc::sheet(screen, showCreateSheet.binding(), [manager, show] {
        return AnyView(CreateFeedbackView([manager, show] {
            return std::make_shared<CreateFeedbackForm>(
                [show] { show.set(false); },
                [manager] {
                    platform::core::spawnOnMain([manager] { return manager->fetchTopics(std::nullopt); });
                },
                CreateFeedbackForm::Services::of(*manager));
        }));
    });
    return screen.task([manager]() { return loadTopicsIfNoneCached(manager); });
}

} // namespace pelwarn
