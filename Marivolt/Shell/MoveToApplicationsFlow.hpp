#pragma once

// The move flow's state and steps, shared by MoveToApplications.cpp (the questions, the finish,
// the relaunch) and MoveToApplicationsSteps.cpp (the move itself). Not for other callers.

#include "Marivolt/Shell/MoveToApplications.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace marivolt {

class MoveToApplications::Flow {
public:
    struct MoveResult {
        enum class Kind { moved, openedInstalled, declinedReplace };
        Kind kind = Kind::declinedReplace;
        std::filesystem::path url; // moved, openedInstalled
    };

    // Fills every empty field of the environment with the system's own.
    Flow(Environment environment, std::filesystem::path bundle, ApplicationLocation location);

    // The whole flow after the offer: questions, move, relaunch, finish. Never throws.
    platform::core::Task<void> run();

    platform::core::Task<bool> ask(const std::string& title, const std::string& message,
                                   const std::string& button);
    platform::core::Task<long> present(std::shared_ptr<platform::ui::Alert> alert);
    platform::core::Task<MoveResult> performMove();
    void clearQuarantine(const std::filesystem::path& url);
    void verifySignature(const std::filesystem::path& url);
    platform::core::Task<void> quitCopy(const std::filesystem::path& destination);
    void trashOriginal();
    void finish(const std::string& outcome);

    // Whether the path lies in the system's or the user's Applications folder.
    static bool liesInApplicationsFolder(const std::filesystem::path& url);

    Environment environment;
    std::filesystem::path bundle;
    ApplicationLocation location;
    platform::core::Clock& clock;
};

} // namespace marivolt
