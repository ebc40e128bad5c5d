/*
 * Checks the model of one display's wallpaper: when it should be visible, how it combines a stored
 * item with resolved addresses, and what it announces to subscribers. Each test builds its model
 * from a stored item and a separately given file address, so the assertions can tell which of the
 * two an answer came from.
 */
#include "MarivoltWallpaper/Model/PlayerModel.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::wallpaper;

namespace {

PlaylistItem storedItem(MarivoltType type) {
    PlaylistItem item;
    item.marivoltId = "wave";
    item.title = "Wave";
    item.url = "file:///library/wave.mov";
    // Differs from the thumbnail that makeModel passes, so a test can see which one was used.
    item.thumbnailUrl = "https://example.invalid/wave.jpg";
    item.type = std::move(type);
    item.appVersion = "3";
    item.checksum = "abc";
    item.duration = 12;
    return item;
}

std::shared_ptr<PlayerModel> makeModel(PlaybackState state, bool disabled, const PlaylistItem& item,
                                       const std::string& resolved) {
    return std::make_shared<PlayerModel>(platform::foundation::UUID(), "Studio Display",
                                         platform::graphics::Rect{}, item, resolved, "file:///cache/wave.jpg",
                                         state, disabled);
}

} // namespace

TEST(PlayerModel, VisibleOnlyWhilePlayingAndSwitchedOn) {
    struct Case {
        PlaybackState state;
        bool disabled;
        bool visible;
    };
    // The second row is hidden by the switch alone and the last two by the state alone, so neither
    // condition can be dropped unnoticed.
    const Case cases[] = {{PlaybackState::playing, false, true},
                          {PlaybackState::playing, true, false},
                          {PlaybackState::paused, false, false},
                          {PlaybackState::stopped, false, false}};
    for (const auto& c : cases) {
        auto model =
            makeModel(c.state, c.disabled, storedItem(MarivoltType::video()), "file:///cache/wave.mov");
        EXPECT_EQ(model->shouldBeVisible(), c.visible) << toString(c.state) << " disabled=" << c.disabled;
    }
}

TEST(PlayerModel, ResolvedContentSwapsOnlyTheFileAndThumbnail) {
    auto item = storedItem(MarivoltType::video());
    auto model = makeModel(PlaybackState::playing, false, item, "file:///cache/wave-abc.mov");
    auto resolved = model->resolvedContent();
    EXPECT_EQ(resolved.url, "file:///cache/wave-abc.mov");
    EXPECT_EQ(resolved.thumbnailUrl, "file:///cache/wave.jpg");
    // Resolving works on a copy; the stored item must come through unchanged.
    EXPECT_EQ(model->originalContent.get(), item);
    // Puts the two swapped addresses back and compares the whole items, which checks the remaining
    // fields without naming them.
    resolved.url = item.url;
    resolved.thumbnailUrl = item.thumbnailUrl;
    EXPECT_EQ(resolved, item); // every other field is the stored item's

    // A scene keeps its own file.
    auto scene = storedItem(MarivoltType::shader());
    auto sceneModel = makeModel(PlaybackState::playing, false, scene, scene.url);
    EXPECT_EQ(sceneModel->resolvedContent().url, scene.url);
}

TEST(PlayerModel, StartsAnimatedWithoutStillImagesAndAnnouncesEverySet) {
    auto model =
        makeModel(PlaybackState::playing, false, storedItem(MarivoltType::video()), "file:///cache/wave.mov");
    EXPECT_TRUE(model->desktopAnimated.get());
    EXPECT_TRUE(model->lockScreenAnimated.get());
    EXPECT_EQ(model->lockScreenContent.get(), std::nullopt);
    EXPECT_EQ(model->desktopStillImage.get(), std::nullopt);
    EXPECT_EQ(model->lockScreenStillImage.get(), std::nullopt);

    // Counts announcements for the model as a whole, while the list below collects the values of
    // one property.
    int willChange = 0;
    std::vector<bool> values;
    // Both subscriptions are held in named variables so that they last until the end of the test.
    auto whole = model->objectWillChange.eraseToAnyPublisher().sink([&](const auto&) { ++willChange; });
    auto one = model->desktopAnimated.publisher().sink([&](const bool& value) { values.push_back(value); });
    model->desktopAnimated = true; // the same value again still announces a change
    model->desktopAnimated = false;
    EXPECT_EQ(willChange, 2);
    // Three values for two sets: the property's publisher delivers the current value on
    // subscription, before anything is set. The model's own publisher does not, so its count stays
    // at two.
    EXPECT_EQ(values, (std::vector<bool>{true, true, false}));
}
