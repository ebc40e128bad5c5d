#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <optional>
#include <string>

namespace pelwarn {

// One attachment of a new feedback item, uploaded with it by the feedback board. In JSON its bytes
// are one Base64 text under "dataBase64" (padded, no line breaks); a new submission with files
// always travels as a multipart form, where the bytes go as they are.
struct FeedbackUploadAttachment {
    std::string filename;
    std::optional<std::string> contentType;
    platform::foundation::Data data;

    bool operator==(const FeedbackUploadAttachment&) const = default;

    platform::foundation::Json toJSON() const;
    /// Strict Base64: text that is not Base64 gives empty data, not an error.
    static FeedbackUploadAttachment fromJSON(const platform::foundation::Json& json);
};

} // namespace pelwarn

template <> struct std::hash<pelwarn::FeedbackUploadAttachment> {
    std::size_t operator()(const pelwarn::FeedbackUploadAttachment& attachment) const noexcept;
};
