/*
 * Exercises the record server from several sides: as a separate process reached over HTTP, as a
 * Service object called directly, and through the parts that encode and decode its messages. Most
 * process tests start the server, fill it through a client and then compare replies, pages or
 * errors. Tests that need their own clock stop that process and open a Service on its folder, so
 * both work from the same stored records and cursor key. The fixture's temporary folder holds all
 * of this state and differs for each test.
 */
#include "CloudTestSupport.hpp"
#include "LoadRun.hpp"
#include "Platform/foundation/Json.hpp"
#include "WriterRounds.hpp"

#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/cloud/server/CursorSeal.hpp"
#include "Platform/cloud/server/Service.hpp"
#include "Platform/net/URLSession.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <tuple>

using namespace cloudtest;
using platform::foundation::Json;
namespace net = platform::net;

namespace {

// Part of every request path built here, and the container the clients open, so raw requests and
// clients see the same records.
constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

// A record server of its own, and requests to it as raw JSON.
class RecordServerTests : public ::testing::Test {
protected:
    // Must come before anything that uses the server's URL, since the pointer is empty until then.
    // The extra words go to the server process, which lets a test set its own limits.
    void start(std::vector<std::string> extra = {}) {
        server = std::make_unique<ServerProcess>(folder / "server", "_localUser", std::move(extra));
    }

    struct Reply {
        int status = 0;
        Json json;
        // Holds the header's text as it was received, so a test can tell a header that is absent
        // from one with an unexpected value.
        std::optional<std::string> retryAfter;
    };
    // Sends one request outside the client library, so the body may be malformed and the status is
    // seen as it came. The body is sent for POST only. Every answer is parsed as JSON, so it suits
    // only requests that are answered with JSON.
    Reply call(const std::string& method, const std::string& path, const std::string& body = {}) {
        net::URLRequest request(*platform::foundation::URL::parse(server->url() + path));
        request.httpMethod = method;
        if (method == "POST") {
            request.httpBody = platform::foundation::Data::fromString(body);
            request.setValue("application/json", "Content-Type");
        }
        auto [data, response] = session.dataSync(request);
        Reply reply{response.statusCode, Json(), response.value("Retry-After")};
        reply.json = platform::foundation::parseJson(data.view());
        return reply;
    }
    Reply post(const std::string& action, const Json& body, const std::string& container = kContainer) {
        return call("POST", "/v1/" + container + "/public/" + action, platform::foundation::writeJson(body));
    }

    // Each call makes a new container with its own settings. The sleep function returns at once,
    // so waits the client makes through it cost the test no time. The server must be running or
    // have run, because its URL is read here.
    std::shared_ptr<Container> client() {
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.tokenFile = folder / "no-token.json";
        settings.sleep = [](double) {};
        return Container::make(kContainer, settings);
    }

    // Saves "m0" to "m<count - 1>" of type "Marivolt" through a client, `fill` giving their fields.
    void saveNumbered(int count, const std::function<void(Record&, int)>& fill) {
        auto container = client();
        auto& database = container->publicCloudDatabase();
        // Records are saved one at a time in index order, each in a request of its own.
        for (int i = 0; i < count; ++i) {
            auto record = Record::make("Marivolt", RecordID("m" + std::to_string(i)));
            fill(*record, i);
            database.save(*record);
        }
    }

    platform::foundation::TemporaryDirectory folder{"cloud-server"};
    std::unique_ptr<ServerProcess> server;
    net::URLSession session;
};

// Arguments must already be in wire form, as stringValue makes them, and stand in the order of the
// placeholders in the format.
Json queryBody(const std::string& format, Json arguments) {
    return Json{{"query",
                 {{"recordType", "Marivolt"},
                  {"predicate", {{"format", format}, {"arguments", std::move(arguments)}}}}}};
}

Json stringValue(const std::string& text) {
    return Json{{"type", "string"}, {"value", text}};
}

TEST_F(RecordServerTests, RefusalsAreClearErrorsAndTheServerAnswersTheNextRequest) {
    // Of the cases below only the one padded with 70000 characters passes this limit. The
    // 17000-character predicate and the long lists stay below it, so their refusals must come from
    // their own limits.
    start({"--max-body", "65536"});
    auto database = client();
    for (int i = 0; i < 3; ++i)
        database->publicCloudDatabase().save(*Record::make("Marivolt", RecordID("m" + std::to_string(i))));
    // One record of the three is taken here, so the cursor still has two to give. Those two are
    // what each later check expects.
    auto first = post("query", Json{{"query", {{"recordType", "Marivolt"}}}, {"resultsLimit", 1}});
    ASSERT_EQ(first.status, 200);
    const std::string cursor = first.json.at("cursor");
    std::string altered = cursor;
    // The new character always differs from the old one and still belongs to the cursor's
    // alphabet, so the text stays decodable and only its content is wrong.
    altered[altered.size() / 4] = altered[altered.size() / 4] == 'A' ? 'B' : 'A';

    // Placeholders and arguments grow together, 300 of each, so the predicate is well formed and
    // only its size can be the reason for the refusal.
    Json manyArguments = Json::array();
    std::string manyFormat;
    for (int i = 0; i < 300; ++i) {
        manyFormat += (i ? " OR " : "") + std::string("title == %@");
        manyArguments.push_back(stringValue("x"));
    }
    // The 1001 values travel as a single list argument, which tests the limit on a list and not
    // the one on the number of arguments.
    Json longList = Json::array();
    for (int i = 0; i < 1001; ++i)
        longList.push_back(stringValue(std::to_string(i)));
    // Each NOT adds one level around the comparison, which gives a valid predicate of more than 40
    // levels.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "NOT ";
    // The 401 deletions take only some 9 KB, far below the body limit, so the 413 they get comes
    // from the number of records.
    Json tooMany = Json::array();
    for (int i = 0; i < 401; ++i)
        tooMany.push_back(Json{{"recordName", "d" + std::to_string(i)}});

    // One refused request with the error code and HTTP status it must produce. The body is raw
    // text because some cases are not JSON at all.
    struct Case {
        const char* what;
        std::string action;
        std::string body;
        Error::Code code;
        int status;
    };
    auto text = [](const Json& json) { return platform::foundation::writeJson(json); };
    // Invalid arguments are expected as 400 and exceeded limits as 413. The number 1e999 is
    // correct JSON grammar but too large for a double, so it has to be written as text and cannot
    // come from a Json value.
    const Case cases[] = {
        {"malformed JSON", "fetch", "{\"recordIDs\": [", Error::Code::invalidArguments, 400},
        {"not an object", "fetch", "[1, 2]", Error::Code::invalidArguments, 400},
        {"unknown value kind", "modify",
         R"({"saves": [{"recordType": "Marivolt", "recordID": {"recordName": "x"},
             "fields": {"title": {"type": "complex", "value": 1}}}]})",
         Error::Code::invalidArguments, 400},
        {"non-finite real", "modify",
         R"({"saves": [{"recordType": "Marivolt", "recordID": {"recordName": "x"},
             "fields": {"ratio": {"type": "real", "value": 1e999}}}]})",
         Error::Code::invalidArguments, 400},
        {"oversized body", "fetch",
         text(Json{{"recordIDs", Json::array()}, {"padding", std::string(70000, 'x')}}),
         Error::Code::limitExceeded, 413},
        {"predicate text over its limit", "query",
         text(queryBody("title == '" + std::string(17000, 'a') + "'", Json::array())),
         Error::Code::invalidArguments, 400},
        {"too many predicate arguments", "query", text(queryBody(manyFormat, manyArguments)),
         Error::Code::invalidArguments, 400},
        {"predicate list over its limit", "query",
         text(queryBody("title IN %@", Json::array({Json{{"type", "list"}, {"value", longList}}}))),
         Error::Code::invalidArguments, 400},
        {"predicate nested too deep", "query", text(queryBody(deep + "title == 'a'", Json::array())),
         Error::Code::invalidArguments, 400},
        {"malformed predicate", "query", text(queryBody("title ==", Json::array())),
         Error::Code::invalidArguments, 400},
        {"altered cursor", "query", text(Json{{"cursor", altered}}), Error::Code::invalidArguments, 400},
        {"forged cursor", "query", text(Json{{"cursor", "eyJyb3ciOjB9.AAAA"}}), Error::Code::invalidArguments,
         400},
        {"too many records", "modify", text(Json{{"deletions", tooMany}}), Error::Code::limitExceeded, 413},
    };
    for (const auto& c : cases) {
        auto reply = call("POST", std::string("/v1/") + kContainer + "/public/" + c.action, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.json.at("error").at("code"), static_cast<int>(c.code)) << c.what;
        EXPECT_EQ(reply.json.at("error").at("name"), Error::codeName(c.code)) << c.what;
        EXPECT_FALSE(reply.json.at("error").at("description").get<std::string>().empty()) << c.what;
        // The server goes on answering.
        auto next = post("query", Json{{"cursor", cursor}});
        // The same cursor is used after every case, so a refusal must neither stop the server nor
        // use up or spoil a cursor already handed out.
        ASSERT_EQ(next.status, 200) << "after " << c.what;
        EXPECT_EQ(next.json.at("records").size(), 2u) << "after " << c.what;
    }

    // A cursor of one container does not open another's.
    auto foreign = post("query", Json{{"cursor", cursor}}, "iCloud.com.pelwarn.Other");
    // The cursor itself is intact, as the loop above has shown, so only the container named in the
    // path can be the cause.
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(foreign.json.at("error").at("code"), 12);
    // Unusable container names and unknown requests are refused too.
    EXPECT_EQ(post("fetch", Json{{"recordIDs", Json::array()}}, "bad!name").json.at("error").at("code"), 5);
    EXPECT_EQ(call("GET", "/v2/x/account").status, 400);
}

