// Two measurements of the display settings page.
//
// BM_ArrangementHoverRedraw: one hover change over a card with four displays: the row's new value
// (a different hovered surface) is evaluated, every screen picture looks its still image up in the
// configuration and checks that the file exists, the changes are diffed into the views and the
// whole row is drawn at 2 pixels per point. Beside it in the same run (`qpainter_us`, `ratio`):
// plain QPainter drawing the same four tiles (bezel, picture, dimming, ring, stand) into an image
// of the same size. The goal is under 4 ms a change.
//
// BM_SectionRedrawAfterConfigurationChange: the whole display settings section with four displays
// (box, arrangement, the selected display's options and the card row) after the player manager
// publishes a changed configuration (one slot's motion flipped through setAnimated, saved to the
// suite): the commit, the section taking the value over, the diff and one drawing at 2 pixels per
// point. Beside it (`qpainter_us`, `ratio`): plain QPainter drawing the same controls and tiles
// (the four tiles, the box, five rows with their texts, a switch, two segmented controls, four
// cards). The goal is under 8 ms, one 60 Hz frame.
//
// BM_StillDownsample: the 640-pixel downsampling of a 6000 x 4000 JPEG through Platform/graphics
// (decode, orientation, scale), beside Pillow's `thumbnail((640, 640))` of the same file, timed by
// /usr/bin/python3 in the same run (`pillow_ms`, `ratio`; skipped without Pillow).
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplayArrangementView.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsSection.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceThumbnail.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlayerManager/StillImages.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#ifdef slots
#undef slots
#endif

namespace {

using namespace marivolt;
using namespace marivolt::displaysettings;
using namespace platform::declarative;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::foundation::UUID;

// The benchmarks that show a window call this first. The test on exists() makes the call
// repeatable, since a process can have one Qt application object and both of these benchmarks run
// in the same process.
void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because Qt keeps referring to argc and argv for as long as the application object
        // lives, which is past the end of this function.
        static int argc = 1;
        static char name[] = "MarivoltDisplaySettingsScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // Not ended at exit: Qt's teardown after static destruction crashes, and the process ends anyway.
    }
}

// The number becomes the last of the eight digits in the first group: 2 gives
// 00000002-0000-4000-8000-000000000000. It has to be a single digit, as the group would otherwise
// be too long for a UUID and the parse result is used without a test.
UUID displayID(int n) {
    return *UUID::fromString("0000000" + std::to_string(n) + "-0000-4000-8000-000000000000");
}

// View updates, Qt events and tasks on the main executor can each give the others new work, so one
// pass may leave some behind. Four rounds are run whatever happens; the loop does not check that
// nothing is left.
void settle(HostingView& hosting) {
    for (int i = 0; i < 4; ++i) {
        hosting.updateNow();
        QApplication::processEvents();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller's next line reads it.
void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A gradient in red and green with noise in blue. The seed is constant, so the same size gives the
// same picture on every run and timings can be compared.
platform::graphics::Image noise(int width, int height) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Keeps the low six bits, 0 to 63, so that blue lies between 128 and 191 and cannot
            // overflow its byte.
            const auto v = std::uint8_t(random() & 0x3f);
            image.setPixel(x, y, {std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height), std::uint8_t(128 + v), 255});
        }
    return image;
}

