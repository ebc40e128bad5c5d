// BM_DisplaysTabFrameWhilePreviewAnimates: one frame of the settings page's Displays tab in a
// window of 1280 x 720 points drawn at 2 pixels per point (2560 x 1440 pixels) while the approval
// card's login-item preview animates: the manual clock moves on by one 60 Hz frame, the animation
// engine writes the frame's values, the hosting view updates and the whole window's tree is drawn.
// Beside it in the same run (`qpainter_us`, `ratio`): plain QPainter drawing the same picture
// straight (the page's background, the Lock Screen card with its switch and row, the footnote's
// lines, the approval card with its shadow, the imitated row with its icon, texts and switch, the
// pointer, the title, the subtitle and the button). The goal is under 16 ms, one 60 Hz frame.
// With MARIVOLT_BENCH_PICTURES set to a folder, the 20th frame of both is saved there.
#include "Marivolt/Settings/SettingsView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdlib>

#ifdef slots
#undef slots
#endif

namespace {

using namespace marivolt;
namespace declarative = platform::declarative;
namespace ui = platform::ui;

void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "MarivoltSettingsBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // Not ended at exit: Qt's teardown after static destruction crashes, and the process ends anyway.
    }
}

void card(QPainter& p, QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, QColor(0, 0, 0, 20));
    p.setPen(QPen(QColor(0, 0, 0, 15), 1));
    p.drawPath(path);
}

void toggle(QPainter& p, QPointF at, bool on, double scale = 1) {
    QPainterPath track;
    track.addRoundedRect(QRectF(at.x(), at.y(), 38 * scale, 22 * scale), 11 * scale, 11 * scale);
    p.fillPath(track, on ? QColor(10, 122, 255) : QColor(0, 0, 0, 40));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(at.x() + (on ? 27 : 11) * scale, at.y() + 11 * scale), 9 * scale, 9 * scale);
}

