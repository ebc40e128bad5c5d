// The menu-bar panel's pieces in one real window, until the panel itself places them: buttons of
// the panel's style in their shapes, a title in the animatable font at both ends of its range,
// artwork images (a picture and the placeholder), queue rows of a video and an interactive
// wallpaper, and surface tiles (named and unnamed, the current one, Lock Screen and still
// badges), with the "drop" symbol of an empty page.
//
//   menu_bar_gallery PICTURE    PICTURE: an image file the artwork and the rows show
//
// Prints "shown" once the window has drawn every picture, then runs until it is ended.

// The model first: its headers name members "slots", which Qt's headers make a keyword.
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"

#include "MarivoltWallpaper/MenuBar/AnimatableSystemFont.hpp"
#include "MarivoltWallpaper/MenuBar/ArtworkImage.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/PanelButtonStyle.hpp"
#include "MarivoltWallpaper/MenuBar/QueueRow.hpp"
#include "MarivoltWallpaper/MenuBar/SurfaceTile.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <filesystem>
#include <limits>

using namespace marivolt;
using namespace marivolt::wallpaper;
using platform::declarative::Alignment;
using platform::declarative::AnyView;
using platform::declarative::Button;
using platform::declarative::Color;
using platform::declarative::FlexibleFrame;
using platform::declarative::Font;
using platform::declarative::FontWeight;
using platform::declarative::HorizontalAlignment;
using platform::declarative::HostingView;
using platform::declarative::HStack;
using platform::declarative::Image;
using platform::declarative::Text;
using platform::declarative::VerticalAlignment;
using platform::declarative::VStack;
using platform::foundation::UUID;
// Builds one fixed view tree from the panel's own components and shows it in a real window. The
// helpers make sample data and styled pieces, gallery arranges them into titled sections, and main
// hosts the result. One artwork store is shared by the images, queue rows and tiles, and main
// watches that same store to learn when the picture has been decoded. The application has to exist
// before the window, and the main executor has to run before the decoded picture can be drawn.
constexpr double infinity = std::numeric_limits<double>::infinity();

