/*
 * Draws the feedback board, its toolbar and the overlay over it, and ties loading and polling to
 * the board's time on screen. The manager holds the topics; body reads them through the filter
 * into rows, and a change of the list goes to the poller, which decides whether to keep asking.
 * The overlay state decides what lies on top: the open and close methods set it inside an
 * animation, and overlay turns it into a card. A row and its detail card carry the topic's id in
 * one shared namespace, which lets the card grow out of the row.
 */
#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "PelwarnProduct/Aurora/AuroraView.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"
#include "PelwarnCore/Extensions/ImageExtensions.hpp"
#include "PelwarnProduct/Views/CreateFeedbackView.hpp"
#include "PelwarnProduct/Views/FeedbackLinks.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackTopicDetailView.hpp"
#include "PelwarnProduct/Views/FeedbackTopicRow.hpp"
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/declarative/ProgressView.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"

#include <mutex>

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

namespace {

// Guards the name below; the two public accessors take it and pass the name by value, so no
// reference to the setting leaves the lock.
std::mutex productNameMutex;
std::optional<std::string>& productNameSetting() {
    static std::optional<std::string> name;
    return name;
}

// Used for opening an overlay and also for rows that come, go or move in the list.
dc::Animation openSpring() {
    return dc::Animation::spring(0.4, 0.85, 0);
}
dc::Animation closeSpring() {
    return dc::Animation::spring(0.35, 0.85, 0);
}

// The list's animation is keyed on these ids: a topic added, removed or moved changes them, while
// a new vote count or summary does not.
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

// Ties a key monitor to the content's time on screen. The monitor's id is kept in the view's
// state, so the disappear handler can remove the very monitor the appear handler added.
AnyView EscapeKeyView::body() const {
    auto token = monitor;
    auto run = action;
    return content
        .onAppear([token, run] {
            // A second appearance without a disappearance in between must not add another monitor,
            // or one key press would run the action twice and the first id would be lost.
            if (*token)
                return;
            auto& application = platform::ui::Application::shared();
            token.set(application.addLocalMonitorForEvents(
                platform::ui::Application::eventMask(platform::ui::Event::Type::keyDown),
                [run](const platform::ui::Event& event) -> std::optional<platform::ui::Event> {
                    // Handing the event back lets it travel on to its usual receiver; the nullopt
                    // below swallows Escape.
                    if (event.keyCode != kEscapeKeyCode)
                        return event;
                    run();
                    return std::nullopt;
                }));
        })
        .onDisappear([token] {
            // Clearing the id after the removal lets a later appearance install a new monitor.
            if (auto id = *token) {
                platform::ui::Application::shared().removeMonitor(*id);
                token.set(std::nullopt);
            }
        });
}

namespace {

// The noise texture tiled over the view's bounds at its own size (128 points a tile).
class TiledNoiseView : public platform::ui::View {
public:
    explicit TiledNoiseView(std::shared_ptr<const ScaledImage> noise) : noise_(std::move(noise)) {}
    void draw(platform::ui::GraphicsContext& context) override {
        const auto tile = noise_->size();
        // A tile without width or height would never advance the loops below, so nothing is drawn.
        if (tile.width <= 0 || tile.height <= 0)
            return;
        const auto b = bounds();
        // Tiles start at the origin and the last ones may reach past the edge: a width of 300 with
        // tiles of 128 gives columns at 0, 128 and 256.
        for (double y = 0; y < b.height(); y += tile.height)
            for (double x = 0; x < b.width(); x += tile.width)
                context.drawImage(noise_->pixels, {x, y, tile.width, tile.height});
    }
    // Returning no view lets clicks pass through the grain to what lies beneath.
    platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }

private:
    std::shared_ptr<const ScaledImage> noise_;
};

struct TiledNoise : dc::ViewRepresentable<TiledNoise> {
    std::shared_ptr<const ScaledImage> noise;
    std::shared_ptr<TiledNoiseView> makeView(dc::RepresentableContext<std::monostate>&) const {
        return std::make_shared<TiledNoiseView>(noise);
    }
    // Nothing to update: the texture comes from noise(), which yields the same image for the life
    // of the process.
    void updateView(TiledNoiseView&, dc::RepresentableContext<std::monostate>&) const {}
    bool operator==(const TiledNoise&) const = default;
};

} // namespace