// The same queries paged by a client that asks for compact pages and by one that reads JSON give
// the same records, field by field, and the same pages; a request that does not ask is answered
// with JSON, and an error with JSON whatever was asked.
TEST_F(RecordServerTests, CompactAndJsonPagesHoldTheSameRecords) {
    start();
    // Builds two clients that differ only in their folder and in the page format they ask for.
    // Separate folders keep the files downloaded by one from standing in for those of the other.
    const auto clientOf = [&](const char* name, bool compact) {
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.folder = folder / name;
        settings.tokenFile = folder / "no-token.json";
        settings.sleep = [](double) {};
        settings.compactQueryPages = compact;
        return Container::make(kContainer, settings);
    };
    auto compactClient = clientOf("compact", true);
    auto jsonClient = clientOf("json", false);
    {
        std::ofstream(folder / "picture.jpg") << "the picture's bytes";
    }
    std::vector<RecordPtr> saves;
    for (int i = 0; i < 90; ++i) {
        auto record = Record::make("Marivolt", RecordID("r" + std::to_string(i)));
        // The accent, quotes, slash and newline all need care in JSON text, so a difference in
        // escaping between the two formats would show in this field.
        record->setValue("title", FieldValue("T\u00e9 \"" + std::to_string(i) + "\"/\n"));
        // Ranks repeat every seven records, so a sort by rank alone has many ties. The first query
        // settles them by ratio, which is different for each record.
        record->setValue("rank", FieldValue(i % 7));
        // Most of these fractions have no exact binary form, so a format that rounded them while
        // writing would fail the comparison.
        record->setValue("ratio", FieldValue(1.0 / (i + 1)));
        // The fraction .125 is exact in binary, so equality can be asked of dates that do not fall
        // on a whole second.
        record->setValue("seen", FieldValue(Date(700000000.125 + i)));
        // The empty string is a list member in its own right and must not be dropped by either
        // format.
        record->setValue("keywords", FieldValue(FieldValue::List{FieldValue("k" + std::to_string(i % 3)), FieldValue("")}));
        if (i % 4 == 0)
            record->setValue("blob", FieldValue(Data{0, static_cast<std::uint8_t>(i), 255}));
        // Record r0 also refers to itself, and all the others refer to a record saved in the same
        // batch.
        if (i % 5 == 0)
            record->setValue("origin", FieldValue(Reference(RecordID("r0"), ReferenceAction::deleteSelf)));
        // Only r1, r31 and r61 carry the picture, so pages with an asset and pages without one
        // both occur.
        if (i % 30 == 1)
            record->setValue("picture", FieldValue(Asset(folder / "picture.jpg")));
        saves.push_back(record);
    }
    compactClient->publicCloudDatabase().modifyRecords(saves, {});

    // Reads a query to its end in pages of seven and keeps the page boundaries, so a caller can
    // compare where pages break as well as what they hold.
    const auto pages = [](Container& container, const Query& query, const DesiredKeys& desired) {
        auto& database = container.publicCloudDatabase();
        std::vector<std::vector<RecordPtr>> out;
        auto response = database.records(query, std::nullopt, desired, 7);
        for (;;) {
            out.emplace_back();
            // A result without a record fails the test but does not stop the paging, so the
            // remaining pages are still read.
            for (const auto& [id, result] : response.matchResults) {
                EXPECT_TRUE(result.record) << id.recordName;
                if (result.record)
                    out.back().push_back(result.record);
            }
            if (!response.cursor)
                return out;
            // The desired keys are passed again with each page; the call takes them next to the
            // cursor.
            response = database.records(*response.cursor, desired, 7);
        }
    };
    // Two clients hold the same asset under different paths, so the files' bytes have to be
    // compared and not the values.
    const auto fileOf = [](const FieldValue& value) {
        std::ifstream in(value.asset()->fileURL);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const Query queries[] = {
        Query("Marivolt", Predicate::fromFormat("rank >= %@", {FieldValue(2)}), {{"rank", false}, {"ratio", true}}),
        Query("Marivolt", Predicate(), {{"creationDate", false}}),
    };
    // Three different requests: no list at all, a list with one key that no record has, and an
    // empty list. Both formats must treat each of them alike.
    const DesiredKeys desiredKeys[] = {std::nullopt, std::vector<std::string>{"title", "picture", "absent"},
                                       std::vector<std::string>{}};
    std::size_t compared = 0;
    for (const auto& query : queries) {
        for (const auto& desired : desiredKeys) {
            const auto compact = pages(*compactClient, query, desired);
            const auto json = pages(*jsonClient, query, desired);
            // Asserted, not just expected, because the loop below uses one index for both lists of
            // pages.
            ASSERT_EQ(compact.size(), json.size());
            for (std::size_t page = 0; page < compact.size(); ++page) {
                ASSERT_EQ(compact[page].size(), json[page].size()) << "page " << page;
                for (std::size_t i = 0; i < compact[page].size(); ++i) {
                    const Record& a = *compact[page][i];
                    const Record& b = *json[page][i];
                    SCOPED_TRACE(a.recordID().recordName);
                    EXPECT_EQ(a.recordType(), b.recordType());
                    EXPECT_EQ(a.recordID(), b.recordID());
                    EXPECT_EQ(a.creationDate(), b.creationDate());
                    EXPECT_EQ(a.modificationDate(), b.modificationDate());
                    EXPECT_EQ(a.creatorUserRecordID(), b.creatorUserRecordID());
                    EXPECT_EQ(a.lastModifiedUserRecordID(), b.lastModifiedUserRecordID());
                    EXPECT_EQ(a.recordChangeTag(), b.recordChangeTag());
                    EXPECT_EQ(a.changedKeys(), b.changedKeys());
                    // The keys must agree before the values are looked up by key in the other
                    // record below.
                    ASSERT_EQ(a.allKeys(), b.allKeys());
                    for (const auto& [key, value] : a.fields()) {
                        const FieldValue& other = b.fields().at(key);
                        // Each client downloads assets into its own folder: the same bytes.
                        if (value.asset())
                            EXPECT_EQ(fileOf(value), fileOf(other));
                        else
                            EXPECT_EQ(value, other) << key;
                    }
                    ++compared;
                }
            }
        }
    }
    // Guards against loops that pass because they compared nothing. Ranks 2 to 5 occur 13 times
    // each and rank 6 occurs 12 times, so the first query finds 64 records and the second all 90.
    // With three key lists each that makes 462 comparisons, above the 384 asked for.
    EXPECT_GE(compared, 6u * 64u);

    // What each kind of request is answered with.
    const auto raw = [&](const std::string& body, const std::optional<std::string>& accept) {
        // Built by hand because the Accept header is what is being tested, and the fixture's call
        // neither sets it nor returns the content type.
        net::URLRequest request(*platform::foundation::URL::parse(server->url() + "/v1/" + kContainer +
                                                                  "/public/query"));
        request.httpMethod = "POST";
        request.httpBody = platform::foundation::Data::fromString(body);
        request.setValue("application/json", "Content-Type");
        if (accept)
            request.setValue(*accept, "Accept");
        return session.dataSync(request);
    };
    // Rank 4 belongs to r4, r11 and so on up to r88, which is 13 records. The pictures are on r1,
    // r31 and r61, whose ranks are 1, 3 and 5, so this page needs no asset handling.
    const std::string good = platform::foundation::writeJson(queryBody("rank == %@", Json::array({{{"type", "int64"}, {"value", 4}}})));
    const std::string compactType(wire::kCompactPageType);
    for (const std::optional<std::string>& accept :
         {std::optional<std::string>(), std::optional<std::string>("application/json"), std::optional<std::string>("*/*")}) {
        auto [data, response] = raw(good, accept);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.value("Content-Type").value_or(""), "application/json");
        EXPECT_TRUE(platform::foundation::parseJson(data.view()).contains("records"));
    }
    {
        // Names the compact type first and JSON at a lower weight, so the server has to find its
        // type within a list.
        auto [data, response] = raw(good, compactType + ", application/json;q=0.5");
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_TRUE(wire::isCompactPageType(response.value("Content-Type").value_or("")));
        wire::StreamedPage page;
        wire::readCompactPage(data.view(), page, nullptr);
        EXPECT_EQ(page.records.size(), 13u); // rank 4 of 0..89, none with an asset
    }
    {
        // A number as the record type makes the query invalid. Only the compact type is accepted
        // here, and the error must still come as JSON.
        auto [data, response] = raw(platform::foundation::writeJson(Json{{"query", {{"recordType", 5}}}}), compactType);
        EXPECT_EQ(response.statusCode, 400);
        EXPECT_EQ(response.value("Content-Type").value_or(""), "application/json");
        EXPECT_TRUE(platform::foundation::parseJson(data.view()).contains("error"));
    }
}

