// The detail overlay and its author chip: the texts and facts it derives from a record (the
// editorial text against the details, the resolution facts with grouping and U+00D7, file size and
// duration), the links it accepts and how they are opened (Platform/system's Workspace refuses any
// other scheme), the author loaded through the real profile manager on the local cloud engine
// (private, unnamed and avatarless profiles, a missing profile record), the chip's route and page
// view, the fresh record taking over, the actions a scene and a video offer; and the overlay's
// pictures in both looks.
#include "DetailScreenFixtures.hpp"

#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailHeroOverlayView.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Accessibility.hpp"

#include <sstream>

namespace marivolt::screentest {
namespace {

using Overlay = MarivoltDetailHeroOverlayView;
using LoadState = Overlay::AuthorLoadState;

// Whether a view in the tree under `view` carries the accessibility label `label`.
bool labelShown(const platform::ui::View& view, const std::string& label) {
    if (auto* element = platform::ui::accessibilityElement(view); element && element->label == label)
        return true;
    for (const auto& child : view.subviews())
        if (labelShown(*child, label))
            return true;
    return false;
}

MarivoltRecord wallpaper(const std::string& name = "w1") {
    MarivoltRecord record(cloud::Record::make(MarivoltRecord::recordType, cloud::RecordID(name)));
    record.setTitle(std::string("Quiet Harbour"));
    record.setType("video");
    return record;
}

TEST(DetailOverlayTexts, EditorialTextAndDetails) {
    struct Case {
        std::optional<std::string> editorial;
        std::string details;
        std::optional<std::string> editorialShown;
        std::string detailsShown;
    };
    const Case cases[] = {
        {"  Waves at dusk.\n", "Waves at dusk.", "Waves at dusk.", ""},     // equal after trimming: once
        {" \n\t ", "Filmed in 4K.", std::nullopt, "Filmed in 4K."},         // blank editorial left out
        {std::nullopt, "  Filmed in 4K. ", std::nullopt, "Filmed in 4K."},
        {"Waves at dusk.", "Filmed in 4K.", "Waves at dusk.", "Filmed in 4K."},
    };
    for (const auto& c : cases) {
        auto record = wallpaper();
        record.setEditorialDescription(c.editorial);
        record.setDetails(c.details);
        EXPECT_EQ(Overlay::editorialText(record), c.editorialShown) << c.details;
        EXPECT_EQ(Overlay::detailsText(record), c.detailsShown) << c.details;
    }
}

TEST(DetailOverlayTexts, FactsOfResolutionSizeAndDuration) {
    struct Case {
        std::int64_t width, height, fileSize;
        double duration;
        bool scene;
        std::vector<std::string> facts;
    };
    const Case cases[] = {
        {3840, 2160, 0, 0, false, {"4K (3,840 \u00D7 2,160)"}},
        {5120, 2880, 0, 0, false, {"5K+ (5,120 \u00D7 2,880)"}},
        {2560, 1440, 0, 0, false, {"QHD (2,560 \u00D7 1,440)"}},
        {1280, 720, 0, 0, false, {"HD (1,280 \u00D7 720)"}},
        {640, 480, 0, 0, false, {"640 \u00D7 480"}},
        {0, 1080, 0, 0, false, {}},
        {1280, 720, 40680, 3, false, {"HD (1,280 \u00D7 720)", "41 kB", "0:03"}},
        {0, 0, 0, 95, false, {"1:35"}},
        {0, 0, 0, 95, true, {}}, // a scene has no duration fact
    };
    for (const auto& c : cases) {
        MarivoltRecord record(cloud::Record::make(c.scene ? MarivoltRecord::sceneRecordType : MarivoltRecord::recordType,
                                                  cloud::RecordID("r")));
        record.setWidth(c.width);
        record.setHeight(c.height);
        record.setFileSize(c.fileSize);
        record.setDuration(c.duration);
        EXPECT_EQ(Overlay::specs(record, "en_US"), c.facts) << c.width << " x " << c.height;
    }
}

TEST(DetailOverlayLinks, OnlyWebAddressesWithAHostAndNoCredentials) {
    struct Case {
        const char* link;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.com/credits", true}, {"  HTTPS://example.com  ", true}, {"http://example.com", true},
        {"ftp://example.com/file", false},     {"https:///path-only", false},     {"https://user@example.com", false},
        {"https://user:secret@example.com", false}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        auto record = wallpaper();
        record.setLinkURL(std::string(c.link));
        EXPECT_EQ(Overlay::linkDestination(record).has_value(), c.accepted) << c.link;
    }
    // The workspace opens only web addresses, handing the address on as it stands.
    std::vector<std::string> opened;
    platform::system::Workspace::setWebLinkRecorder([&](const std::string& uri) { opened.push_back(uri); });
    EXPECT_TRUE(platform::system::Workspace::open(*platform::foundation::URL::parse("https://example.com/a?b=1")));
    EXPECT_FALSE(platform::system::Workspace::open(*platform::foundation::URL::parse("ftp://example.com/x")));
    EXPECT_FALSE(platform::system::Workspace::open(*platform::foundation::URL::parse("marivolt://library-show/x")));
    platform::system::Workspace::setWebLinkRecorder({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().rfind("https://example.com/", 0), 0u);
}

// The overlay over the real profile manager on the local cloud engine.
class DetailOverlayTest : public CatalogFixture {
protected:
    void SetUp() override {
        CatalogFixture::SetUp();
        if (IsSkipped())
            return;
        finish(core::spawnOnMain([this]() -> core::Task<void> { co_await cloudKit_->checkAvailability(1); }));
        outbox_ = std::make_shared<ProfileSyncOutbox>(outboxDefaults_);
        profiles_ = std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloudKit_), outbox_,
                                                     false);
        router_ = std::make_shared<Router>(true);
    }
    void TearDown() override {
        profiles_.reset();
        others_.clear();
        CatalogFixture::TearDown();
    }

