// The product API's notices reply on arbitrary bytes: the whole reader a fetch uses. It answers
// with a reply or a DecodingError (JsonError for text that is no JSON), never another failure; a
// reply read keeps to the notice and text limits, and written and read again gives the same reply.
// A notice's link, when it parses, is judged openable or not without failing.
#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "PelwarnProduct/Notices/NoticeManager.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace pelwarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    GetNoticesResponse reply;
    try {
        reply = GetNoticesResponse::decode(platform::foundation::Data(bytes, size));
    } catch (const DecodingError&) {
        return 0;
    } catch (const platform::foundation::JsonError&) {
        return 0;
    }
    fuzz::check(reply.notices.size() <= GetNoticesResponse::kMaximumNotices, "at most the notice limit");
    for (const auto& notice : reply.notices) {
        fuzz::check(notice.title.size() <= GetNoticesResponse::kMaximumTextBytes &&
                        notice.message.size() <= GetNoticesResponse::kMaximumTextBytes,
                    "texts within the limit");
        if (notice.buttonUrl)
            if (auto url = platform::foundation::URL::parse(*notice.buttonUrl))
                (void)NoticeManager::isOpenableLink(*url);
    }
    fuzz::check(GetNoticesResponse::fromJSON(reply.toJSON()) == reply,
                "a reply read, written and read again is the same");
    return 0;
}