TEST_F(RecordServerTests, CursorsSurviveARestartAndExpire) {
    start();
    std::optional<QueryCursor> cursor;
    {
        auto container = client();
        auto& database = container->publicCloudDatabase();
        // Ranks 0 to 4 sorted downwards put m4 and m3 on the first page of two. The cursor
        // therefore stands before m2, and m2, m1 and m0 are what it must give after the restart.
        for (int i = 0; i < 5; ++i) {
            auto record = Record::make("Marivolt", RecordID("m" + std::to_string(i)));
            record->setValue("rank", FieldValue(i));
            database.save(*record);
        }
        cursor =
            database.records(Query("Marivolt", Predicate(), {{"rank", false}}), std::nullopt, std::nullopt, 2)
                .cursor;
        // Checked before the restart, since the code below reads the cursor without asking again.
        ASSERT_TRUE(cursor);
    } // the client's kept-alive connection goes with it, so the server stops at once
    // The new process shares only the folder with the old one, so the cursor can open only if the
    // key that sealed it was kept there.
    server->restart();
    auto container = client();
    EXPECT_EQ(names(container->publicCloudDatabase().records(*cursor, std::nullopt, 10)),
              (std::vector<std::string>{"m2", "m1", "m0"}));
    container.reset();
    // The key file may be read and written by its owner and by nobody else; whoever can read it
    // could seal cursors of their own.
    auto keyMode = std::filesystem::status(folder / "server/cursor-key").permissions();
    EXPECT_EQ(keyMode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A day later the same cursor is refused (the service on the same folder, with a later clock).
    server->stop();
    platform::cloud::server::ServiceSettings settings;
    settings.folder = folder / "server";
    // The lambda holds this variable by reference, so adding to it moves the service's clock
    // without any waiting.
    double now = Date::now().timeIntervalSinceReferenceDate();
    settings.now = [&now] { return Date(now); };
    platform::cloud::server::Service service(settings);
    std::string body = platform::foundation::writeJson(Json{{"cursor", cursor->state().sealed}});
    // The answer before the clock moves shows that this service accepts the cursor. Without it,
    // the later refusal could have another cause than age.
    EXPECT_EQ(service.handle("POST", std::string("/v1/") + kContainer + "/public/query", body).status, 200);
    // The next test accepts a cursor at 23 hours and refuses it at 25, so 25 hours lies past the
    // limit.
    now += 25 * 3600;
    auto stale = service.handle("POST", std::string("/v1/") + kContainer + "/public/query", body);
    EXPECT_EQ(stale.status, 400);
    EXPECT_NE(stale.body.find("expired"), std::string::npos);
}

// The server keeps the cursors it issued last, so the request paging on with one is answered
// without reading it again: such a cursor must be refused and answered exactly as one read from
// its text (another database, expiry, an altered text, one issued long ago or by another process).
TEST_F(RecordServerTests, CursorsIssuedLatelyAreAnsweredAsCursorsReadFromTheirText) {
    start();
    // The ranks run 0, 1, 2, 0, 1, 2, 0. Sorted downwards, m2 and m5 come first, then m1 and m4,
    // then m0, m3 and m6, which leaves ties both within and across pages.
    saveNumbered(7, [](Record& record, int i) { record.setValue("rank", FieldValue(i % 3)); });
    // The process has to end first, as the services below work on its folder from inside the test.
    server->stop();
    using platform::cloud::server::Service;
    platform::cloud::server::ServiceSettings settings;
    settings.folder = folder / "server";
    double now = Date::now().timeIntervalSinceReferenceDate();
    settings.now = [&now] { return Date(now); };
    const std::string path = std::string("/v1/") + kContainer + "/public/query";
    const Json first{{"query", {{"recordType", "Marivolt"}, {"sortDescriptors", {{{"key", "rank"}, {"ascending", false}}}}}},
                     {"resultsLimit", 2}};
    // The path is a parameter so that a cursor can be presented to a container it was not made
    // for.
    auto answerAt = [&](Service& service, const std::string& sealed, const std::string& at) {
        return service.handle("POST", at, platform::foundation::writeJson(Json{{"cursor", sealed}, {"resultsLimit", 2}}));
    };
    auto answer = [&](Service& service, const std::string& sealed) { return answerAt(service, sealed, path); };
    // Every page's names and the cursor it hands on, paging to the end.
    struct Paging {
        // Holds one cursor fewer than pages, because the last page has none to hand on. Cursor
        // number i leads to page i + 1.
        std::vector<std::vector<std::string>> pages;
        std::vector<std::string> cursors;
    };
    // Follows the cursors until an answer has none and records every page on the way. Only the
    // first request carries the query; the later ones rely on the cursor alone.
    auto pageThrough = [&](Service& service) {
        Paging paging;
        auto reply = service.handle("POST", path, platform::foundation::writeJson(first));
        for (;;) {
            EXPECT_EQ(reply.status, 200) << reply.body;
            Json json = platform::foundation::parseJson(reply.body);
            std::vector<std::string> page;
            for (const auto& record : json.at("records"))
                page.push_back(record.at("recordID").at("recordName").get<std::string>());
            paging.pages.push_back(std::move(page));
            // An absent cursor and one written as null both mean the last page.
            const Json* cursor = platform::foundation::json::find(json, "cursor");
            if (!cursor || cursor->is_null())
                return paging;
            paging.cursors.push_back(cursor->get<std::string>());
            reply = answer(service, paging.cursors.back());
        }
    };
    // Recovers the payload from the part before the dot. It is base64 in the URL alphabet without
    // padding, so '-' and '_' are mapped back and '=' added up to a multiple of four: six
    // characters get two.
    auto payloadOf = [](const std::string& sealed) {
        std::string text = sealed.substr(0, sealed.find('.'));
        for (auto& c : text)
            c = c == '-' ? '+' : c == '_' ? '/' : c;
        while (text.size() % 4)
            text += '=';
        return std::string(platform::foundation::Data::fromBase64(text)->view());
    };

    Service kept(settings);
    const Paging paged = pageThrough(kept);
    // Seven records in pages of two make four pages, the last with a single record, and so three
    // cursors.
    ASSERT_EQ(paged.pages.size(), 4u);
    EXPECT_EQ(paged.pages[0], (std::vector<std::string>{"m2", "m5"}));
    for (const auto& sealed : paged.cursors) {
        // The payload is the text its JSON object writes, so any server reads it.
        const std::string payload = payloadOf(sealed);
        // Parsing the payload and writing it again must reproduce it exactly. Slashes are left
        // unescaped because the payload is written that way.
        EXPECT_EQ(platform::foundation::writeJson(platform::foundation::parseJson(payload), {.escapeSlashes = false}),
                  payload);
    }

    // The same pages from a server that reads every cursor from its text, and each server's
    // cursors taken by the other.
    ::setenv("MARIVOLT_CLOUDD_OPEN_EVERY_CURSOR", "1", 1);
    // The variable is set only while this object is constructed, so it affects this service and
    // not the one made before it.
    Service reading(settings);
    ::unsetenv("MARIVOLT_CLOUDD_OPEN_EVERY_CURSOR");
    const Paging read = pageThrough(reading);
    // Only the pages are compared here; the cursors are judged by the answers they get in the loop
    // below.
    EXPECT_EQ(read.pages, paged.pages);
    for (std::size_t i = 0; i < paged.cursors.size(); ++i) {
        // Each cursor goes to both services, the one that issued it and the other. The whole
        // bodies must agree, including the cursor that each answer hands on.
        EXPECT_EQ(answer(reading, paged.cursors[i]).body, answer(kept, paged.cursors[i]).body);
        EXPECT_EQ(answer(kept, read.cursors[i]).body, answer(reading, read.cursors[i]).body);
    }

    // Refusals of a cursor just issued, each as the server reading it from its text says it.
    const std::string latest = paged.cursors.back();
    // The changed character, a third of the way in, is always replaced by a different one, so this
    // is a near copy of a cursor the service still remembers.
    std::string altered = latest;
    altered[altered.size() / 3] = altered[altered.size() / 3] == 'A' ? 'B' : 'A';
    const std::string otherContainer = "/v1/iCloud.com.pelwarn.Other/public/query";
    for (const auto& [sealed, at, message] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {latest, otherContainer, "belongs to another database"},
             {altered, path, "not one this server made"}}) {
        // Sent to the service that issued the cursor, where remembering it could wrongly skip the
        // check of its database or its text.
        auto refusal = answerAt(kept, sealed, at);
        EXPECT_EQ(refusal.status, 400);
        EXPECT_NE(refusal.body.find(message), std::string::npos) << refusal.body;
        // The wording must match too, so a client cannot tell from an error which way the cursor
        // was read.
        EXPECT_EQ(refusal.body, answerAt(reading, sealed, at).body);
    }
    // The clock goes to 23 hours, where the cursor is still good, and then to 25, where it is not.
    // Being remembered must not lengthen a cursor's life.
    now += 23 * 3600;
    EXPECT_EQ(answer(kept, latest).status, 200);
    now += 2 * 3600;
    auto stale = answer(kept, latest);
    EXPECT_EQ(stale.status, 400);
    EXPECT_NE(stale.body.find("expired"), std::string::npos) << stale.body;
    EXPECT_EQ(stale.body, answer(reading, latest).body);
    // Back to the time of issue; otherwise the cursors used below would be refused as expired.
    now -= 25 * 3600;

    // A cursor issued before many others is read from its text again and answers the same.
    const std::string early = paged.cursors.front();
    const std::string earlyPage = answer(kept, early).body;
    // The second cursor leads to the third of four pages, so each of these answers has a cursor to
    // hand on. Twice as many are asked for as the service keeps.
    for (std::size_t i = 0; i < 2 * Service::kIssuedCursorsKept; ++i)
        ASSERT_EQ(answer(kept, paged.cursors[1]).status, 200);
    EXPECT_EQ(answer(kept, early).body, earlyPage);
}