std::shared_ptr<const ScaledImage> FeedbackAuroraBackground::noise() {
    // Made once per process on first use; none when it cannot be made.
    static const std::shared_ptr<const ScaledImage> made = []() -> std::shared_ptr<const ScaledImage> {
        auto image = monochromeNoise(kNoiseSide);
        return image ? std::make_shared<const ScaledImage>(std::move(*image)) : nullptr;
    }();
    return made;
}

// Layers the background from the bottom up: aurora, material, grain. The mask is applied last, so
// that it fades all of them together.
AnyView FeedbackAuroraBackground::body() const {
    AnyView aurora = AnyView(AuroraView(colors, kSpeed, services));
    // The bands are composited into one group first, so saturation and opacity act on the finished
    // picture and not on each band by itself.
    aurora = dc::saturation(dc::compositingGroup(aurora), 3.5).opacity(0.35);
    aurora = aurora.overlay(AnyView(dc::VisualEffectView(
        std::int64_t(13), platform::ui::VisualEffectView::BlendingMode::withinWindow,
        platform::ui::VisualEffectView::State::active, false)));
    // Without a texture the grain is left out and the rest of the background is still drawn.
    if (auto texture = noise()) {
        TiledNoise tiled;
        tiled.noise = texture;
        aurora = aurora.overlay(dc::blendMode(AnyView(tiled).opacity(0.05), dc::BlendMode::overlay));
    }
    // Only the opacity of this fill matters, as it serves as a mask: 1 at the top, 0.15 halfway at
    // 325 points and 0 at 650.
    auto fade = dc::Rectangle().fill(
        dc::ShapeStyle(dc::LinearGradient{dc::Gradient::evenly({dc::Color::black(), dc::Color::black().opacity(0.15),
                                                                dc::Color::black().opacity(0)}),
                                          dc::UnitPoint::top(), dc::UnitPoint::bottom()}));
    // The first frame fixes the height at 650; the second takes all the room offered and pins the
    // band to its top. Hit testing is off, so the background takes no clicks.
    return dc::mask(aurora, fade)
        .frame(std::nullopt, kHeight)
        .frame(dc::FlexibleFrame{
            .maxWidth = dc::infinity, .maxHeight = dc::infinity, .alignment = dc::Alignment::top()})
        .allowsHitTesting(false);
}

FeedbackView::Services FeedbackView::Services::shared() {
    return {sharedFeedbackManager(), &platform::core::defaultClock(), {}};
}

// The poller is given through a factory that holds its own copy of the services. A null clock
// there means the default clock, while the manager is used as it comes, by the board and the
// poller alike.
FeedbackView::FeedbackView(std::string t, std::vector<std::string> d, std::vector<dc::Color> c,
                           FeedbackBackground b, double inset, Services services)
    : feedbackManager(services.manager), poller([services] {
          return std::make_shared<FeedbackTopicPoller>(
              services.manager, services.clock ? *services.clock : platform::core::defaultClock());
      }),
      title(std::move(t)), description(std::move(d)), colors(std::move(c)), feedbackBackground(b),
      bottomInset(inset), auroraServices(services.aurora) {}

FeedbackView::FeedbackView(std::vector<dc::Color> c, FeedbackBackground b, double inset, Services services)
    : FeedbackView(defaultTitle(), {defaultDescription()}, std::move(c), b, inset, std::move(services)) {}

// Gives the copy a new state object that starts with the mode, rather than setting the existing
// one, so the board this is called on keeps its own overlay.
FeedbackView FeedbackView::withOverlay(OverlayMode mode) const {
    auto copy = *this;
    copy.overlayMode = platform::declarative::State<OverlayMode>(std::move(mode), "overlayMode");
    return copy;
}

// The name is read when the headline is built, so it has to be set before a board with the default
// title is constructed; a later change does not reach that board.
std::string FeedbackView::defaultTitle() {
    const auto name = productDisplayName().value_or(productLocalizedString("App"));
    return productLocalizedString("Be part of shaping your %@ experience.", {name});
}

std::string FeedbackView::defaultDescription() {
    return productLocalizedString(
        "Submit your own ideas, and vote for the features that matter most to you.");
}

std::vector<FeedbackTopic> FeedbackView::filteredTopics() const {
    // The namespace is spelled out because the member of the same name hides the free function.
    return pelwarn::filteredTopics(feedbackManager->state().topics, *selectedFilter,
                                   FeedbackFilterScope::board);
}

