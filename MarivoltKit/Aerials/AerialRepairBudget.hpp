#pragma once

// The bookkeeping that keeps the aerial manager's automatic work bounded and current: a budget of
// two repairs per failure signature and recovery request, and request generations whose tickets
// tell an operation that a newer request has replaced its own.

#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace marivolt {

struct AerialRepairBudget {
    static constexpr std::int64_t maximumAttempts = 2;

    std::optional<std::string> signature;
    std::optional<platform::foundation::UUID> recoveryRequestID;
    std::int64_t attemptCount = 0;

    // Whether one more repair may run for the pair; another pair starts counting at 1.
    bool consume(const std::string& signature,
                 const std::optional<platform::foundation::UUID>& recoveryRequestID);
    // An allowed repair that ended superseded or cancelled gives its attempt back (never below 0).
    void refund();
    void reset() { *this = AerialRepairBudget{}; }

    bool operator==(const AerialRepairBudget&) const = default;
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

// Issues tickets: a counter under its own lock, each next() one increment; tickets may be checked
// on any thread.
class AerialRequestGeneration : public std::enable_shared_from_this<AerialRequestGeneration> {
public:
    static std::shared_ptr<AerialRequestGeneration> make();

    AerialRequestTicket next();
    std::uint64_t current() const;

private:
    AerialRequestGeneration() = default;
    mutable std::mutex mutex_; // guards current_
    std::uint64_t current_ = 0;
};

// A newer ticket was issued while a request with an older one ran.
class AerialRequestSupersededError : public std::runtime_error {
public:
    explicit AerialRequestSupersededError(std::uint64_t ticket);
    std::uint64_t ticket;
    std::string localizedDescription() const { return what(); }
};

} // namespace marivolt