// Paging on, the server makes the next compact page while the client reads the last one. What it
// hands out must be what a fresh read gives at the time of the request, byte for byte: after a
// write through this server or through another writer of the same file, for another limit or
// other desired keys, the page is read afresh.
TEST_F(RecordServerTests, APageMadeAheadIsWhatAFreshReadGivesAtTheTimeOfTheRequest) {
    start();
    // Ranks equal the indexes, so the order is m8 down to m0 and each page of three can be read
    // off directly.
    saveNumbered(9, [](Record& record, int i) {
        record.setValue("rank", FieldValue(i));
        record.setValue("title", FieldValue("title " + std::to_string(i)));
    });
    server->stop();
    using platform::cloud::server::Service;
    const std::string path = std::string("/v1/") + kContainer + "/public/query";
    const std::string modifyPath = std::string("/v1/") + kContainer + "/public/modify";
    const std::string compact(platform::cloud::wire::kCompactPageType);
    const Json first{{"query", {{"recordType", "Marivolt"}, {"sortDescriptors", {{{"key", "rank"}, {"ascending", false}}}}}},
                     {"resultsLimit", 3}};
    // Takes an answer in the compact format only; the requests in this test all ask for it.
    auto names = [](const platform::cloud::server::Answer& answer) {
        platform::cloud::wire::StreamedPage page;
        platform::cloud::wire::readCompactPage(answer.body, page);
        std::vector<std::string> result;
        for (const auto& record : page.records)
            result.push_back(record->recordID().recordName);
        return result;
    };
    // m4 raised to the top: it leaves the second page.
    auto raise = [&](Service& writer) {
        // The record is made anew with the rank alone, not fetched first, so it carries nothing
        // over from the stored m4. That is why the request names the save policy itself.
        auto record = Record::make("Marivolt", RecordID("m4"));
        record->setValue("rank", FieldValue(100));
        Json body{{"saves", Json::array({platform::cloud::wire::encodeRecord(*record)})},
                  {"savePolicy", platform::cloud::wire::savePolicyName(SavePolicy::allKeys)}};
        auto saved = writer.handle("POST", modifyPath, platform::foundation::writeJson(body));
        ASSERT_EQ(saved.status, 200) << saved.body;
        // A failure of a single record can be reported inside a successful answer, so the body is
        // searched as well as the status.
        ASSERT_EQ(saved.body.find("error"), std::string::npos) << saved.body;
    };
    struct Case {
        const char* what;
        int limit;
        Json desiredKeys;
        int write; // 0: none, 1: through the server that pages, 2: through another one on the same file
        // Tells whether the second page may come from the one made ahead. Both ways give a correct
        // page, so the counter is needed to see which was taken.
        bool servedAhead;
        std::vector<std::string> page;
    };
    // The first page is m8, m7 and m6 in every case, so the next is m5, m4 and m3. Once m4 has
    // rank 100 it sorts above the cursor's place, and the page becomes m5, m3 and m2.
    const std::vector<Case> cases{
        {"nothing between", 3, nullptr, 0, true, {"m5", "m4", "m3"}},
        {"a write through this server", 3, nullptr, 1, false, {"m5", "m3", "m2"}},
        {"a write through another server", 3, nullptr, 2, false, {"m5", "m3", "m2"}},
        {"another limit", 2, nullptr, 0, false, {"m5", "m4"}},
        {"other desired keys", 3, Json::array({"rank"}), 0, false, {"m5", "m4", "m3"}},
    };
    int index = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        platform::cloud::server::ServiceSettings settings;
        // Every case gets its own copy of the stored records, so m4 raised in one case is back in
        // its place in the next.
        settings.folder = folder / ("ahead-" + std::to_string(index++));
        std::filesystem::copy(folder / "server", settings.folder, std::filesystem::copy_options::recursive);
        // The write goes through a service without a token, so the service is given the user it
        // acts for.
        settings.developmentUser = "_localUser";
        const double now = Date::now().timeIntervalSinceReferenceDate();
        // The clock is fixed and copied into the lambda, so times cannot make two otherwise equal
        // answers differ byte for byte.
        settings.now = [now] { return Date(now); };
        Service paging(settings);
        // A second service on the same folder stands for another writer whose changes the paging
        // service does not see pass through itself.
        Service other(settings);
        auto firstPage = paging.handle("POST", path, platform::foundation::writeJson(first), {}, compact);
        ASSERT_EQ(firstPage.status, 200) << firstPage.body;
        ASSERT_EQ(names(firstPage), (std::vector<std::string>{"m8", "m7", "m6"}));
        platform::cloud::wire::StreamedPage read;
        platform::cloud::wire::readCompactPage(firstPage.body, read);
        ASSERT_TRUE(read.cursor);
        // The page is made in the background. Waiting here ensures that it exists before the
        // write, so the cases with a write really do meet an outdated page.
        paging.awaitPagesAhead();
        if (each.write == 1)
            raise(paging);
        if (each.write == 2)
            raise(other);
        // A null entry asks for no particular keys, as in the first request. The limit and the
        // keys are the two values that can differ from those the page was made for.
        Json next{{"cursor", *read.cursor}, {"resultsLimit", each.limit}, {"desiredKeys", each.desiredKeys}};
        auto second = paging.handle("POST", path, platform::foundation::writeJson(next), {}, compact);
        EXPECT_EQ(paging.pagesAheadServed(), each.servedAhead ? 1u : 0u);
        EXPECT_EQ(names(second), each.page);
        ::setenv("MARIVOLT_CLOUDD_NO_PAGES_AHEAD", "1", 1);
        // Made after the write and with pages ahead switched off during construction, so its
        // answer is read from the current records and serves as the measure.
        Service fresh(settings);
        ::unsetenv("MARIVOLT_CLOUDD_NO_PAGES_AHEAD");
        auto expected = fresh.handle("POST", path, platform::foundation::writeJson(next), {}, compact);
        EXPECT_EQ(second.status, expected.status);
        EXPECT_EQ(second.contentType, expected.contentType);
        EXPECT_EQ(second.body, expected.body);
        // The page after it is made ahead again (a cursor sealed from a page made ahead too).
        paging.awaitPagesAhead();
        // Reads the second answer into the same page object, whose cursor is then the one for the
        // third page.
        platform::cloud::wire::readCompactPage(second.body, read);
        ASSERT_TRUE(read.cursor);
        next["cursor"] = *read.cursor;
        auto third = paging.handle("POST", path, platform::foundation::writeJson(next), {}, compact);
        // The third request repeats the limit and keys of the second with no write between, so it
        // is served ahead in every case. The count therefore grows by one, to 2 where the second
        // page was served ahead and to 1 elsewhere.
        EXPECT_EQ(paging.pagesAheadServed(), each.servedAhead ? 2u : 1u);
        EXPECT_EQ(third.body, fresh.handle("POST", path, platform::foundation::writeJson(next), {}, compact).body);
    }
}