// The same picture drawn straight, at the frame's pointer position.
double paintFloor(QImage& target, double frame) {
    const auto start = std::chrono::steady_clock::now();
    target.fill(QColor(246, 246, 246));
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(2, 2);
    const double left = (1280 - 680) / 2.0;
    QFont title("Inter");
    title.setPixelSize(17);
    title.setWeight(QFont::DemiBold);
    QFont body("Inter");
    body.setPixelSize(13);
    QFont small("Inter");
    small.setPixelSize(10);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QPointF(left, 92), "Displays");
    card(p, QRectF(left, 110, 680, 80), 12);
    p.setFont(body);
    p.setPen(Qt::black);
    p.drawText(QPointF(left + 10, 134), "Enable Lock Screen Support");
    toggle(p, QPointF(left + 632, 118), true);
    p.fillRect(QRectF(left + 10, 150, 660, 1), QColor(0, 0, 0, 18));
    p.setPen(Qt::black);
    p.drawText(QPointF(left + 10, 174), "Custom System Wallpapers");
    p.setPen(QColor(0, 0, 0, 130));
    p.drawText(QPointF(left + 600, 174), "Enabled ?");
    p.setFont(small);
    p.drawText(QPointF(left + 10, 206), "Allow Marivolt wallpapers to play on the Lock Screen. If disabled, the Lock "
                                        "Screen will display a static image instead.");
    p.drawText(QPointF(left + 10, 232), "Enabling this setting may cause your desktop to temporarily go black when "
                                        "changing Marivolt wallpapers. If the Marivolt wallpaper still does");
    p.drawText(QPointF(left + 10, 245), "not play on the Lock Screen, try rebooting your Mac.");
    // The approval card and its shadow.
    const QRectF box((1280 - 377) / 2.0, 262, 377, 288);
    for (int i = 4; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 2).adjusted(-i, -i, i, i), 12 + i, 12 + i);
        p.fillPath(shadow, QColor(0, 0, 0, 6));
    }
    card(p, box, 12);
    const QRectF row(box.x() + 8.5, box.y() + 45, 360, 70);
    card(p, row, 12);
    p.setBrush(QColor(0, 0, 0, 50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(row.x() + 14, row.y() + 14, 42, 42));
    QLinearGradient drop(0, row.y() + 22, 0, row.y() + 47);
    drop.setColorAt(0, Qt::blue);
    drop.setColorAt(1, Qt::cyan);
    p.setBrush(drop);
    p.drawEllipse(QRectF(row.x() + 23, row.y() + 22, 25, 25));
    p.setFont(body);
    p.setPen(Qt::black);
    p.drawText(QPointF(row.x() + 70, row.y() + 30), "Marivolt");
    p.setFont(small);
    p.setPen(QColor(0, 0, 0, 130));
    p.drawText(QPointF(row.x() + 70, row.y() + 46), "1 item: 1 item affects all users");
    toggle(p, QPointF(row.x() + 310, row.y() + 27), frame > 0.5, 0.8);
    // The pointer, gliding.
    const double t = frame - int(frame);
    QPainterPath cursor;
    const QPointF c(row.x() + 50 + 270 * t, row.y() + 20 + 15 * t);
    cursor.moveTo(c);
    cursor.lineTo(c + QPointF(0, 17));
    cursor.lineTo(c + QPointF(4.5, 13));
    cursor.lineTo(c + QPointF(8, 19));
    cursor.lineTo(c + QPointF(11, 18));
    cursor.lineTo(c + QPointF(7.5, 12));
    cursor.lineTo(c + QPointF(13, 12));
    cursor.closeSubpath();
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::black);
    p.drawPath(cursor);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRectF(box.x(), box.y() + 150, box.width(), 24), Qt::AlignHCenter, "Approve Background Item");
    p.setFont(body);
    p.setPen(QColor(0, 0, 0, 130));
    p.drawText(QRectF(box.x() + 28, box.y() + 180, box.width() - 56, 40), Qt::AlignHCenter | Qt::TextWordWrap,
               "Open System Settings > General > Login Items and enable the Marivolt Background Item.");
    QPainterPath button;
    button.addRoundedRect(QRectF(box.x() + 130, box.y() + 244, 116, 28), 6, 6);
    p.fillPath(button, QColor(10, 122, 255));
    p.setPen(Qt::white);
    p.drawText(QRectF(box.x() + 130, box.y() + 244, 116, 28), Qt::AlignCenter, "Open Settings");
    p.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_DisplaysTabFrameWhilePreviewAnimates(benchmark::State& state) {
    ensureApplication();
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    platform::foundation::TemporaryDirectory folder;
    SharedSettings shared{platform::foundation::UserDefaults("bench-group", folder.path() / "group.plist")};
    AppPreferences preferences{platform::foundation::UserDefaults("bench-app", folder.path() / "app.plist")};
    shared.forceLegacyAerials().set(true);
    shared.enableAerialCreation().set(true);
    SettingsView::Context context;
    context.router = std::make_shared<Router>(false);
    context.sharedSettings = &shared;
    context.preferences = &preferences;
    context.aerialClears = std::make_shared<AerialClears>(AerialClears::Environment{[] { return true; }, nullptr});
    context.openLoginItems = [] {};
    auto hosting = std::make_shared<declarative::HostingView>(declarative::AnyView(SettingsView(context)));
    auto window = ui::Window::make({0, 0, 1280, 720}, ui::StyleMask::borderless);
    window->setContentView(hosting);
    window->orderFront();
    hosting->setFrame({0, 0, 1280, 720});
    for (int i = 0; i < 6; ++i) {
        hosting->updateNow();
        QApplication::processEvents();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // Into the pointer's glide (0.3 s to 1.3 s after the preview appeared).
    clock.advance(std::chrono::milliseconds(400));

    QImage target(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    QImage floorTarget(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    double total = 0, floor = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        clock.advance(std::chrono::microseconds(16667));
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        target.fill(QColor(246, 246, 246));
        {
            QPainter p(&target);
            p.scale(2, 2);
            ui::Renderer::renderView(p, *hosting, {});
        }
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        floor += paintFloor(floorTarget, double(runs % 240) / 60.0);
        ++runs;
        if (runs == 20 && std::getenv("MARIVOLT_BENCH_PICTURES")) {
            target.save((std::string(std::getenv("MARIVOLT_BENCH_PICTURES")) + "/settings-frame.png").c_str());
            floorTarget.save((std::string(std::getenv("MARIVOLT_BENCH_PICTURES")) + "/settings-floor.png").c_str());
        }
        // Keep within the loop's animated part: back to the glide every 0.8 s of frames.
        if (runs % 48 == 0)
            clock.advance(std::chrono::milliseconds(4300 - 800));
    }
    state.counters["frame_us"] = total / double(runs);
    state.counters["qpainter_us"] = floor / double(runs);
    state.counters["ratio"] = total / floor;
    window->setContentView(nullptr);
    window->close();
}
BENCHMARK(BM_DisplaysTabFrameWhilePreviewAnimates)->Unit(benchmark::kMicrosecond);

} // namespace


