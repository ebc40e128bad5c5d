// Answers of a record server as the client engine reads them: the first byte picks the status and
// the number of results expected, the rest is the body. The client takes a result or throws a
// cloud Error, nothing else. A query answer's records read straight from the text are the records
// the document's nodes decode to, with the same cursor, or the stream declines the text.
#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonStream.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::cloud;
namespace foundation = platform::foundation;

namespace {

bool sameRecord(const Record& a, const Record& b) {
    return a.recordType() == b.recordType() && a.recordID() == b.recordID() &&
           a.creationDate() == b.creationDate() && a.modificationDate() == b.modificationDate() &&
           a.creatorUserRecordID() == b.creatorUserRecordID() &&
           a.lastModifiedUserRecordID() == b.lastModifiedUserRecordID() &&
           a.recordChangeTag() == b.recordChangeTag() && a.fields() == b.fields() &&
           a.changedKeys() == b.changedKeys();
}

// The stream's page against the document's: records decoded from the nodes (assets handed out
// as a path, no download), the cursor checked as the client checks it.
void checkPage(std::string_view body) {
    static foundation::JsonStreamReader stream;
    static wire::StreamedPage page;
    if (!wire::readPage(body, stream, page)) {
        fuzz::check(page.records.empty() && !page.cursor, "a declined page is left empty");
        return;
    }
    wire::AssetCoding coding;
    coding.decode = [](const std::string& digest, std::uint64_t) { return Asset("/fetched/" + digest); };
    static foundation::JsonDocument document;
    std::vector<RecordPtr> records;
    std::optional<std::string> cursor;
    try {
        const foundation::JsonNode& root = document.read(body);
        fuzz::check(root.is_object(), "a streamed page is an object");
        const foundation::JsonNode* list = foundation::json::find(root, "records");
        fuzz::check(list && list->is_array(), "a streamed page has its records");
        for (const auto& record : *list)
            records.push_back(wire::decodeRecord(record, &coding));
        if (const auto* text = foundation::json::find(root, "cursor"); text && !text->is_null()) {
            fuzz::check(text->is_string() && !text->text().empty(), "a streamed cursor is text");
            cursor = std::string(text->text());
        }
    } catch (const foundation::JsonError&) {
        fuzz::check(false, "the document reads what the stream reads");
    } catch (const Error&) {
        fuzz::check(false, "the document decodes what the stream decodes");
    }
    fuzz::check(cursor == page.cursor, "the stream's cursor is the document's");
    fuzz::check(records.size() == page.records.size(), "the stream has the document's records");
    for (std::size_t i = 0; i < records.size(); ++i)
        fuzz::check(sameRecord(*records[i], *page.records[i]), "the stream's records are the document's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    static const int statuses[] = {200, 200, 200, 200, 400, 409, 429, 503};
    const int status = statuses[bytes[0] & 7];
    const std::size_t count = (bytes[0] >> 3) & 3;
    const auto body = fuzz::text(bytes + 1, size - 1);
    checkPage(body);
    try {
        auto json = ClientEngine::decodeAnswer(status, body, std::string("3"));
        fuzz::check(status == 200, "only a 200 answer gives a result");
        try {
            auto results = ClientEngine::decodeFetchAnswer(json, count);
            fuzz::check(results.size() == count, "a fetch answer has one result per identifier");
        } catch (const Error&) {
        }
        try {
            auto result = ClientEngine::decodeModifyAnswer(json, count, 1);
            fuzz::check(result.saves.size() == count && result.deletions.size() == 1,
                        "a modify answer has one result per item");
            for (const auto& save : result.saves)
                fuzz::check(save.record || save.error, "every save has a record or an error");
        } catch (const Error&) {
        }
    } catch (const Error& error) {
        fuzz::check(status != 200 || error.code() == Error::Code::internalError,
                    "an unreadable answer is an internal error");
    }
    return 0;
}