    Overlay::Services services() {
        Overlay::Services s;
        s.fetchProfile = [this](cloud::Reference author) -> core::Task<UserProfileRecord> {
            co_return co_await profiles_->fetchProfile(std::move(author));
        };
        s.avatarImage = [](const UserProfileRecord& profile) { return ProfileManager::avatarImage(profile); };
        s.fetchRecord = [this](cloud::RecordID id) -> core::Task<cloud::RecordPtr> {
            co_return cloudKit_->database().record(id);
        };
        s.makeSupported = [](const cloud::RecordPtr& record) { return MarivoltRecord::make(record); };
        s.router = router_;
        s.trackPageView = [this](const std::string& page) { pageViews_.push_back(page); };
        s.openURL = [this](const platform::foundation::URL& url) {
            opened_.push_back(url.absoluteString());
            return true;
        };
        s.favorites = [] { return std::nullopt; };
        s.sceneCustomize = [] { return std::nullopt; };
        s.download = buttonServices();
        return s;
    }
    // The public database as another user sees it (the same store, another signed-in user).
    cloud::Database& as(const std::string& user) {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "cloud";
        settings.userRecordName = user;
        settings.sleep = [](double) {};
        others_.push_back(cloud::Container::make(CloudKitManager::containerIdentifier, settings));
        return others_.back()->publicCloudDatabase();
    }
    // A public profile record of `user` in the cloud, saved by that user.
    void saveProfile(const std::string& user, bool isPublic, std::optional<std::string> name, bool avatar) {
        auto record = cloud::Record::make("UserProfile", cloud::RecordID("profile-" + user));
        record->setValue("user", cloud::Reference(cloud::RecordID(user)));
        UserProfileRecord profile(record);
        profile.setIsPublic(isPublic);
        profile.setDisplayName(std::move(name));
        if (avatar) {
            const auto file = folder_.path() / (user + "-avatar.png");
            platform::graphics::Image image(8, 8, platform::graphics::PixelFormat::RGBA8);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    image.setPixel(x, y, {200, 40, 40, 255});
            auto bytes = platform::graphics::encodePNG(image);
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            profile.setAvatarSmall(cloud::Asset(file));
        }
        as(user).save(*record);
    }
    MarivoltRecord byAuthor(const std::string& user) {
        auto record = wallpaper();
        record.setAuthor(cloud::Reference(cloud::RecordID(user)));
        return record;
    }
    // Runs the overlay's author task to its end and gives back what it printed.
    std::string loadAuthor(const Overlay& overlay) {
        std::ostringstream printed;
        auto* previous = std::cout.rdbuf(printed.rdbuf());
        finish(core::spawnOnMain([overlay]() -> core::Task<void> { co_await overlay.loadAuthor(); }));
        std::cout.rdbuf(previous);
        return printed.str();
    }