void FeedbackView::openCommunityChat() const {
    // Without a configured address the button does nothing.
    if (auto url = communityChatURL())
        openWebLink(*url);
}

void FeedbackView::openForm() const {
    auto mode = overlayMode;
    dc::withAnimation(openSpring(), [mode] { mode.set(OverlayMode::create()); });
}

// The topic is stored by value as it was when clicked, so the overlay still has one to show if the
// manager drops it.
void FeedbackView::openTopic(const FeedbackTopic& topic) const {
    auto mode = overlayMode;
    dc::withAnimation(openSpring(), [mode, topic] { mode.set(OverlayMode::detail(topic)); });
}

void FeedbackView::closeOverlay() const {
    auto mode = overlayMode;
    dc::withAnimation(closeSpring(), [mode] { mode.set(OverlayMode::none()); });
}

// Builds the filter, chat and submit items. The picker writes straight into selectedFilter through
// its binding, and the buttons act through a copy of the view.
std::vector<dc::ToolbarItem> FeedbackView::toolbarItems() const {
    auto filter = dc::accessibilityLabel(
        dc::Picker<FeedbackFilter>(
            selectedFilter.binding(),
            {{FeedbackFilter::new_, productText(pelwarn::title(FeedbackFilter::new_))},
             {FeedbackFilter::completed, productText(pelwarn::title(FeedbackFilter::completed))}},
            dc::PickerStyle::segmented)
            .fixedSize(),
        productText("Filter"));
    const auto self = *this;
    auto chat = dc::Button(
        AnyView(dc::HStack(std::vector<AnyView>{dc::Image::systemName("bubble.left.and.bubble.right"),
                                                dc::Text(productText("Discord"))})),
        [self] { self.openCommunityChat(); });
    auto submit = dc::Button(AnyView(dc::HStack(std::vector<AnyView>{dc::Image::systemName("plus"),
                                                                     dc::Text(productText("Submit"))})),
                             [self] { self.openForm(); });
    return {{dc::ToolbarItemPlacement::principal, filter},
            {dc::ToolbarItemPlacement::automatic, chat},
            {dc::ToolbarItemPlacement::primaryAction, submit}};
}

// Paints the headline with a gradient: the text itself is laid out at opacity 0 to give the size,
// and a gradient cut to the same text lies over it.
AnyView FeedbackView::header() const {
    const auto headline =
        dc::Text::verbatim(title).font(dc::Font::system(36, dc::FontWeight::bold)).tracking(-0.5);
    // The primary colour leads, so the gradient has a colour even when the caller passes none.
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

// Shows a spinner, an empty notice or the rows, in that order of precedence.
AnyView FeedbackView::topicSection() const {
    const auto state = feedbackManager->state();
    const auto shown = filteredTopics();
    // The spinner is for a load with nothing to show yet. When topics are already held, a poll's
    // reload leaves the rows in place instead of flashing a spinner every 5 seconds.
    if (feedbackManager->isLoading() && state.topics.empty())
        return AnyView(dc::ProgressView())
            .frame(dc::FlexibleFrame{.maxWidth = dc::infinity})
            .padding(dc::edgeTop, 40);
    // Reached with no topics at all and also when the filter leaves none, for example with three
    // active topics and the completed filter chosen.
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
        // The row of the open topic stays in the list at opacity 0, so its place is kept and the
        // others do not move up. It also stops being the source of the shared frame, leaving that
        // to the card, and is raised above its neighbours as a hovered row is.
        const bool isOpen = mode.isDetail(id);
        auto row = FeedbackTopicRow(
            manager, topic, [self, topic] { self.openTopic(topic); },
            [hoveredState, id](bool inside) {
                hoveredState.set(inside ? std::optional<std::string>(id) : std::nullopt);
            });
        // The row gives its frame to the detail card, unless that card is open over it.
        rows.push_back(
            dc::matchedGeometryEffect(row, dc::IdentityValue(id), *animationNamespace,
                                      dc::MatchedGeometryProperties::frame, dc::UnitPoint::center(), !isOpen)
                .zIndex(hovered == id || isOpen ? 1 : 0)
                .opacity(isOpen ? 0 : 1)
                .transition(dc::AnyTransition::opacity().combined(dc::AnyTransition::move(dc::edgeTop)))
                .id(dc::IdentityValue(id)));
    }
    return dc::LazyVStack(dc::HorizontalAlignment::center, 8, rows)
        .animation(openSpring(), idsOf(shown))
        .padding(dc::edgeTop, 8);
}

