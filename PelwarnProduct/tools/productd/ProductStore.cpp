/*
 * Keeps a feedback board, its votes and attachments, product notices and release entries in
 * SQLite, with the attachment bytes in files beside the database. Public methods that reach the
 * database take the one mutex first; the private helpers lock nothing and rely on their caller
 * holding it. Rows become objects in two readers, one for topics and one for items, which depend
 * on the exact column order of the lists below. Item and vote counts are computed when rows are
 * read, so no write has to maintain a counter. A request turned down leaves as a StoreRefusal with
 * its HTTP status.
 */
#include "ProductStore.hpp"

#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <fstream>
#include <set>

namespace pelwarn::productd {

namespace foundation = platform::foundation;
using platform::cloud::SqliteStatement;
using platform::cloud::SqlValue;

namespace {

// Runs at every opening. IF NOT EXISTS leaves present tables as they are, so a column added here
// does not reach a database made earlier. The vote tables' primary keys allow one row per user and
// target. No foreign keys are declared, so the methods themselves check that a topic or item
// exists. Times are REAL seconds since 1970.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS topics (
  id TEXT PRIMARY KEY, productId TEXT NOT NULL, title TEXT NOT NULL, summary TEXT NOT NULL,
  status TEXT NOT NULL, category TEXT, lastActivityAt REAL NOT NULL, createdAt REAL NOT NULL,
  updatedAt REAL NOT NULL, mergedInto TEXT);
CREATE TABLE IF NOT EXISTS items (
  id TEXT PRIMARY KEY, productId TEXT NOT NULL, topicId TEXT, title TEXT NOT NULL,
  description TEXT NOT NULL, status TEXT NOT NULL, creatorEmail TEXT, category TEXT,
  appVersion TEXT, appBuild TEXT, macOSVersion TEXT, userId TEXT NOT NULL,
  createdAt REAL NOT NULL, updatedAt REAL NOT NULL);
CREATE TABLE IF NOT EXISTS topicVotes (topicId TEXT NOT NULL, userId TEXT NOT NULL, PRIMARY KEY (topicId, userId));
CREATE TABLE IF NOT EXISTS itemVotes (itemId TEXT NOT NULL, userId TEXT NOT NULL, PRIMARY KEY (itemId, userId));
CREATE TABLE IF NOT EXISTS attachments (
  itemId TEXT NOT NULL, filename TEXT NOT NULL, contentType TEXT NOT NULL, file TEXT NOT NULL,
  size INTEGER NOT NULL, createdAt REAL NOT NULL);
CREATE TABLE IF NOT EXISTS notices (productId TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL,
  PRIMARY KEY (productId, id));
CREATE TABLE IF NOT EXISTS releases (productId TEXT NOT NULL, version TEXT NOT NULL, body TEXT NOT NULL,
  PRIMARY KEY (productId, version));
)";

// Order matters twice: topicsWhere reads these columns by zero-based index, and listTopics sorts
// by one-based position, where the vote count is column 12 (index 11). A column inserted before it
// must shift both.
constexpr const char* kTopicColumns =
    "id, productId, title, summary, status, category, lastActivityAt, createdAt, updatedAt, mergedInto, "
    "(SELECT COUNT(*) FROM items WHERE items.topicId = topics.id), "
    "(SELECT COUNT(*) FROM topicVotes WHERE topicVotes.topicId = topics.id)";
// The same contract for items: the vote count is index 13 in itemsWhere and position 14 in the
// ORDER BY texts. The stored userId is not selected, so it does not reach a FeedbackItem.
constexpr const char* kItemColumns =
    "id, productId, topicId, title, description, status, creatorEmail, category, appVersion, appBuild, "
    "macOSVersion, createdAt, updatedAt, (SELECT COUNT(*) FROM itemVotes WHERE itemVotes.itemId = items.id)";

double now() {
    return foundation::Date::now().timeIntervalSince1970();
}

// An absent text is bound as a default SqlValue rather than as an empty text, which lets
// optionalColumn tell the two apart on reading.
SqlValue optionalText(const std::optional<std::string>& text) {
    return text ? SqlValue(*text) : SqlValue();
}