    platform::foundation::UserDefaults outboxDefaults_{"outbox-detail-tests", folder_.path() / "outbox.plist"};
    std::shared_ptr<ProfileSyncOutbox> outbox_;
    std::shared_ptr<ProfileManager> profiles_;
    std::shared_ptr<Router> router_;
    std::vector<std::string> pageViews_;
    std::vector<std::string> opened_;
    std::vector<std::shared_ptr<cloud::Container>> others_;
};

TEST_F(DetailOverlayTest, TheAuthorChipsNameAndPicture) {
    struct Case {
        const char* user;
        bool isPublic;
        std::optional<std::string> name;
        bool avatar;
        std::string shownName;
        bool ownPicture;
    };
    const Case cases[] = {
        {"private-user", false, "Hidden Name", true, "Marivolt User", false}, // private: neither name nor picture
        {"unnamed-user", true, "", true, "Marivolt User", true},
        {"plain-user", true, "Ada Lights", false, "Ada Lights", false}, // no avatar: the placeholder
        {"full-user", true, "Ada Lights", true, "Ada Lights", true},
    };
    for (const auto& c : cases) {
        saveProfile(c.user, c.isPublic, c.name, c.avatar);
        Overlay overlay(byAuthor(c.user), services());
        EXPECT_EQ(loadAuthor(overlay), "") << c.user;
        ASSERT_EQ(*overlay.authorLoadState, LoadState::loaded) << c.user;
        ASSERT_TRUE(overlay.authorProfile->has_value());
        EXPECT_EQ(Overlay::authorName(**overlay.authorProfile), c.shownName) << c.user;
        EXPECT_EQ(Overlay::showsAuthorAvatar(**overlay.authorProfile, *overlay.authorAvatar != nullptr), c.ownPicture)
            << c.user;
    }
}

TEST_F(DetailOverlayTest, NoAuthorOrAMissingProfileIsCreatorUnavailable) {
    // Without an author: unavailable at once, no fetch and nothing printed.
    Overlay plain(wallpaper(), services());
    EXPECT_EQ(loadAuthor(plain), "");
    EXPECT_EQ(*plain.authorLoadState, LoadState::unavailable);
    // An author without a profile record: one line, then unavailable.
    Overlay missing(byAuthor("nobody"), services());
    const auto printed = loadAuthor(missing);
    EXPECT_EQ(printed.rfind("Failed to load author profile: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_EQ(*missing.authorLoadState, LoadState::unavailable);
    EXPECT_FALSE(missing.authorProfile->has_value());
}

TEST_F(DetailOverlayTest, TheChipPushesTheProfileRouteAndRecordsThePageViewOnlyWithAnalytics) {
    saveProfile("ada", true, "Ada Lights", false);
    Overlay overlay(byAuthor("ada"), services());
    loadAuthor(overlay);
    ASSERT_TRUE(overlay.authorProfile->has_value());
    overlay.showAuthorProfile(**overlay.authorProfile);
    const auto path = router_->browserRoute.get();
    ASSERT_EQ(path.size(), 1u);
    const auto* route = path.back().get<BrowserRoute::UserProfile>();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->userId, "ada"); // the profile record's name without "profile-"
    EXPECT_EQ(pageViews_.size(), 1u);

    auto quiet = services();
    quiet.router = std::make_shared<Router>(false);
    Overlay silent(byAuthor("ada"), quiet);
    silent.showAuthorProfile(**overlay.authorProfile);
    EXPECT_EQ(quiet.router->browserRoute.get().size(), 1u);
    EXPECT_EQ(pageViews_.size(), 1u);
}

TEST_F(DetailOverlayTest, TheFreshRecordTakesOverTitleLinkAndVersion) {
    // The page holds an older copy of a published wallpaper.
    auto published = cloudKit_->database().record(cloud::RecordID(kWallpaper));
    ASSERT_TRUE(published);
    MarivoltRecord stale(published->copy());
    stale.setTitle(std::string("Old Title"));
    stale.setLinkURL(std::string("ftp://old.example.com"));
    stale.setVersion(1);
    MarivoltRecord newer(published);
    newer.setTitle(std::string("New Title"));
    newer.setLinkURL(std::string("https://new.example.com/credits"));
    newer.setVersion(4);
    as("_marivoltCatalog").save(*published);

    Overlay overlay(stale, services());
    EXPECT_FALSE(Overlay::linkDestination(overlay.displayedMarivolt()));
    finish(core::spawnOnMain([overlay]() -> core::Task<void> { co_await overlay.loadFreshMarivolt(); }));
    ASSERT_TRUE(overlay.freshMarivolt->has_value());
    EXPECT_EQ(overlay.displayedMarivolt().title(), std::optional<std::string>("New Title"));
    EXPECT_EQ(overlay.displayedMarivolt().version(), 4);
    overlay.openLink();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_.front(), "https://new.example.com/credits");

    // A record that cannot be fetched leaves the page on what it was given.
    Overlay gone(wallpaper("not-published"), services());
    finish(core::spawnOnMain([gone]() -> core::Task<void> { co_await gone.loadFreshMarivolt(); }));
    EXPECT_FALSE(gone.freshMarivolt->has_value());
    EXPECT_EQ(gone.displayedMarivolt().title(), std::optional<std::string>("Quiet Harbour"));
}

// The actions follow the wallpaper's kind: a scene installed with settings offers the customise
// button and no heart, a video the heart and no customise button, each with both services given.
TEST_F(DetailOverlayTest, AnInstalledSceneOffersCustomizeAndNoHeart) {
    constexpr const char* scene = "scene-tide-pool";
    auto entity = Marivolt::make(*store_->context());
    entity->setRecordID(std::string(scene));
    entity->setIdentifier(std::string(scene));
    entity->setType(std::string("scene"));
    entity->setVersion(1);
    store_->context()->save();
    const auto package = folder_.path() / "tide-pool-package";
    fs::create_directories(package / "js");
    std::ofstream(package / "manifest.json")
        << R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"js/main.js","assets":[],)"
        << R"("settings":[{"name":"speed","type":"number","title":"Speed","default":0.5,"minimum":0,"maximum":1}]})";
    std::ofstream(package / "js" / "main.js") << "run()";
    library_->sceneInstaller().installDirectory(package, scene, 1);

