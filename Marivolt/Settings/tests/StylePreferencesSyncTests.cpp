/*
 * Checks when a style selection is staged and when it is persisted, using recorded callbacks and a
 * clock moved by hand. SyncFixture supplies the profile's interests, collects each call to stage
 * and update, and runs the main executor after moving the clock. A test first loads the selection,
 * then reports changes as old and new sets, and finally inspects the two recordings. Staging is
 * expected at once per edit, persisting only after 350 ms without another edit or on a flush.
 */
#include "Marivolt/Settings/StylePreferencesSync.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace std::chrono_literals;
using Interests = StylePreferencesSync::Interests;

namespace {

// Each name must be one that fromRawValue accepts, because its result is dereferenced without a
// check.
Interests set(std::initializer_list<const char*> raw) {
    Interests out;
    for (const auto* name : raw)
        out.insert(*MarivoltInterest::fromRawValue(name));
    return out;
}

// The sync over recording actions on the manual clock; the profile holds `profile`.
struct SyncFixture {
    // Declared before sync, so it is still alive when the fixture releases the sync built over it.
    platform::core::ManualClock clock;
    Interests profile;
    std::vector<Interests> staged;
    std::vector<Interests> updated;
    std::shared_ptr<StylePreferencesSync> sync;

    explicit SyncFixture(Interests stored = {}) : profile(std::move(stored)) {
        StylePreferencesSync::Actions actions;
        // The actions capture this, so a fixture has to stay at one address while its sync is in
        // use.
        actions.currentInterests = [this] { return profile; };
        actions.stage = [this](const Interests& interests) { staged.push_back(interests); };
        actions.update = [this](Interests interests) -> platform::core::Task<void> {
            updated.push_back(std::move(interests));
            co_return;
        };
        sync = std::make_shared<StylePreferencesSync>(std::move(actions), clock);
    }
    // The selection the section shows after its first appearance, with the change it causes.
    Interests appear() {
        auto loaded = sync->loadSelection();
        Interests shown = loaded.value_or(Interests{});
        // An empty loaded set equals the section's starting value, so there is no change to
        // report.
        if (loaded && !loaded->empty())
            sync->selectionChanged({}, *loaded);
        return shown;
    }
    void advance(std::chrono::milliseconds delta) {
        clock.advance(delta);
        // Moving the clock can leave work queued on the main executor; draining it here lets the
        // expectations that follow see the result.
        platform::core::MainExecutor::shared().runUntilIdle();
    }
};

} // namespace

TEST(StylePreferencesSync, FirstAppearanceStagesAndPersistsNothing) {
    SyncFixture f(set({"anime", "nature", "technology"}));
    EXPECT_EQ(f.appear(), set({"anime", "nature", "technology"}));
    f.advance(1s);
    EXPECT_TRUE(f.staged.empty());
    EXPECT_TRUE(f.updated.empty());
    // A second appearance of the same section keeps what it shows.
    EXPECT_FALSE(f.sync->loadSelection());
}

TEST(StylePreferencesSync, QuickEditsStageEachAndUpdateOnceWithTheLast) {
    SyncFixture f(set({"anime", "nature", "technology"}));
    Interests shown = f.appear();
    const std::vector<Interests> edits = {set({"anime", "nature", "technology", "cute"}),
                                          set({"anime", "nature", "technology", "cute", "gaming"}),
                                          set({"anime", "nature", "technology", "gaming"})};
    for (const auto& edit : edits) {
        f.sync->selectionChanged(shown, edit);
        shown = edit;
        f.advance(100ms);
    }
    EXPECT_EQ(f.staged, edits);
    EXPECT_TRUE(f.updated.empty());
    // The loop already ran 100 ms past the third edit, so this reaches 349 ms, one short of the
    // delay.
    f.advance(249ms);
    EXPECT_TRUE(f.updated.empty());
    f.advance(1ms); // 350 ms after the third edit
    EXPECT_EQ(f.updated, std::vector<Interests>{edits.back()});
    EXPECT_FALSE(f.sync->hasPendingPersist());
}

TEST(StylePreferencesSync, LeavingFlushesAWaitingEditOnlyOnce) {
    struct Case {
        const char* title;
        std::chrono::milliseconds leaveAfter;
        std::size_t updatesAfterLeaving;
    };
    for (const Case& c : {Case{"left after 200 ms: the flush sends the selection", 200ms, 1},
                          Case{"left after 1 s: sent already, the flush sends nothing", 1000ms, 1}}) {
        SyncFixture f;
        f.appear();
        const auto edit = set({"cute"}); // one style: the section itself enforces no minimum
        f.sync->selectionChanged({}, edit);
        f.advance(c.leaveAfter);
        f.sync->flush(edit);
        // Waits well beyond the 350 ms delay, so a timer that survived the flush would show up as
        // a second update.
        f.advance(2s);
        EXPECT_EQ(f.updated.size(), c.updatesAfterLeaving) << c.title;
        EXPECT_EQ(f.staged.size(), 1u) << c.title;
    }
}

TEST(StylePreferencesSync, UnchangedOrEarlyChangesCallNothing) {
    SyncFixture f;
    // Before the first load nothing counts as an edit.
    f.sync->selectionChanged({}, set({"cute"}));
    f.sync->loadSelection();
    // A refused tap leaves the set as it was.
    f.sync->selectionChanged(set({"cute"}), set({"cute"}));
    f.sync->flush({});
    f.advance(1s);
    EXPECT_TRUE(f.staged.empty());
    EXPECT_TRUE(f.updated.empty());
}