namespace {

// Parsed before main starts; the optional is dereferenced unchecked, so the literal must stay a
// well-formed UUID. All four tiles use it, so they differ by surface kind and not by display.
const UUID display = *UUID::fromString("00000001-0000-4000-8000-00000000000a");

AnyView button(const std::string& symbol, PanelButtonStyle::Shape shape, bool enabled = true) {
    auto label = AnyView(Image::systemName(symbol)).font(Font::system(15)).frame(36, 28);
    // The enabled state wraps the finished button, outside its style, so one call covers label and
    // shape together. The click action is empty.
    return panelEnabled(
        AnyView(platform::declarative::buttonStyle(Button(label, [] {}), PanelButtonStyle{shape, true})),
        enabled);
}

// The title doubles as the id, so two items with the same title also share an id, as those of the
// four surface tiles do.
PlaylistItem itemOf(const std::string& title, MarivoltType type, const std::string& picture) {
    PlaylistItem item;
    item.marivoltId = title;
    item.title = title;
    item.type = type;
    item.thumbnailUrl = "file://" + picture;
    return item;
}

// Both titles follow from the kind of id, so a desktop id always reads "Studio Desktop" with
// "Desktop" as its short form.
MenuBarPanelModel::Surface surfaceOf(SurfaceID id, bool still, const std::string& picture) {
    MenuBarPanelModel::Surface surface;
    surface.id = id;
    surface.title = id.isLockScreen() ? "Studio Lock Screen" : "Studio Desktop";
    surface.shortTitle = id.isLockScreen() ? "Lock Screen" : "Desktop";
    surface.isStill = still;
    surface.playing = itemOf("Aurora Drift", MarivoltType::video(), picture);
    return surface;
}

AnyView section(const std::string& title, AnyView content) {
    return AnyView(VStack(HorizontalAlignment::leading, 6,
                          {AnyView(Text(title).font(Font::system(11, FontWeight::semibold)))
                               .foregroundColor(Color::secondaryLabel()),
                           std::move(content)}));
}

AnyView gallery(const std::string& picture, const std::shared_ptr<MenuBarArtwork>& artwork) {
    auto buttons = AnyView(HStack(VerticalAlignment::center, 8,
                                  {button("play.fill", PanelButtonStyle::Shape::rounded(7)),
                                   button("forward.fill", PanelButtonStyle::Shape::rounded(10)),
                                   button("heart.fill", PanelButtonStyle::Shape::circle()),
                                   button("pause.fill", PanelButtonStyle::Shape::capsule(), false)}));
    auto fonts =
        AnyView(HStack(VerticalAlignment::bottom, 12,
                       {animatableSystemFont(AnyView(Text("Now playing")), 13),
                        animatableSystemFont(AnyView(Text("Now playing")), 20, FontWeight::semibold)}));
    // The first image has a path and is clipped to its 112 by 70 frame; the second gets no path,
    // which brings up the placeholder at the same size.
    auto images = AnyView(
        HStack(VerticalAlignment::center, 8,
               {AnyView(ArtworkImage(std::filesystem::path(picture), 280, artwork)).frame(112, 70).clipped(),
                AnyView(ArtworkImage(std::nullopt, 280, artwork)).frame(112, 70),
                AnyView(Image::systemName("drop"))
                    .font(Font::system(56, FontWeight::light))
                    .foregroundColor(Color::secondaryLabel())}));
    std::vector<AnyView> rows;
    int index = 0;
    for (auto [title, type] :
         {std::pair{std::string("Aurora Drift"), MarivoltType::video()},
          std::pair{std::string("Generative Garden, an interactive scene"), MarivoltType::threejs()}}) {
        MenuBarPanelModel::QueueEntry entry;
        entry.id = std::to_string(index);
        // The id above reads the index before this line advances it, so the first row gets id "0"
        // and queueIndex 0, the second "1" and 1. Swapping the two lines would make them disagree.
        entry.queueIndex = index++;
        entry.item = itemOf(title, type, picture);
        rows.push_back(AnyView(QueueRow(
                                   entry, [] {}, artwork))
                           .frame(300, 51));
    }
    // The two flags after each surface run through all four combinations, and so do desktop or
    // lock screen with still or not, so every mix appears once in four tiles.
    auto tiles = AnyView(HStack(
        VerticalAlignment::top, 8,
        {AnyView(SurfaceTile(
             surfaceOf(SurfaceID::desktop(display), false, picture), false, true, [] {}, artwork)),
         AnyView(SurfaceTile(
             surfaceOf(SurfaceID::lockScreen(display), true, picture), false, false, [] {}, artwork)),
         AnyView(SurfaceTile(
             surfaceOf(SurfaceID::desktop(display), true, picture), true, false, [] {}, artwork)),
         AnyView(SurfaceTile(
             surfaceOf(SurfaceID::lockScreen(display), false, picture), true, true, [] {}, artwork))}));
    // Order matters in this chain: padding goes inside the unbounded frame, which fills the window
    // and holds the sections at the top left, and the background comes last so that it covers the
    // whole area.
    return AnyView(
               VStack(HorizontalAlignment::leading, 14,
                      {section("Buttons", buttons), section("Animatable font", fonts),
                       section("Artwork and the empty page", images),
                       section("Queue", AnyView(VStack(HorizontalAlignment::leading, 2, std::move(rows)))),
                       section("Surfaces (over the panel's dark backing)",
                               tiles.padding(8).background(AnyView(Color::sRGB(0.16, 0.17, 0.2))))}))
        .padding(16)
        .frame(
            FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(AnyView(Color::system(platform::ui::SystemColor::windowBackground)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: menu_bar_gallery PICTURE\n");
        return 2;
    }
    // Made absolute once, because the same string serves as file path, as thumbnail URL and as the
    // key looked up in the store below.
    const std::string picture = std::filesystem::absolute(argv[1]).string();
    auto& application = platform::ui::Application::make(argc, argv);
    // Locals are destroyed in reverse order, so this must stay declared above the artwork store,
    // window and hosting view.
    const platform::ui::Application::Ending ending; // the application ends after the windows
    auto artwork = MenuBarArtwork::make();
    auto window = platform::ui::Window::make({0, 0, 460, 520});
    window->setTitle("Menu-bar panel pieces");
    auto hosting = std::make_shared<HostingView>(gallery(picture, artwork));
    hosting->setFrame({0, 0, 460, 520});
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    hosting->updateNow();
    // The artwork decodes off the main thread: shown once the store holds the picture and the
    // window has drawn again.
    auto& executor = platform::core::MainExecutor::shared();
    // Runs the main loop while waiting, for at most five seconds, so a picture that never arrives
    // cannot hang the program. Path and size match what gallery passes to ArtworkImage.
    executor.runUntil([&] { return artwork->cachedThumbnail(picture, 280) != nullptr; },
                      std::chrono::milliseconds(5000));
    // The condition is never true, so this simply keeps the main loop turning for the full 300
    // milliseconds.
    executor.runUntil([] { return false; }, std::chrono::milliseconds(300));
    hosting->updateNow();
    std::printf("shown\n");
    // Output to a pipe is buffered and run blocks from here on, so without the flush a waiting
    // test would not see the line.
    std::fflush(stdout);
    return application.run();
}
