#pragma once

#include "Platform/foundation/Data.hpp"

#include <optional>
#include <string>

namespace pelwarn {

// One attachment of a new feedback item, uploaded with it by the feedback board.
struct FeedbackUploadAttachment {
    std::string filename;
    std::optional<std::string> contentType;
    platform::foundation::Data data;

    bool operator==(const FeedbackUploadAttachment&) const = default;
};

} // namespace pelwarn
