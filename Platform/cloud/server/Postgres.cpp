/*
 * Runs statements through libpq and converts values between SqlValue and PostgreSQL's binary
 * format. query sends typed parameters and returns a result that owns its rows; execute runs plain
 * SQL and drops any rows. Both call reconnectIfLost first and pass failures to fail, which frees
 * the result, judges whether the connection is lost and throws. broken_ carries that judgement to
 * the next statement; the failed one is not run again here.
 */
#include "Platform/cloud/server/Postgres.hpp"

#include "Platform/cloud/SqlPredicate.hpp"

#include <libpq-fe.h>

#include <cstring>

namespace platform::cloud::server {

namespace {

// PostgreSQL's own numbers for its built-in types: query labels parameters with them, and value
// chooses the decoding by them.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kFloat8 = 701;

// Notices ("relation already exists, skipping") are not errors and go nowhere.
void ignoreNotice(void*, const char*) {}

// Binary numbers arrive with the highest byte first: 01 02 gives 258. The cast to an unsigned byte
// matters, because a negative char would be sign-extended and overwrite the higher bits.
std::uint64_t readBigEndian(const char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

// Writes eight bytes whatever the value, as int8 and float8 need: 258 becomes six zero bytes, then
// 01 02.
void writeBigEndian(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
}

} // namespace

// The deleter of result_, so copies of a PostgresResult share the rows and the last one frees
// them.
void PostgresResult::clear(pg_result* result) {
    PQclear(result);
}

int PostgresResult::rows() const {
    return PQntuples(result_.get());
}

bool PostgresResult::isNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column);
}

SqlValue PostgresResult::value(int row, int column) const {
    // Nulls must be caught first: libpq gives an empty string for them, and the fixed-width reads
    // below would run past its end.
    if (isNull(row, column))
        return SqlValue();
    const char* bytes = PQgetvalue(result_.get(), row, column);
    int length = PQgetlength(result_.get(), row, column);
    switch (PQftype(result_.get(), column)) {
    case kInt2:
        // Narrowing to 16 bits before widening restores the sign: FF FE reads as 65534, becomes -2
        // as an int16 and stays -2.
        return SqlValue(static_cast<std::int64_t>(static_cast<std::int16_t>(readBigEndian(bytes, 2))));
    case kInt4:
        return SqlValue(static_cast<std::int64_t>(static_cast<std::int32_t>(readBigEndian(bytes, 4))));
    case kInt8:
        return SqlValue(static_cast<std::int64_t>(readBigEndian(bytes, 8)));
    case kBool:
        // Booleans become 0 or 1, so integer accepts them too.
        return SqlValue(static_cast<std::int64_t>(length > 0 && bytes[0] != 0));
    case kFloat8: {
        std::uint64_t bits = readBigEndian(bytes, 8);
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        return SqlValue(number);
    }
    case kBytea:
        return SqlValue(std::vector<std::uint8_t>(bytes, bytes + length));
    default:
        // Text columns end here. A type without a case above would also come out as its raw binary
        // bytes, not as readable text.
        return SqlValue(std::string(bytes, static_cast<std::size_t>(length)));
    }
}

// A null throws as well, since it holds no integer.
std::int64_t PostgresResult::integer(int row, int column) const {
    auto found = value(row, column);
    if (const auto* number = std::get_if<std::int64_t>(&found.value))
        return *number;
    throw PostgresError("an integer column holds another value", "", false);
}

// A null reads as an empty string here; isNull tells the two apart.
std::string PostgresResult::text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::vector<std::uint8_t> PostgresResult::bytes(int row, int column) const {
    const char* bytes = PQgetvalue(result_.get(), row, column);
    return std::vector<std::uint8_t>(bytes, bytes + PQgetlength(result_.get(), row, column));
}

PostgresConnection::PostgresConnection(std::string connectionString)
    : connectionString_(std::move(connectionString)) {
    connection_ = PQconnectdb(connectionString_.c_str());
    // libpq returns a connection object even when connecting fails. It is freed here because a
    // destructor does not run after its constructor throws, and the message is copied first
    // because PQfinish frees it.
    if (PQstatus(connection_) != CONNECTION_OK) {
        std::string message = PQerrorMessage(connection_);
        PQfinish(connection_);
        connection_ = nullptr;
        throw PostgresError("cannot connect to PostgreSQL: " + message, "", true);
    }
    PQsetNoticeProcessor(connection_, ignoreNotice, nullptr);
}

