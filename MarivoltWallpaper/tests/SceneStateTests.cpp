// The scene's state: the dictionary for fixed inputs (read back by Python's json module), when it
// is sent, and the inputs that feed it (accent, presentation, coverage, settings, notifications).
#include "SceneContentFixture.hpp"

#include <cstdlib>

using namespace marivolt::wallpaper::testing;

namespace {

// Python's reading of a JSON text: its keys in order, then the value written back.
std::optional<std::pair<Json, Json>> readWithPython(const fs::path& file) {
    // Python keeps the keys in the order of the text, which a parse into Json would lose because
    // Json sorts them. The path stands between single quotes as one shell word and arrives as
    // sys.argv[1], so it must not contain a single quote itself.
    const std::string command = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                "print(json.dumps(list(d.keys()))); print(json.dumps(d))' '" +
                                file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    // fread returns 0 at the end of the stream, which ends the loop. The buffer has no terminating
    // null, so the count says how much to append.
    while (auto got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    // Python exits with a non-zero status when json.load rejects the text, so invalid JSON ends
    // here as nullopt.
    if (::pclose(pipe) != 0)
        return std::nullopt;
    auto parts = lines(output);
    // json.dumps writes no raw line breaks, not even for strings that contain them, so two prints
    // give exactly two lines.
    if (parts.size() != 2)
        return std::nullopt;
    return std::make_pair(foundation::parseJson(parts[0]), foundation::parseJson(parts[1]));
}

Json stateOf(const std::string& line) {
    // "op display {json}"
    auto at = line.find('{');
    // A line without a brace gives a null Json instead of an exception from substr.
    return at == std::string::npos ? Json() : foundation::parseJson(line.substr(at));
}

// The state the view sent last.
Json sent(const std::shared_ptr<RecordingScene>& view) {
    // Before the first state is sent the text is "null", so the caller gets a null Json and its
    // comparison fails without a crash.
    return foundation::parseJson(view->lastStateSent().value_or("null"));
}

TEST_F(SceneContentTest, TheStateForFixedInputs) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    const auto text = SceneContent::stateText(view->stateDictionary());
    // A parser reads \/ and / as the same character, so this can only be seen in the raw text,
    // before Python reads it.
    EXPECT_NE(text.find(R"("timeZone":"Europe\/Paris")"), std::string::npos) << "slashes are escaped";
    // Json compares 0 and 0.0 as equal, so the comparison by key further down would not notice a
    // lost fraction.
    EXPECT_NE(text.find(R"("desktopCovered":0.0)"), std::string::npos) << "reals keep their fraction";
    // Attaching has already sent a state. With no input changed since, a freshly built text must
    // match it byte for byte.
    EXPECT_EQ(text, *view->lastStateSent());

    // In these nested lists, pairs that begin with a string become object members, while the four
    // plain numbers of a frame become an array. Display B starts at x = -640 and is 640 wide, so
    // its right edge meets display A at 0.
    const Json expected = {
        {"accent", {{"color", "#007AFF"}, {"name", "multicolor"}}},
        {"appearance", "light"},
        {"arrangement", Json::array({{{"frame", {0, 0, 800, 600}}, {"id", "UUID-Display-A"}},
                                     {{"frame", {-640, 0, 640, 480}}, {"id", "UUID-Display-B"}}})},
        {"clicks", true},
        {"desktopCovered", 0.0},
        {"display", {{"frame", {0, 0, 800, 600}}, {"id", "UUID-Display-A"}}},
        {"hour24", true},
        {"increaseContrast", false},
        {"limits", {{"framesPerSecond", 20.0}, {"renderScale", 0.7}}},
        {"locale", "de-CH"},
        {"lock", {{"lockedAt", nullptr}, {"unlockedAt", nullptr}}},
        {"lowPower", false},
        {"onBattery", true},
        {"presentation", "desktop"},
        {"reduceTransparency", false},
        {"reducedMotion", false},
        {"session", {{"locked", false}, {"onConsole", true}}},
        {"settings", {{"glow", true}, {"speed", 1.5}, {"tint", "#3366ff"}}},
        {"sound", false},
        {"sun", {{"altitude", 64.5}, {"phase", "day"}}},
        {"timeEpoch", 0},
        {"timeZone", "Europe/Paris"},
        {"userIdle", 42},
        {"wakeCount", 0},
    };
    const auto file = directory.path() / "state.json";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before Python opens the file.
    std::ofstream(file) << text;
    auto python = readWithPython(file);
    ASSERT_TRUE(python) << text;
    const auto& [keys, read] = *python;
    std::vector<std::string> expectedKeys;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        expectedKeys.push_back(it.key());
    // The expected keys are used as the sorted reference, so this first proves that Json really
    // hands them out in sorted order.
    ASSERT_TRUE(std::is_sorted(expectedKeys.begin(), expectedKeys.end()));
    EXPECT_EQ(keys.get<std::vector<std::string>>(), expectedKeys) << "the keys are not in sorted order";
    // The key lists were compared as a whole above, which catches extra keys. Going key by key
    // here makes a failure name the entry that differs.
    for (const auto& key : expectedKeys) {
        ASSERT_TRUE(read.contains(key)) << key;
        EXPECT_EQ(read[key], expected[key]) << key << ": " << read[key].dump();
    }
}

TEST_F(SceneContentTest, AStateIsSentOnlyWhenItsTextChanges) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    // Attaching sends states of its own, so the count is taken after it and the test looks at the
    // difference.
    const auto before = states().size();
    idle = 120; // read with the next state; no notification of its own
    view->sendState();
    // The second call builds the same text as the first and must add nothing.
    view->sendState();
    ASSERT_TRUE(waitFor([&] { return states().size() == before + 1; }));
    // waitFor stops at the first new state. The pause gives a wrongly repeated one time to arrive
    // before the count is checked again.
    settle(200ms);
    EXPECT_EQ(states().size(), before + 1);
    EXPECT_EQ(stateOf(states().back())["userIdle"], 120);
    // Outside 0...3600 the idle time is held to its ends.
    idle = 1e9;
    // The dictionary is read directly here, so the limits are checked without sending: 1e9 becomes
    // 3600 and -5 becomes 0.
    EXPECT_EQ(view->stateDictionary()["userIdle"], 3600);
    idle = -5;
    EXPECT_EQ(view->stateDictionary()["userIdle"], 0);
}

