#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "PelwarnProduct/Shared/Localized.hpp"
#include "PelwarnProduct/Views/CreateFeedbackView.hpp"
#include "PelwarnProduct/Views/FeedbackLinks.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackTopicDetailView.hpp"
#include "PelwarnProduct/Views/FeedbackTopicRow.hpp"
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"

#include <mutex>

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

namespace {

std::mutex productNameMutex;
std::optional<std::string>& productNameSetting() {
    static std::optional<std::string> name;
    return name;
}

dc::Animation openSpring() {
    return dc::Animation::spring(0.4, 0.85, 0);
}
dc::Animation closeSpring() {
    return dc::Animation::spring(0.35, 0.85, 0);
}

std::vector<std::string> idsOf(const std::vector<FeedbackTopic>& topics) {
    std::vector<std::string> ids;
    for (const auto& topic : topics)
        ids.push_back(topic.id);
    return ids;
}

} // namespace

void setProductDisplayName(std::optional<std::string> name) {
    std::lock_guard lock(productNameMutex);
    productNameSetting() = std::move(name);
}

std::optional<std::string> productDisplayName() {
    std::lock_guard lock(productNameMutex);
    return productNameSetting();
}

AnyView EscapeKeyView::body() const {
    auto token = monitor;
    auto run = action;
    return content
        .onAppear([token, run] {
            if (*token)
                return;
            auto& application = platform::ui::Application::shared();
            token.set(application.addLocalMonitorForEvents(
                platform::ui::Application::eventMask(platform::ui::Event::Type::keyDown),
                [run](const platform::ui::Event& event) -> std::optional<platform::ui::Event> {
                    if (event.keyCode != kEscapeKeyCode)
                        return event;
                    run();
                    return std::nullopt;
                }));
        })
        .onDisappear([token] {
            if (auto id = *token) {
                platform::ui::Application::shared().removeMonitor(*id);
                token.set(std::nullopt);
            }
        });
}

AnyView FeedbackAuroraBackground::body() const {
    // The accent colours as soft diagonal bands, at a third of their strength and richer in
    // colour, faded out towards the bottom.
    std::vector<dc::Color> bands = colors.empty() ? std::vector<dc::Color>{dc::Color::accentColor()} : colors;
    auto fill = dc::Rectangle().fill(dc::ShapeStyle(dc::LinearGradient{
        dc::Gradient::evenly(bands), dc::UnitPoint::topLeading(), dc::UnitPoint::bottomTrailing()}));
    auto tinted = dc::saturation(dc::compositingGroup(fill), 3.5).opacity(0.35);
    auto fade = dc::Rectangle().fill(
        dc::ShapeStyle(dc::LinearGradient{dc::Gradient({{dc::Color::black(), 0},
                                                        {dc::Color::black().opacity(0.15), 0.5},
                                                        {dc::Color::black().opacity(0), 1}}),
                                          dc::UnitPoint::top(), dc::UnitPoint::bottom()}));
    return dc::mask(tinted, fade)
        .frame(std::nullopt, kHeight)
        .frame(dc::FlexibleFrame{
            .maxWidth = dc::infinity, .maxHeight = dc::infinity, .alignment = dc::Alignment::top()})
        .allowsHitTesting(false);
}

FeedbackView::Services FeedbackView::Services::shared() {
    return {sharedFeedbackManager(), &platform::core::defaultClock()};
}

FeedbackView::FeedbackView(std::string t, std::vector<std::string> d, std::vector<dc::Color> c,
                           FeedbackBackground b, double inset, Services services)
    : feedbackManager(services.manager), poller([services] {
          return std::make_shared<FeedbackTopicPoller>(
              services.manager, services.clock ? *services.clock : platform::core::defaultClock());
      }),
      title(std::move(t)), description(std::move(d)), colors(std::move(c)), feedbackBackground(b),
      bottomInset(inset) {}

FeedbackView::FeedbackView(std::vector<dc::Color> c, FeedbackBackground b, double inset, Services services)
    : FeedbackView(defaultTitle(), {defaultDescription()}, std::move(c), b, inset, std::move(services)) {}

