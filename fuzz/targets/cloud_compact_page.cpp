// Compact query pages as the client engine reads them: any bytes give the page's records and
// cursor or an Error(invalidArguments), nothing else. A page that is read, written again by the
// server's writer, reads back to the same records and cursor, and a refused page is left empty.
// The cursor found ahead by the page's lengths alone is the one a page that is read carries.
// A record's stored compact form (its bytes alone) trimmed to desired keys is what the writer
// writes of the record trimmed to them, and any bytes taken as a stored form are appended whole
// or not at all.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/foundation/Json.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <algorithm>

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

// The record as an engine hands it out trimmed to `desiredKeys`: no changed keys, only those fields.
RecordPtr trimmed(const Record& record, const std::vector<std::string>& desiredKeys) {
    auto out = Record::make(record.recordType(), record.recordID());
    out->setSystemFields(record.systemFields());
    for (const auto& [key, value] : record.fields())
        if (std::find(desiredKeys.begin(), desiredKeys.end(), key) != desiredKeys.end())
            out->storeFetchedValue(key, value);
    return out;
}

// What a writer appends of one record after the page's header.
std::string recordBytes(const Record& record, const wire::AssetCoding* assets) {
    std::string page;
    wire::CompactPageWriter writer(page);
    const std::size_t header = page.size();
    writer.record(record, assets);
    return page.substr(header);
}

void checkStoredForm(const Record& record, const wire::AssetCoding* assets) {
    const std::string stored = recordBytes(record, assets);
    std::vector<DesiredKeys> variants = {std::nullopt, std::vector<std::string>{}};
    std::vector<std::string> some{"zz"};
    std::vector<std::string> all{"zz"};
    std::size_t place = 0;
    for (const auto& [key, value] : record.fields()) {
        all.push_back(key);
        if (place++ % 2 == 0)
            some.push_back(key);
    }
    variants.push_back(some);
    variants.push_back(all);
    for (const auto& desired : variants) {
        std::string page;
        wire::CompactPageWriter writer(page);
        const std::size_t header = page.size();
        fuzz::check(wire::appendStoredRecord(writer, stored, desired), "a record's stored form is copied");
        const std::string expected = desired ? recordBytes(*trimmed(record, *desired), assets) : stored;
        fuzz::check(page.substr(header) == expected, "a stored form trims as the record trims");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const wire::AssetCoding assets = coding();
    const auto body = fuzz::text(bytes, size);
    {
        // The bytes as a stored form: appended whole or not at all.
        std::string page;
        wire::CompactPageWriter writer(page);
        const std::string before = page;
        const DesiredKeys desired = size % 2 ? DesiredKeys(std::vector<std::string>{"a", "title"}) : std::nullopt;
        if (!wire::appendStoredRecord(writer, body, desired))
            fuzz::check(page == before, "bytes not taken append nothing");
        else
            fuzz::check(page.size() <= before.size() + body.size() + 10, "a stored form grows by its own bytes");
    }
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
    for (const auto& record : page.records)
        checkStoredForm(*record, &assets);
    return 0;
}