std::optional<std::string> optionalColumn(const SqliteStatement& row, int index) {
    if (row.columnIsNull(index))
        return std::nullopt;
    return row.columnText(index);
}

// A status text the enum does not know reads as pending, so one odd row does not make a whole list
// fail.
FeedbackStatus statusColumn(const SqliteStatement& row, int index) {
    return feedbackStatusFromRawValue(row.columnText(index)).value_or(FeedbackStatus::pending);
}

// Both a NULL and an unknown category text come back as no category.
std::optional<FeedbackCategory> categoryColumn(const SqliteStatement& row, int index) {
    auto text = optionalColumn(row, index);
    return text ? feedbackCategoryFromRawValue(*text) : std::nullopt;
}

// The result is the prefix followed by a lowercase UUID. An item's id also names its attachment
// folder, so it has to stay free of path separators.
std::string newIdentifier(const char* prefix) {
    auto text = foundation::UUID().uuidString();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return prefix + text;
}

// A file name safe to place in the attachment folder: letters, digits, '.', '-' and '_' of the
// sent name's last component, at most 100 of them; the stored name starts with the file's index,
// so two files never meet and none begins with a dot.
std::string storedName(std::size_t index, const std::string& sent) {
    // Both separators count, because the sender may run another system: "C:\shots\my pic.png" at
    // index 2 becomes "2-my_pic.png".
    auto slash = sent.find_last_of("/\\");
    std::string base = slash == std::string::npos ? sent : sent.substr(slash + 1);
    std::string safe;
    for (char c : base) {
        if (safe.size() >= 100)
            break;
        // Works byte by byte, so a two-byte UTF-8 letter turns into two underscores under the
        // default C locale. The cast is needed because std::isalnum is undefined for negative
        // values.
        safe += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c : '_';
    }
    // A name ending in a separator, such as "shots/", has an empty last component and is stored as
    // "0-attachment" at index 0.
    return std::to_string(index) + "-" + (safe.empty() ? std::string("attachment") : safe);
}

} // namespace