FeedbackView FeedbackView::withOverlay(OverlayMode mode) const {
    auto copy = *this;
    copy.overlayMode = platform::declarative::State<OverlayMode>(std::move(mode), "overlayMode");
    return copy;
}

std::string FeedbackView::defaultTitle() {
    const auto name = productDisplayName().value_or(productLocalizedString("App"));
    return productLocalizedString("Be part of shaping your %@ experience.", {name});
}

std::string FeedbackView::defaultDescription() {
    return productLocalizedString(
        "Submit your own ideas, and vote for the features that matter most to you.");
}

std::vector<FeedbackTopic> FeedbackView::filteredTopics() const {
    return pelwarn::filteredTopics(feedbackManager->state().topics, *selectedFilter,
                                   FeedbackFilterScope::board);
}

void FeedbackView::openCommunityChat() const {
    if (auto url = communityChatURL())
        openWebLink(*url);
}

void FeedbackView::openForm() const {
    auto mode = overlayMode;
    dc::withAnimation(openSpring(), [mode] { mode.set(OverlayMode::create()); });
}

void FeedbackView::openTopic(const FeedbackTopic& topic) const {
    auto mode = overlayMode;
    dc::withAnimation(openSpring(), [mode, topic] { mode.set(OverlayMode::detail(topic)); });
}

void FeedbackView::closeOverlay() const {
    auto mode = overlayMode;
    dc::withAnimation(closeSpring(), [mode] { mode.set(OverlayMode::none()); });
}

AnyView FeedbackView::toolbar() const {
    auto filter = dc::Picker<FeedbackFilter>(
                      selectedFilter.binding(),
                      {{FeedbackFilter::new_, productText(pelwarn::title(FeedbackFilter::new_))},
                       {FeedbackFilter::completed, productText(pelwarn::title(FeedbackFilter::completed))}},
                      dc::PickerStyle::segmented)
                      .fixedSize();
    const auto self = *this;
    auto chat = dc::Button(
        AnyView(dc::HStack(std::vector<AnyView>{dc::Image::systemName("bubble.left.and.bubble.right"),
                                                dc::Text(productText("Discord"))})),
        [self] { self.openCommunityChat(); });
    auto submit = dc::Button(AnyView(dc::HStack(std::vector<AnyView>{dc::Image::systemName("plus"),
                                                                     dc::Text(productText("Submit"))})),
                             [self] { self.openForm(); });
    return dc::ZStack(std::vector<AnyView>{
                          AnyView(dc::HStack(std::vector<AnyView>{dc::Spacer(), chat, submit})), filter})
        .padding(dc::EdgeInsets{10, 20, 10, 20});
}

AnyView FeedbackView::header() const {
    const auto headline =
        dc::Text::verbatim(title).font(dc::Font::system(36, dc::FontWeight::bold)).tracking(-0.5);
    std::vector<dc::Color> gradientColors{dc::Color::primary()};
    gradientColors.insert(gradientColors.end(), colors.begin(), colors.end());
    auto gradient = dc::Rectangle().fill(dc::ShapeStyle(dc::LinearGradient{
        dc::Gradient::evenly(gradientColors), dc::UnitPoint::center(), dc::UnitPoint::bottomTrailing()}));
    std::vector<AnyView> lines{AnyView(headline).opacity(0).overlay(dc::mask(gradient, headline))};
    if (!description.empty()) {
        std::vector<AnyView> texts;
        for (const auto& line : description)
            texts.push_back(dc::Text::verbatim(line).font(dc::Font::system(17)).id(dc::IdentityValue(line)));
        lines.push_back(dc::VStack(dc::HorizontalAlignment::leading, std::nullopt, texts));
    }
    return dc::VStack(dc::HorizontalAlignment::leading, 18, lines)
        .frame(dc::FlexibleFrame{.maxWidth = dc::infinity, .alignment = dc::Alignment::leading()});
}