// The floor: four tiles drawn straight with QPainter from prepared pictures.
double paintTiles(QImage& target, const std::vector<QImage>& pictures, double tileWidth, int hovered) {
    // The clock starts before the clearing of the target, because the timed drawing of the real
    // views clears its target within the measurement too.
    const auto start = std::chrono::steady_clock::now();
    target.fill(Qt::transparent);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(2, 2);
    for (int i = 0; i < 4; ++i) {
        const double x = 20 + i * (tileWidth + 20);
        // The picture has the 16:9 shape of the 1920 x 1080 screens: 74 * 16 / 9 = 131.56. With
        // the bezel on both sides a tile measures 131.56 + 2 * 3.29 = 138.14 by 80.58 points.
        const double w = 131.56, h = 74, b = 3.29;
        QPainterPath bezel;
        bezel.addRoundedRect(QRectF(x, 8, w + 2 * b, h + 2 * b), 1.4 * b, 1.4 * b);
        p.fillPath(bezel, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
        // A hovered index below 0 means no hover and draws all four at full strength; otherwise
        // the three other pictures are dimmed.
        p.setOpacity(hovered < 0 || hovered == i ? 1 : 0.35);
        p.drawImage(QRectF(x + b, 8 + b, w, h), pictures[std::size_t(i)]);
        // Reset before the ring, outline and stand, which would otherwise be dimmed along with the
        // picture.
        p.setOpacity(1);
        if (hovered == i) {
            p.setPen(QPen(QColor(10, 100, 240), 3));
            // A pen paints half its width on either side of the path. Moving the ring in by 1.5,
            // half of 3, keeps it within the picture.
            p.drawRoundedRect(QRectF(x + b + 1.5, 8 + b + 1.5, w - 3, h - 3), 1, 1);
        }
        p.setPen(QPen(QColor::fromRgbF(0.45f, 0.45f, 0.45f), 0.75));
        p.drawPath(bezel);
        QLinearGradient neck(x, 0, x + 13, 0);
        neck.setColorAt(0, QColor::fromRgbF(0.35f, 0.35f, 0.35f));
        neck.setColorAt(1, QColor::fromRgbF(0.22f, 0.22f, 0.22f));
        // Neck and foot are both centred under the bezel: 0.45 + 0.1 / 2 and 0.34 + 0.32 / 2 are
        // each 0.5 of the tile's width.
        p.fillRect(QRectF(x + (w + 2 * b) * 0.45, 8 + h + 2 * b, (w + 2 * b) * 0.1, 15), neck);
        p.fillRect(QRectF(x + (w + 2 * b) * 0.34, 8 + h + 2 * b + 15, (w + 2 * b) * 0.32, 3.4), neck);
    }
    // Ended by hand so that finishing the painter falls within the measured time and not after it.
    p.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Prepares four screens with their stills, shows the row in a window, then switches the hover on
// and off in the timed loop. The library's own time for an iteration also covers the plain drawing
// beside it, so the figure to hold against the goal is the redraw_us counter.
void BM_ArrangementHoverRedraw(benchmark::State& state) {
    ensureApplication();
    // Declared first and therefore destroyed last: the path override, the settings suite and the
    // store all work in this folder and are gone before it is.
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths(folder.path() / "root");
    platform::foundation::UserDefaults suite("bench.players", folder.path() / "bench.players.plist");
    PlaybackStore store(suite);
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    std::vector<ScreenRef> screens;
    std::vector<displaysettings::DisplayScreen> displays;
    std::vector<QImage> floorPictures;
    for (int n = 1; n <= 4; ++n) {
        auto screen = std::make_shared<marivolt::DisplayScreen>();
        screen->uuid = displayID(n);
        screen->localizedName = "Screen " + std::to_string(n);
        screen->x = 1920.0 * (n - 1);
        // The screens stand side by side without gaps, at x = 0, 1920, 3840 and 5760.
        screen->width = 1920;
        screen->height = 1080;
        screens.push_back(screen);
        // Each desktop rests on a custom still; each picture's existence is checked per drawing.
        const auto source = folder.path() / ("still" + std::to_string(n) + ".png");
        const auto image = noise(320, 180);
        // Has to be on disk before importImage and QImage below read it.
        writeFile(source, platform::graphics::encodePNG(image));
        PlayerQueue queue;
        PlaylistItem item;
        item.marivoltId = "w" + std::to_string(n);
        item.title = item.marivoltId;
        queue.items.push_back(item);
        c.individual[displayID(n)] = queue;
        c.surfaces.slots[SlotKey{displayID(n), SlotRole::desktop}] =
            SlotSettings{false, StillImages::importImage(source, SlotKey{displayID(n), SlotRole::desktop})};
        // Loaded during setup, so that the plain drawing is timed without any decoding.
        floorPictures.push_back(QImage(source.string().c_str()));
    }
    // Saved before the manager is made from the same store, so that the configuration is there for
    // it to find.
    store.save(c);
    // The closure copies the list of screen pointers, so the manager sees the same four screens
    // throughout, whatever is connected to the machine.
    auto manager = PlayerManager::make(store, false, [screens] { return screens; });
    DisplaySettingsServices::ScopedOverride services(manager, nullptr, nullptr);
    displays = displaysettings::DisplayScreen::connected(screens);

    // Makes a whole new view value for each change, as a parent's redraw would. Two values differ
    // in the hovered surface alone, so that is the one difference left for the diff.
    auto value = [&](std::optional<SurfaceID> hovered) {
        DisplayArrangementView v;
        v.screens = displays;
        v.configuration = c;
        v.lockScreenOptions = true;
        v.selected = displayID(1);
        v.hoveredSurface = std::move(hovered);
        v.coordinateSpace = "displaysBox";
        // The name has to equal the one given to the view above, since that is how the view refers
        // to this space.
        return AnyView(v).coordinateSpace("displaysBox");
    };
    // Four tile widths, three gaps of 20 and a margin of 20 on either side: 595.2 + 60 + 40 =
    // 695.2 points. paintTiles uses the same 20-point margin and gap.
    const double width = 4 * 148.8 + 3 * 20 + 40;
    const double height = DisplayArrangementView::height(displays);
    auto window = ui::Window::make(platform::graphics::Rect(0, 0, width, height), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(value(std::nullopt));
    hosting->setFrame(platform::graphics::Rect(0, 0, width, height));
    window->setContentView(hosting);
    window->orderFront();
    // Lets the first build finish before the loop, so that the runs measure changes and not the
    // start.
    settle(*hosting);

    QImage target(int(width * 2), int(height * 2), QImage::Format_ARGB32_Premultiplied);
    QImage floorTarget(target.size(), QImage::Format_ARGB32_Premultiplied);
    double total = 0, floor = 0;
    std::int64_t runs = 0;
    // Reset after the setup, because the counters below divide these sums by the number of runs.
    ui::Renderer::resetStatistics();
    int hovered = -1;
    for (auto _ : state) {
        // Alternates between 1 and -1, so every run is a real change; the first one turns the
        // hover on. The index counts from 0 and the display ids from 1, which is why index 1 goes
        // with displayID(2).
        hovered = hovered == 1 ? -1 : 1;
        const auto start = std::chrono::steady_clock::now();
        hosting->setRootView(value(hovered < 0 ? std::nullopt : std::optional(SurfaceID::desktop(displayID(2)))));
        // Applies the new root at once instead of waiting for the event loop, so that evaluation
        // and diff fall within the measured time.
        hosting->updateNow();
        target.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the clock is read.
            QPainter p(&target);
            p.scale(2, 2);
            ui::Renderer::renderView(p, *hosting, {});
        }
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        // Runs after the clock was read and returns its own time, so neither side is counted in
        // the other. Both draw the same hover state.
        floor += paintTiles(floorTarget, floorPictures, 148.8, hovered);
        ++runs;
    }
    {
        const auto& st = ui::Renderer::statistics();
        state.counters["rasters_made"] = double(st.rastersMade) / double(runs);
        state.counters["raster_kpx"] = double(st.rasterPixels) / 1000.0 / double(runs);
        state.counters["shadows_made"] = double(st.shadowsMade) / double(runs);
        state.counters["nodes_drawn"] = double(st.nodesDrawn) / double(runs);
    }
    state.counters["redraw_us"] = total / double(runs);
    state.counters["qpainter_us"] = floor / double(runs);
    // Both sums cover the same runs, so the number of runs cancels out: 3000 us against 1000 us
    // gives 3, three times the cost of the plain drawing.
    state.counters["ratio"] = total / floor;
    window->setContentView(nullptr);
    window->close();
}
BENCHMARK(BM_ArrangementHoverRedraw)->Unit(benchmark::kMicrosecond);

// The floor of the section: the same pieces drawn straight.
double paintSection(QImage& target, const std::vector<QImage>& pictures, bool still) {
    // Made before the clock starts, so the allocation is not timed. It is int(695.2) * 2 = 1390
    // pixels wide and 300 high, two pixels for each point.
    QImage tiles(int(4 * 148.8 + 100) * 2, 300, QImage::Format_ARGB32_Premultiplied);
    const auto start = std::chrono::steady_clock::now();
    // The time it returns is dropped, because the clock of this function already covers the call.
    paintTiles(tiles, pictures, 148.8, -1);
    target.fill(QColor(246, 246, 246));
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(2, 2);
    // The painter is scaled by 2, so positions are in points: a target of 1360 pixels gives 680.
    const double width = target.width() / 2.0;
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 8, width, 460), 12, 12);
    p.fillPath(box, QColor(0, 0, 0, 10));
    // The lower part of the box, from y = 150 down to its end at 8 + 460 = 468. A pointer 18
    // points wide and 9 high rises from the middle of its upper edge.
    QPainterPath lower;
    lower.moveTo(0, 150);
    lower.lineTo(width / 2 - 9, 150);
    lower.lineTo(width / 2, 141);
    lower.lineTo(width / 2 + 9, 150);
    lower.lineTo(width, 150);
    lower.lineTo(width, 468);
    lower.lineTo(0, 468);
    lower.closeSubpath();
    p.fillPath(lower, QColor(0, 0, 0, 12));
    // Half the image's pixel size in points, under a scale of 2, puts its pixels down one to one.
    p.drawImage(QRectF(0, 8, tiles.width() / 2.0, tiles.height() / 2.0), tiles);
    p.setPen(QPen(QColor(0, 0, 0, 15), 1));
    p.drawPath(box);
    QFont font;
    font.setPixelSize(13);
    p.setFont(font);
    const char* rows[] = {"Use Marivolt on this display", "Wallpaper", "Wallpaper Motion", "Lock Screen", "Lock Screen Motion"};
    for (int i = 0; i < 5; ++i) {
        // Rows are 44 points apart, from 160 to 336, with the separator on the last point of each.
        const double y = 160 + i * 44;
        p.setPen(Qt::black);
        p.drawText(QPointF(10, y + 26), rows[i]);
        p.fillRect(QRectF(0, y + 43, width, 1), QColor(0, 0, 0, 18));
        // Row 0 gets the switch, rows 2 and 4 a segmented control, rows 1 and 3 a plain text.
        if (i == 0) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(width - 48, y + 12, 38, 22), 11, 11);
            p.fillPath(pill, QColor(0, 122, 255));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(width - 30, y + 13, 20, 20));
        } else if (i == 2 || i == 4) {
            QPainterPath segments;
            segments.addRoundedRect(QRectF(width - 140, y + 10, 130, 24), 6, 6);
            p.fillPath(segments, QColor(0, 0, 0, 20));
            // The white segment lies under the chosen word. For a width of 680 the control spans
            // 540 to 670, and the segment starts at 605 for "Still" or at 542 for "Animated".
            p.fillRect(QRectF(still ? width - 75 : width - 138, y + 12, 63, 20), Qt::white);
            p.drawText(QPointF(width - 130, y + 27), "Animated");
            p.drawText(QPointF(width - 60, y + 27), "Still");
        } else {
            p.drawText(QPointF(width - 140, y + 26), "This display only");
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Cards of 96 x 60 points start at x = 20, 162, 304 and 446.
        const double x = 20 + i * 142;
        QPainterPath card;
        card.addRoundedRect(QRectF(x, 520, 96, 60), 6, 6);
        p.fillPath(card, QColor(180, 180, 180));
        p.drawImage(QRectF(x, 520, 96, 60), pictures[std::size_t(i)]);
        p.drawText(QPointF(x, 600), "Screen");
        p.drawText(QPointF(x, 616), "Title");
    }
    p.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Shows the whole section on a real manager and changes one slot's motion per run. The change
