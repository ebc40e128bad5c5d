/*
 * Builds the profile row in two parts: body() draws whatever the avatarImage state holds now, and
 * a task attached to the row fills that state later. Drawing falls back from the loaded avatar to
 * the bundled placeholder and then to a symbol on a disc, so the row has a picture with or without
 * a load. The task is keyed by the published profile's record name, so a redraw for hover,
 * selection or points does not ask for another load. The ring follows the points passed in and
 * does not depend on the profile.
 */
#include "Marivolt/Sidebar/ProfileSidebarItemView.hpp"

#include "Marivolt/Sidebar/SidebarRow.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

namespace marivolt {

using namespace platform::declarative;
namespace graphics = platform::graphics;

namespace {

// Gives the task in body() its identity. A null manager and a manager without a profile both yield
// nullopt, so going from one to the other does not count as a change.
std::optional<std::string> profileRecordName(const ProfileManager* manager) {
    if (!manager)
        return std::nullopt;
    if (auto profile = manager->profile())
        return profile->recordID().recordName;
    return std::nullopt;
}

} // namespace

ProfileSidebarItemView::ProfileSidebarItemView(std::int64_t points, bool isSelected, ProfileManager* manager,
                                               std::function<void()> tap, AvatarLoader loader)
    : profilePoints(points), selected(isSelected), profileManager(manager), onTap(std::move(tap)),
      loadAvatar(std::move(loader)) {
    // Calling an empty std::function throws, so the default loader is put in place here and the
    // task can call loadAvatar without testing it.
    if (!loadAvatar)
        loadAvatar = [](const ProfileManager& m) -> std::optional<graphics::Image> {
            if (auto profile = m.profile())
                return ProfileManager::avatarImage(*profile);
            return std::nullopt;
        };
}

std::shared_ptr<const graphics::Image>
ProfileSidebarItemView::placeholderAvatarIn(const std::filesystem::path& resources) {
    const auto file = resources / "avatar-small.png";
    std::error_code error;
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(file, error))
        return nullptr;
    // A file that exists but cannot be decoded ends as nullptr too, so the row falls back to the
    // symbol instead of failing to draw.
    try {
        // Drawn 22 points wide from 44 pixels.
        auto image = graphics::decodeImage(graphics::ImageSource::fromFile(file.string()));
        return std::make_shared<const graphics::Image>(std::move(image));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const graphics::Image> ProfileSidebarItemView::placeholderAvatar() {
    // The static keeps the first result, null included: a file that was missing at the first call
    // is not looked for again while the process runs.
    static const auto image = placeholderAvatarIn(pelwarn::Bundle::main().resourcePath());
    return image;
}

ProfileTier ProfileSidebarItemView::tier(std::int64_t points) {
    if (points >= 0 && points < 200)
        return ProfileTier::bronze;
    if (points >= 200 && points < 600)
        return ProfileTier::silver;
    if (points >= 600 && points < 1200)
        return ProfileTier::gold;
    if (points >= 1200 && points < 3000)
        return ProfileTier::platinum;
    return ProfileTier::diamond;
}

std::vector<graphics::Color> ProfileSidebarItemView::ringColors(ProfileTier t) {
    auto colors = profile_tier::gradientColors(t);
    // The last colour of an angular gradient meets the first at the start angle, so repeating the
    // first closes the seam: A, B becomes A, B, A. An empty list has no front() and is returned as
    // it is.
    if (!colors.empty())
        colors.push_back(colors.front());
    return colors;
}

AnyView ProfileSidebarItemView::body() const {
    AnyView avatar;
    if (auto image = avatarImage.get()) {
        avatar = AnyView(Image(image).resizable()).aspectRatio(ContentMode::fill);
    } else if (auto placeholder = placeholderAvatar()) {
        avatar = AnyView(Image(placeholder, 2).resizable()).aspectRatio(ContentMode::fill);
    } else {
        // No avatar yet: a neutral disc with the person symbol.
        avatar = AnyView(ZStack({AnyView(Circle().fill(Color::secondaryLabel().opacity(0.35))),
                                 AnyView(Image::systemName("person.fill")).font(Font::system(11))}));
    }
    std::vector<Color> ring;
    for (const auto& c : ringColors(tier(profilePoints)))
        ring.push_back(Color(c));
    AnyView icon =
        avatar.frame(22, 22)
            .clipShape(AnyShape(Circle()))
            .overlay(Circle().strokeBorder(ShapeStyle(AngularGradient{Gradient::evenly(ring)}), 1.5))
            .frame(22, 22);
    const std::string title = LocalizedStringKey("Profile").resolve();
    AnyView label = sidebar_row::content(std::move(icon), title, 400, controlActiveState.get())
                        .foregroundColor(selected ? Color::accentColor()
                                                  : Color::system(platform::ui::SystemColor::headerText))
                        .background(sidebar_row::background().fill(sidebar_row::quinaryLabel().opacity(
                            sidebar_row::backgroundOpacity(selected, isHovered.get()))));
    // The handler captures a copy of the State handle instead of this, so it does not depend on
    // this view value outliving body().
    auto hovered = isHovered;
    AnyView row = sidebar_row::accessible(sidebar_row::button(std::move(label), onTap), title,
                                          "sidebar-Profile", selected);
    row = onHover(std::move(row), [hovered](bool inside) mutable { hovered.set(inside); });

    // The avatar of the published profile, loaded again whenever its record changes; no profile
    // leaves what is shown.
    auto image = avatarImage;
    // The task holds the manager by raw pointer and does not own it; whoever builds the row keeps
    // the manager alive for as long as the task can run.
    ProfileManager* manager = profileManager;
    AvatarLoader loader = loadAvatar;
    return row.task(
        profileRecordName(manager),
        [image, manager, loader]() mutable -> platform::core::Task<void> {
            if (manager && manager->profile()) {
                auto loaded = loader(*manager);
                // A profile whose loader gives no image resets the state to null, so the
                // placeholder returns instead of the previous profile's avatar.
                image.set(loaded ? std::make_shared<const graphics::Image>(std::move(*loaded)) : nullptr);
            }
            // Nothing is awaited, and this statement is what makes the lambda a coroutine that can
            // return a Task.
            co_return;
        },
        TaskPriority::userInitiated);
}

} // namespace marivolt