AnyView FeedbackView::topicSection() const {
    const auto state = feedbackManager->state();
    const auto shown = filteredTopics();
    if (feedbackManager->isLoading() && state.topics.empty())
        return AnyView(FeedbackSpinner())
            .frame(dc::FlexibleFrame{.maxWidth = dc::infinity})
            .padding(dc::edgeTop, 40);
    if (shown.empty())
        return dc::VStack(dc::HorizontalAlignment::center, 8,
                          {dc::Image::systemName("tray")
                               .font(dc::Font::system(32))
                               .foregroundColor(dc::Color::secondaryLabel()),
                           dc::Text(productText("No topics found"))
                               .font(dc::Font::headline())
                               .foregroundColor(dc::Color::secondaryLabel())})
            .frame(dc::FlexibleFrame{.maxWidth = dc::infinity})
            .padding(dc::edgeTop, 40);
    const auto self = *this;
    const auto manager = feedbackManager.object();
    const auto mode = *overlayMode;
    const auto hovered = *hoveredTopicId;
    auto hoveredState = hoveredTopicId;
    std::vector<AnyView> rows;
    for (const auto& topic : shown) {
        const auto id = topic.id;
        const bool isOpen = mode.isDetail(id);
        rows.push_back(
            AnyView(FeedbackTopicRow(
                        manager, topic, [self, topic] { self.openTopic(topic); },
                        [hoveredState, id](bool inside) {
                            hoveredState.set(inside ? std::optional<std::string>(id) : std::nullopt);
                        }))
                .zIndex(hovered == id || isOpen ? 1 : 0)
                .opacity(isOpen ? 0 : 1)
                .transition(dc::AnyTransition::opacity().combined(dc::AnyTransition::move(dc::edgeTop)))
                .id(dc::IdentityValue(id)));
    }
    return dc::LazyVStack(dc::HorizontalAlignment::center, 8, rows)
        .animation(openSpring(), idsOf(shown))
        .padding(dc::edgeTop, 8);
}

AnyView FeedbackView::overlay() const {
    const auto mode = *overlayMode;
    const auto self = *this;
    const auto close = [self] { self.closeOverlay(); };
    AnyView content;
    if (mode.kind == OverlayMode::Kind::detail && mode.topic) {
        content = FeedbackTopicDetailView(feedbackManager.object(), *mode.topic, close);
    } else {
        auto manager = feedbackManager.object();
        content = CreateFeedbackView([manager, close] {
            return std::make_shared<CreateFeedbackForm>(close, close,
                                                        CreateFeedbackForm::Services::of(*manager));
        });
    }
    const auto shape = dc::RoundedRectangle(16, dc::RoundedCornerStyle::continuous);
    auto card = feedbackSurface(content, 16, true).contentShape(dc::AnyShape(shape));
    card = dc::onTapGesture(card, [] {}); // taps on the card stay on it
    card = dc::shadow(card, dc::Color::black().opacity(0.2), 20, 0, 10)
               .padding(20)
               .frame(dc::FlexibleFrame{.maxWidth = dc::infinity, .maxHeight = dc::infinity})
               .padding(dc::edgeBottom, bottomInset);
    auto dimmed = dc::onTapGesture(dc::Color::black().opacity(0.3), close);
    return AnyView(EscapeKeyView(card.background(dimmed), close)).transition(dc::AnyTransition::opacity());
}

AnyView FeedbackView::body() const {
    auto content = dc::VStack(dc::HorizontalAlignment::center, 18, {header(), topicSection()})
                       .padding(dc::EdgeInsets{40, 20, bottomInset, 20});
    AnyView board = dc::ScrollView(content);
    if (feedbackBackground == FeedbackBackground::vibrant)
        board = board.background(FeedbackAuroraBackground(colors));
    board = dc::VStack(dc::HorizontalAlignment::center, 0, {toolbar(), board});
    std::vector<AnyView> layers{board};
    if (overlayMode->kind != OverlayMode::Kind::none)
        layers.push_back(overlay());
    const auto manager = feedbackManager.object();
    auto pollerObject = poller.object();
    return dc::ZStack(layers)
        .onChange<std::vector<FeedbackTopic>>(
            manager->state().topics,
            [pollerObject](const std::vector<FeedbackTopic>&, const std::vector<FeedbackTopic>& topics) {
                pollerObject->updatePolling(topics);
            })
        .onAppear([manager] {
            platform::core::spawnOnMain([manager] { return manager->fetchTopics(std::nullopt); });
        })
        .onDisappear([pollerObject] { pollerObject->stop(); });
}

} // namespace pelwarn
