#pragma once

#include "Platform/reactive/Reactive.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace marivolt::wallpaper {

// Which displays hosted by the system wallpaper extension are hidden by other windows, as
// display numbers, and how much of each display's desktop other windows cover. Counted
// subscribers: the monitor only needs to watch while somebody listens. The extension bridge
// brings the real monitor; until then the null monitor reports nothing covered.
class CoverageMonitor {
public:
    virtual ~CoverageMonitor() = default;
    virtual void subscribe() = 0;
    virtual void unsubscribe() = 0;
    // The current set at once on subscribing, then every change.
    virtual platform::reactive::AnyPublisher<std::set<std::uint32_t>> coveredDisplays() = 0;
    // Display number to the covered fraction (0...1) of its desktop: the current map at once on
    // subscribing, then every change. A display the monitor has not measured is not in the map.
    using Fractions = std::map<std::uint32_t, double>;
    virtual platform::reactive::AnyPublisher<Fractions> coveredFractions() = 0;

    static std::shared_ptr<CoverageMonitor> shared();
    static void setShared(std::shared_ptr<CoverageMonitor> monitor);
};

// A monitor whose covered set and fractions are set by hand (the null monitor when nobody sets
// them: nothing covered, no fractions).
class SettableCoverageMonitor final : public CoverageMonitor {
public:
    void subscribe() override { ++subscribers_; }
    void unsubscribe() override {
        if (subscribers_ > 0) {
            --subscribers_;
        }
    }
    platform::reactive::AnyPublisher<std::set<std::uint32_t>> coveredDisplays() override {
        return covered_.eraseToAnyPublisher();
    }
    platform::reactive::AnyPublisher<Fractions> coveredFractions() override {
        return fractions_.eraseToAnyPublisher();
    }
    void setCovered(std::set<std::uint32_t> displays) { covered_.send(std::move(displays)); }
    void setCoveredFractions(Fractions fractions) { fractions_.send(std::move(fractions)); }
    int subscriberCount() const { return subscribers_; }

private:
    platform::reactive::CurrentValueSubject<std::set<std::uint32_t>> covered_{std::set<std::uint32_t>{}};
    platform::reactive::CurrentValueSubject<Fractions> fractions_{Fractions{}};
    int subscribers_ = 0;
};

} // namespace marivolt::wallpaper
