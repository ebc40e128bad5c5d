// The feedback backend's replies on arbitrary bytes: the JSON reader, then every reply record.
// Each answers with its value or a DecodingError (JsonError for text that is no JSON), never
// another failure; a value read writes and reads back to a value that is stable from then on. The
// same bytes as an error body give a server-error text of at most 1,000 characters (and "…"),
// valid UTF-8; as a file name, an escaped name with no line break.
#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"
#include "PelwarnProduct/Feedback/FeedbackMultipartForm.hpp"
#include "PelwarnProduct/ProductAPI/APIResponse.hpp"
#include "Platform/foundation/Utf8.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace pelwarn;
using platform::foundation::Json;

namespace {

template <class T> void roundTrip(const Json& json) {
    T value;
    try {
        value = T::fromJSON(json);
    } catch (const DecodingError&) {
        return;
    }
    const T once = T::fromJSON(value.toJSON());
    fuzz::check(T::fromJSON(once.toJSON()) == once, "a reply read, written and read again is stable");
}

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto input = fuzz::data(bytes, size);

    if (const auto text = serverErrorBodyText(input)) {
        fuzz::check(platform::foundation::isValidUtf8(*text), "the error text is UTF-8");
        fuzz::check(characters(*text) <= kServerErrorBodyLimit + 1, "the error text keeps to its limit");
    } else {
        fuzz::check(!platform::foundation::isValidUtf8(fuzz::text(bytes, size)),
                    "only bytes that are not UTF-8 give none");
    }

    const std::string name(fuzz::text(bytes, size));
    const auto escaped = FeedbackMultipartForm::escapedFilename(name);
    fuzz::check(escaped.find('\r') == std::string::npos && escaped.find('\n') == std::string::npos,
                "an escaped file name has no line break");

    Json json;
    try {
        json = platform::foundation::parseJson(input);
    } catch (const platform::foundation::JsonError&) {
        return 0;
    }
    roundTrip<ListFeedbackTopicsResponse>(json);
    roundTrip<ListFeedbackItemsResponse>(json);
    roundTrip<VoteFeedbackTopicResponse>(json);
    roundTrip<VoteFeedbackItemResponse>(json);
    roundTrip<CreateFeedbackResponse>(json);
    roundTrip<CreateFeedbackRequest>(json);
    return 0;
}
