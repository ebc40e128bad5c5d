// The feedback backend's wire formats: each request's exact keys, replies read with missing and
// null optionals, unknown keys, and every reason to refuse a whole reply; the date rule; Base64;
// equality and hashing; the multipart form read back by Python's email parser and by
// cpp-httplib's form parser; and the calls against a local HTTPS server, createFeedback's errors
// included.

#include "PelwarnProduct/Feedback/FeedbackBackend.hpp"
#include "PelwarnProduct/Feedback/FeedbackCoding.hpp"
#include "PelwarnProduct/Feedback/FeedbackMultipartForm.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;
using platform::foundation::Json;
using platform::foundation::URL;

// The set drops order and ignores the values, so a comparison fails only on a missing or surplus
// key.
std::set<std::string> keys(const Json& object) {
    std::set<std::string> out;
    for (const auto& [key, value] : object.items())
        out.insert(key);
    return out;
}

TEST(FeedbackWire, EachRequestSendsExactlyItsKeys) {
    struct Case {
        const char* name;
        Json json;
        std::set<std::string> keys;
    };
    // Optional fields are nullopt here, except for an attachment list that is present but empty.
    // The table below expects that list to be left out just like an absent one.
    CreateFeedbackRequest bare{
        "marivolt",   "Crash",      std::nullopt, std::nullopt,
        "u1",         std::nullopt, std::nullopt, std::vector<FeedbackUploadAttachment>{},
        std::nullopt, std::nullopt, std::nullopt};
    // Every optional field is filled, so the expected set for this request is the complete list of
    // keys it can send. The attachment itself has no content type.
    CreateFeedbackRequest full{
        "marivolt",
        "Crash",
        "It fell over",
        "a@b.test",
        "u1",
        "t1",
        FeedbackCategory::bug,
        std::vector<FeedbackUploadAttachment>{{"log.txt", std::nullopt, Data::fromString("hi")}},
        "2.1",
        "210",
        "14.5.0"};
    // The entry at index 1 is also read by position after the loop, so a new case belongs after
    // the first two.
    const Case cases[] = {
        {"topics, no status or user",
         ListFeedbackTopicsRequest{"marivolt", std::nullopt, 200, "voteCount", std::nullopt}.toJSON(),
         {"productId", "limit", "sort"}},
        {"topics, all",
         ListFeedbackTopicsRequest{"marivolt", FeedbackStatus::open, 200, "voteCount", "u1"}.toJSON(),
         {"productId", "status", "limit", "sort", "userId"}},
        {"items",
         ListFeedbackItemsRequest{"marivolt", "t1", 200, "votes", std::nullopt}.toJSON(),
         {"productId", "topicId", "limit", "sort"}},
        {"vote topic", VoteFeedbackTopicRequest{"t1", "u1"}.toJSON(), {"topicId", "userId"}},
        {"vote item", VoteFeedbackItemRequest{"i1", "u1"}.toJSON(), {"itemId", "userId"}},
        {"create, empty attachment list", bare.toJSON(), {"productId", "title", "userId"}},
        {"create, all",
         full.toJSON(),
         {"productId", "title", "description", "creatorEmail", "userId", "topicId", "category", "attachments",
          "appVersion", "appBuild", "macOSVersion"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys(c.json), c.keys) << c.name;
    EXPECT_EQ(cases[1].json["status"], "open");
    EXPECT_EQ(cases[1].json["limit"], 200);
    // Two bytes, 0x68 and 0x69, make 16 bits, which Base64 writes as three characters and one pad:
    // "aGk=". Comparing the whole object also proves that a missing content type adds no key.
    EXPECT_EQ(full.toJSON()["attachments"][0], (Json{{"filename", "log.txt"}, {"dataBase64", "aGk="}}));
    // Every request reads back as it was written.
    EXPECT_EQ(CreateFeedbackRequest::fromJSON(full.toJSON()), full);
}

// A topic and an item as the backend sends them, to be spoilt one member at a time.
Json topicJSON() {
    // The three dates are chosen to be compared with each other: createdAt lies 0.123 s after
    // lastActivityAt, and 14:30:45+02:00 is the same instant as 12:30:45Z. The null mergedInto and
    // the unknown key must both be accepted.
    return Json{{"id", "t1"},
                {"productId", "marivolt"},
                {"title", "Dark mode"},
                {"summary", "Please"},
                {"status", "open"},
                {"category", "feature"},
                {"itemCount", 3},
                {"voteCount", 12},
                {"lastActivityAt", "2024-05-01T12:30:45Z"},
                {"createdAt", "2024-05-01T12:30:45.123Z"},
                {"updatedAt", "2024-05-01T14:30:45+02:00"},
                {"mergedInto", nullptr},
                {"somethingNew", [] { return Json::array(); }()}};
}
Json itemJSON() {
    // There is no topicId member, and the reading test relies on that to see a missing optional
    // become nullopt.
    return Json{{"id", "i1"},
                {"productId", "marivolt"},
                {"title", "Crash"},
                {"description", "On wake"},
                {"status", "pending"},
                {"votes", 1},
                {"createdAt", "2024-05-01T12:30:45Z"},
                {"updatedAt", "2024-05-01T12:30:45Z"}};
}

// Decodes a reply both from the tree of values and from a document's nodes (the path the backend
// takes): the two must give the same records, or fail with the same error.
template <class Reply> Reply decodeBothWays(const Json& json) {
    const std::string text = platform::foundation::writeJson(json);
    platform::foundation::JsonDocument document;
    std::optional<Reply> fromNodes;
    // The text stays "none" if the nodes decode. Should the tree then fail, the comparison in the
    // second handler shows the disagreement.
    std::string nodeError = "none";
    // An error from the nodes is kept as text instead of being let out, so that the tree is
    // decoded too and the two outcomes can be compared.
    try {
        fromNodes = Reply::fromJSON(document.read(text));
    } catch (const DecodingError& e) {
        // Only the description and the first element of the coding path are kept, so a difference
        // deeper in the path would go unnoticed. The empty check is needed because front() on an
        // empty path is undefined.
        nodeError = e.debugDescription() + " at " + (e.codingPath().empty() ? "" : e.codingPath().front());
    }
    try {
        Reply fromTree = Reply::fromJSON(json);
        // If the nodes failed, fromNodes is still nullopt and can't equal a filled optional, so
        // the check fails and prints the nodes' error.
        EXPECT_EQ(fromNodes, std::optional(fromTree)) << text << " failed from the nodes: " << nodeError;
        return fromTree;
    } catch (const DecodingError& e) {
        EXPECT_EQ(nodeError,
                  e.debugDescription() + " at " + (e.codingPath().empty() ? "" : e.codingPath().front()))
            << text;
        // The error goes on to the caller after the comparison, because the tests with spoilt
        // replies take a DecodingError as the sign that the reply was refused.
        throw;
    }
}

TEST(FeedbackWire, RepliesReadOptionalsAndRefuseAWholeListForOneBadMember) {
    // Of the two voted lists one is filled and the other null. The null must read as nullopt, the
    // same as the absent key in the shorter reply below.
    auto ok = decodeBothWays<ListFeedbackTopicsResponse>(Json{{"topics", Json::array({topicJSON()})},
                                                              {"items", Json::array({itemJSON()})},
                                                              {"votedTopicIds", {"t1"}},
                                                              {"votedItemIds", nullptr}});
    ASSERT_EQ(ok.topics.size(), 1u);
    const auto& t = ok.topics[0];
    EXPECT_EQ(t.category, FeedbackCategory::feature);
    EXPECT_EQ(t.mergedInto, std::nullopt);
    EXPECT_NEAR(t.createdAt.timeIntervalSince(t.lastActivityAt), 0.123, 1e-6); // the fraction is kept
    EXPECT_NEAR(t.updatedAt.timeIntervalSince(t.lastActivityAt), 0, 1e-9);     // +02:00 is two hours ahead
    EXPECT_EQ(ok.items->at(0).topicId, std::nullopt);
    EXPECT_EQ(ok.votedTopicIds, std::vector<std::string>{"t1"});
    EXPECT_EQ(ok.votedItemIds, std::nullopt);

    // An empty topics array is a valid reply and gives an empty list, while the three absent lists
    // give nullopt and not empty vectors.
    auto empty = decodeBothWays<ListFeedbackTopicsResponse>(Json{{"topics", Json::array()}});
    EXPECT_TRUE(empty.topics.empty());
    EXPECT_FALSE(empty.items || empty.votedTopicIds || empty.votedItemIds);

    struct Spoilt {
        const char* name;
        // Each function gets both records and changes one of them, so a single signature serves
        // topics and items alike.
        std::function<void(Json& topic, Json& item)> spoil;
    };
    // A missing or null category is tolerated, but an unknown one such as "question" is not: the
    // optional forgives absence, not a bad value. Raw values are matched with their case, so
    // "Completed" is refused too.
    const Spoilt cases[] = {
        {"category missing", [](Json& t, Json&) { t.erase("category"); }},
        {"category null", [](Json& t, Json&) { t["category"] = nullptr; }},
        {"category not a raw value", [](Json& t, Json&) { t["category"] = "question"; }},
        {"status capitalised", [](Json& t, Json&) { t["status"] = "Completed"; }},
        {"item archived", [](Json&, Json& i) { i["status"] = "archived"; }},
        {"required missing", [](Json& t, Json&) { t.erase("title"); }},
        {"required null", [](Json& t, Json&) { t["voteCount"] = nullptr; }},
        {"wrong type", [](Json& t, Json&) { t["voteCount"] = "12"; }},
        {"fractional count", [](Json& t, Json&) { t["itemCount"] = 1.5; }},
        {"date with a space", [](Json& t, Json&) { t["createdAt"] = "2024-05-01 12:30:45"; }},
        {"date as a number", [](Json&, Json& i) { i["createdAt"] = 1714566645; }},
    };
    // These strings must equal the case names above exactly. A case renamed in only one place
    // would be expected to fail and would break the test.
    const std::set<std::string> readable = {"category missing", "category null"};
    for (const auto& c : cases) {
        // New copies are made for each case, so that one case's damage doesn't carry over into the
        // next.
        Json topic = topicJSON(), item = itemJSON();
        c.spoil(topic, item);
        // Topic and item travel in one reply, so a bad item must refuse the reply even though its
        // topic is sound, and the other way round.
        Json reply{{"topics", Json::array({topic})}, {"items", Json::array({item})}};
        bool read = true;
        try {
            auto r = decodeBothWays<ListFeedbackTopicsResponse>(reply);
            EXPECT_EQ(r.topics[0].category, std::nullopt) << c.name;
            // This is reached only if the first decode didn't throw. It reads the same items
            // through the other reply type, which has no topics.
            EXPECT_EQ(decodeBothWays<ListFeedbackItemsResponse>(Json{{"items", reply["items"]}}).items.size(),
                      1u);
        } catch (const DecodingError&) {
            read = false;
        }
        // For "category null" count() is 1, so the reply must have been read; for "item archived"
        // it is 0, so it must have been refused.
        EXPECT_EQ(read, readable.count(c.name) == 1) << c.name;
    }
}

TEST(FeedbackWire, TheDateRuleAcceptsThreeFormsAndNamesTheTextItRefuses) {
    for (const char* text : {"2024-05-01T12:30:45Z", "2024-05-01T12:30:45.123Z", "2024-05-01T14:30:45+02:00"})
        EXPECT_NO_THROW(feedback_json::decodeFeedbackDate(Json(text), "createdAt")) << text;
    // The first has a space in place of the T, the second has no time, and the third has no zone.
    // A time without a zone is refused rather than taken as UTC or local time.
    for (const char* text : {"2024-05-01 12:30:45", "2024-05-01", "2024-05-01T12:30:45"}) {
        try {
            feedback_json::decodeFeedbackDate(Json(text), "createdAt");
            // Reached only if the decoder returned normally, which for these texts is the failure.
            ADD_FAILURE() << text;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
            // The message must carry the refused text unchanged, so that a bad reply can be traced
            // to the value that caused it.
            EXPECT_EQ(e.debugDescription(), std::string("Cannot decode date: ") + text);
        }
    }
}

TEST(FeedbackWire, ADateWithMillisecondsWritesBackTheSameTextNearAndFarFromToday) {
    // Far from the reference date a second's fraction is stored a few microseconds off: the text
    // written must still be the one read, and stay so through every further round.
    for (const char* text : {"2024-05-01T12:30:45.123Z", "2408-05-01T12:30:45.123Z", "1901-02-03T04:05:06.789Z"}) {
        // The inputs have exactly three fraction digits, so the written text can be required to
        // match character for character.
        const auto written = feedback_json::encodeFeedbackDate(feedback_json::decodeFeedbackDate(Json(text), "at"));
        EXPECT_EQ(written.get<std::string>(), text);
        // A second round starts from the written value, which would reveal an error that grows by
        // a little with each read and write.
        EXPECT_EQ(feedback_json::encodeFeedbackDate(feedback_json::decodeFeedbackDate(written, "at")), written) << text;
    }
}

TEST(FeedbackWire, Base64IsPaddedWithoutBreaksAndReadStrictly) {
    // A hundred bytes are 33 groups of three and one byte over, so the text has 34 * 4 = 136
    // characters and ends in padding. That is longer than the 76 characters at which MIME encoders
    // break lines, so a break would show up here.
    FeedbackUploadAttachment a{"x.bin", "application/zip", Data(std::string(100, '\xAB').data(), 100)};
    const auto text = a.toJSON()["dataBase64"].get<std::string>();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_EQ(FeedbackUploadAttachment::fromJSON(a.toJSON()), a);
    // In turn: a line break after valid text, missing padding, a space inside, and characters
    // outside the alphabet.
    for (const char* bad : {"aGk=\n", "aGk", "a Gk=", "!!!!"}) {
        // Bad Base64 doesn't throw, unlike the other malformed members: the attachment is read
        // with empty data. A caller can't tell this from a file that really was empty.
        auto read = FeedbackUploadAttachment::fromJSON(Json{{"filename", "x"}, {"dataBase64", bad}});
        EXPECT_TRUE(read.data.empty()) << bad;
    }
}

TEST(FeedbackWire, EqualityAndHashingTakeEveryField) {
    auto a = FeedbackTopic::fromJSON(topicJSON());
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<FeedbackTopic>()(a), std::hash<FeedbackTopic>()(b));
    // Only the vote count changes and the id stays equal, so the checks below show that two states
    // of one topic count as different values.
    b.voteCount += 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
    // Unequal values may in general share a hash. This check holds because the vote count goes
    // into it, and it would fail if the hash were cut down to the id.
    EXPECT_NE(std::hash<FeedbackTopic>()(a), std::hash<FeedbackTopic>()(b));
    auto c = a;
    // The topic was read with a null mergedInto, so this turns nullopt into a present, empty
    // string.
    c.mergedInto = "";
    EXPECT_NE(a, c) << "an empty text differs from none";
    EXPECT_EQ(FeedbackTopic::fromJSON(a.toJSON()), a);
    auto item = FeedbackItem::fromJSON(itemJSON());
    EXPECT_EQ(FeedbackItem::fromJSON(item.toJSON()), item);
}

TEST(FeedbackWire, StatusesAndCategoriesByTheirExactRawValues) {
    // Vectors compare element by element, so the order of the statuses is checked as well as their
    // presence.
    EXPECT_EQ(std::vector<FeedbackStatus>(allFeedbackStatuses.begin(), allFeedbackStatuses.end()),
              (std::vector<FeedbackStatus>{FeedbackStatus::pending, FeedbackStatus::open,
                                           FeedbackStatus::completed, FeedbackStatus::rejected}));
    // The display name isn't the raw value: this status travels as "open" but is shown as
    // "Active".
    EXPECT_EQ(displayName(FeedbackStatus::open), "Active");
    EXPECT_EQ(feedbackStatusFromRawValue("Open"), std::nullopt);
    EXPECT_EQ(feedbackCategoryFromRawValue("spam"), FeedbackCategory::spam);
    EXPECT_EQ(displayName(FeedbackCategory::feature), "Feature");
}

// The multipart form.
CreateFeedbackRequest formRequest() {
    // The description is present but empty, while email, topic, attachments and build are absent.
    // The tests below depend on the difference: the empty one must be sent and the absent ones
    // left out.
    return {"marivolt",   "Crash", "",           std::nullopt, "u1", std::nullopt, FeedbackCategory::bug,
            std::nullopt, "2.1",   std::nullopt, "14.5.0"};
}
// The first file has a name with characters that could break the quoted header value, and a
// content line that starts with "--" like a delimiter. The second holds a zero byte, so its length
// of 6 is given explicitly; read as a C string it would end after four bytes.
const std::vector<FeedbackUploadAttachment> kFiles = {
    {"odd \"name\\\r\n.txt", std::nullopt, Data::fromString("line one\r\n--not a boundary\r\n")},
    {"shot.png", "image/png", Data(std::string("\x89PNG\0\xff", 6).data(), 6)},
};

TEST(FeedbackMultipart, PythonsEmailParserReadsThePartsInOrder) {
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    const auto boundary = FeedbackMultipartForm::makeBoundary();
    // The prefix has 16 characters, and 36 is the length of a UUID's text: 32 hex digits and 4
    // hyphens. The loop below allows upper-case hex digits only.
    ASSERT_EQ(boundary.size(), 16u + 36u);
    EXPECT_EQ(boundary.rfind("PelwarnFeedback-", 0), 0u);
    for (char c : boundary.substr(16))
        EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))
            << boundary;
    EXPECT_NE(boundary, FeedbackMultipartForm::makeBoundary()) << "a new one each call";

    // The request is only built here and never sent, so the host needn't exist.
    auto request = FeedbackBackend(platform::net::URLSession::shared(), "https://backend.test/")
                       .makeCreateFeedbackRequest(formRequest(), kFiles, boundary);
    EXPECT_EQ(request.value("Content-Type"), "multipart/form-data; boundary=" + boundary);
    platform::foundation::TemporaryDirectory folder;
    {
        // The block closes the stream, so the whole body is on disk before Python opens it. Binary
        // mode keeps each CR LF as it is.
        std::ofstream out(folder.path() / "body", std::ios::binary);
        // The form's body carries no message header of its own. The parser needs the content type
        // and a blank line in front to know the boundary.
        out << "Content-Type: multipart/form-data; boundary=" << boundary << "\r\n\r\n";
        out.write(request.httpBody->view().data(), std::streamsize(request.httpBody->size()));
    }
    // The temporary stream closes at the end of this statement, before the script is run. The
    // script prints each part's content as hex, because JSON strings can't hold arbitrary bytes; a
    // part without a filename gives null.
    std::ofstream(folder.path() / "read.py") << R"(import email, email.policy, json, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.HTTP)