// Builds the card over the dimmed board. Its outer padding adds up: with a title bar inset of 28
// points the card keeps 28 + 20 = 48 points from the top, and bottomInset + 20 from the bottom.
AnyView FeedbackView::overlay() const {
    const auto mode = *overlayMode;
    const auto self = *this;
    // One closure serves the detail view, the form, the dimmed area and Escape, so each way out
    // runs the same closing animation.
    const auto close = [self] { self.closeOverlay(); };
    AnyView content;
    // body calls this only when the kind is not none, so the other branch stands for the
    // new-feedback form.
    if (mode.kind == OverlayMode::Kind::detail && mode.topic) {
        content = FeedbackTopicDetailView(feedbackManager.object(), *mode.topic, close);
    } else {
        auto manager = feedbackManager.object();
        // The form is made by a factory, which holds the manager and builds the form's services
        // from it when called.
        content = CreateFeedbackView([manager, close] {
            return std::make_shared<CreateFeedbackForm>(close, close,
                                                        CreateFeedbackForm::Services::of(*manager));
        });
    }
    const auto shape = dc::RoundedRectangle(16, dc::RoundedCornerStyle::continuous);
    auto card = feedbackSurface(content, 16, true).contentShape(dc::AnyShape(shape));
    card = dc::onTapGesture(card, [] {}); // taps on the card stay on it
    card = dc::shadow(card, dc::Color::black().opacity(0.2), 20, 0, 10);
    // The whole card (its surface and shadow with it) grows out of the chosen row and shrinks
    // back into it: the effect moves the card's drawn view, so it wraps the finished card.
    if (mode.kind == OverlayMode::Kind::detail && mode.topic)
        card = dc::matchedGeometryEffect(card, dc::IdentityValue(mode.topic->id), *animationNamespace);
    // The card keeps clear of a title bar over the board (the safe area's top); the dimmed area
    // reaches under it.
    card = card.padding(20)
               .frame(dc::FlexibleFrame{.maxWidth = dc::infinity, .maxHeight = dc::infinity})
               .padding(dc::EdgeInsets{safeArea->top, 0, bottomInset, 0});
    // The dimmed fill lies behind the card's whole padded frame, so a tap beside the card reaches
    // it and closes the overlay.
    auto dimmed = dc::onTapGesture(dc::Color::black().opacity(0.3), close);
    return AnyView(EscapeKeyView(card.background(dimmed), close)).transition(dc::AnyTransition::opacity());
}

// Stacks the board and, if one is open, the overlay, then attaches the toolbar and the handlers.
// These capture the manager and the poller themselves rather than the view.
AnyView FeedbackView::body() const {
    auto content = dc::VStack(dc::HorizontalAlignment::center, 18, {header(), topicSection()})
                       .padding(dc::EdgeInsets{40, 20, bottomInset, 20});
    // The scroll view keeps its content below a title bar over it (the safe area's top), while
    // the aurora behind it reaches up under the bar.
    AnyView board = dc::ScrollView(content);
    if (feedbackBackground == FeedbackBackground::vibrant)
        board = board.background(FeedbackAuroraBackground(colors, auroraServices));
    std::vector<AnyView> layers{board};
    // The overlay is a layer of its own above the scroll view, so it does not scroll with the
    // list.
    if (overlayMode->kind != OverlayMode::Kind::none)
        layers.push_back(overlay());
    const auto manager = feedbackManager.object();
    auto pollerObject = poller.object();
    // The filter, the community link and Submit go to the window's toolbar.
    AnyView root = dc::toolbar(dc::navigationTitle(dc::ZStack(layers), productLocalizedString("Feedback")),
                               toolbarItems());
    return root
        .onChange<std::vector<FeedbackTopic>>(
            manager->state().topics,
            [pollerObject](const std::vector<FeedbackTopic>&, const std::vector<FeedbackTopic>& topics) {
                // Runs for a change from whatever source, be it the first load, a poll or a vote,
                // and the poller judges the new list alone.
                pollerObject->updatePolling(topics);
            })
        .onAppear([manager] {
            // Passing nullopt loads the topics without a filter, so switching the toolbar's filter
            // needs no new request.
            platform::core::spawnOnMain([manager] { return manager->fetchTopics(std::nullopt); });
        })
        .onDisappear([pollerObject] { pollerObject->stop(); });
}

} // namespace pelwarn