// A connected socket that sends nothing: the server keeps a worker (or a queue place) for it.
class IdleConnection {
public:
    // Returns once the connection is made, which does not yet mean that a worker has taken it;
    // tests that depend on that wait a moment afterwards.
    explicit IdleConnection(int port) {
        // Closed on exec, so a child process started meanwhile does not inherit the socket and
        // keep the connection open.
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    // Closing the socket is what frees the server's worker or queue place, so the object's scope
    // decides how long that is held.
    ~IdleConnection() { ::close(descriptor_); }
    // Repeats until all bytes are handed over, as one call may take only part of them.
    // MSG_NOSIGNAL turns a connection closed by the server into an error here, where SIGPIPE would
    // end the whole test program.
    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            auto sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                throw std::runtime_error("cannot send");
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    // Reads until the server closes the connection or an error occurs. The request must therefore
    // ask for the connection to be closed, or this waits for as long as the server keeps it open.
    std::string receiveAll() const {
        std::string out;
        char buffer[4096];
        ssize_t count;
        while ((count = ::recv(descriptor_, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, static_cast<std::size_t>(count));
        return out;
    }

private:
    int descriptor_ = -1;
};

TEST_F(RecordServerTests, AFullRequestQueueIsAnsweredWithServiceUnavailableAndRetryAfter) {
    // One worker and one queue place make the server full with two connections. The timeout of 3
    // seconds is long enough for both to be held while the checks run.
    start({"--threads", "1", "--queue", "1", "--retry-after", "7", "--timeout", "3"});
    {
        IdleConnection busy(server->port()); // taken by the only worker
        // Gives the worker time to take the first connection off the queue, so that the second
        // finds the queue place free.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        IdleConnection waiting(server->port()); // fills the queue
        std::this_thread::sleep_for(std::chrono::milliseconds(150));

        auto container = client();
        try {
            container->publicCloudDatabase().record(RecordID("any"));
            FAIL() << "expected serviceUnavailable";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::serviceUnavailable);
            // The 7 comes from the server's --retry-after argument and must reach the caller as a
            // number.
            EXPECT_EQ(error.retryAfterSeconds(), 7.0);
        }
        // The same refusal without the client library, which shows the status and header
        // themselves.
        auto raw = call("GET", std::string("/v1/") + kContainer + "/account");
        EXPECT_EQ(raw.status, 503);
        EXPECT_EQ(raw.retryAfter, "7");
    }
    // Once the connections go, requests are served again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // The server may need a moment to notice that both connections are closed, so a refusal is
    // tried again every 50 ms until the deadline.
    while (std::chrono::steady_clock::now() < deadline &&
           (status = call("GET", std::string("/v1/") + kContainer + "/account").status) != 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status, 200);
}

TEST_F(RecordServerTests, AShortLoadRunGetsAnAnswerForEveryRequest) {
    start({"--threads", "16"});
    expectShortLoadRunAnswersEveryRequest(server->url(), folder / "load", 2);
}

TEST_F(RecordServerTests, StoppingFinishesTheRequestInFlight) {
    start();
    std::string body = platform::foundation::writeJson(
        Json{{"saves", Json::array({wire::encodeRecord(*Record::make("Marivolt", RecordID("late")))})}});
    IdleConnection connection(server->port());
    // The header announces the whole body but only half of it follows, so the server has begun a
    // request it cannot yet answer. Connection: close makes the server end the connection
    // afterwards, which receiveAll needs.
    connection.send(std::string("POST /v1/") + kContainer +
                    "/public/modify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Connection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
    // Time for the server to start reading; a request it had not yet taken up would not test the
    // same thing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->process().terminate(); // the server stops listening; the request is still being read
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    connection.send(body.substr(body.size() / 2));
    auto answer = connection.receiveAll();
    // Searching backwards from position 0 can match only at the start, so this tests the status
    // line's beginning.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(server->stop(), (platform::foundation::ProcessTermination{}));
    // A restarted server must find the record, which shows that the 200 stood for a stored write
    // and not just for an answer sent on the way out.
    server->restart();
    EXPECT_NO_THROW(client()->publicCloudDatabase().record(RecordID("late")));
}

TEST_F(RecordServerTests, AcknowledgedWritesSurviveAKilledServerAndBatchesAreWholeOrAbsent) {
    start();
    {
        auto container = client();
        for (int i = 0; i < 5; ++i)
            container->publicCloudDatabase().save(*Record::make("Crash", RecordID("r" + std::to_string(i))));
    }
    // Seeded differently on every run, so that over time the kill falls at many different points
    // of a write.
    std::mt19937 random(std::random_device{}());
    // Kept outside the loop so that each round is also checked against what earlier rounds
    // acknowledged.
    std::map<std::string, std::string> lastTags; // acknowledged change tag per record
    for (int round = 0; round < 3; ++round) {
        auto writer = startWriter(server->url(), folder / "writer");
        // Waiting for one acknowledgement ensures that every round has at least one write that
        // must survive the kill.
        const std::string head = readUntilFirstAcknowledgement(writer);
        // Between 100 and 399 ms of further writing before the kill.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
        server->kill(); // SIGKILL through the pidfd, in the middle of the writes
        auto [rest, ignored] = writer.communicate();
        // The part read earlier is no longer in the pipe, so both parts are needed to know all the
        // writes that were acknowledged.
        const std::string output = head + rest;
        ASSERT_TRUE(writer.waitFor(std::chrono::seconds(10)));
        // The records are checked through a new process, which has only the files the killed one
        // left behind.
        server->restart();

        auto container = client();
        checkWriterRound(output, container->publicCloudDatabase(), lastTags, round);
    }
}

TEST_F(RecordServerTests, TransportFailuresAndUnsafeURLsAreTheClientsErrors) {
    start();
    // A plain http URL to a host that is not loopback is refused before any request: the name is
    // pinned to the running server, which would answer.
    ContainerSettings settings;
    settings.serverURL = "http://cloud.example:" + std::to_string(server->port());
    settings.tokenFile = folder / "no-token.json";
    settings.serverSession.resolveOverrides = {"cloud.example:" + std::to_string(server->port()) +
                                               ":127.0.0.1"};
    auto clear = Container::make(kContainer, settings);
    // The name resolves to the running server, so a request that was sent would get some answer
    // from it. This error shows that the URL was refused beforehand.
    EXPECT_EQ(codeOf([&] { clear->publicCloudDatabase().record(RecordID("a")); }), Error::Code::badContainer);
    // An address in a private network is not loopback, so plain http is refused there as well;
    // https is accepted for any host name used here.
    EXPECT_FALSE(ClientEngine::acceptsServerURL("http://192.168.1.2:8470"));
    EXPECT_FALSE(ClientEngine::acceptsServerURL("ftp://127.0.0.1"));
    EXPECT_TRUE(ClientEngine::acceptsServerURL("http://127.0.0.1:8470"));
    EXPECT_TRUE(ClientEngine::acceptsServerURL("http://[::1]:8470"));
    EXPECT_TRUE(ClientEngine::acceptsServerURL("https://cloud.example"));

    auto container = client();
    auto& database = container->publicCloudDatabase();
    // An asset whose file is missing fails before anything is sent.
    auto withAsset = Record::make("Thumbnail", RecordID("t"));
    // Nothing in this test writes a.jpg, and the folder is new for each test, so the file is
    // certainly absent.
    withAsset->setValue("image", Asset(folder / "a.jpg"));
    EXPECT_EQ(codeOf([&] { database.save(*withAsset); }), Error::Code::assetFileNotFound);
    // Asked on the same client to show that the failed save did not leave it unusable.
    EXPECT_EQ(container->accountStatus(), AccountStatus::available);
    EXPECT_EQ(container->userRecordID(), RecordID("_localUser"));

    // No server: networkUnavailable with the URL error underneath.
    container.reset();
    server->stop();
    // Making a client does not contact the server, so this works while it is stopped and the
    // failure comes with the first request.
    container = client();
    auto& offline = container->publicCloudDatabase();
    try {
        offline.record(RecordID("a"));
        FAIL() << "expected networkUnavailable";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::networkUnavailable);
        EXPECT_NE(error.userInfo().at("NSUnderlyingError").find("cannotConnectToHost"), std::string::npos);
    }
    EXPECT_EQ(codeOf([&] { container->accountStatus(); }), Error::Code::networkUnavailable);
}

// Beyond loopback the server speaks only TLS; the client verifies its certificate as every
// session does, and trusts a private authority only when told to.
TEST_F(RecordServerTests, OverTlsOnlyATrustedCertificateIsAccepted) {
    // Runs a program to its end and returns how it finished together with its output, so that both
    // openssl and a server expected to refuse can be checked.
    auto command = [](std::filesystem::path executable, std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = std::move(executable);
        configuration.arguments = std::move(arguments);
        return platform::foundation::Process::run(configuration);
    };
    // Makes a self-signed certificate for the name cloud.test. The key is left unencrypted by
    // -nodes, so the server can load it without a passphrase.
    auto made = command("/usr/bin/openssl",
                        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=cloud.test", "-addext", "subjectAltName=DNS:cloud.test", "-keyout",
                         (folder / "key.pem").string(), "-out", (folder / "certificate.pem").string()});
    ASSERT_TRUE(made.termination.succeeded()) << made.error;
    start({"--certificate", (folder / "certificate.pem").string(), "--key", (folder / "key.pem").string()});
    ASSERT_EQ(server->url().rfind("https://", 0), 0u) << server->url();

    ContainerSettings settings;
    // The host must be the name in the certificate; by address the check of the name would fail
    // even for a trusted certificate. The override below leads that name to the local server.
    settings.serverURL = "https://cloud.test:" + std::to_string(server->port());
    settings.tokenFile = folder / "no-token.json";
    settings.serverSession.resolveOverrides = {"cloud.test:" + std::to_string(server->port()) + ":127.0.0.1"};
    settings.sleep = [](double) {};
    auto untrusted = Container::make(kContainer, settings);
    try {
        untrusted->publicCloudDatabase().save(*Record::make("Marivolt", RecordID("a")));
        FAIL() << "expected the certificate to be refused";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::networkFailure);
        // The underlying error must name the certificate, since other network failures could
        // arrive under the same outer code.
        EXPECT_NE(error.userInfo().at("NSUnderlyingError").find("serverCertificate"), std::string::npos)
            << error.userInfo().at("NSUnderlyingError");
    }
    // A self-signed certificate is its own authority, so the same file serves as the trusted one.
    // Only a container made after this line uses the setting.
    settings.serverSession.trustedCertificatesFile = folder / "certificate.pem";
    auto trusted = Container::make(kContainer, settings);
    EXPECT_NO_THROW(trusted->publicCloudDatabase().save(*Record::make("Marivolt", RecordID("a"))));
    EXPECT_NO_THROW(trusted->publicCloudDatabase().record(RecordID("a")));
    trusted.reset();

