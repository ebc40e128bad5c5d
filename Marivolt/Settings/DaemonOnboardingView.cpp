/*
 * Turns an onboarding phase into the approval card. body() chooses artwork, title and subtitle
 * from the phase and keys those views on strings built from identity(), while the phase value
 * itself drives the column's animation. Equality, hash() and identity() therefore have to agree on
 * what makes two phases different. Nothing here changes the phase: the host supplies it, and the
 * card's one button only calls openLoginItems.
 */
#include "Marivolt/Settings/DaemonOnboardingView.hpp"

#include "Marivolt/Settings/SettingsStyle.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/services/AppService.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::LocalizedStringKey;

// The message counts for needsInstall alone, as in operator==: two completed phases with different
// messages compare equal, so they must hash alike.
std::size_t DaemonOnboardingPhase::hash() const {
    std::size_t seed = std::size_t(kind);
    // The result depends on the order of the calls, because each step folds the shifted seed back
    // in. From seed 0, mix(0) gives exactly the constant.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (kind == Kind::needsInstall) {
        // The flag goes in first because a missing message and an empty one are unequal phases and
        // should feed the hash differently.
        mix(errorMessage ? 1 : 0);
        if (errorMessage)
            mix(std::hash<std::string>{}(*errorMessage));
    }
    // The other kinds skip the mixing and return their case index: 1 for awaitingApproval, 2 for
    // completed.
    return seed;
}

std::string DaemonOnboardingPhase::identity() const {
    switch (kind) {
    case Kind::needsInstall:
        // The colon keeps an empty message apart from none: "needsInstall:" against
        // "needsInstall".
        return errorMessage ? "needsInstall:" + *errorMessage : "needsInstall";
    case Kind::awaitingApproval:
        return "awaitingApproval";
    case Kind::completed:
        return "completed";
    }
    // Reached only if kind holds a value outside the enumerators.
    return {};
}

HorizontalDaemonOnboardingView::HorizontalDaemonOnboardingView(DaemonOnboardingPhase p, std::function<void()> done,
                                                               std::function<void()> open,
                                                               platform::core::Clock* c)
    : phase(std::move(p)), onComplete(std::move(done)), openLoginItems(std::move(open)), clock(c) {
    // Calling an empty std::function throws, so the default is put in here and the button can call
    // it without a check.
    if (!openLoginItems)
        openLoginItems = [] { platform::services::AppService::openSystemSettingsLoginItems(); };
}

AnyView HorizontalDaemonOnboardingView::body() const {
    using Kind = DaemonOnboardingPhase::Kind;
    AnyView artwork;
    const char* title = "";
    const char* subtitle = "";
    Font titleFont = Font::title2().bold();
    switch (phase.kind) {
    case Kind::needsInstall:
        artwork = materialEmblem().frame(90, 90);
        title = "Enable Marivolt Background Item";
        subtitle = "Marivolt needs to enable a background service to play on the lock screen.";
        break;
    case Kind::awaitingApproval:
        artwork = AnyView(AnimatedLoginItemPreview(clock)).frame(AnimatedLoginItemPreview::width,
                                                                 AnimatedLoginItemPreview::height);
        title = "Approve Background Item";
        subtitle = "Open System Settings > General > Login Items and enable the Marivolt Background Item.";
        break;
    case Kind::completed:
        artwork = AnyView(CompletionArtwork(clock)).frame(90, 90);
        title = "All done!";
        subtitle = "Marivolt is now ready for lock screen support.";
        titleFont = Font::title().bold();
        break;
    }
    const std::string identity = phase.identity();
    // Each transition sits inside its identity, so that a new phase inserts a new child of the
    // column that fades in while the old one fades out.
    std::vector<AnyView> children;
    // For needsInstall the artwork's identity leaves the message out, so a new error keeps the
    // emblem in place while the text is replaced. When the message "timeout" appears, the artwork
    // stays "artwork-needsInstall" and the text goes from "text-needsInstall" to
    // "text-needsInstall:timeout".
    children.push_back(artwork.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                                .maxHeight = declarative::infinity})
                           .transition(declarative::AnyTransition::opacity())
                           .id(declarative::IdentityValue("artwork-" + std::string(phase.kind == Kind::needsInstall
                                                                                       ? "needsInstall"
                                                                                       : identity))));
    // The fixed height, with the spacer taking up the slack below, keeps the block the same size
    // whether the subtitle needs one line or more. The subtitle's fixedSize lets it wrap to its
    // full height instead of being cut short.
    children.push_back(
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 8,
                                    {AnyView(declarative::Text(LocalizedStringKey(title))).font(titleFont),
                                     AnyView(declarative::Text(LocalizedStringKey(subtitle)))
                                         .foregroundColor(Color::secondaryLabel())
                                         .fixedSize(false, true),
                                     AnyView(declarative::Spacer(0))}))
            .multilineTextAlignment(declarative::TextAlignment::center)
            .frame(std::nullopt, textBlockHeight)
            .padding(declarative::edgesHorizontal, 20)
            .transition(declarative::AnyTransition::opacity())
            .id(declarative::IdentityValue("text-" + identity)));
    // Tests presence, so an empty message still shows the "Error:" line. The message is passed as
    // an argument and is not part of the localization key.
    if (phase.kind == Kind::needsInstall && phase.errorMessage) {
        children.push_back(AnyView(declarative::Text(LocalizedStringKey("Error: %@", {*phase.errorMessage})))
                               .foregroundColor(Color::red())
                               .font(Font::footnote()));
    }
    if (phase.kind == Kind::awaitingApproval) {
        // The button keeps its own copy of the function, so a press does not depend on this view
        // value still existing.
        auto open = openLoginItems;
        AnyView button = declarative::buttonStyle(
            AnyView(declarative::Button(AnyView(declarative::Text(LocalizedStringKey("Open Settings")))
                                            .padding(declarative::edgesHorizontal, 4)
                                            .padding(declarative::edgesVertical, 3),
                                        [open] { open(); })),
            declarative::BorderedProminentButtonStyle{});
        children.push_back(declarative::accessibilityIdentifier(std::move(button), "daemon-open-settings")
                               .transition(declarative::AnyTransition::opacity()));
    }
    // The frame is fixed at 357 by 272, so the error line or the button takes its room from the
    // flexible artwork and the card keeps its size.
    AnyView column = AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 8, std::move(children)))
                         .animation(declarative::Animation(), phase)
                         .padding(declarative::edgeBottom, 8)
                         .frame(contentWidth, contentHeight);
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 12,
                                       {declarative::shadow(materialGroupBox(std::move(column)),
                                                            Color::black().opacity(0.1), 4, 0, 2)}));
}

} // namespace marivolt
