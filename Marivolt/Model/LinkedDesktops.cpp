/*
 * Brings the displays of each linked group onto one desktop queue, changing the configuration in
 * place. The roots are collected first, then each group is rebuilt from desktopSource, the member
 * whose queue differs from the previous configuration is picked, and its queue is written over the
 * others. The previous configuration serves only for that comparison.
 */
#include "Marivolt/Model/LinkedDesktops.hpp"

#include <set>

namespace marivolt {

namespace {

using UUID = platform::foundation::UUID;

const PlayerQueue* queueOf(const std::map<UUID, PlayerQueue>& queues, const UUID& display) {
    auto it = queues.find(display);
    return it == queues.end() ? nullptr : &it->second;
}

bool sameQueue(const PlayerQueue* a, const PlayerQueue* b) {
    // A display without a queue matches only another without one, so gaining or losing a queue
    // counts as a change.
    if (!a || !b)
        return a == b;
    return *a == *b;
}

} // namespace

void propagateLinkedDesktops(PlayerConfiguration& configuration, const PlayerConfiguration& previous) {
    const auto& links = configuration.surfaces.desktopSameAs;
    if (configuration.mode != DisplayMode::individual || links.empty())
        return;

    std::set<UUID> roots;
    for (const auto& [display, _] : links)
        roots.insert(configuration.desktopSource(display));

    for (const UUID& root : roots) {
        std::vector<UUID> group{root};
        for (const auto& [display, _] : links) { // map order: ascending identifiers
            if (display != root && configuration.desktopSource(display) == root)
                group.push_back(display);
        }

        UUID changed = root;
        // The root stands first, so when several members changed, it wins over the rest and their
        // edits are overwritten.
        for (const UUID& member : group) {
            if (!sameQueue(queueOf(configuration.individual, member), queueOf(previous.individual, member))) {
                changed = member;
                break;
            }
        }

        const PlayerQueue* source = queueOf(configuration.individual, changed);
        // A member whose change was losing its queue has nothing to hand on, so the group stays as
        // it is.
        if (!source)
            continue;
        const PlayerQueue queue = *source;
        for (const UUID& member : group) {
            if (member == changed)
                continue;
            PlayerQueue copy = queue;
            copy.isDisabled = configuration.isExcluded(member);
            configuration.individual[member] = std::move(copy);
        }
    }
}

} // namespace marivolt