// Splits both texts at the dots and compares the numbers from left to right. A text comparison
// would put "1.10" before "1.9"; here the second parts are 10 and 9, so the result is 1.
int compareVersions(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& text) {
        std::vector<long long> out;
        std::size_t at = 0;
        // The bound includes text.size() so that a trailing dot still yields a last, empty part:
        // "1." gives 1 and 0, and an empty text gives a single 0.
        while (at <= text.size()) {
            auto dot = text.find('.', at);
            auto part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
            long long value = 0;
            for (char c : part) {
                // A part counts up to its first non-digit: "3b2" is 3 and "beta" is 0.
                if (c < '0' || c > '9')
                    break;
                // Capping after each digit keeps the next multiplication by ten far from overflow.
                // Parts of a billion or more therefore compare as equal.
                value = std::min<long long>(value * 10 + (c - '0'), 1'000'000'000);
            }
            out.push_back(value);
            if (dot == std::string::npos)
                break;
            at = dot + 1;
        }
        return out;
    };
    auto x = parts(a), y = parts(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        // The shorter version is padded with zeros, which makes "1.2" equal to "1.2.0" but lower
        // than "1.2.1".
        long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

// db_ is initialised through a lambda because the folder has to exist, and createPrivate has to
// run on the database path, before the connection opens it. An exception from here leaves no
// store, and the program then ends with an error message.
ProductStore::ProductStore(const std::filesystem::path& folder)
    : attachments_(folder / "attachments"), db_([&] {
          std::filesystem::create_directories(folder);
          platform::cloud::SqliteConnection::createPrivate(folder / "productd.sqlite");
          return (folder / "productd.sqlite").string();
      }()) {
    std::filesystem::create_directories(attachments_);
    // What users sent is theirs: readable by the server's own user only.
    std::filesystem::permissions(attachments_, std::filesystem::perms::owner_all);
    // An administrator's command opens the same database from its own process, possibly while a
    // server is running. WAL lets readers go on during a write, and the busy timeout waits up to
    // 5000 ms for the other side's lock instead of failing at once.
    db_.execute("PRAGMA journal_mode = WAL");
    db_.execute("PRAGMA busy_timeout = 5000");
    db_.execute(kSchema);
}

// The condition is pasted into the SQL as it stands, so callers build it from fixed text and
// numbers of their own and pass everything else in `values`, which fill ?1, ?2 and so on in order.
// The caller must hold mutex_.
std::vector<FeedbackTopic> ProductStore::topicsWhere(const std::string& condition,
                                                     const std::vector<SqlValue>& values) {
    SqliteStatement row(db_, std::string("SELECT ") + kTopicColumns + " FROM topics " + condition);
    row.bindAll(values);
    std::vector<FeedbackTopic> topics;
    while (row.step()) {
        FeedbackTopic topic;
        topic.id = row.columnText(0);
        topic.productId = row.columnText(1);
        topic.title = row.columnText(2);
        topic.summary = row.columnText(3);
        topic.status = statusColumn(row, 4);
        topic.category = categoryColumn(row, 5);
        topic.lastActivityAt = foundation::Date::fromUnixTime(row.columnDouble(6));
        topic.createdAt = foundation::Date::fromUnixTime(row.columnDouble(7));
        topic.updatedAt = foundation::Date::fromUnixTime(row.columnDouble(8));
        topic.mergedInto = optionalColumn(row, 9);
        topic.itemCount = row.columnInt(10);
        topic.voteCount = row.columnInt(11);
        topics.push_back(std::move(topic));
    }
    return topics;
}

// Has the same contract as topicsWhere: fixed text in the condition, outside values bound, mutex_
// held by the caller.
std::vector<FeedbackItem> ProductStore::itemsWhere(const std::string& condition,
                                                   const std::vector<SqlValue>& values) {
    SqliteStatement row(db_, std::string("SELECT ") + kItemColumns + " FROM items " + condition);
    row.bindAll(values);
    std::vector<FeedbackItem> items;
    while (row.step()) {
        FeedbackItem item;
        item.id = row.columnText(0);
        item.productId = row.columnText(1);
        item.topicId = optionalColumn(row, 2);
        item.title = row.columnText(3);
        item.description = row.columnText(4);
        item.status = statusColumn(row, 5);
        item.creatorEmail = optionalColumn(row, 6);
        item.category = categoryColumn(row, 7);
        item.appVersion = optionalColumn(row, 8);
        item.appBuild = optionalColumn(row, 9);
        item.macOSVersion = optionalColumn(row, 10);
        item.createdAt = foundation::Date::fromUnixTime(row.columnDouble(11));
        item.updatedAt = foundation::Date::fromUnixTime(row.columnDouble(12));
        item.votes = row.columnInt(13);
        items.push_back(std::move(item));
    }
    return items;
}

// Table and column names cannot be bound as parameters, so they are concatenated and must be
// constants from this code. Only the user id comes from a request.
std::vector<std::string> ProductStore::votedIds(const std::string& table, const std::string& column,
                                                const std::string& userId) {
    SqliteStatement row(db_, "SELECT " + column + " FROM " + table + " WHERE userId = ?1 ORDER BY " + column);
    row.bind(1, userId);
    std::vector<std::string> ids;
    while (row.step())
        ids.push_back(row.columnText(0));
    return ids;
}

ListFeedbackTopicsResponse ProductStore::listTopics(const ListFeedbackTopicsRequest& request) {
    std::lock_guard lock(mutex_);
    // A limit of 0 or below becomes 1 and one of 5000 becomes 200. The result is a plain number,
    // which is why it can be appended to the SQL text below.
    const auto limit = std::clamp<std::int64_t>(request.limit, 1, kMaximumListLength);
    std::string condition = "WHERE productId = ?1";
    std::vector<SqlValue> values{request.productId};
    // The ?2 parameter is added to the text and to the values together; the two must stay in step,
    // since values are bound by position.
    if (request.status) {
        condition += " AND status = ?2";
        values.emplace_back(rawValue(*request.status));
    }
    // Position 12 is the vote count. Any sort other than "lastActivityAt" falls back to votes, and
    // the id at the end settles ties so that repeated calls return the same order.
    condition += request.sort == "lastActivityAt" ? " ORDER BY lastActivityAt DESC, id"
                                                  : " ORDER BY 12 DESC, lastActivityAt DESC, id";
    condition += " LIMIT " + std::to_string(limit);
    ListFeedbackTopicsResponse response;
    response.topics = topicsWhere(condition, values);
    // The listed topics' items and the items filed under no topic, most voted first.
    std::vector<FeedbackItem> items;
    std::set<std::string> listed;
    for (const auto& topic : response.topics)
        listed.insert(topic.id);
    // Reads the product's items in vote order and picks from them here. An item is left out when
    // its topic did not make the list, whether through the status filter or the limit.
    for (auto& item :
         itemsWhere("WHERE productId = ?1 ORDER BY 14 DESC, createdAt DESC", {request.productId})) {
        // The cap counts the items kept, not the rows read. As rows arrive most voted first, the
        // ones cut off are those with the fewest votes.
        if (items.size() == kMaximumItemsInTopicList)
            break;
        if (!item.topicId || listed.count(*item.topicId))
            items.push_back(std::move(item));
    }
    response.items = std::move(items);
    // These ids cover all the user's votes, including those on entries not in this response;
    // listItems narrows its ids to the items it returns.
    if (request.userId) {
        response.votedTopicIds = votedIds("topicVotes", "topicId", *request.userId);
        response.votedItemIds = votedIds("itemVotes", "itemId", *request.userId);
    }
    return response;
}

ListFeedbackItemsResponse ProductStore::listItems(const ListFeedbackItemsRequest& request) {
    std::lock_guard lock(mutex_);
    const auto limit = std::clamp<std::int64_t>(request.limit, 1, kMaximumListLength);
    // Position 14 is the vote count, which is also the order for an unknown sort name.
    const std::string order = request.sort == "createdAt" ? " ORDER BY createdAt DESC, id"
                                                          : " ORDER BY 14 DESC, createdAt DESC, id";
    ListFeedbackItemsResponse response;
    response.items =
        itemsWhere("WHERE productId = ?1 AND topicId = ?2" + order + " LIMIT " + std::to_string(limit),
                   {request.productId, request.topicId});
    if (request.userId) {
        std::set<std::string> shown;
        for (const auto& item : response.items)
            shown.insert(item.id);
        std::vector<std::string> voted;
        // Walking the sorted vote ids and keeping the shown ones leaves votedItemIds ordered by
        // id, not in the order of the items.
        for (auto& id : votedIds("itemVotes", "itemId", *request.userId))
            if (shown.count(id))
                voted.push_back(std::move(id));
        response.votedItemIds = std::move(voted);
    }
    return response;
}

// Only lastActivityAt moves; updatedAt is left to status changes and merges. An id that matches no
// topic changes nothing.
void ProductStore::touchTopic(const std::string& topicId, double time) {
    SqliteStatement touch(db_, "UPDATE topics SET lastActivityAt = ?2 WHERE id = ?1");
    touch.bindAll({topicId, time});
    touch.step();
}

// The topic is looked up before the toggle because the schema would accept a vote for an id that
// does not exist. Only adding a vote counts as activity; taking one back does not lift the topic
// in the list sorted by activity.
VoteFeedbackTopicResponse ProductStore::voteTopic(const VoteFeedbackTopicRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.userId.empty())
        throw StoreRefusal(400, "Missing userId");
    if (topicsWhere("WHERE id = ?1", {request.topicId}).empty())
        throw StoreRefusal(404, "Topic not found");
    const bool voted = toggle("topicVotes", "topicId", request.topicId, request.userId);
    if (voted)
        touchTopic(request.topicId, now());
    // Reads the topic again so that the count includes the change just made.
    return {voted, topicsWhere("WHERE id = ?1", {request.topicId}).front().voteCount};
}

// Looks for the row, then deletes or inserts it. With no vote stored, a first call inserts and
// returns true, and a second deletes and returns false. The lookup and the change are separate
// statements, so mutex_ has to be held across both. Table and column must be constants from this
// code.
bool ProductStore::toggle(const std::string& table, const std::string& column, const std::string& id,
                          const std::string& userId) {
    SqliteStatement existing(db_, "SELECT 1 FROM " + table + " WHERE " + column + " = ?1 AND userId = ?2");
    existing.bindAll({id, userId});
    const bool had = existing.step();
    SqliteStatement change(db_, had ? "DELETE FROM " + table + " WHERE " + column + " = ?1 AND userId = ?2"
                                    : "INSERT INTO " + table + " (" + column + ", userId) VALUES (?1, ?2)");
    change.bindAll({id, userId});
    change.step();
    return !had;
}

VoteFeedbackItemResponse ProductStore::voteItem(const VoteFeedbackItemRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.userId.empty())
        throw StoreRefusal(400, "Missing userId");
    auto found = itemsWhere("WHERE id = ?1", {request.itemId});
    if (found.empty())
        throw StoreRefusal(404, "Item not found");
    const bool voted = toggle("itemVotes", "itemId", request.itemId, request.userId);
    // The vote counts as activity of the item's topic; an item filed under none has nothing to
    // touch.
    if (voted && found.front().topicId)
        touchTopic(*found.front().topicId, now());
    return {voted, itemsWhere("WHERE id = ?1", {request.itemId}).front().votes};
}

