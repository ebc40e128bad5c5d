/*
 * Builds the bytes of a multipart/form-data body in memory. A caller makes a boundary, hands it to
 * makeBody with the request and the files, and has to announce that same boundary in the request's
 * Content-Type, since the receiver splits the body by it. makeBody adds the parts one after
 * another to a single buffer through appendField and appendFile, then closes the form.
 */
#include "PelwarnProduct/Feedback/FeedbackMultipartForm.hpp"

#include "Platform/foundation/UUID.hpp"

namespace pelwarn {

namespace {
// Adds the characters alone, with no terminating zero, so text and raw file bytes can follow each
// other in one buffer.
void append(std::vector<std::uint8_t>& body, std::string_view text) {
    body.insert(body.end(), text.begin(), text.end());
}
} // namespace

std::string FeedbackMultipartForm::makeBoundary() {
    return "PelwarnFeedback-" + platform::foundation::UUID().uuidString();
}

// Works in one pass over the input, so a backslash added for a quote is never doubled again: a"b\c
// becomes a\"b\\c. A CR LF pair becomes two spaces.
std::string FeedbackMultipartForm::escapedFilename(const std::string& filename) {
    std::string out;
    // Only a starting size; each escaped character adds one more byte than was reserved.
    out.reserve(filename.size());
    for (char c : filename) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        // A raw line break would end the Content-Disposition line in the middle of the quoted
        // name.
        case '\r':
        case '\n':
            out += ' ';
            break;
        default:
            out += c;
        }
    }
    return out;
}

void FeedbackMultipartForm::appendField(const std::string& name, const std::optional<std::string>& value,
                                        const std::string& boundary, std::vector<std::uint8_t>& body) {
    if (!value)
        return;
    append(body, "--" + boundary + "\r\n");
    // The second CRLF is the empty line that ends the part's headers; all after it is content. The
    // field name is not escaped, and makeBody passes fixed names only.
    append(body, "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n");
    append(body, *value);
    append(body, "\r\n");
}

void FeedbackMultipartForm::appendFile(const FeedbackUploadAttachment& attachment,
                                       const std::string& boundary, std::vector<std::uint8_t>& body) {
    append(body, "--" + boundary + "\r\n");
    append(body, "Content-Disposition: form-data; name=\"attachments\"; filename=\"" +
                     escapedFilename(attachment.filename) + "\"\r\n");
    // Without a type of its own, a file is sent as plain binary data.
    append(body, "Content-Type: " + attachment.contentType.value_or("application/octet-stream") + "\r\n\r\n");
    const auto& bytes = attachment.data.bytes();
    body.insert(body.end(), bytes.begin(), bytes.end());
    // This line break belongs to the delimiter that follows, not to the file, so the receiver gets
    // the bytes at their exact length.
    append(body, "\r\n");
}

std::vector<std::uint8_t>
FeedbackMultipartForm::makeBody(const CreateFeedbackRequest& request,
                                const std::vector<FeedbackUploadAttachment>& attachments,
                                const std::string& boundary) {
    std::vector<std::uint8_t> body;
    appendField("productId", request.productId, boundary, body);
    appendField("title", request.title, boundary, body);
    appendField("description", request.description, boundary, body);
    appendField("creatorEmail", request.creatorEmail, boundary, body);
    appendField("userId", request.userId, boundary, body);
    appendField("topicId", request.topicId, boundary, body);
    // An absent category stays absent and yields no part; a present one goes out as its JSON text,
    // such as "bug".
    appendField("category", request.category ? std::optional(rawValue(*request.category)) : std::nullopt,
                boundary, body);
    appendField("appVersion", request.appVersion, boundary, body);
    appendField("appBuild", request.appBuild, boundary, body);
    appendField("macOSVersion", request.macOSVersion, boundary, body);
    for (const auto& attachment : attachments)
        appendFile(attachment, boundary, body);
    // The two trailing hyphens mark the end of the form. They are written even when there are no
    // files.
    append(body, "--" + boundary + "--\r\n");
    return body;
}

} // namespace pelwarn
