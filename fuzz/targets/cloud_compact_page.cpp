// Compact query pages as the client engine reads them: any bytes give the page's records and
// cursor or an Error(invalidArguments), nothing else. A page that is read, written again by the
// server's writer, reads back to the same records and cursor, and a refused page is left empty.
// The cursor found ahead by the page's lengths alone is the one a page that is read carries.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/foundation/Json.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::cloud;

namespace {

bool sameRecord(const Record& a, const Record& b) {
    return a.recordType() == b.recordType() && a.recordID() == b.recordID() &&
           a.creationDate() == b.creationDate() && a.modificationDate() == b.modificationDate() &&
           a.creatorUserRecordID() == b.creatorUserRecordID() &&
           a.lastModifiedUserRecordID() == b.lastModifiedUserRecordID() &&
           a.recordChangeTag() == b.recordChangeTag() && a.fields() == b.fields() &&
           a.changedKeys() == b.changedKeys();
}

// Assets go out and come back by their digest and size, as a server's stored file and a client's
// download would.
wire::AssetCoding coding() {
    wire::AssetCoding assets;
    assets.decode = [](const std::string& digest, std::uint64_t size) {
        return Asset("/fetched/" + digest + "/" + std::to_string(size));
    };
    assets.encode = [](const Asset& asset) {
        const std::string path = asset.fileURL.string();
        const auto slash = path.rfind('/');
        return wire::Json{{"sha256", path.substr(9, 64)}, {"size", std::stoull(path.substr(slash + 1))}};
    };
    return assets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const wire::AssetCoding assets = coding();
    const auto body = fuzz::text(bytes, size);
    wire::StreamedPage page;
    try {
        wire::readCompactPage(body, page, &assets);
    } catch (const Error& error) {
        fuzz::check(error.code() == Error::Code::invalidArguments, "a refused page is invalidArguments");
        fuzz::check(page.records.empty() && !page.cursor, "a refused page is left empty");
        return 0;
    }
    const auto found = wire::compactPageCursor(body);
    fuzz::check((found ? std::optional<std::string>(*found) : std::nullopt) == page.cursor,
                "the cursor found ahead is the page's");
    std::string again;
    wire::CompactPageWriter writer(again);
    for (const auto& record : page.records) {
        try {
            writer.record(*record, &assets);
        } catch (const Error&) {
            fuzz::broken("a record the reader took cannot be written");
        }
    }
    writer.finish(page.cursor);
    fuzz::check(again.size() <= body.size(), "the writer's form is no longer than what was read");
    wire::StreamedPage reread;
    try {
        wire::readCompactPage(again, reread, &assets);
    } catch (const Error&) {
        fuzz::broken("the writer's page is refused");
    }
    fuzz::check(reread.cursor == page.cursor, "the cursor reads back");
    fuzz::check(reread.records.size() == page.records.size(), "every record reads back");
    for (std::size_t i = 0; i < page.records.size(); ++i)
        fuzz::check(sameRecord(*reread.records[i], *page.records[i]), "each record reads back the same");
    return 0;
}