PostgresConnection::~PostgresConnection() {
    if (connection_)
        PQfinish(connection_);
}

void PostgresConnection::reconnectIfLost() {
    // PQstatus reports only what libpq already knows and does not ask the server, so broken_ is
    // needed as well.
    if (connection_ && !broken_ && PQstatus(connection_) == CONNECTION_OK)
        return;
    if (!connection_) {
        connection_ = PQconnectdb(connectionString_.c_str());
        PQsetNoticeProcessor(connection_, ignoreNotice, nullptr);
    } else {
        // Connects again with the same parameters. It is a new session for the server, so an open
        // transaction or session settings are gone.
        PQreset(connection_);
    }
    if (PQstatus(connection_) != CONNECTION_OK)
        throw PostgresError(std::string("cannot reach PostgreSQL: ") + PQerrorMessage(connection_), "", true);
    // Cleared only after success, so a failed attempt is repeated before the next statement.
    broken_ = false;
}

// Takes ownership of result, which may be null. The SQLSTATE and message are copied before PQclear
// frees what they point into. For example, 40001 on a good connection keeps the connection, while
// 57P01 sets broken_.
void PostgresConnection::fail(pg_result* result, const std::string& what) {
    std::string state;
    if (result) {
        if (const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            state = code;
    }
    std::string message = what + ": " + PQerrorMessage(connection_);
    PQclear(result);
    // Class 08 (connection exception) and 57P0x (the server shutting down) lose the connection,
    // and so does a failure without a SQLSTATE (the statement did not reach the server, or its
    // answer did not come back), even while libpq still calls the connection good.
    bool lost = !result || state.empty() || PQstatus(connection_) != CONNECTION_OK ||
                state.starts_with("08") || state.starts_with("57P0");
    if (lost)
        broken_ = true;
    throw PostgresError(message, state, lost);
}

void PostgresConnection::execute(const std::string& sql) {
    reconnectIfLost();
    // PQexec accepts several statements in one string, which PQexecParams does not. A null result
    // has the status of a fatal error, so it reaches fail too.
    pg_result* result = PQexec(connection_, sql.c_str());
    auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, "a statement failed");
    PQclear(result);
}

PostgresResult PostgresConnection::query(const std::string& sql, const std::vector<SqlValue>& parameters) {
    reconnectIfLost();
    std::vector<Oid> types;
    std::vector<std::string> storage;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    // Needed for correctness, not just speed: values points into these strings, and if the vector
    // grew, short strings stored inline would move and leave the pointers dangling.
    storage.reserve(parameters.size());
    for (const auto& parameter : parameters) {
        std::string bytes;
        Oid type = 0;
        bool null = false;
        // The numbers follow the order of the alternatives in SqlValue's variant: integer, double,
        // text, bytes. Index 0 falls to the default as null.
        switch (parameter.value.index()) {
        case 1:
            type = kInt8;
            writeBigEndian(bytes, static_cast<std::uint64_t>(std::get<std::int64_t>(parameter.value)));
            break;
        case 2: {
            type = kFloat8;
            std::uint64_t bits = 0;
            double number = std::get<double>(parameter.value);
            std::memcpy(&bits, &number, sizeof bits);
            writeBigEndian(bytes, bits);
            break;
        }
        case 3:
            type = kText;
            bytes = std::get<std::string>(parameter.value);
            break;
        case 4: {
            type = kBytea;
            const auto& raw = std::get<std::vector<std::uint8_t>>(parameter.value);
            bytes.assign(raw.begin(), raw.end());
            break;
        }
        default:
            // A null pointer is how libpq is told of an SQL NULL; type 0 leaves the server to
            // infer the type.
            null = true;
            break;
        }
        types.push_back(type);
        storage.push_back(std::move(bytes));
        values.push_back(null ? nullptr : storage.back().data());
        // Binary values need their length, since they may contain zero bytes.
        lengths.push_back(static_cast<int>(storage.back().size()));
        formats.push_back(1);
    }
    // PostgreSQL knows only numbered placeholders such as $1, so each "?" has to be rewritten.
    std::string text = numberPlaceholders(sql);
    // The last argument asks for binary results, which PostgresResult::value relies on to decode
    // numbers.
    pg_result* result = PQexecParams(connection_, text.c_str(), static_cast<int>(parameters.size()),
                                     types.data(), values.data(), lengths.data(), formats.data(), 1);
    auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, "a query failed");
    return PostgresResult(result);
}

} // namespace platform::cloud::server
