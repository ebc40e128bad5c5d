#pragma once

// What the coordinator needs of the aerial staging: the types that travel with each request and
// the small interface of the aerial manager (its mode, the files it names for watching and its
// reconciliation). The aerial manager proper implements AerialStaging; until it is in the build,
// the agent runs without one and the coordinator logs its reconciliations as failed.

#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

enum class AerialSystemMode { legacy, modern };

// Why a reconciliation runs; the raw values are the case names.
enum class AerialReconcileReason { playerStateChanged, fileChanged, settingsChanged };
std::string_view toString(AerialReconcileReason reason);

struct AerialReconciliationResult {
    bool assetsChanged = false;
    bool selectionChanged = false;
    bool repaired = false;
    bool pausedForUserIntent = false;
    std::string message;
    bool operator==(const AerialReconciliationResult&) const = default;
};

// One aerial to stage. `screenID` is the display UUID string that names it, or "staged".
struct CustomAerialDefinition {
    std::string title;
    std::string videoURL;
    std::string thumbnailURL;
    std::string marivoltId;
    std::string screenID;
    bool operator==(const CustomAerialDefinition&) const = default;
};

class AerialRequestGeneration;

// A request's place in its generation: current while its value is the newest issued.
struct AerialRequestTicket {
    std::shared_ptr<AerialRequestGeneration> generation;
    std::uint64_t value = 0;

    bool isCurrent() const;
    bool operator==(const AerialRequestTicket& other) const {
        return generation == other.generation && value == other.value;
    }
};

// Issues request tickets: a counter under a lock, made new for each coordinator.
class AerialRequestGeneration : public std::enable_shared_from_this<AerialRequestGeneration> {
public:
    static std::shared_ptr<AerialRequestGeneration> make();

    AerialRequestTicket issue();
    std::uint64_t newest() const;

private:
    AerialRequestGeneration() = default;
    mutable std::mutex mutex_; // guards value_
    std::uint64_t value_ = 0;
};

// A newer ticket was issued while a request with an older one ran.
class AerialRequestSupersededError : public std::runtime_error {
public:
    explicit AerialRequestSupersededError(std::uint64_t ticket);
    std::uint64_t ticket;
    std::string localizedDescription() const { return what(); }
};

// The aerial manager as the coordinator uses it.
class AerialStaging {
public:
    virtual ~AerialStaging() = default;

    virtual AerialSystemMode mode() const = 0;
    // The files and folders whose changes mean the system wallpaper or aerial setup changed.
    virtual std::vector<std::filesystem::path> monitoredURLs() const = 0;
    // Stages the aerials, brings the system wallpaper store in line with `screenWallpapers`
    // (display UUID string to wallpaper identifier) and repairs external changes. Throws
    // AerialRequestSupersededError once `requestTicket` is no longer the newest of its generation.
    virtual platform::core::Task<AerialReconciliationResult>
    validateAndRepair(std::vector<CustomAerialDefinition> stagedAerials,
                      std::map<std::string, std::string> screenWallpapers, AerialReconcileReason reason,
                      bool playbackActive, bool lockScreenEnabled,
                      std::optional<platform::foundation::UUID> recoveryRequestID,
                      std::optional<AerialRequestTicket> requestTicket) = 0;
};

} // namespace marivolt::wallpaper
