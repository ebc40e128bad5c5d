#include "Platform/cloud/server/Service.hpp"

#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/server/AbsentRecordStore.hpp"
#include "Platform/cloud/server/PostgresRecordStore.hpp"
#include "Platform/cloud/server/ServerLog.hpp"
#include "Platform/cloud/server/SqliteRecordStore.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::cloud::server {

namespace {

using wire::Json;

[[noreturn]] void refuse(const std::string& message) {
    throw Error(Error::Code::invalidArguments, message);
}

std::string write(const Json& json) {
    return foundation::writeJson(json, {.escapeSlashes = false});
}

// A request's body as JSON. The parser's own message names its internals: it goes to the log,
// the client hears that the body is not JSON.
Json parseRequestBody(std::string_view body) {
    try {
        return foundation::parseJson(body);
    } catch (const foundation::JsonError& error) {
        logServerFailure(std::string("a request body is not JSON: ") + error.what());
        refuse("The request body is not valid JSON");
    }
}

// "/v1/<container>/<action>" split at its container; false for any other path.
bool splitContainerPath(std::string_view path, std::string_view& container, std::string_view& action) {
    const std::string prefix = std::string("/") + wire::kVersion + "/";
    if (!path.starts_with(prefix))
        return false;
    auto rest = path.substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return false;
    container = rest.substr(0, slash);
    action = rest.substr(slash);
    return true;
}

Json resultJson(const RecordResult& result, const wire::AssetCoding& assets) {
    Json item = Json::object();
    if (result.error)
        item["error"] = wire::encodeError(*result.error, &assets);
    else if (result.record)
        item["record"] = wire::encodeRecord(*result.record, &assets);
    return item;
}

int resultsLimit(const Json& request, const wire::Limits& limits) {
    const Json* found = foundation::json::find(request, "resultsLimit");
    if (!found || found->is_null())
        return limits.defaultResults;
    if (!found->is_number_integer())
        refuse("resultsLimit must be an integer");
    auto limit = found->get<std::int64_t>();
    if (limit <= 0)
        return limits.defaultResults;
    return static_cast<int>(std::min<std::int64_t>(limit, limits.maximumResults));
}

} // namespace

namespace {

std::shared_ptr<PostgresDatabase> openPostgres(const ServiceSettings& settings) {
    if (settings.postgres.empty())
        return nullptr;
    return std::make_shared<PostgresDatabase>(settings.postgres);
}

} // namespace

// With PostgreSQL the users and the cursor key are the database's, so servers sharing it accept
// each other's tokens and continue each other's cursors.
Service::Service(ServiceSettings settings)
    : settings_(std::move(settings)), postgres_(openPostgres(settings_)),
      seal_(postgres_ ? CursorSeal(foundation::Data(postgres_->sharedKey("cursor-key", 32)))
                      : CursorSeal(settings_.folder)),
      accounts_(postgres_ ? Accounts(postgres_, settings_.now) : Accounts(settings_.folder, settings_.now)) {
    const char* openEvery = std::getenv("MARIVOLT_CLOUDD_OPEN_EVERY_CURSOR");
    keepsIssuedCursors_ = !(openEvery && std::string_view(openEvery) == "1");
    const char* noPagesAhead = std::getenv("MARIVOLT_CLOUDD_NO_PAGES_AHEAD");
    makesPagesAhead_ = !(noPagesAhead && std::string_view(noPagesAhead) == "1");
}

Service::~Service() {
    {
        std::lock_guard lock(aheadMutex_);
        aheadStopping_ = true;
    }
    aheadChanged_.notify_all();
    if (aheadWorker_.joinable())
        aheadWorker_.join();
}

// Paging a query, the client reads one page while the server would wait for the next request:
// the server makes the next page then, on its worker, so that the next request finds it made.
// The page is what a fresh read would give at the time of that request: it is handed out only
// for the cursor it follows, in the same form (compact, the same desired keys and limit), and
// only when the store's change mark, taken before the page was read, is still the store's;
// any write through this service drops it, and it goes after kPageAheadLifetime. The cursor it
// hands on is sealed when it is handed out, as a fresh page's would be.
struct Service::PageAhead {
    std::string cursor; // the sealed text of the cursor it follows
    std::string container;
    RecordStore* store = nullptr;
    QueryCursor::State position;
    DesiredKeys desired;
    int limit = 0;
    double made = 0;
    enum class Stage { waiting, making, made, failed } stage = Stage::waiting;
    RecordStore::ChangeMark mark;
    std::string body;
    wire::CompactPageWriter writer{body};
    std::optional<QueryCursor> next;
};