    // Without a certificate the server refuses to listen beyond loopback.
    auto refused = command(ServerProcess::executable(),
                           {"--folder", (folder / "other").string(), "--host", "0.0.0.0", "--port", "0"});
    // Here the process must end by itself. A server that did start to listen would leave the
    // command above waiting.
    EXPECT_EQ(refused.termination.status, 2);
    EXPECT_NE(refused.error.find("loopback"), std::string::npos);
}

TEST(RecordServerAnswers, HostileAnswersFailCleanly) {
    // An answer as it arrives, with the error and the retry delay the client must make of it. No
    // delay is expected where the header is missing or unreadable.
    struct Case {
        int status;
        const char* body;
        std::optional<std::string> retryAfter;
        Error::Code code;
        std::optional<double> retry;
    };
    // With an empty or non-JSON body the status alone decides the error. A numeric code the client
    // does not know becomes internalError, while one that is no number falls back on
    // serverRejectedRequest. A 200 whose body is not a JSON object is an error as well.
    const Case cases[] = {
        {503, "", std::string("12"), Error::Code::serviceUnavailable, 12.0},
        {429, "<html>", std::string("nonsense"), Error::Code::requestRateLimited, std::nullopt},
        {409, R"({"error": {"code": 14, "description": "changed", "serverRecord": {"recordType": "T",
              "recordID": {"recordName": "a"}, "changeTag": "9"}}})",
         std::nullopt, Error::Code::serverRecordChanged, std::nullopt},
        {400, R"({"error": {"code": 999}})", std::nullopt, Error::Code::internalError, std::nullopt},
        {400, R"({"error": {"code": "x"}})", std::nullopt, Error::Code::serverRejectedRequest, std::nullopt},
        {200, "[]", std::nullopt, Error::Code::internalError, std::nullopt},
        {200, "{", std::nullopt, Error::Code::internalError, std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            // Every case must throw; returning normally is reported, and the loop goes on with the
            // next case.
            ClientEngine::decodeAnswer(c.status, c.body, c.retryAfter);
            ADD_FAILURE() << c.body;
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << c.body;
            EXPECT_EQ(error.retryAfterSeconds(), c.retry) << c.body;
            if (c.code == Error::Code::serverRecordChanged) {
                // A conflict has to bring the server's version of the record along, and the
                // pointer is checked before the tag is read through it.
                ASSERT_TRUE(error.serverRecord());
                EXPECT_EQ(error.serverRecord()->recordChangeTag(), "9");
            }
        }
    }
    // Results that do not match the request are refused, not misread.
    auto answer = platform::foundation::parseJson(R"({"results": [{}]})");
    // One result for two requested records: the count is wrong.
    EXPECT_THROW(ClientEngine::decodeFetchAnswer(answer, 2), Error);
    auto modify = platform::foundation::parseJson(R"({"saves": [{}], "deletions": []})");
    // Here the counts agree, one save and no deletion, but the entry is empty, so each entry's
    // content has to be checked too.
    EXPECT_THROW(ClientEngine::decodeModifyAnswer(modify, 1, 0), Error);
}

