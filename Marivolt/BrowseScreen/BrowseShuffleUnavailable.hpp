#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

namespace marivolt {

// The shuffled browse order had no wallpapers to order. It carries nothing; the screen tells it
// by its type. Its description is the generic one, "The operation couldn't be completed.
// (BrowseShuffleUnavailable error 1.)".
class BrowseShuffleUnavailable : public pelwarn::LocalizedError {
public:
    BrowseShuffleUnavailable()
        : pelwarn::LocalizedError(
              "The operation couldn't be completed. (BrowseShuffleUnavailable error 1.)") {}
};

} // namespace marivolt