std::optional<std::string> Service::authenticate(std::string_view authorization) {
    if (authorization.empty())
        return std::nullopt;
    constexpr std::string_view scheme = "Bearer ";
    if (!authorization.starts_with(scheme))
        throw Error(Error::Code::notAuthenticated, "The request's credentials are not a bearer token");
    auto user = accounts_.userForToken(authorization.substr(scheme.size()));
    if (!user)
        throw Error(Error::Code::notAuthenticated, "The token is not valid: sign in again");
    if (settings_.requestsPerMinute > 0) {
        double now = settings_.now().timeIntervalSinceReferenceDate();
        std::lock_guard lock(mutex_);
        auto& budget = budgets_[*user];
        if (now - budget.windowStart >= 60 || now < budget.windowStart) {
            budget.windowStart = now;
            budget.used = 0;
        }
        if (++budget.used > settings_.requestsPerMinute)
            throw Error(Error::Code::requestRateLimited, "Too many requests; try again later")
                .withRetryAfter(std::max(1.0, std::ceil(60 - (now - budget.windowStart))));
    }
    return user;
}

Answer Service::tokens(std::string_view body) {
    Json request = parseRequestBody(body);
    const Json* code = foundation::json::find(request, "code");
    if (!code || !code->is_string())
        refuse("A token request needs an enrolment code");
    auto issued = accounts_.exchange(code->get<std::string>());
    if (!issued)
        throw Error(Error::Code::notAuthenticated, "The enrolment code is not valid, used or expired");
    return {200, write(Json{{"token", issued->token}, {"userRecordName", issued->userRecordName}}),
            std::nullopt};
}

Answer Service::errorAnswer(const Error& error) {
    Answer answer;
    answer.status = wire::httpStatus(error.code());
    try {
        answer.body = write(Json{{"error", wire::encodeError(error)}});
    } catch (const foundation::JsonError&) {
        // Text that is not UTF-8 in a description: the code alone still travels.
        answer.body = write(
            Json{{"error",
                  {{"code", error.codeValue()}, {"description", Error::defaultDescription(error.code())}}}});
    }
    answer.retryAfter = error.retryAfterSeconds();
    return answer;
}

std::optional<StoredAsset> Service::asset(std::string_view container, std::string_view sha256) {
    if (!wire::isDigest(sha256) || !foundation::isSafeIdentifier(container))
        return std::nullopt;
    return engine(std::string(container)).asset(std::string(sha256));
}

Answer Service::putAsset(RecordStore& engine, std::string_view sha256, std::string_view body,
                         const std::optional<std::string>& user) {
    writerFor(user, "Uploading assets");
    if (!wire::isDigest(sha256))
        refuse("An asset is named by its SHA-256: 64 lower-case hex digits");
    if (body.size() > settings_.maximumAssetBytes)
        throw Error(Error::Code::limitExceeded,
                    "The asset is larger than " + std::to_string(settings_.maximumAssetBytes) + " bytes");
    if (foundation::Sha256::hash(body).hexString() != sha256)
        refuse("The asset's bytes do not match its digest " + std::string(sha256));
    engine.putAsset(std::string(sha256), body);
    return {200, write(Json{{"sha256", std::string(sha256)}, {"size", body.size()}}), std::nullopt};
}

bool Service::isReservedName(std::string_view container) {
    // The accounts ("users.sqlite" and its journal files) and the cursor key, by their stems too.
    return container == "users" || container.starts_with("users.sqlite") || container == "cursor-key" ||
           container.starts_with("cursor-key.");
}

std::optional<Answer> Service::refusalBeforeBody(std::string_view method, std::string_view path,
                                                 std::uint64_t declaredLength, bool hasCredentials) const {
    std::string_view container, action;
    const bool assetUpload =
        method == "PUT" && splitContainerPath(path, container, action) && action.starts_with("/assets/");
    const std::uint64_t limit = assetUpload ? settings_.maximumAssetBytes : settings_.limits.maximumBodyBytes;
    if (declaredLength > limit)
        return errorAnswer(
            Error(Error::Code::limitExceeded, std::string(assetUpload ? "The asset" : "The request body") +
                                                  " is larger than " + std::to_string(limit) + " bytes"));
    if (assetUpload && !hasCredentials && settings_.developmentUser.empty())
        return errorAnswer(Error(Error::Code::notAuthenticated, "Uploading assets needs a signed-in user"));
    return std::nullopt;
}