// Follows mergedInto until a topic that was not merged. After A was merged into B and B into C, A
// still points at B, so the walk goes A, B, C and returns C. A missing topic anywhere on the way
// is refused with 404.
std::string ProductStore::resolvedTopic(const std::string& topicId) {
    std::string id = topicId;
    std::set<std::string> seen;
    while (true) {
        auto found = topicsWhere("WHERE id = ?1", {id});
        if (found.empty())
            throw StoreRefusal(404, "Topic not found");
        // Two topics can be merged into each other, which makes a ring. Starting at A with A to B
        // and B to A, the walk meets A a second time, the insert fails, and A is returned instead
        // of looping forever.
        if (!found.front().mergedInto || !seen.insert(id).second)
            return id;
        id = *found.front().mergedInto;
    }
}

// Called inside createFeedback's transaction, which it relies on for cleaning up: on an exception
// the caller rolls back the rows and removes the item's whole folder.
void ProductStore::storeFile(const std::string& itemId, std::size_t index,
                             const FeedbackUploadAttachment& file, double time) {
    const auto folder = attachments_ / itemId;
    std::filesystem::create_directories(folder);
    const auto name = storedName(index, file.filename);
    {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        const auto& bytes = file.data.bytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (folder / name).string());
    }
    SqliteStatement add(db_, "INSERT INTO attachments (itemId, filename, contentType, file, size, createdAt) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // The row keeps the name as it was sent, while `file` holds the path made from the cleaned
    // name, relative to the attachment folder. The type falls back to generic binary when none was
    // given.
    add.bindAll({itemId, file.filename, file.contentType.value_or("application/octet-stream"),
                 (std::filesystem::path(itemId) / name).string(), static_cast<std::int64_t>(file.data.size()),
                 time});
    add.step();
}

