// The download-and-play button over the real data store, library, catalog manager and download
// manager fetching the default catalog's assets from the local cloud engine: its state table
// through a real download (the spinner until the first fraction, then the ring), cancelling,
// versions against the catalog's, a video deleted while inactive, the download veto, playing on
// the default target or through the play menu, a play failure; the spinner's cost off screen;
// and its pictures.
#include "DetailScreenFixtures.hpp"

#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailHeroOverlayView.hpp"

#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorPlayControl.hpp"
#include "Marivolt/PlaybackControls/PlayMenu.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/declarative/Animation.hpp"

namespace marivolt::screentest {
namespace {

using State = DownloadButtonState;

class DownloadButtonTest : public CatalogFixture {
protected:
    // The button hosted on screen (so it follows the library and the download manager).
    void show(std::int64_t catalogVersion, std::function<bool()> onDownload = {},
              DownloadButtonStyle style = DownloadButtonStyle::detail) {
        model_ = DownloadButtonModel::make(kWallpaper, buttonServices());
        button_.emplace(kWallpaper, catalogVersion, style, std::move(onDownload), model_);
        hosted_.emplace(dv::AnyView(*button_), 240, 60);
        ASSERT_TRUE(model_->isStarted());
    }
    DownloadButtonAppearance look() {
        hosted_->update();
        return button_->appearance();
    }
    // The download manager hands each download to the test, which lets it go on (downloading
    // from the local engine) when it says so.
    void holdDownloads() {
        downloads_->setDownloadProvider(
            [this](std::string id, DownloadManager::Progress progress) -> core::Task<DownloadedMarivoltPayload> {
                progress_ = progress;
                co_await core::withContinuation<void>(
                    [this](core::Continuation<void> continuation) { held_.push_back(continuation); });
                auto fetch = downloads_->downloadFromCloudKit(id, false, progress);
                co_return co_await std::move(fetch);
            });
    }
    void release() {
        auto held = std::move(held_);
        held_.clear();
        for (auto& continuation : held)
            continuation.resume();
    }
    void setLocalVersion(std::int64_t version) {
        auto local = entity(kWallpaper);
        local->setVersion(version);
        store_->context()->save();
        runUntil([&] { return button_->model->localEntity() && button_->model->localEntity()->version() == version; });
    }