parts = []
for p in msg.iter_parts():
    cd = p['Content-Disposition']
    parts.append([cd.params.get('name'), cd.params.get('filename'), p.get_content_type(),
                  p.get_payload(decode=True).hex()])
print(json.dumps(parts))
)";
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {(folder.path() / "read.py").string(), (folder.path() / "body").string()};
    auto result = platform::foundation::Process::run(run);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    auto parts = platform::foundation::parseJson(result.output);
    auto hex = [](std::string_view s) {
        std::string out;
        // With unsigned char, c >> 4 stays within 0 to 15: 0x89 gives '8' and '9'. A signed char
        // could be negative and index outside the digits.
        for (unsigned char c : s) {
            const char* digits = "0123456789abcdef";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    // The array fixes the order too: the fields first, then the files in the order given. A
    // surplus part for an absent field would also make the comparison fail.
    const Json expected = Json::array({
        {"productId", nullptr, "text/plain", hex("marivolt")},
        {"title", nullptr, "text/plain", hex("Crash")},
        {"description", nullptr, "text/plain", hex("")}, // an empty value is kept
        {"userId", nullptr, "text/plain", hex("u1")},
        {"category", nullptr, "text/plain", hex("bug")},
        {"appVersion", nullptr, "text/plain", hex("2.1")},
        {"macOSVersion", nullptr, "text/plain", hex("14.5.0")},
        // The quote and the backslash come back as sent, the line break as spaces.
        // The parser gives line ends as "\n" (cpp-httplib's parser below checks the exact bytes).
        {"attachments", "odd \"name\\  .txt", "application/octet-stream",
         hex("line one\n--not a boundary\n")},
        {"attachments", "shot.png", "image/png", hex(kFiles[1].data.view())},
    });
    EXPECT_EQ(parts, expected) << result.output;
    const std::string body = request.httpBody->toString();
    // This looks at the raw bytes: the quote and the backslash each get a backslash in front, and
    // CR and LF become one space each, hence the two spaces.
    EXPECT_NE(body.find("filename=\"odd \\\"name\\\\  .txt\"\r\n"), std::string::npos);
    // The 6 are the two hyphens before the boundary, the two after it and the CR LF, so the
    // closing delimiter must be the very last thing in the body.
    EXPECT_EQ(body.substr(body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
}

TEST(FeedbackMultipart, CppHttplibsFormParserReadsTheSameForm) {
    httplib::Server server;
    // The handler fills this on the server's side, so the test reads it only after the serving
    // thread has been joined. It is a multimap, which lets several parts share the name
    // "attachments".
    httplib::MultipartFormDataMap files;
    server.Post("/createFeedback", [&](const httplib::Request& req, httplib::Response& res) {
        files = req.files;
        res.set_content("{}", "application/json");
    });
    // Binding before the thread starts makes the port known in time to build the request's
    // address.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::vector<FeedbackUploadAttachment> plain = {
        kFiles[1], {"log.txt", std::nullopt, Data::fromString("a\r\nb")}};
    auto request =
        FeedbackBackend(platform::net::URLSession::shared(), "https://backend.test/")
            .makeCreateFeedbackRequest(formRequest(), plain, FeedbackMultipartForm::makeBoundary());
    // Only the address is replaced, by a plain HTTP one that this server can answer. The headers
    // and the body remain those the backend built.
    request.url = *URL::parse("http://127.0.0.1:" + std::to_string(port) + "/createFeedback");
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                        platform::net::URLSession::shared()->data(request));
    ASSERT_TRUE(handle.wait(10s));
    // stop() must come before join(), since the thread stays in listen_after_bind() until the
    // server is stopped.
    server.stop();
    serving.join();
    EXPECT_EQ(handle.result().second.statusCode, 200);
    std::vector<std::string> names;
    for (const auto& [name, part] : files)
        names.push_back(name);
    EXPECT_EQ(files.count("topicId"), 0u);
    EXPECT_EQ(files.count("creatorEmail"), 0u);
    EXPECT_EQ(files.find("description")->second.content, "");
    EXPECT_EQ(files.find("category")->second.content, "bug");
    ASSERT_EQ(files.count("attachments"), 2u);
    auto range = files.equal_range("attachments");
    std::map<std::string, httplib::MultipartFormData> byName;
    // Both files share the part name, so they are sorted by filename to be checked without relying
    // on their order.
    for (auto it = range.first; it != range.second; ++it)
        byName[it->second.filename] = it->second;
    EXPECT_EQ(byName["shot.png"].content, kFiles[1].data.toString());
    EXPECT_EQ(byName["shot.png"].content_type, "image/png");
    // The content must arrive with its CR LF intact, which the Python reading can't show because
    // it normalises line ends.
    EXPECT_EQ(byName["log.txt"].content, "a\r\nb");
    EXPECT_EQ(byName["log.txt"].content_type, "application/octet-stream");
}

TEST(FeedbackMultipart, WithoutAttachmentsTheCallIsJSON) {
    auto request = FeedbackBackend(platform::net::URLSession::shared(), "https://backend.test/")
                       .makeCreateFeedbackRequest(formRequest(), {}, "unused");
    // With no files the body is JSON, even though a boundary was passed in.
    EXPECT_EQ(request.value("Content-Type"), "application/json");
    auto json = platform::foundation::parseJson(*request.httpBody);
    EXPECT_FALSE(json.contains("attachments"));
    // As in the form, an empty description is sent and not dropped.
    EXPECT_EQ(json["description"], "");
}

// The calls against a local HTTPS server.
class FeedbackBackendCalls : public ::testing::Test {
protected:
    FeedbackBackendCalls()
        : server(folder.path(), platform::net::testing::TlsTestServer::Mode::tls, {"backend.test"}) {
        platform::net::URLSessionConfiguration configuration;
        // The test name resolves to the loopback address, so the address can keep the host name
        // for which the server's certificate was requested.
        configuration.resolveOverrides = {"backend.test:" + std::to_string(server.port()) + ":127.0.0.1"};
        configuration.additionalTrustedCertificatesFile = server.certificateFile();
        // The limit of 5 s is shorter than the 10 s outcome() waits, so a stalled request can end
        // in its own error before the wait gives up.
        configuration.timeoutIntervalForRequest = 5;
        backend = std::make_unique<FeedbackBackend>(
            std::make_shared<platform::net::URLSession>(configuration),
            "https://backend.test:" + std::to_string(server.port()) + "/fn/");
    }
    // Runs a task to its end and turns the result into text, so a table can hold successes and
    // failures alike. The returned value is dropped; "ok" says only that the reply was received
    // and decoded.
    template <class T> static std::string outcome(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        try {
            // The task's exception comes out of this call. The handlers go from the specific types
            // to std::exception, so that the general one doesn't take the errors the tests tell
            // apart.
            handle.result();
            return "ok";
        } catch (const APIError& e) {
            return "APIError: " + e.message();
        } catch (const DecodingError& e) {
            return "DecodingError";
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
    void answer(int status, std::string body) {
        platform::net::testing::TlsTestServer::Answer a;
        a.status = status;
        a.body = std::move(body);
        server.setAnswer(a);
    }

    // Members are built in the order they are declared, and the server is given the folder's path,
    // so the folder must stay first.
    platform::foundation::TemporaryDirectory folder;
    platform::net::testing::TlsTestServer server;
    std::unique_ptr<FeedbackBackend> backend;
};

TEST_F(FeedbackBackendCalls, CreateFeedbacksErrorIsTheBodysErrorWhenItIsAnObjectOfStrings) {
    // A lambda is used because each task is moved into the pool and runs once, so every case needs
    // a new one.
    auto create = [&] { return backend->createFeedback(formRequest(), {}); };
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    const Json item = Json{{"item", itemJSON()}};
    // A body's own message is used only if every value in the object is a string. The number
    // beside "x" in the fourth case is enough to fall back to the status and the raw body. A 204
    // still goes to the JSON reader, which fails on the empty text.
    const Case cases[] = {
        {201, platform::foundation::writeJson(item), "ok"},
        {400, R"({"error":"Title too long"})", "APIError: Title too long"},
        {400, R"({"error":42})", R"(APIError: Server error: 400 - {"error":42})"},
        {400, R"({"error":"x","code":7})", R"(APIError: Server error: 400 - {"error":"x","code":7})"},
        {500, "oops", "APIError: Server error: 500 - oops"},
        {204, "", "other: "},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        auto got = outcome(create());
        if (c.expected == "other: ")
            EXPECT_EQ(got.rfind("other: ", 0), 0u) << got; // the JSON reader's own error, not APIError
        else
            EXPECT_EQ(got, c.expected) << c.status << " " << c.body;
    }
    // The first request of the loop stands for them all: the function's name is appended to the
    // "/fn/" base path, and without files the content type is JSON.
    auto head = server.requests().front();
    EXPECT_NE(head.find("POST /fn/createFeedback "), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
}

TEST_F(FeedbackBackendCalls, TheOtherFunctionsReportAnErrorBodyAsAServerError) {
    // For this same body createFeedback reports just "Title too long"; the voting call keeps the
    // status and the whole JSON text.
    answer(400, R"({"error":"Title too long"})");
    EXPECT_EQ(outcome(backend->voteFeedbackTopic("t1", "u1")),
              R"(APIError: Server error: 400 - {"error":"Title too long"})");
    answer(200, R"({"voted":true,"voteCount":13,"extra":1})");
    EXPECT_EQ(outcome(backend->voteFeedbackTopic("t1", "u1")), "ok");
    // The vote count is required in a vote's reply, so leaving it out fails the decoding even with
    // status 200. The surplus key just above did no harm.
    answer(200, R"({"voted":true})");
    EXPECT_EQ(outcome(backend->voteFeedbackItem("i1", "u1")), "DecodingError");
    Json reply{{"items", Json::array({itemJSON()})}};
    // One item with an unknown status fails the whole call, so the caller gets an error and not a
    // shortened list.
    reply["items"][0]["status"] = "archived";
    answer(200, platform::foundation::writeJson(reply));
    EXPECT_EQ(outcome(backend->listFeedbackItems("marivolt", "t1", std::nullopt)), "DecodingError");
    answer(200, platform::foundation::writeJson(Json{{"topics", Json::array({topicJSON()})}}));
    EXPECT_EQ(outcome(backend->listFeedbackTopics("marivolt", std::nullopt, std::nullopt)), "ok");
    const auto heads = server.requests();
    // The last request recorded belongs to the call just made, so its path shows which function
    // was addressed.
    EXPECT_NE(heads.back().find("POST /fn/listFeedbackTopics "), std::string::npos);
}

} // namespace
} // namespace pelwarn