// Predicates travel as format text with arguments; what the server parses is what was meant,
// also for combinations made in code and the deepest tree allowed.
TEST(RecordServerAnswers, PredicatesSurviveTheirTextForm) {
    Predicate deep = Predicate::fromFormat("title == 'a'");
    // Starts at 1 because the comparison itself is the first level. Odd levels wrap the tree in a
    // negation and even ones in a conjunction, so both kinds are nested up to the limit.
    for (int level = 1; level < Predicate::kMaximumDepth; ++level)
        deep = level % 2 ? Predicate::negation(deep) : Predicate::conjunction({deep, Predicate()});
    // The quote, percent sign and underscore in the third case would change the meaning if an
    // argument were pasted into the text without care.
    const Predicate cases[] = {
        Predicate(),
        Predicate::fromFormat("FALSEPREDICATE"),
        Predicate::fromFormat("ANY tokens BEGINSWITH %@ AND count > 3", {"it's \"%_\""}),
        Predicate::fromFormat("recordID IN %@", {FieldValue(FieldValue::List{FieldValue(RecordID("a"))})}),
        Predicate::fromFormat("'x' IN keywords OR NOT (title == nil) OR date < %@", {FieldValue(Date(12.5))}),
        Predicate::disjunction(
            {Predicate::conjunction({Predicate::fromFormat("a == 1"), Predicate::fromFormat("b == 2")}),
             Predicate::negation(Predicate::disjunction(
                 {Predicate::fromFormat("c == 3"), Predicate::fromFormat("d == 4.5")}))}),
        deep,
    };
    for (const auto& predicate : cases) {
        auto text = wire::encodePredicate(predicate);
        Json arguments = Json::array();
        // Arguments are put in wire form one by one and in order, as the placeholders in the text
        // are filled by position.
        for (const auto& argument : text.arguments)
            arguments.push_back(wire::encodeValue(argument));
        auto decoded = wire::decodePredicate(Json{{"format", text.format}, {"arguments", arguments}}, {});
        // Two predicates count as equal when they print the same format text; the text sent over
        // the wire is shown on failure.
        EXPECT_EQ(decoded.predicateFormat(), predicate.predicateFormat()) << text.format;
    }
}