// takes the full path: the manager publishes, the model behind the section takes the configuration
// over, the hosting view updates and is drawn. Commit and update are also timed apart, to show
// where a slow run spends its time.
void BM_SectionRedrawAfterConfigurationChange(benchmark::State& state) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths(folder.path() / "root");
    platform::foundation::UserDefaults suite("bench.players", folder.path() / "bench.players.plist");
    platform::foundation::UserDefaults group("bench.group", folder.path() / "bench.group.plist");
    SharedSettings shared(group);
    shared.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    PlaybackStore store(suite);
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    std::vector<ScreenRef> screens;
    std::vector<QImage> floorPictures;
    for (int n = 1; n <= 4; ++n) {
        auto screen = std::make_shared<marivolt::DisplayScreen>();
        screen->uuid = displayID(n);
        screen->localizedName = "Screen " + std::to_string(n);
        screen->x = 1920.0 * (n - 1);
        screen->width = 1920;
        screen->height = 1080;
        screens.push_back(screen);
        const auto source = folder.path() / ("thumb" + std::to_string(n) + ".png");
        // 192 x 120 pixels are twice the card's thumbnail of 96 x 60 points, matching the drawing
        // at 2 pixels per point.
        writeFile(source, platform::graphics::encodePNG(noise(192, 120)));
        PlayerQueue queue;
        PlaylistItem item;
        item.marivoltId = "w" + std::to_string(n);
        item.title = "Wallpaper " + std::to_string(n);
        // The scheme is needed: thumbnailImage gives no picture for a URL that is not a file URL,
        // and the cards would then draw the placeholder alone.
        item.thumbnailUrl = "file://" + source.string();
        queue.items.push_back(item);
        c.individual[displayID(n)] = queue;
        floorPictures.push_back(QImage(source.string().c_str()));
    }
    // The configuration reaches the manager through the store alone, so it has to be saved before
    // the manager is made.
    store.save(c);
    auto manager = PlayerManager::make(store, false, [screens] { return screens; });
    // As the application's shared manager: commits are saved on a background queue.
    manager->writeInBackground();
    DisplaySettingsServices::ScopedOverride services(manager, nullptr, nullptr);
    DisplaySettingsServices::Section section;
    section.router = std::make_shared<Router>(false);
    // A plain pointer to a local object, so the section services must be cleared before this
    // function returns.
    section.sharedSettings = &shared;
    section.extensionAvailable = [] { return true; };
    // Set before the model and the section are made, so that both find these services from the
    // start.
    DisplaySettingsServices::setSectionForTesting(section);

    const double width = 680, height = 760;
    auto window = ui::Window::make(platform::graphics::Rect(0, 0, width, height), ui::StyleMask::borderless);
    // Kept here as well as in the section, because the check after the loop reads its count of
    // replacements.
    auto model = std::make_shared<DisplaySettingsModel>();
    auto hosting = std::make_shared<HostingView>(AnyView(DisplaySettingsSection(model)));
    hosting->setFrame(platform::graphics::Rect(0, 0, width, height));
    window->setContentView(hosting);
    window->orderFront();
    settle(*hosting);
    QImage target(int(width * 2), int(height * 2), QImage::Format_ARGB32_Premultiplied);
    {
        // One untimed drawing first: thumbnails are read when drawn, and that first read does not
        // belong in the measured runs. The settling after it deals with work the drawing may have
        // queued.
        QPainter p(&target);
        p.scale(2, 2);
        ui::Renderer::renderView(p, *hosting, {});
    }
    settle(*hosting);

    QImage floorTarget(target.size(), QImage::Format_ARGB32_Premultiplied);
    double total = 0, floor = 0, committing = 0, updating = 0;
    std::int64_t runs = 0;
    bool animated = true;
    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::micro>(b - a).count();
    };
    ui::Renderer::resetStatistics();
    for (auto _ : state) {
        // Starts from true, so the first run sets the slot to still. Flipping on each run means
        // that no run repeats the value set by the one before.
        animated = !animated;
        const auto start = Clock::now();
        // Timed as the commit: what the manager does on this thread before the call returns. The
        // update that follows is timed separately.
        manager->setAnimated(animated, displayID(1), SlotRole::desktop);
        const auto committed = Clock::now();
        hosting->updateNow();
        const auto updated = Clock::now();
        committing += micros(start, committed);
        updating += micros(committed, updated);
        target.fill(Qt::transparent);
        {
            QPainter p(&target);
            p.scale(2, 2);
            ui::Renderer::renderView(p, *hosting, {});
        }
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        // The plain drawing shows "Still" chosen exactly when this run turned the motion off.
        floor += paintSection(floorTarget, floorPictures, !animated);
        ++runs;
        // Tasks left on the main executor run after the clock was read, so they neither count in
        // this run nor carry over into the next.
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // Guards the meaning of the result: if the section missed a change, some runs drew an
    // unchanged page and the times would look too good.
    if (model->configurationReplacements < std::uint64_t(runs))
        state.SkipWithError("the section did not take every published configuration over");
    {
        const auto& st = ui::Renderer::statistics();
        state.counters["rasters_made"] = double(st.rastersMade) / double(runs);
        state.counters["raster_kpx"] = double(st.rasterPixels) / 1000.0 / double(runs);
    }
    // The drawing has no counter of its own; it is what remains. With 4000 us in all, 200 for the
    // commit and 1000 for the update, it took 2800.
    state.counters["redraw_us"] = total / double(runs);
    state.counters["commit_us"] = committing / double(runs);
    state.counters["update_us"] = updating / double(runs);
    state.counters["qpainter_us"] = floor / double(runs);
    state.counters["ratio"] = total / floor;
    window->setContentView(nullptr);
    window->close();
    // Drops the services that point to `shared` and the other locals before these are destroyed.
    DisplaySettingsServices::setSectionForTesting(std::nullopt);
}
BENCHMARK(BM_SectionRedrawAfterConfigurationChange)->Unit(benchmark::kMicrosecond);

