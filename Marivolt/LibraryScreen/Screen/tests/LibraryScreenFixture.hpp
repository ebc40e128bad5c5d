#pragma once

// A library screen model over the library state's fixture (a real data store, the profile on the
// local cloud engine), with the deletion, the players and the alerts answered by the test.

#include "Marivolt/LibraryScreen/Screen/LibraryScreenModel.hpp"
#include "Marivolt/LibraryScreen/tests/LibraryStateFixture.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <coroutine>
#include <cstdlib>
#include <set>

namespace marivolt::testing {

// Resumes on a later turn of the main executor: a deletion that takes a while.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        core::MainExecutor::shared().post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// The one application of the executable, on Qt's offscreen platform.
inline void ensureTestApplication() {
    if (platform::ui::Application::exists())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "MarivoltTests";
    static char* argv[] = {name, nullptr};
    platform::ui::Application::make(argc, argv);
    // Ended once the tests have run, so that Qt gives back its font database (and fontconfig's
    // caches with it) before the process's static objects go.
    platform::ui::test::endApplicationAfterTests();
}

struct ShownAlert {
    std::shared_ptr<platform::ui::Alert> alert;
    std::function<void(long)> completion;
};

class LibraryScreenTest : public LibraryStateTest {
protected:
    LibraryScreenTest() { ensureTestApplication(); }
    ~LibraryScreenTest() override {
        screen_.reset();
        core::MainExecutor::shared().runUntilIdle();
    }

    LibraryScreenServices services() {
        LibraryScreenServices s;
        s.router = router_;
        s.deleteFromLibrary = [this](std::string id,
                                     std::optional<UserProfileAccountSession> session) -> core::Task<void> {
            deleteRequests_.push_back(id);
            sessions_.push_back(session);
            co_await NextTurn{};
            if (failing_.contains(id))
                throw std::runtime_error("The file “" + id + "” couldn’t be removed.");
            deleted_.push_back(id);
        };
        s.removeFromPlayers = [this](const std::string& id) { removedFromPlayers_.push_back(id); };
        s.accountSession = [this] { return profileManager_->accountSession(); };
        s.showAlert = [this](std::shared_ptr<platform::ui::Alert> alert,
                             std::function<void(long)> completion) {
            alerts_.push_back({std::move(alert), std::move(completion)});
        };
        return s;
    }

    std::shared_ptr<LibraryScreenModel> makeScreen() {
        LibraryScreenModel::Parts parts;
        parts.viewModel = makeModel();
        parts.inspectorState = std::make_shared<LibraryInspectorState>(&preferences_);
        screen_ = LibraryScreenModel::make(parts, services());
        return screen_;
    }

    // Runs the main executor until `done` or two seconds passed.
    bool settle(const std::function<bool()>& done) { return core::MainExecutor::shared().runUntil(done, 2s); }
    void idle() {
        core::MainExecutor::shared().runUntil([] { return false; }, 20ms);
    }

    LibraryItem itemWithId(const std::string& id) {
        for (const auto& item : screen_->viewModel()->items())
            if (item.id() == id)
                return item;
        ADD_FAILURE() << "no item " << id;
        return screen_->viewModel()->items().front();
    }
    int loggedCount(const std::string& text, LogType type) const {
        int n = 0;
        for (const auto& entry : sink_->entries())
            n += entry.type == type && entry.message.find(text) != std::string::npos;
        return n;
    }

    std::shared_ptr<Router> router_ = std::make_shared<Router>(false);
    std::shared_ptr<LibraryScreenModel> screen_;
    std::vector<std::string> deleteRequests_;
    std::vector<std::optional<UserProfileAccountSession>> sessions_;
    std::vector<std::string> deleted_;
    std::vector<std::string> removedFromPlayers_;
    std::set<std::string> failing_;
    std::vector<ShownAlert> alerts_;
};

} // namespace marivolt::testing