// All refusals, including an unknown topic, happen before the transaction begins, so they leave
// neither rows nor files behind. After that the item, its files and the topic's activity time are
// stored together or not at all.
CreateFeedbackResponse ProductStore::createFeedback(const CreateFeedbackRequest& request,
                                                    const std::vector<FeedbackUploadAttachment>& files) {
    std::lock_guard lock(mutex_);
    if (request.productId.empty())
        throw StoreRefusal(400, "Missing productId");
    if (request.userId.empty())
        throw StoreRefusal(400, "Missing userId");
    // A comment on a topic (the topic's detail sends one) is a description without a title.
    const bool isComment = request.topicId && request.description && !request.description->empty();
    if (request.title.empty() && !isComment)
        throw StoreRefusal(400, "Title is required");
    // Both limits count bytes, not characters, so text outside ASCII reaches them sooner.
    if (request.title.size() > kMaximumTitleLength)
        throw StoreRefusal(400, "Title too long");
    if (request.description && request.description->size() > kMaximumDescriptionLength)
        throw StoreRefusal(400, "Description too long");
    std::optional<std::string> topicId;
    // The item is stored under the topic at the end of the merge chain, so a client that still
    // shows a merged topic can go on posting to it.
    if (request.topicId)
        topicId = resolvedTopic(*request.topicId);
    const double time = now();
    const auto id = newIdentifier("item-");
    // IMMEDIATE takes the write lock now, before any file is written, rather than at the first
    // INSERT. It stands outside the try because a failed BEGIN leaves no transaction to roll back.
    db_.execute("BEGIN IMMEDIATE");
    try {
        SqliteStatement add(db_,
                            "INSERT INTO items (id, productId, topicId, title, description, status, "
                            "creatorEmail, category, appVersion, appBuild, macOSVersion, userId, createdAt, "
                            "updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10, ?11, "
                            "?12, ?12)");
        add.bindAll({id, request.productId, optionalText(topicId), request.title,
                     request.description.value_or(""), optionalText(request.creatorEmail),
                     request.category ? SqlValue(rawValue(*request.category)) : SqlValue(),
                     optionalText(request.appVersion), optionalText(request.appBuild),
                     optionalText(request.macOSVersion), request.userId, time});
        add.step();
        // The index becomes the start of the stored name, so two files both sent as "a.png" end up
        // as "0-a.png" and "1-a.png".
        for (std::size_t i = 0; i < files.size(); ++i)
            storeFile(id, i, files[i], time);
        if (topicId)
            touchTopic(*topicId, time);
        db_.execute("COMMIT");
    } catch (...) {
        // ROLLBACK covers only the rows, so the files are removed separately. The error code
        // overload keeps a failed removal from replacing the exception that is passed on.
        db_.execute("ROLLBACK");
        std::error_code ignored;
        std::filesystem::remove_all(attachments_ / id, ignored);
        throw;
    }
    return {itemsWhere("WHERE id = ?1", {id}).front()};
}

