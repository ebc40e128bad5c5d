/*
 * Draws the sidebar row for an unavailable account and the popover it opens. body() reads the
 * model's status and yields an empty view when there is none; otherwise a tap on the row sets a
 * flag that presents details(). From there the user either acknowledges the status, which goes
 * back to the model and removes the row, or opens the account settings, which leaves the status
 * unacknowledged. Links go through one replaceable opener, whose boolean result decides whether
 * the help page is tried next.
 */
#include "Marivolt/Sidebar/ICloudSidebarNotice.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/declarative/Focus.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace marivolt {

using namespace platform::declarative;
using platform::cloud::AccountStatus;
namespace ui = platform::ui;

namespace {

constexpr const char* logFile = "ICloudSidebarNotice.cpp";

std::string tr(const char* text) {
    return LocalizedStringKey(text).resolve();
}

// The folders whose applications/mimeinfo.cache lists the desktop's handlers.
std::vector<std::filesystem::path> dataFolders() {
    // The user's folder comes first, then the system ones in their listed order. With
    // XDG_DATA_HOME unset or empty and HOME=/home/u, the first entry is /home/u/.local/share; with
    // neither set there is no user folder.
    std::vector<std::filesystem::path> out;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home)
        out.emplace_back(home);
    else if (const char* h = std::getenv("HOME"); h && *h)
        out.push_back(std::filesystem::path(h) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset and gives the two standard folders. Empty segments are
    // skipped below, so "/a::/b" yields /a and /b.
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty())
            out.emplace_back(dir);
    return out;
}

// Holds the keyboard focus from the moment it shows, so that the keys typed in the popover reach
// its shortcut without a click first.
struct FocusedOnAppear : View<FocusedOnAppear> {
    AnyView content;
    // Starts as true so that the content asks for the focus as soon as it is shown; the binding
    // shares this state with the focus system.
    State<bool> hasFocus{true, "hasFocus"};
    explicit FocusedOnAppear(AnyView c) : content(std::move(c)) {}
    AnyView body() const { return focused(content, hasFocus.binding()); }
};

} // namespace

ICloudSidebarNotice::ICloudSidebarNotice(std::shared_ptr<ICloudNotice> model, URLOpener opener)
    : notice(std::move(model)), openURL(std::move(opener)) {
    // An empty opener is replaced here, so the rest of the view can call `openURL` without testing
    // it.
    if (!openURL)
        openURL = [](const std::string& url) {
            // A scheme no desktop entry handles opens nothing, though the opener starts.
            if (url.rfind("https:", 0) != 0 && !desktopHandlesScheme(url))
                return false;
            return openURLWithDesktop(url);
        };
}

// Looks the URL's scheme up in the desktop's handler caches. A URL without a colon, or starting
// with one, has no scheme and is reported as unhandled.
bool ICloudSidebarNotice::desktopHandlesScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    // For "mailto:someone" this is "x-scheme-handler/mailto=". The trailing "=" keeps a longer
    // scheme with the same beginning from matching, and the size test below requires something
    // after it, so an entry with an empty handler list does not count.
    const std::string type = "x-scheme-handler/" + url.substr(0, colon) + "=";
    for (const auto& folder : dataFolders()) {
        // A folder without a cache file leaves the stream failed, so its loop runs zero times and
        // the search moves on.
        std::ifstream cache(folder / "applications/mimeinfo.cache");
        for (std::string line; std::getline(cache, line);)
            if (line.rfind(type, 0) == 0 && line.size() > type.size())
                return true;
    }
    return false;
}

std::string ICloudSidebarNotice::explanation(AccountStatus status) {
    switch (status) {
    case AccountStatus::couldNotDetermine:
        return tr(
            "iCloud is needed for your community profile and syncing favorites. You can still browse and "
            "download Marivolts.\n\nCheck your internet connection and try again.");
    case AccountStatus::available:
        return tr("iCloud is available and working properly.");
    case AccountStatus::restricted:
        return tr(
            "iCloud is needed for your community profile and syncing favorites. You can still browse and "
            "download Marivolts.\n\niCloud access is restricted - check parental controls or device "
            "management settings.");
    case AccountStatus::noAccount:
        return tr(
            "iCloud is needed for your community profile and syncing favorites. You can still browse and "
            "download Marivolts.\n\nPlease sign in to iCloud in System Preferences.");
    case AccountStatus::temporarilyUnavailable:
        return tr(
            "iCloud is needed for your community profile and syncing favorites. You can still browse and "
            "download Marivolts.\n\niCloud services are temporarily unavailable - try again later.");
    }
    // Reached only by a value that matches no case above, since each case returns; it gives the
    // common text without specific advice.
    return tr("iCloud is needed for your community profile and syncing favorites. You can still browse and "
              "download "
              "Marivolts.");
}