std::string Service::writerFor(const std::optional<std::string>& user, const char* what) const {
    std::string writer = user ? *user : settings_.developmentUser;
    if (writer.empty())
        throw Error(Error::Code::notAuthenticated, std::string(what) + " needs a signed-in user");
    return writer;
}

bool Service::holdsContainer(const std::string& container) {
    if (postgres_)
        return answeringAsService([&] { return postgres_->holdsContainer(container); });
    struct stat status {};
    auto file = settings_.folder / (container + ".sqlite");
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

RecordStore& Service::engine(const std::string& container, bool forWrite) {
    if (!foundation::isSafeIdentifier(container))
        throw Error(Error::Code::badContainer, "No container \"" + container + "\"");
    if (isReservedName(container))
        throw Error(Error::Code::badContainer,
                    "\"" + container + "\" names one of the server's own files, not a container");
    {
        std::lock_guard lock(mutex_);
        if (auto open = engines_.find(container); open != engines_.end())
            return *open->second;
    }
    // Only the containers it was told of, or that hold records already: a name made up by a
    // client opens and creates nothing.
    const bool served = settings_.containers.contains(container);
    const bool held = holdsContainer(container);
    if (!served && !held)
        throw Error(Error::Code::badContainer, "No container \"" + container + "\" on this server");
    std::lock_guard lock(mutex_);
    auto& slot = engines_[container];
    if (!slot) {
        if (postgres_) {
            slot = std::make_unique<PostgresRecordStore>(postgres_, container, settings_.now);
        } else if (!held && !forWrite) {
            engines_.erase(container);
            if (!absent_)
                absent_ = std::make_unique<AbsentRecordStore>();
            return *absent_;
        } else {
            slot = std::make_unique<SqliteRecordStore>(settings_.folder, container, settings_.now);
        }
    }
    return *slot;
}

Answer Service::handle(std::string_view method, std::string_view path, std::string_view body,
                       std::string_view authorization, std::string_view accept) {
    try {
        if (path == std::string("/") + wire::kVersion + "/tokens") {
            if (method != "POST")
                throw Error(Error::Code::serverRejectedRequest, "Tokens are requested with POST");
            return tokens(body);
        }
        std::string_view containerName, action;
        if (!splitContainerPath(path, containerName, action))
            throw Error(Error::Code::serverRejectedRequest,
                        "No such request: " + std::string(path.substr(0, 200)));
        std::string container(containerName);
        if (action == "/account") {
            if (method != "GET")
                throw Error(Error::Code::serverRejectedRequest, "The account is read with GET");
            engine(container);
            std::optional<std::string> user;
            try {
                user = authenticate(authorization);
            } catch (const Error& error) {
                if (error.code() != Error::Code::notAuthenticated)
                    throw;
                // A token that no longer works is no account.
            }
            return account(user);
        }
        if (action.starts_with("/assets/")) {
            if (method != "PUT")
                throw Error(Error::Code::serverRejectedRequest, "Assets are uploaded with PUT");
            auto user = authenticate(authorization);
            writerFor(user, "Uploading assets");
            dropPagesAhead(container);
            return putAsset(engine(container, true), action.substr(std::strlen("/assets/")), body, user);
        }
        if (action != "/public/fetch" && action != "/public/query" && action != "/public/modify")
            throw Error(Error::Code::serverRejectedRequest,
                        "No such request: " + std::string(action.substr(0, 200)));
        if (method != "POST")
            throw Error(Error::Code::serverRejectedRequest, "Requests of the database are POSTed");
        if (body.size() > settings_.limits.maximumBodyBytes)
            throw Error(Error::Code::limitExceeded, "The request body is larger than " +
                                                        std::to_string(settings_.limits.maximumBodyBytes) +
                                                        " bytes");
        auto user = authenticate(authorization);
        Json request = parseRequestBody(body);
        if (!request.is_object())
            refuse("The request body must be a JSON object");
        if (action == "/public/fetch")
            return fetch(engine(container), request);
        if (action == "/public/query")
            return query(container, request, wire::acceptsCompactPage(accept));
        writerFor(user, "Writing records");
        // Whatever this write changes, a page made ahead is not kept past it (the store's change
        // mark would refuse it anyway).
        dropPagesAhead(container);
        return modify(engine(container, true), request, user);
    } catch (const Error& error) {
        return errorAnswer(error);
    } catch (const foundation::JsonError& error) {
        logServerFailure(std::string("a request's JSON was refused: ") + error.what());
        return errorAnswer(
            Error(Error::Code::invalidArguments, "The request holds a value JSON cannot carry"));
    } catch (const Json::exception& error) {
        // The library's message names its own internals ("[json.exception.type_error.302] ...").
        logServerFailure(std::string("a request's JSON was refused: ") + error.what());
        return errorAnswer(Error(Error::Code::invalidArguments,
                                 "The request holds a value of the wrong kind for its place"));
    } catch (const std::exception& error) {
        logServerFailure(std::string("a request failed: ") + error.what());
        return errorAnswer(Error(Error::Code::internalError, "The server failed; its log says why"));
    }
}

Answer Service::account(const std::optional<std::string>& user) const {
    std::string name = user ? *user : settings_.developmentUser;
    if (name.empty())
        return {200, write(Json{{"status", 3}}), std::nullopt}; // noAccount
    return {200, write(Json{{"status", 1}, {"userRecordName", name}}), std::nullopt};
}

Answer Service::fetch(RecordStore& engine, const Json& request) {
    const Json* ids = foundation::json::find(request, "recordIDs");
    if (!ids || !ids->is_array())
        refuse("recordIDs must be an array");
    if (ids->size() > settings_.limits.maximumRecords)
        throw Error(Error::Code::limitExceeded, "A request may name at most " +
                                                    std::to_string(settings_.limits.maximumRecords) +
                                                    " records");
    std::vector<RecordID> names;
    for (const auto& id : *ids)
        names.push_back(wire::decodeRecordID(id));
    auto desired = wire::decodeDesiredKeys(foundation::json::find(request, "desiredKeys"));
    auto coding = engine.assetCoding();
    Json results = Json::array();
    for (const auto& result : engine.fetch(names, desired))
        results.push_back(resultJson(result, coding));
    return {200, write(Json{{"results", std::move(results)}}), std::nullopt};
}

Answer Service::modify(RecordStore& engine, const Json& request, const std::optional<std::string>& user) {
    const std::string writer = writerFor(user, "Writing records");
    ModifyRequest modify;
    const Json* saves = foundation::json::find(request, "saves");
    const Json* deletions = foundation::json::find(request, "deletions");
    if ((saves && !saves->is_array()) || (deletions && !deletions->is_array()))
        refuse("saves and deletions must be arrays");
    std::size_t count = (saves ? saves->size() : 0) + (deletions ? deletions->size() : 0);
    if (count > settings_.limits.maximumRecords)
        throw Error(Error::Code::limitExceeded, "A request may carry at most " +
                                                    std::to_string(settings_.limits.maximumRecords) +
                                                    " records");
    auto coding = engine.assetCoding();
    if (saves)
        for (const auto& record : *saves)
            modify.saves.push_back(wire::decodeRecord(record, &coding));
    if (deletions)
        for (const auto& id : *deletions)
            modify.deletions.push_back(wire::decodeRecordID(id));
    modify.policy = wire::decodeSavePolicy(foundation::json::find(request, "savePolicy"));
    if (const Json* atomic = foundation::json::find(request, "atomic"); atomic && !atomic->is_null()) {
        if (!atomic->is_boolean())
            refuse("atomic must be a boolean");
        modify.atomically = atomic->get<bool>();
    }
    // The writer is the token's user, never what the request says: the engine sets creator and
    // last modifier from it.
    auto result = engine.modify(modify, RecordID(writer));
    Json savedJson = Json::array();
    for (const auto& saved : result.saves)
        savedJson.push_back(resultJson(saved, coding));
    Json deletedJson = Json::array();
    for (const auto& error : result.deletions)
        deletedJson.push_back(resultJson(RecordResult{nullptr, error}, coding));
    return {200, write(Json{{"saves", std::move(savedJson)}, {"deletions", std::move(deletedJson)}}),
            std::nullopt};
}

std::optional<Service::IssuedCursor> Service::issuedCursor(const std::string& sealed) {
    std::lock_guard lock(issuedMutex_);
    for (auto it = issued_.rbegin(); it != issued_.rend(); ++it)
        if (it->sealed == sealed)
            return *it;
    return std::nullopt;
}

std::optional<std::string> Service::issuedQueryText(const Query* query) {
    std::lock_guard lock(issuedMutex_);
    for (auto it = issued_.rbegin(); it != issued_.rend(); ++it)
        if (it->state.query.get() == query)
            return it->queryText;
    return std::nullopt;
}

std::string Service::sealCursor(const std::string& container, const QueryCursor::State& state) {
    // The payload's text is written member by member as writing its object would write it, so
    // that the query's text, the same from page to page, is written once per paging.
    std::optional<std::string> queryText = keepsIssuedCursors_ ? issuedQueryText(state.query.get()) : std::nullopt;
    if (!queryText)
        queryText = write(wire::encodeQuery(*state.query));
    Json sorts = Json::array();
    for (const auto& value : state.lastSortValues)
        sorts.push_back(wire::encodeSqlValue(value));
    const double issued = settings_.now().timeIntervalSinceReferenceDate();
    std::string payload = "{\"container\":";
    payload += write(Json(container));
    payload += ",\"issued\":";
    payload += write(Json(issued));
    payload += ",\"query\":";
    payload += *queryText;
    payload += ",\"zone\":";
    payload += write(wire::encodeZone(state.zoneID));
    payload += ",\"sortValues\":";
    payload += write(sorts);
    payload += ",\"row\":";
    payload += write(Json(state.lastRow));
    payload += '}';
    std::string sealed = seal_.seal(payload);
    if (keepsIssuedCursors_) {
        IssuedCursor kept{sealed, container, issued, {}, std::move(*queryText)};
        kept.state.query = state.query;
        kept.state.zoneID = state.zoneID;
        kept.state.lastSortValues = state.lastSortValues;
        kept.state.lastRow = state.lastRow;
        std::lock_guard lock(issuedMutex_);
        if (issued_.size() == kIssuedCursorsKept)
            issued_.pop_front();
        issued_.push_back(std::move(kept));
    }
    return sealed;
}

QueryCursor::State Service::openCursor(const std::string& container, const std::string& sealed) {
    // A cursor this server issued lately is taken as it was issued; its container and age are
    // checked as those of any other.
    if (keepsIssuedCursors_) {
        if (auto kept = issuedCursor(sealed)) {
            if (kept->container != container)
                refuse("The query cursor belongs to another database");
            double age = settings_.now().timeIntervalSinceReferenceDate() - kept->issued;
            if (!(age <= settings_.cursorLifetime) || age < -60)
                refuse("The query cursor has expired");
            return std::move(kept->state);
        }
    }
    auto payload = seal_.open(sealed);
    if (!payload)
        refuse("The query cursor is not one this server made");
    Json json = parseRequestBody(*payload);
    const Json* made = foundation::json::find(json, "container");
    if (!made || !made->is_string() || made->get<std::string>() != container)
        refuse("The query cursor belongs to another database");
    const Json* issued = foundation::json::find(json, "issued");
    if (!issued || !issued->is_number())
        refuse("The query cursor is malformed");
    double age = settings_.now().timeIntervalSinceReferenceDate() - issued->get<double>();
    if (!(age <= settings_.cursorLifetime) || age < -60)
        refuse("The query cursor has expired");
    QueryCursor::State state;
    state.query = std::make_shared<const Query>(
        wire::decodeQuery(foundation::json::requireObject(json).at("query"), settings_.limits));
    state.zoneID = wire::decodeZone(json.at("zone"));
    const Json& sorts = json.at("sortValues");
    if (!sorts.is_array())
        refuse("The query cursor is malformed");
    for (const auto& value : sorts)
        state.lastSortValues.push_back(wire::decodeSqlValue(value));
    const Json& row = json.at("row");
    if (!row.is_number_integer())
        refuse("The query cursor is malformed");
    state.lastRow = row.get<std::int64_t>();
    return state;
}

Answer Service::query(const std::string& container, const Json& request, bool compact) {
    int limit = resultsLimit(request, settings_.limits);
    auto desired = wire::decodeDesiredKeys(foundation::json::find(request, "desiredKeys"));
    // The page's records go straight to text (or to the compact form a client asked for) as the
    // store reads them: a page is the largest answer the server writes often, and building its
    // `Json`, or its records, first would cost more than the writing.
    foundation::JsonTextWriter out(false);
    std::string compactBody;
    wire::CompactPageWriter writer(compactBody);
    const auto begin = [&](RecordStore& store) {
        // A catalog record is most of a kibibyte as text (about a third of that compact): the
        // answer's room is taken once rather than grown by copying it as its records go in.
        if (compact) {
            compactBody.reserve(512 + static_cast<std::size_t>(limit) * 512);
        } else {
            out.reserve(512 + static_cast<std::size_t>(limit) * 1024);
            out.beginObject();
            out.key("records");
            out.beginArray();
        }
        return store.assetCoding();
    };
    QueryPage page;
    RecordStore* store = nullptr;
    if (const Json* cursor = foundation::json::find(request, "cursor"); cursor && !cursor->is_null()) {
        if (!cursor->is_string())
            refuse("A cursor is text");
        // The cursor is checked before the store is looked for: another container's cursor is
        // refused as such, whatever that container is.
        QueryCursor::State state;
        try {
            state = openCursor(container, cursor->get<std::string>());
        } catch (const Json::exception&) {
            refuse("The query cursor is malformed");
        }
        RecordStore& found = engine(container);
        if (compact) {
            if (auto ahead = takePageAhead(cursor->get<std::string>(), container, found, desired, limit)) {
                std::optional<std::string> sealed;
                if (ahead->next) {
                    sealed = sealCursor(container, ahead->next->state());
                    makePageAhead(*sealed, container, found, ahead->next->state(), desired, limit);
                }
                ahead->writer.finish(sealed);
                return {200, std::move(ahead->body), std::nullopt, wire::kCompactPageType};
            }
        }
        store = &found;
        state.engine = &found;
        auto coding = begin(found);
        page = compact ? found.writeCompactQueryAfter(state, desired, limit, writer, coding)
                       : found.writeQueryAfter(state, desired, limit, out, coding);
    } else {
        const Json* query = foundation::json::find(request, "query");
        if (!query)
            refuse("A query request needs a query or a cursor");
        ZoneID zone;
        if (const Json* found = foundation::json::find(request, "zone"); found && !found->is_null())
            zone = wire::decodeZone(*found);
        auto decoded = wire::decodeQuery(*query, settings_.limits);
        RecordStore& found = engine(container);
        store = &found;
        auto coding = begin(found);
        page = compact ? found.writeCompactQuery(decoded, zone, desired, limit, writer, coding)
                       : found.writeQuery(decoded, zone, desired, limit, out, coding);
    }
    if (compact) {
        std::optional<std::string> sealed;
        if (page.cursor) {
            sealed = sealCursor(container, page.cursor->state());
            makePageAhead(*sealed, container, *store, page.cursor->state(), desired, limit);
        }
        writer.finish(sealed);
        return {200, std::move(compactBody), std::nullopt, wire::kCompactPageType};
    }
    out.endArray();
    if (page.cursor)
        out.member("cursor", sealCursor(container, page.cursor->state()));
    out.endObject();
    return {200, out.take(), std::nullopt};
}

std::uint64_t Service::pagesAheadServed() const {
    std::lock_guard lock(aheadMutex_);
    return aheadServed_;
}

void Service::awaitPagesAhead() {
    std::unique_lock lock(aheadMutex_);
    aheadChanged_.wait(lock, [&] {
        return std::none_of(ahead_.begin(), ahead_.end(), [](const auto& ahead) {
            return ahead->stage == PageAhead::Stage::waiting || ahead->stage == PageAhead::Stage::making;
        });
    });
}

void Service::makePageAhead(std::string sealed, const std::string& container, RecordStore& store,
                            const QueryCursor::State& position, const DesiredKeys& desired, int limit) {
    if (!makesPagesAhead_ || !store.marksChanges())
        return;
    auto ahead = std::make_shared<PageAhead>();
    ahead->cursor = std::move(sealed);
    ahead->container = container;
    ahead->store = &store;
    // The position as a request with the sealed cursor would open it.
    ahead->position.query = position.query;
    ahead->position.zoneID = position.zoneID;
    ahead->position.lastSortValues = position.lastSortValues;
    ahead->position.lastRow = position.lastRow;
    ahead->position.engine = &store;
    ahead->desired = desired;
    ahead->limit = limit;
    ahead->made = settings_.now().timeIntervalSinceReferenceDate();
    {
        std::lock_guard lock(aheadMutex_);
        if (aheadStopping_)
            return;
        // A page not begun yet is of no use once a newer one is asked for on its paging; the
        // oldest pages go first when there are too many.
        while (ahead_.size() >= kPagesAheadKept)
            ahead_.pop_front();
        ahead_.push_back(std::move(ahead));
        if (!aheadWorker_.joinable())
            aheadWorker_ = std::thread([this] { runPagesAhead(); });
    }
    aheadChanged_.notify_all();
}

std::shared_ptr<Service::PageAhead> Service::takePageAhead(const std::string& sealed, const std::string& container,
                                                           RecordStore& store, const DesiredKeys& desired,
                                                           int limit) {
    std::shared_ptr<PageAhead> ahead;
    bool dropped = false;
    {
        std::unique_lock lock(aheadMutex_);
        auto found = std::find_if(ahead_.begin(), ahead_.end(),
                                  [&](const auto& kept) { return kept->cursor == sealed; });
        if (found == ahead_.end())
            return nullptr;
        ahead = *found;
        ahead_.erase(found);
        dropped = ahead->stage == PageAhead::Stage::waiting;
        // One still being made is waited for: this request would wait for the store as long.
        aheadChanged_.wait(lock, [&] { return ahead->stage != PageAhead::Stage::making; });
    }
    // Only a page taken out before it was begun changes what anyone waits for (awaitPagesAhead:
    // no page waiting or being made); the worker, idle between pages, waits on the same
    // condition, and waking it for every page handed out costs the request a futex call and the
    // worker a wake-up for nothing. A page taken while being made is followed by the worker's own
    // notification when it is done.
    if (dropped)
        aheadChanged_.notify_all();
    const double age = settings_.now().timeIntervalSinceReferenceDate() - ahead->made;
    if (ahead->stage != PageAhead::Stage::made || ahead->container != container || ahead->store != &store ||
        ahead->desired != desired || ahead->limit != limit || !(age <= kPageAheadLifetime) || age < 0)
        return nullptr;
    try {
        if (store.changeMark() != ahead->mark)
            return nullptr;
    } catch (const std::exception&) {
        return nullptr; // read afresh, which meets the failure if it is one still
    }
    std::lock_guard lock(aheadMutex_);
    ++aheadServed_;
    return ahead;
}

void Service::dropPagesAhead(const std::string& container) {
    std::lock_guard lock(aheadMutex_);
    std::erase_if(ahead_, [&](const auto& ahead) {
        return ahead->container == container && ahead->stage != PageAhead::Stage::making;
    });
}

void Service::runPagesAhead() {
    std::unique_lock lock(aheadMutex_);
    for (;;) {
        aheadChanged_.wait(lock, [&] {
            return aheadStopping_ || std::any_of(ahead_.begin(), ahead_.end(), [](const auto& ahead) {
                       return ahead->stage == PageAhead::Stage::waiting;
                   });
        });
        if (aheadStopping_)
            return;
        // The newest first: its client is the one most likely waiting.
        auto next = std::find_if(ahead_.rbegin(), ahead_.rend(),
                                 [](const auto& ahead) { return ahead->stage == PageAhead::Stage::waiting; });
        std::shared_ptr<PageAhead> ahead = *next;
        ahead->stage = PageAhead::Stage::making;
        lock.unlock();
        auto stage = PageAhead::Stage::failed;
        try {
            // The mark is that of the snapshot the page is read from (taken in the page's read
            // transaction): any write after it moves the store past it.
            auto coding = ahead->store->assetCoding();
            ahead->body.reserve(512 + static_cast<std::size_t>(ahead->limit) * 512);
            if (auto page = ahead->store->writeMarkedCompactQueryAfter(ahead->position, ahead->desired, ahead->limit,
                                                                       ahead->writer, coding, ahead->mark)) {
                ahead->next = std::move(page->cursor);
                if (ahead->body.size() <= kPageAheadBytes)
                    stage = PageAhead::Stage::made;
            }
        } catch (const std::exception&) {
            // The request itself reads the page and meets the failure, if it is one still.
        }
        if (stage != PageAhead::Stage::made) {
            ahead->body = std::string();
            ahead->next.reset();
        }
        lock.lock();
        ahead->stage = stage;
        if (stage != PageAhead::Stage::made)
            std::erase(ahead_, ahead);
        lock.unlock();
        aheadChanged_.notify_all();
        lock.lock();
    }
}

} // namespace platform::cloud::server