// An empty id asks for a generated one. A given id must be new: this is a plain INSERT on the
// primary key, so it never overwrites a topic. Such topics start as open, whereas items start as
// pending.
FeedbackTopic ProductStore::addTopic(const std::string& productId, const std::string& id,
                                     const std::string& title, const std::string& summary,
                                     std::optional<FeedbackCategory> category) {
    std::lock_guard lock(mutex_);
    const double time = now();
    const auto topicId = id.empty() ? newIdentifier("topic-") : id;
    SqliteStatement add(
        db_, "INSERT INTO topics (id, productId, title, summary, status, category, "
             "lastActivityAt, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, 'open', ?5, ?6, ?6, ?6)");
    add.bindAll(
        {topicId, productId, title, summary, category ? SqlValue(rawValue(*category)) : SqlValue(), time});
    add.step();
    return topicsWhere("WHERE id = ?1", {topicId}).front();
}

// Topics and items live in separate tables and the id alone does not say which is meant, so both
// are tried; an id present in both would change in both. The topic's lastActivityAt stays as it
// is.
bool ProductStore::setStatus(const std::string& id, FeedbackStatus status) {
    std::lock_guard lock(mutex_);
    bool found = false;
    for (const char* table : {"topics", "items"}) {
        SqliteStatement exists(db_, std::string("SELECT 1 FROM ") + table + " WHERE id = ?1");
        exists.bind(1, id);
        if (!exists.step())
            continue;
        SqliteStatement set(db_, std::string("UPDATE ") + table +
                                     " SET status = ?2, updatedAt = ?3 WHERE id = ?1");
        set.bindAll({id, rawValue(status), now()});
        set.step();
        found = true;
    }
    return found;
}

// Returns false when the two ids are equal or either is unknown. The `from` topic's row stays,
// because resolvedTopic needs its mergedInto to redirect later items. Its votes stay with it too,
// while the item counts follow the moved items on the next read.
bool ProductStore::mergeTopic(const std::string& from, const std::string& into) {
    std::lock_guard lock(mutex_);
    if (from == into || topicsWhere("WHERE id = ?1", {from}).empty() ||
        topicsWhere("WHERE id = ?1", {into}).empty())
        return false;
    const double time = now();
    SqliteStatement merge(db_, "UPDATE topics SET mergedInto = ?2, updatedAt = ?3 WHERE id = ?1");
    merge.bindAll({from, into, time});
    merge.step();
    SqliteStatement move(db_, "UPDATE items SET topicId = ?2, updatedAt = ?3 WHERE topicId = ?1");
    move.bindAll({from, into, time});
    move.step();
    touchTopic(into, time);
    return true;
}

