#pragma once

// Tells the settings page when one of the keys it shows changed, whoever changed it (this page,
// another view, the agent through the shared suite): each change bumps `revision` on the main
// executor.

#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace marivolt {

class SettingsPreferencesObserver : public platform::reactive::ObservableObject {
public:
    struct Watched {
        platform::foundation::UserDefaults suite;
        std::vector<std::string> keys;
    };
    explicit SettingsPreferencesObserver(std::vector<Watched> watched);

    platform::reactive::Published<std::uint64_t> revision{*this, 0};

private:
    std::shared_ptr<bool> aliveToken_;
    platform::reactive::Cancellables subscriptions_;
};

} // namespace marivolt