TEST_F(SceneContentTest, TheAccentByTheStoredNumber) {
    auto view = makeView();
    struct Case {
        std::optional<std::int64_t> stored;
        const char* name;
        const char* color;
    };
    // A stored -1 is a real choice, graphite, and differs from no stored number. An unknown number
    // such as 42 gives the same result as none.
    const Case cases[] = {{3, "green", "#62BA46"},
                          {-1, "graphite", "#989898"},
                          {std::nullopt, "multicolor", "#007AFF"},
                          {42, "multicolor", "#007AFF"}};
    for (const auto& c : cases) {
        system::AppearanceSettings look;
        look.accentColorIndex = c.stored;
        appearance->set(look);
        auto accent = view->stateDictionary()["accent"];
        EXPECT_EQ(accent["name"], c.name);
        EXPECT_EQ(accent["color"], c.color) << c.name;
    }
}

TEST_F(SceneContentTest, PresentationAndAppearanceNames) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    struct Case {
        const char* mode;
        std::optional<std::string> appearance;
        const char* presentation;
        std::optional<std::string> hostAppearance;
        const char* shown; // the state's "appearance"
    };
    // The host's appearance counts as dark when its name contains "dark" in any letter case. Any
    // other name here, even an empty one, is light, and no name leaves hostAppearance unset. A
    // mode that is not recognised gives "desktop".
    const Case cases[] = {
        {"locked", "Dark", "locked", "dark", "dark"},
        {"idle", "NSAppearanceNameDARKAqua", "idle", "dark", "dark"},
        {"default", "Aqua", "desktop", "light", "light"},
        {"idle", "", "idle", "light", "light"},
        {"somewhere else", std::nullopt, "desktop", std::nullopt, "light"},
        {"locked", std::nullopt, "locked", std::nullopt, "light"},
    };
    for (const auto& c : cases) {
        // The calls are cleared for each row, so the count below shows one refresh of the limits
        // per change of the host's environment.
        view->calls.clear();
        view->setHostEnvironment(c.mode, c.appearance);
        EXPECT_EQ(view->presentation(), c.presentation) << c.mode;
        EXPECT_EQ(view->hostAppearance(), c.hostAppearance) << c.mode;
        EXPECT_EQ(std::count(view->calls.begin(), view->calls.end(), "limits"), 1) << c.mode;
        auto state = sent(view);
        EXPECT_EQ(state["presentation"], c.presentation) << c.mode;
        EXPECT_EQ(state["appearance"], c.shown) << c.mode;
    }
    // The first "locked" locked the scene's input and the "default" after it unlocked it.
    const auto at = 1782043200;
    EXPECT_EQ(view->lock().lockedAt, foundation::Date::fromUnixTime(at));
    // The last row locks again, and unlockedAt is still set afterwards: a new lock does not clear
    // the time of the earlier unlock.
    EXPECT_EQ(view->lock().unlockedAt, foundation::Date::fromUnixTime(at));
    // The lock state is also kept by the class, outside any one view, and must agree with the
    // view's own.
    EXPECT_EQ(SceneContent::lastLockState(), view->lock());
}

