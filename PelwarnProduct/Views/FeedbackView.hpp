#pragma once

// The feedback board: a gradient headline with its description lines, the topics of the manager
// filtered into active and completed ones, the filter, the community chat link and the submit
// button in the window's toolbar, and two overlays over the dimmed board: a topic's detail (growing out of its row) and
// the new-feedback form. It loads the topics each time it appears and asks again every 5 s while
// a topic is pending. Escape or a tap on the dimmed area closes an overlay.

#include "PelwarnCore/Extensions/ImageExtensions.hpp"
#include "PelwarnProduct/Aurora/AuroraView.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Views/FeedbackFilter.hpp"
#include "PelwarnProduct/Views/FeedbackTopicPoller.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/MatchedGeometry.hpp"
#include "Platform/declarative/WindowChrome.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

/// The product's display name for the board's default headline (the application sets it at
/// start-up); none: the localised "App".
void setProductDisplayName(std::optional<std::string> name);
std::optional<std::string> productDisplayName();

/// Runs `action` on the Escape key (key code 53, swallowed) while the content is on screen,
/// through a local key-down monitor of the application; other keys pass on.
struct EscapeKeyView : platform::declarative::View<EscapeKeyView> {
    static constexpr std::uint16_t kEscapeKeyCode = 53;

    platform::declarative::AnyView content;
    std::function<void()> action;
    platform::declarative::State<std::optional<std::uint64_t>> monitor{std::nullopt, "escapeMonitor"};

    EscapeKeyView(platform::declarative::AnyView c, std::function<void()> a)
        : content(std::move(c)), action(std::move(a)) {}
    platform::declarative::AnyView body() const;
};

/// The board's background: drifting colour bands of the accent colours faded out downwards,
/// 650 points high at the top of the board.
/// The aurora at speed 0.1, at 0.35 opacity and saturated 3.5 times, under the HUD-window
/// material and a tiled grain, masked to fade out from top to bottom; 650 points high.
struct FeedbackAuroraBackground : platform::declarative::View<FeedbackAuroraBackground> {
    static constexpr double kHeight = 650;
    static constexpr double kSpeed = 0.1;
    static constexpr double kNoiseSide = 128;
    std::vector<platform::declarative::Color> colors;
    AuroraServices services;
    explicit FeedbackAuroraBackground(std::vector<platform::declarative::Color> c, AuroraServices s = {})
        : colors(std::move(c)), services(std::move(s)) {}
    /// The grain, made once per process; none when it cannot be made.
    static std::shared_ptr<const ScaledImage> noise();
    platform::declarative::AnyView body() const;
    bool operator==(const FeedbackAuroraBackground&) const = default;
};

struct FeedbackView : platform::declarative::View<FeedbackView> {
    struct OverlayMode {
        enum class Kind { detail, none, create };
        Kind kind = Kind::none;
        std::optional<FeedbackTopic> topic; // detail only
        static OverlayMode none() { return {}; }
        static OverlayMode create() { return {Kind::create, std::nullopt}; }
        static OverlayMode detail(FeedbackTopic topic) { return {Kind::detail, std::move(topic)}; }
        bool isDetail(const std::string& topicId) const {
            return kind == Kind::detail && topic && topic->id == topicId;
        }
        bool operator==(const OverlayMode&) const = default;
    };

    /// Where the board reads its topics and takes the poll's time (tests give their own).
    struct Services {
        std::shared_ptr<FeedbackManager> manager;
        platform::core::Clock* clock = nullptr;
        /// The aurora background's timer clock and band positions.
        AuroraServices aurora;
        static Services shared();
    };

    platform::declarative::State<FeedbackFilter> selectedFilter{FeedbackFilter::new_, "selectedFilter"};
    platform::declarative::State<std::optional<std::string>> hoveredTopicId{std::nullopt, "hoveredTopicId"};
    platform::declarative::State<OverlayMode> overlayMode{OverlayMode::none(), "overlayMode"};
    /// Where a topic's row and its detail card share their frame: the card grows out of the row.
    platform::declarative::State<platform::declarative::Namespace::ID> animationNamespace{
        platform::declarative::Namespace::make(), "animationNamespace"};
    platform::declarative::ObservedObject<FeedbackManager> feedbackManager;
    platform::declarative::StateObject<FeedbackTopicPoller> poller;
    /// A title bar over the board (the main window's): the list and the overlay's card start below it.
    platform::declarative::Environment<platform::declarative::SafeAreaInsetsKey> safeArea;

    std::string title;
    std::vector<std::string> description;
    std::vector<platform::declarative::Color> colors;
    FeedbackBackground feedbackBackground;
    double bottomInset;
    AuroraServices auroraServices;

    FeedbackView(std::string title, std::vector<std::string> description,
                 std::vector<platform::declarative::Color> colors, FeedbackBackground feedbackBackground,
                 double bottomInset, Services services = Services::shared());
    /// The default headline and description.
    FeedbackView(std::vector<platform::declarative::Color> colors, FeedbackBackground feedbackBackground,
                 double bottomInset, Services services = Services::shared());

    /// The same board opening with `mode` shown (previews, the gallery, tests).
    FeedbackView withOverlay(OverlayMode mode) const;

    static std::string defaultTitle();
    static std::string defaultDescription();

    std::vector<FeedbackTopic> filteredTopics() const;
    void openCommunityChat() const;
    void openForm() const;
    void openTopic(const FeedbackTopic& topic) const;
    void closeOverlay() const;

    platform::declarative::AnyView body() const;

private:
    /// The window's toolbar: the filter centred, the community link and Submit at the trailing edge.
    std::vector<platform::declarative::ToolbarItem> toolbarItems() const;
    platform::declarative::AnyView header() const;
    platform::declarative::AnyView topicSection() const;
    platform::declarative::AnyView overlay() const;
};

} // namespace pelwarn
