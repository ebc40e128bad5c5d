// Which button of an alert the Return and Escape keys answer.
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

struct KeyCase {
    const char* name;
    bool destructiveFirst;    // "Remove" first, destructive, without a key; Return given to "Cancel"
    std::uint16_t key;
    long expected;
};

TEST(AlertKeys, ReturnAndEscapeAnswerTheButtonsWhoseKeysTheyAre) {
    // The application is made once per process, so an earlier test may already have made it. The
    // platform is set before make() because Qt reads that variable while starting, and the
    // arguments are static so that they outlive this test.
    if (!Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "PlatformUiTests";
        static char* argv[] = {name, nullptr};
        Application::make(argc, argv);
    }
    const std::vector<KeyCase> cases{
        {"plain: Return answers the first", false, KeyCode::returnKey, ModalResponse::firstButton},
        {"plain: Escape answers Cancel", false, KeyCode::escape, ModalResponse::secondButton},
        {"destructive: Return answers Cancel", true, KeyCode::returnKey, ModalResponse::secondButton},
    };
    for (const auto& c : cases) {
        Alert alert;
        alert.messageText = "Remove the wallpaper?";
        auto& remove = alert.addButton("Remove");
        EXPECT_EQ(remove.keyEquivalent, "\r");
        if (c.destructiveFirst) {
            remove.hasDestructiveAction = true;
            // Return has to leave this button, or two buttons would hold "\r" once Cancel takes it
            // below.
            remove.keyEquivalent = "";
        }
        auto& cancel = alert.addButton("Cancel");
        EXPECT_EQ(cancel.keyEquivalent, "\033");
        // This overwrites the Escape checked above, so the destructive case covers Return alone.
        if (c.destructiveFirst)
            cancel.keyEquivalent = "\r";
        // A list rather than a single value, so that a key answered twice or not at all fails the
        // comparison too.
        std::vector<long> answers;
        alert.show([&](long response) { answers.push_back(response); });
        ASSERT_TRUE(alert.isShown()) << c.name;
        alert.sendKeyDown(c.key);
        EXPECT_EQ(answers, std::vector<long>{c.expected}) << c.name;
        EXPECT_FALSE(alert.isShown()) << c.name;
    }
}

} // namespace
} // namespace platform::ui