// The seal's tag is HMAC-SHA-256 of the payload under the seal's key, whichever thread seals and
// on whichever copy of the seal, and a text sealed under one key opens only under that key.
TEST(CursorSealTests, TagsAreTheKeyedHmacOfThePayloadFromEveryThreadAndCopy) {
    namespace server = platform::cloud::server;
    using platform::foundation::Data;
    const std::string keyText = "0123456789abcdef0123456789ABCDEF";
    const Data key(keyText.data(), keyText.size());
    const server::CursorSeal seal(key);
    // Has the same length as the first key, so only the key's content can make it refuse the
    // other's texts.
    const server::CursorSeal other(Data(std::string(32, 'x').data(), 32));
    // Writes base64 in the URL alphabet without padding, which is how a sealed text is spelled.
    // The payload {} becomes e30, and a tag of 32 bytes becomes 43 characters.
    auto base64url = [](const unsigned char* bytes, std::size_t size) {
        std::string text = Data(bytes, size).base64EncodedString();
        for (auto& c : text)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        while (!text.empty() && text.back() == '=')
            text.pop_back();
        return text;
    };
    // Payloads about SHA-256's block of 64 bytes, empty, with a NUL, and long.
    std::vector<std::string> payloads = {"", "{}", std::string(55, 'p'), std::string(63, 'p'), std::string(64, 'p'),
                                         std::string(65, 'p'), std::string("a\0b", 3), std::string(5000, 'q')};
    // The expected texts come from OpenSSL's one-call HMAC and not from the seal, so an error in
    // the seal cannot hide in both sides.
    std::vector<std::string> expected;
    for (const auto& payload : payloads) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ASSERT_TRUE(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), digest, &length));
        // A sealed text is the encoded payload, a dot and the encoded tag. The dot is not in the
        // base64 alphabet, so it divides the two without doubt.
        expected.push_back(base64url(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) + "." +
                           base64url(digest, length));
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(seal.seal(payloads[i]), expected[i]) << i;
        EXPECT_EQ(seal.open(expected[i]), payloads[i]) << i;
        // Correct text under the wrong key must give no payload at all, even for the empty
        // payload, where an empty result would look alike.
        EXPECT_FALSE(other.open(expected[i])) << i;
    }
    const server::CursorSeal copy = seal;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd threads use the copy and even ones the original, so each object is shared by two
            // threads while the other is also in use.
            const server::CursorSeal& used = t % 2 ? copy : seal;
            // Four threads with 200 rounds of eight payloads make 6400 seals, so that threads
            // disturbing one another have many chances to show.
            for (int round = 0; round < 200; ++round)
                for (std::size_t i = 0; i < payloads.size(); ++i)
                    if (used.seal(payloads[i]) != expected[i] || used.open(expected[i]) != payloads[i])
                        ++wrong;
        });
    // All threads must have ended before the count is read and before the seals and payloads they
    // refer to go out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