    auto preferences = SceneSettingsPreferences::make(
        platform::foundation::UserDefaults("detail-overlay.scenes", folder_.path() / "scenes.plist"));
    auto s = services();
    s.sceneCustomize = [this, preferences] {
        return std::optional<SceneCustomizeButton::Services>(SceneCustomizeButton::Services{library_, preferences});
    };
    s.favorites = [this] { return std::optional<FavoriteServices>(FavoriteServices{profiles_, nullptr, {}}); };

    struct Case {
        bool isScene;
        bool customize, heart;
    };
    for (const Case c : {Case{true, true, false}, Case{false, false, true}}) {
        MarivoltRecord record(cloud::Record::make(c.isScene ? MarivoltRecord::sceneRecordType : MarivoltRecord::recordType,
                                                  cloud::RecordID(c.isScene ? scene : "w1")));
        record.setTitle(std::string("Tide Pool"));
        Hosted hosted(dv::AnyView(Overlay(record, s)), 640, 200);
        // The customise button reads the installed manifest on the pool before it shows.
        runUntil([&] {
            hosted.update();
            return labelShown(*hosted.hosting, "Customize");
        }, std::chrono::milliseconds(c.customize ? 5000 : 400));
        hosted.update();
        EXPECT_EQ(labelShown(*hosted.hosting, "Customize"), c.customize) << (c.isScene ? "scene" : "video");
        EXPECT_EQ(labelShown(*hosted.hosting, "Add to favorites"), c.heart) << (c.isScene ? "scene" : "video");
    }
}

// The overlay as the pager shows it, in the dark and the light look: texts, facts, the author
// chip with its divider, the link and the download button.
TEST_F(DetailOverlayTest, PicturesInBothLooks) {
    saveProfile("ada", true, "Ada Lights", true);
    auto record = byAuthor("ada");
    record.setEditorialDescription(std::string("Slow waves under a violet sky."));
    record.setDetails("Filmed at dusk.");
    record.setWidth(3840);
    record.setHeight(2160);
    record.setFileSize(48'200'000);
    record.setDuration(12);
    record.setLinkURL(std::string("https://example.com"));
    record.setLinkTitle(std::string("Credits"));
    for (auto scheme : {dv::ColorScheme::dark, dv::ColorScheme::light}) {
        Hosted hosted(dv::AnyView(Overlay(record, services()))
                          .background(dv::AnyView(dv::Color::sRGB(0.25, 0.3, 0.45))),
                      640, 200, scheme);
        ASSERT_TRUE(runUntil([&] {
            hosted.update();
            return false;
        }, std::chrono::milliseconds(600)) || true);
        hosted.update();
        expectMatchesGolden(hosted.picture(1), scheme == dv::ColorScheme::dark ? "overlay-dark" : "overlay-light");
    }
}

} // namespace
} // namespace marivolt::screentest