TEST_F(SceneContentTest, TheCoveredFractionMovesInSteps) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    const auto display = *view->hostDisplayID();
    auto cover = [&](double fraction) {
        // The second entry belongs to another display, and its 0.9 must not leak into this view.
        // The executor runs before the value is read, so that the change has been delivered.
        coverage->setCoveredFractions({{display, fraction}, {display + 1000, 0.9}});
        core::MainExecutor::shared().runUntilIdle();
        return view->desktopCovered();
    };
    EXPECT_EQ(cover(0.5), 0.5);
    EXPECT_EQ(cover(0.51), 0.5);
    // The distance is measured from the value held, not from the last reading: 0.519 is 0.019 away
    // from 0.5, so 0.5 stays although 0.51 came in between. In the same way 0.995 leaves 1.0 in
    // place.
    EXPECT_EQ(cover(0.519), 0.5);
    EXPECT_EQ(cover(1.0), 1.0);
    EXPECT_EQ(cover(0.995), 1.0);
    EXPECT_EQ(cover(0.0), 0.0);
    EXPECT_EQ(sent(view)["desktopCovered"], 0.0);
    EXPECT_EQ(cover(0.3), 0.3);
    EXPECT_EQ(sent(view)["desktopCovered"], 0.3);
}

TEST_F(SceneContentTest, AColourSettingStoredAsAccentFollowsTheAccentColour) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    const auto& declared = view->session->package()->manifest.settings;
    settings->setValue(SettingValue::string("accent"), "tint", "scene-1", declared);
    // The stored word "accent" is replaced by the current accent colour, written in lower case
    // here although the state's accent entry uses upper case. The new setting reaches the view
    // with a delay, hence the wait.
    ASSERT_TRUE(waitFor([&] { return sent(view)["settings"]["tint"] == "#007aff"; }))
        << *view->lastStateSent();
    system::AppearanceSettings green;
    green.accentColorIndex = 3;
    appearance->set(green); // the colour-preference notification
    EXPECT_EQ(sent(view)["settings"]["tint"], "#62ba46");
    EXPECT_EQ(sent(view)["accent"]["name"], "green");
}

TEST_F(SceneContentTest, NotificationsRebuildTheState) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));

    events->send(system::SystemEvent::didWake);
    EXPECT_EQ(view->wakeCount(), 1);
    EXPECT_EQ(sent(view)["wakeCount"], 1);

    // A full day crosses one midnight whatever the starting hour, so timeEpoch rises by exactly
    // one.
    clock.advance(24h); // a local midnight passes on the clock
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(view->timeEpoch(), 1);
    EXPECT_EQ(sent(view)["timeEpoch"], 1);

    // The screen lock is sent at once and again half a second later, when the session has caught up.
    events->send(system::SystemEvent::screenLocked);
    EXPECT_EQ(sent(view)["session"]["locked"], false);
    (*session)["CGSSessionScreenIsLocked"] = foundation::PropertyList(true);
    // 400 ms and then 100 ms make the half second. The check between them proves that the second
    // state is not sent early, although the session already reads as locked.
    clock.advance(400ms);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(sent(view)["session"]["locked"], false);
    clock.advance(100ms);
    core::MainExecutor::shared().runUntilIdle();
    auto state = sent(view);
    EXPECT_EQ(state["session"]["locked"], true);
    EXPECT_EQ(state["lock"]["lockedAt"], 1782043200);

    // Unlocking refreshes the limits; so does power (heat is watched while ticks run: the pacing
    // tests cover it).
    view->calls.clear();
    events->send(system::SystemEvent::screenUnlocked);
    // Comparing the whole list also rules out a second refresh or another call.
    EXPECT_EQ(view->calls, std::vector<std::string>{"limits"});
    view->calls.clear();
    power.send({false, true});
    EXPECT_EQ(view->calls, (std::vector<std::string>{"limits"}));
    // Screen changes resend the size when it moved, then the state.
    window->setFrame({200, 80, 320, 200});
    screenChanges.send(reactive::Void{});
    // The resize travels to the scene's receiving side, so its arrival is awaited rather than read
    // at once.
    ASSERT_TRUE(waitFor([&] { return count(received(), "resize 0") == 1; }));
    EXPECT_EQ(view->engineOrigin, (SceneEngineClient::Point{200, 80}));
    // After teardown nothing is heard.
    view->dispose();
    events->send(system::SystemEvent::didWake);
    EXPECT_EQ(view->wakeCount(), 1);
}

} // namespace
