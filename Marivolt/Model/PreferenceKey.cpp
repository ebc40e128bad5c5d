/*
 * Reduces a suite's change records to the names of the changed keys; the optional first emission
 * is an empty string because no key has changed yet.
 */
#include "Marivolt/Model/PreferenceKey.hpp"

namespace marivolt {

platform::reactive::AnyPublisher<std::string>
preferenceChanges(const platform::foundation::UserDefaults& suite, std::vector<std::string> keys,
                  bool initial) {
    auto changes =
        suite.changesPublisher(std::move(keys), false)
            .map([](const platform::foundation::UserDefaults::Change& change) { return change.key; });
    if (initial)
        return changes.prepend({std::string()});
    return changes;
}

} // namespace marivolt
