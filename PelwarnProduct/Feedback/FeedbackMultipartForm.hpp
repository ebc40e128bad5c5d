#pragma once

// The multipart form of a new submission with files: one text part per present field in a fixed
// order, one file part named "attachments" per file (its name escaped, its bytes as they are),
// then the closing boundary. CRLF ends every line.

#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

struct FeedbackMultipartForm {
    /// "PelwarnFeedback-" and a new random UUID in upper case.
    static std::string makeBoundary();
    static std::vector<std::uint8_t> makeBody(const CreateFeedbackRequest& request,
                                              const std::vector<FeedbackUploadAttachment>& attachments,
                                              const std::string& boundary);
    /// Nothing for an absent value; an empty value is a part with empty content.
    static void appendField(const std::string& name, const std::optional<std::string>& value,
                            const std::string& boundary, std::vector<std::uint8_t>& body);
    static void appendFile(const FeedbackUploadAttachment& attachment, const std::string& boundary,
                           std::vector<std::uint8_t>& body);
    /// Backslashes doubled, double quotes after a backslash, CR and LF as spaces (in that order).
    static std::string escapedFilename(const std::string& filename);
};

} // namespace pelwarn