// Tries the settings link, then the sign-in help page, and returns true as soon as one opens. The
// help page is therefore opened only after the opener has returned false for the first link.
bool ICloudSidebarNotice::openAccountSettings(const URLOpener& openURL) {
    if (openURL(accountSettingsURL))
        return true;
    const std::string help = CatalogManager::signInHelpURL();
    if (openURL(help)) {
        pelwarn::AppLogger::info(std::string("No handler for ") + accountSettingsURL + "; opened " + help +
                                     " instead.",
                                 logFile, "openAccountSettings()", __LINE__);
        return true;
    }
    pelwarn::AppLogger::warning(std::string("Could not open ") + accountSettingsURL + " nor " + help + ".",
                                logFile, "openAccountSettings()", __LINE__);
    return false;
}

// Builds the popover from its arguments alone, without reading the model. `acknowledge` is used
// twice, by the OK button and by the Return key, so both do the same thing.
AnyView ICloudSidebarNotice::details(AccountStatus status, std::function<void()> close,
                                     std::function<void()> acknowledge, URLOpener openURL) {
    // Closes the popover before opening the link and does not acknowledge, so the row stays in the
    // sidebar. The result is ignored; a failure shows only in the log.
    AnyView open = AnyView(Button(LocalizedStringKey("Open System Preferences"), [close, openURL] {
                       close();
                       openAccountSettings(openURL);
                   })).fixedSize();
    AnyView ok = buttonStyle(
        accessibilityIdentifier(AnyView(Button(LocalizedStringKey("OK"), acknowledge)).fixedSize(),
                                "icloud-notice-ok"),
        BorderedProminentButtonStyle{});
    // The width is fixed at 300 and the explanation keeps its full height, so longer texts wrap
    // and make the popover taller instead of being cut.
    AnyView stack =
        VStack(HorizontalAlignment::leading, 12,
               {AnyView(Text(LocalizedStringKey("iCloud Not Available"))).font(Font::headline()),
                AnyView(Text::verbatim(explanation(status))).font(Font::callout()).fixedSize(false, true),
                AnyView(HStack({std::move(open), AnyView(Spacer()), std::move(ok)}))})
            .padding(16)
            .frame(300, std::nullopt);
    // Return anywhere in the popover is "OK", its default action.
    return keyboardShortcut(AnyView(FocusedOnAppear(std::move(stack))), ui::KeyCode::returnKey, 0,
                            acknowledge);
}

AnyView ICloudSidebarNotice::body() const {
    const auto shown = notice->status.get();
    if (!shown)
        return AnyView(EmptyView());
    const AccountStatus status = *shown;
    // The closures below take copies of the state handles, the opener and a weak model pointer
    // instead of `this`, so they do not depend on this view value still existing when they run.
    auto shows = showsDetails;
    auto hovered = isHovered;
    std::weak_ptr<ICloudNotice> weak = notice.object();
    const URLOpener opener = openURL;

    // Modifier order matters: the inactive-window opacity is applied before the background, so it
    // dims the icon and text but not the fill. The fill's own alpha of 0.05 is scaled by 0.6 at
    // rest, giving 0.03, and by 1.0 under the pointer. The rectangular content shape lets the
    // whole row take clicks, gaps and corners included.
    AnyView label =
        HStack(VerticalAlignment::center, 8,
               {AnyView(Image::systemName("icloud.slash")).font(Font::system(15)).frame(22, std::nullopt),
                AnyView(Text(LocalizedStringKey("iCloud Not Available")))
                    .font(Font::system(12, 500))
                    .fixedSize(false, true)
                    .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})})
            .padding(EdgeInsets{8, 8, 8, 6})
            .foregroundColor(Color::hierarchical(1))
            .opacity(sidebarContentOpacity(controlActiveState.get()))
            .background(RoundedRectangle(8, RoundedCornerStyle::continuous)
                            .fill(Color::dynamic(platform::graphics::Color::sRGB(0, 0, 0, 0.05),
                                                 platform::graphics::Color::sRGB(1, 1, 1, 0.05))
                                      .opacity(isHovered.get() ? 1.0 : 0.6)))
            .contentShape(AnyShape(Rectangle{}));
    AnyView button = buttonStyle(AnyView(Button(std::move(label), [shows]() mutable { shows.set(true); })),
                                 PlainButtonStyle{});
    button = accessibilityIdentifier(std::move(button), "sidebar-icloud-notice");
    button = onHover(std::move(button), [hovered](bool inside) mutable { hovered.set(inside); });

    auto close = [shows]() mutable { shows.set(false); };
    // Clears the popover's flag before the model drops the status, because body() returns an empty
    // view once the status is gone. If the model no longer exists, the popover still closes.
    auto acknowledge = [close, weak]() mutable {
        close();
        if (auto model = weak.lock())
            model->acknowledge();
    };
    // Captures the status read by this body() call, so the explanation matches the row it was
    // built with.
    auto content = [status, close, acknowledge, opener] {
        return details(status, close, acknowledge, opener);
    };
    return popover(std::move(button), shows.binding(), ui::Popover::Edge::trailing, content)
        .padding(edgeBottom, 4);
}

} // namespace marivolt