    std::optional<DownloadMarivoltButton> button_;
    std::shared_ptr<DownloadButtonModel> model_;
    std::optional<Hosted> hosted_;
    DownloadManager::Progress progress_;
    std::vector<core::Continuation<void>> held_;
};

TEST(DownloadButtonStates, TheFirstMatchingRowDecides) {
    struct Case {
        bool operation;
        std::optional<std::int64_t> local;
        bool missing;
        std::int64_t catalog;
        DownloadButtonAppearance expected;
    };
    const Case cases[] = {
        {true, 3, true, 4, {State::downloading, "Cancel", "stop.fill"}},
        {false, std::nullopt, true, 4, {State::notInLibrary, "Download", "arrowshape.down.fill"}},
        {false, 3, true, 4, {State::videoMissing, "Download", "arrowshape.down.fill"}},
        {false, 3, false, 4, {State::outdated, "Update", "arrow.triangle.2.circlepath"}},
        {false, 3, false, 3, {State::ready, "Play Marivolt", "play.fill"}},
        {false, 3, false, 2, {State::ready, "Play Marivolt", "play.fill"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(downloadButtonAppearance(c.operation, c.local, c.missing, c.catalog), c.expected) << c.expected.title;
    // Appearances are equal by their texts, wherever those lie.
    const std::string title = "Download", symbol = "arrowshape.down.fill";
    EXPECT_EQ(downloadButtonAppearance(false, std::nullopt, true, 4),
              (DownloadButtonAppearance{State::notInLibrary, title.c_str(), symbol.c_str()}));
    EXPECT_NE(downloadButtonAppearance(false, std::nullopt, true, 4),
              (DownloadButtonAppearance{State::notInLibrary, "Update", symbol.c_str()}));
}

TEST_F(DownloadButtonTest, DownloadShowsTheSpinnerThenTheRingAndEndsReadyToPlay) {
    holdDownloads();
    show(1);
    EXPECT_EQ(look().state, State::notInLibrary);
    EXPECT_EQ(look().title, std::string("Download"));

    button_->performPrimaryAction();
    ASSERT_TRUE(runUntil([&] { return model_->operation.get() != nullptr; }));
    // Downloading, no fraction yet: the spinner.
    EXPECT_EQ(look().state, State::downloading);
    EXPECT_EQ(look().title, std::string("Cancel"));
    EXPECT_FALSE(model_->progress.get().has_value());
    // The first fraction: the ring at it.
    ASSERT_TRUE(progress_);
    progress_(0.4);
    ASSERT_TRUE(runUntil([&] { return model_->progress.get() == 0.4; }));
    EXPECT_EQ(look().state, State::downloading);

    release();
    ASSERT_TRUE(runUntil([&] { return !model_->operation.get() && model_->localEntity() != nullptr; }));
    EXPECT_EQ(look().state, State::ready);
    EXPECT_EQ(look().title, std::string("Play Marivolt"));
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(DownloadButtonTest, CancelReturnsToDownload) {
    holdDownloads();
    show(1);
    button_->performPrimaryAction();
    ASSERT_TRUE(runUntil([&] { return model_->operation.get() != nullptr; }));
    button_->performPrimaryAction(); // "Cancel"
    release();
    ASSERT_TRUE(runUntil([&] { return !model_->operation.get(); }));
    drain();
    EXPECT_EQ(look().state, State::notInLibrary);
    EXPECT_EQ(entity(kWallpaper), nullptr);
}

TEST_F(DownloadButtonTest, TheLocalVersionAgainstTheCatalogsAndAnUpdateDownloadsWithoutAsking) {
    install(kWallpaper);
    int asked = 0;
    show(3, [&] {
        ++asked;
        return false;
    });
    setLocalVersion(3);
    struct Case {
        std::int64_t catalog;
        State state;
        const char* symbol;
    };
    for (const auto& c : {Case{2, State::ready, "play.fill"}, Case{3, State::ready, "play.fill"},
                          Case{4, State::outdated, "arrow.triangle.2.circlepath"}}) {
        button_->catalogVersion = c.catalog;
        EXPECT_EQ(look().state, c.state) << c.catalog;
        EXPECT_EQ(look().symbolName, std::string(c.symbol)) << c.catalog;
    }
    // "Update" downloads again; the veto is not asked.
    holdDownloads();
    button_->catalogVersion = 4;
    button_->performPrimaryAction();
    ASSERT_TRUE(runUntil([&] { return model_->operation.get() != nullptr; }));
    EXPECT_EQ(asked, 0);
    release();
    ASSERT_TRUE(runUntil([&] { return !model_->operation.get(); }));
}

TEST_F(DownloadButtonTest, AVetoLeavesTheButtonUntouched) {
    int asked = 0;
    show(1, [&] {
        ++asked;
        return false;
    });
    button_->performPrimaryAction();
    drain();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(downloads_->downloads().empty());
    EXPECT_EQ(look().state, State::notInLibrary);
}

TEST_F(DownloadButtonTest, AVideoDeletedWhileInactiveShowsDownloadOnActivationAndDownloadsWithoutAsking) {
    install(kWallpaper);
    int asked = 0;
    show(1, [&] {
        ++asked;
        return true;
    });
    ASSERT_EQ(look().state, State::ready);
    // The file goes while the application is in the background; nothing looks until it is active.
    auto local = entity(kWallpaper);
    ASSERT_EQ(library_->hasLocalAsset(*local), LocalAssetStatus::available);
    auto video = library_->assetURL(*local);
    ASSERT_TRUE(video.filePath());
    fs::remove(*video.filePath());
    ASSERT_EQ(library_->hasLocalAsset(*local), LocalAssetStatus::downloadable);
    EXPECT_EQ(look().state, State::ready);
    platform::foundation::NotificationCenter::defaultCenter().post(platform::ui::Application::didBecomeActiveNotification);
    drain();
    EXPECT_EQ(look().state, State::videoMissing);
    EXPECT_EQ(look().title, std::string("Download"));

    // Held, so the operation is seen before a fast local download ends it.
    holdDownloads();
    button_->performPrimaryAction();
    ASSERT_TRUE(runUntil([&] { return model_->operation.get() != nullptr; }));
    release();
    ASSERT_TRUE(runUntil([&] { return !model_->operation.get(); }));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(fs::exists(*video.filePath()));
    EXPECT_EQ(look().state, State::ready);
}

TEST_F(DownloadButtonTest, ReadyPlaysOnTheDefaultTargetOrOffersTheMenu) {
    install(kWallpaper);
    show(1);
    ASSERT_EQ(look().state, State::ready);
    // One target: the plain button; its click plays the wallpaper.
    EXPECT_FALSE(hasChoices_);
    button_->performPrimaryAction();
    drain();
    EXPECT_TRUE(playErrors_.empty()) << playErrors_.front();
    const auto identifier = entity(kWallpaper)->identifier().value_or("");
    const auto queue = playerManager_->freshConfiguration().mirrored.items;
    EXPECT_TRUE(std::any_of(queue.begin(), queue.end(), [&](const auto& item) { return item.marivoltId == identifier; }))
        << "the played wallpaper is not in the stored queue";

    // Several targets: the control is the play menu.
    hasChoices_ = true;
    hosted_.reset();
    model_ = DownloadButtonModel::make(kWallpaper, buttonServices());
    button_.emplace(kWallpaper, 1, DownloadButtonStyle::detail, std::function<bool()>{}, model_);
    hosted_.emplace(dv::AnyView(*button_), 240, 60);
    EXPECT_TRUE(button_->canPlay());
    bool menu = false;
    std::function<void(platform::ui::View&)> look = [&](platform::ui::View& view) {
        if (std::string(typeid(view).name()).find("Menu") != std::string::npos)
            menu = true;
        for (const auto& child : view.subviews())
            look(*child);
    };
    look(*hosted_->hosting);
    EXPECT_TRUE(menu) << "no menu button in the ready state with several targets";
}

TEST_F(DownloadButtonTest, APlayFailureGoesToThePlaybackErrorPresenter) {
    install(kWallpaper);
    show(1);
    // The file of a wallpaper that is not a video any more: the library refuses to play it.
    auto local = entity(kWallpaper);
    local->setType(std::string("unknown-kind"));
    store_->context()->save();
    drain();
    model_->play(model_->localEntity());
    ASSERT_EQ(playErrors_.size(), 1u);
    EXPECT_EQ(look().state, State::ready);
}

TEST_F(DownloadButtonTest, TheSpinnerStopsCostingFramesOffScreen) {
    holdDownloads();
    show(1);
    button_->performPrimaryAction();
    ASSERT_TRUE(runUntil([&] { return model_->operation.get() != nullptr; }));
    hosted_->update();
    EXPECT_GE(dv::runningAnimationCount(), 1u) << "the spinner turns while on screen";
    hosted_.reset(); // off screen
    drain();
    // The next display-link tick finds the view gone and drops its animation: nothing runs.
    dv::stepAnimations();
    EXPECT_EQ(dv::runningAnimationCount(), 0u);
    release();
    runUntil([&] { return !model_->operation.get(); });
}

// The inspector's catalog wallpaper: the download button in the inspector style, full width.
TEST_F(DownloadButtonTest, TheInspectorPlacesTheButtonInItsStyle) {
    install(kWallpaper);
    LibraryInspectorPlayControl::setDownloadButtonBuilder([this](const std::string& name, std::int64_t version) {
        return dv::AnyView(DownloadMarivoltButton(name, version, DownloadButtonStyle::inspector, {}, buttonServices()));
    });
    LibraryInspectorPlayControl::Services services;
    services.library = library_;
    services.playerManager = playerManager_;
    services.hasChoices = [] { return false; };
    auto item = LibraryItem::local(entity(kWallpaper));
    Hosted inspector(dv::AnyView(LibraryInspectorPlayControl(item, services)), 250, 60, dv::ColorScheme::light);
    auto picture = inspector.picture(1);
    LibraryInspectorPlayControl::setDownloadButtonBuilder({});
    // The capsule's outline spans the width: its left and right ends are drawn at mid height.
    int drawnLeft = 0, drawnRight = 0;
    for (int y = 10; y < 50; ++y) {
        drawnLeft += picture.pixel(1, y).a > 0 ? 1 : 0;
        drawnRight += picture.pixel(248, y).a > 0 ? 1 : 0;
    }
    EXPECT_GT(drawnLeft, 0);
    EXPECT_GT(drawnRight, 0);
    expectMatchesGolden(picture, "inspector-play");
}

// The real button in its states (not in the library, ready, outdated, video missing, downloading
// with the ring at 0.4) in both styles, and the spinner's first frame.
TEST_F(DownloadButtonTest, PicturesOfTheStatesInBothStyles) {
    holdDownloads();
    // The detail style on the prominent glass the detail screen gives it.
    auto row = [&](DownloadButtonStyle style, std::int64_t version) {
        dv::AnyView button(DownloadMarivoltButton(kWallpaper, version, style, {}, buttonServices()));
        if (style == DownloadButtonStyle::detail)
            button = dv::buttonStyle(std::move(button), DetailGlassButtonStyle{true});
        return button.frame(160, 36);
    };
    auto strip = [&](const std::string& name, std::int64_t version) {
        Hosted shown(dv::AnyView(dv::HStack(dv::VerticalAlignment::center, 8,
                                            {row(DownloadButtonStyle::detail, version),
                                             row(DownloadButtonStyle::inspector, version)}))
                         .background(dv::AnyView(dv::Color::sRGB(0.35, 0.4, 0.5))),
                     328, 36);
        expectMatchesGolden(shown.picture(1), name);
    };
    strip("button-download", 1);
    // Downloading at 0.4: the ring in the symbol's place.
    {
        Hosted keep(row(DownloadButtonStyle::detail, 1), 160, 36);
        auto model = DownloadButtonModel::make(kWallpaper, buttonServices());
        model->start();
        model->performPrimaryAction(1, {});
        ASSERT_TRUE(runUntil([&] { return !downloads_->downloads().empty(); }));
        ASSERT_TRUE(progress_);
        progress_(0.4);
        drain();
        strip("button-ring", 1);
        release();
        ASSERT_TRUE(runUntil([&] { return downloads_->downloads().empty(); }));
    }
    drain();
    strip("button-ready", 1);
    strip("button-update", 2);
    auto video = library_->assetURL(*entity(kWallpaper));
    fs::remove(*video.filePath());
    strip("button-missing", 1);
    // The spinner as it appears, before its first turn.
    Hosted spinner(dv::AnyView(dv::HStack(dv::VerticalAlignment::center, 8,
                                          {dv::AnyView(IndeterminateProgressView(DownloadButtonStyle::detail, 2)).frame(16, 16),
                                           dv::AnyView(IndeterminateProgressView(DownloadButtonStyle::inspector, 2)).frame(16, 16)}))
                       .background(dv::AnyView(dv::Color::sRGB(0.35, 0.4, 0.5))),
                   40, 16);
    expectMatchesGolden(spinner.picture(2), "spinner-first-frame");
}

} // namespace
} // namespace marivolt::screentest