// The notice is kept as its whole JSON text, with only the id taken out as a key; it must have a
// text "id". Adding the same id for the same product again replaces the earlier notice.
void ProductStore::addNotice(const std::string& productId, const foundation::Json& notice) {
    std::lock_guard lock(mutex_);
    SqliteStatement add(db_, "INSERT OR REPLACE INTO notices (productId, id, body) VALUES (?1, ?2, ?3)");
    add.bindAll({productId, notice.at("id").get<std::string>(), foundation::writeJson(notice)});
    add.step();
}

// The version bounds sit inside the stored JSON, so filtering happens here and not in SQL. Both
// ends are inclusive: with minAppVersion "1.2" and maxAppVersion "1.10", version 1.9 gets the
// notice, and so do 1.2 and 1.10 themselves.
foundation::Json ProductStore::notices(const std::string& productId,
                                       const std::optional<std::string>& appVersion) {
    std::lock_guard lock(mutex_);
    SqliteStatement row(db_, "SELECT body FROM notices WHERE productId = ?1 ORDER BY id");
    row.bind(1, productId);
    auto list = foundation::Json::array();
    while (row.step()) {
        auto notice = foundation::parseJson(row.columnText(0));
        if (appVersion) {
            // A bound that is missing or not a text counts as no bound on that side.
            auto bound = [&](const char* key) -> std::optional<std::string> {
                auto it = notice.find(key);
                return it != notice.end() && it->is_string() ? std::optional(it->get<std::string>())
                                                             : std::nullopt;
            };
            if (auto low = bound("minAppVersion"); low && compareVersions(*appVersion, *low) < 0)
                continue;
            if (auto high = bound("maxAppVersion"); high && compareVersions(*appVersion, *high) > 0)
                continue;
        }
        list.push_back(std::move(notice));
    }
    return foundation::Json{{"notices", std::move(list)}};
}

// Works like addNotice, with the version text as the key. The key is compared as text, so "1.2"
// and "1.2.0" are two separate releases.
void ProductStore::addRelease(const std::string& productId, const foundation::Json& release) {
    std::lock_guard lock(mutex_);
    SqliteStatement add(db_,
                        "INSERT OR REPLACE INTO releases (productId, version, body) VALUES (?1, ?2, ?3)");
    add.bindAll({productId, release.at("version").get<std::string>(), foundation::writeJson(release)});
    add.step();
}

// An unknown product yields an empty release list, not a refusal.
foundation::Json ProductStore::updateFeed(const std::string& productId) {
    std::lock_guard lock(mutex_);
    SqliteStatement row(db_, "SELECT body FROM releases WHERE productId = ?1");
    row.bind(1, productId);
    std::vector<foundation::Json> releases;
    while (row.step())
        releases.push_back(foundation::parseJson(row.columnText(0)));
    // Sorted here because SQLite would order the version texts by character. The comparison is
    // strictly greater, as a sort requires, and releases with equal versions keep the order in
    // which they were read.
    std::stable_sort(releases.begin(), releases.end(), [](const auto& a, const auto& b) {
        return compareVersions(a.at("version").template get<std::string>(),
                               b.at("version").template get<std::string>()) > 0;
    });
    auto list = foundation::Json::array();
    for (auto& release : releases)
        list.push_back(std::move(release));
    return foundation::Json{{"productId", productId}, {"releases", std::move(list)}};
}

// Neither this nor allItems applies a limit; both read whole tables across products for the
// administrator's list.
std::vector<FeedbackTopic> ProductStore::allTopics() {
    std::lock_guard lock(mutex_);
    return topicsWhere("ORDER BY productId, id", {});
}

std::vector<FeedbackItem> ProductStore::allItems() {
    std::lock_guard lock(mutex_);
    return itemsWhere("ORDER BY productId, createdAt", {});
}

} // namespace pelwarn::productd