// Pillow's thumbnail of the file, mean milliseconds over `runs`; none when Pillow is missing.
std::optional<double> pillowMilliseconds(const fs::path& file, int runs) {
    // The import comes before the clock, so Python's start is not counted. The file is opened anew
    // in each turn because thumbnail() shrinks the image in place, and a second call on it would
    // have almost nothing to do. Error output is discarded, so a failed import prints nothing at
    // all.
    const std::string command = "/usr/bin/python3 -c \"import time,sys\nfrom PIL import Image\nt=time.perf_counter()\n"
                                "for i in range(" + std::to_string(runs) + "):\n im=Image.open(sys.argv[1]); im.thumbnail((640,640))\n"
                                "print((time.perf_counter()-t)*1000/" + std::to_string(runs) + ")\" '" + file.string() +
                                "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Null means that the pipe or its process could not be made. A missing Python or Pillow is
    // noticed later, as an empty output.
    if (!pipe)
        return std::nullopt;
    char line[128] = {};
    // Remembered before the pipe is closed, so that it is closed whether or not a line came.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read)
        return std::nullopt;
    // The script prints one number, already divided by the runs: 400 ms over 5 runs arrives as 80.
    return std::atof(line);
}

// Needs no application or window, since it works through the graphics layer alone. The large file
// is written once, before the loop.
void BM_StillDownsample(benchmark::State& state) {
    platform::foundation::TemporaryDirectory folder;
    const auto file = folder.path() / "still.jpg";
    writeFile(file, platform::graphics::encodeJPEG(noise(6000, 4000), 0.9));
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Opened within the timed part, because the Pillow loop opens its file in every turn as
        // well.
        const auto source = platform::graphics::ImageSource::fromFile(file.string());
        platform::graphics::DecodeOptions options;
        // Limits the longer side: 6000 x 4000 comes out 640 wide and about 4000 * 640 / 6000 = 427
        // high.
        options.maxPixelSize = stillImageMaxPixelSize;
        auto image = platform::graphics::decodeImage(source, options);
        // Keeps the compiler from dropping a decode whose result is not used.
        benchmark::DoNotOptimize(image);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    state.counters["ours_ms"] = total / double(runs);
    // Runs after the loop, so the other process does not compete with the timed decodes. Without a
    // result both counters are left out.
    if (const auto pillow = pillowMilliseconds(file, 5)) {
        state.counters["pillow_ms"] = *pillow;
        // Mean against mean, both in milliseconds; below 1 means faster than Pillow.
        state.counters["ratio"] = total / double(runs) / *pillow;
    }
}
// A set count of five replaces the library's own choice of how often to run, and equals the number
// of turns given to Pillow.
BENCHMARK(BM_StillDownsample)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
