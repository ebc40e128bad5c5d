// The profile sync outbox's reading of its stored bytes: any bytes decode without a failure; an
// identity's entry that reads on its own is never lost beside an unreadable one; and what was read
// writes back to bytes that read whole as the same map.
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "Platform/foundation/Json.hpp"
#include "fuzz/FuzzSupport.hpp"

using marivolt::ProfileSyncOutbox;
using platform::foundation::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto input = fuzz::data(bytes, size);
    const ProfileSyncOutbox::Contents contents = ProfileSyncOutbox::decode(input);
    fuzz::check(contents.readWhole == contents.discarded.empty(), "every dropped part is reported");

    // Every member that decodes alone is kept, with the same value, in document order.
    auto document = platform::foundation::tryParseJson(input.view());
    if (document && document->is_object()) {
        std::size_t kept = 0;
        for (const auto& [scope, entry] : document->items()) {
            std::optional<ProfileSyncOutbox::PendingChanges> alone;
            try {
                alone = ProfileSyncOutbox::PendingChanges::fromJSON(entry);
            } catch (const platform::foundation::JsonError&) {
            }
            if (!alone)
                continue;
            fuzz::check(kept < contents.entries.size() && contents.entries[kept].first == scope &&
                            contents.entries[kept].second == *alone,
                        "a readable entry is kept beside unreadable ones");
            ++kept;
        }
        fuzz::check(kept == contents.entries.size(), "nothing is read that the document does not hold");
    } else {
        fuzz::check(contents.entries.empty() && !contents.readWhole,
                    "a document that is no object reads as empty");
    }

    platform::foundation::Data written;
    try {
        written = ProfileSyncOutbox::encode(contents);
    } catch (const platform::foundation::JsonError&) {
        fuzz::broken("text read from JSON writes back");
    }
    const auto again = ProfileSyncOutbox::decode(written);
    fuzz::check(again.readWhole, "written bytes read whole");
    fuzz::check(again.entries == contents.entries, "written bytes read as the same map");
    return 0;
}
