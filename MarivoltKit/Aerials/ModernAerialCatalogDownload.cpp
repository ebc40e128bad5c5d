/*
 * Downloads a tar archive into memory and returns the one catalog file inside it. fetchCatalog
 * checks the URL, lets one callback judge the response head and another collect the body under a
 * size limit, then passes the whole body to extractCatalog. That method walks the archive header
 * by header, refuses whatever it does not expect, and finally has the manifest editor summarise
 * the catalog to confirm that it holds system entries alone. Checks that fail here end in
 * AerialError::invalidManifest.
 */
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManifest.hpp"
#include "MarivoltKit/Aerials/ModernAerialManifestEditor.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/Utf8.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/net/URLSession.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <regex>

namespace marivolt {

using platform::foundation::Data;
using platform::foundation::URL;

namespace {

[[noreturn]] void fail(std::string_view english) {
    throw AerialError::invalidManifest(KitResources::localized(english));
}

[[noreturn]] void invalidArchive() {
    fail("Apple's aerial resource archive is invalid or unsupported");
}

constexpr std::string_view customCategoryID = "FE000000-0000-4000-8000-000000000001";

bool pathAllowed(const std::string& path) {
    static const std::regex expression(std::string(ModernAerialCatalogDownload::pathExpression),
                                       std::regex::ECMAScript);
    // The whole path must match, still percent-encoded. The expression has no percent sign, so a
    // path with any escape in it is refused.
    return std::regex_match(path, expression);
}

// An octal number field: leading spaces, octal digits up to a NUL or space, then only NULs and
// spaces; at least one digit and a value within a signed 64-bit integer.
std::int64_t numberField(const unsigned char* field, std::size_t length) {
    // For example, the field "0000644" with a closing NUL gives 6 * 64 + 4 * 8 + 4 = 420.
    std::size_t i = 0;
    while (i < length && field[i] == ' ') {
        ++i;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < length && field[i] != 0 && field[i] != ' '; ++i) {
        const unsigned char c = field[i];
        if (c < '0' || c > '7') {
            invalidArchive();
        }
        // Tested before the shift, so the next digit still fits: the largest value let through,
        // 2^60 - 1, becomes at most 2^63 - 1.
        if (value > (static_cast<std::uint64_t>(INT64_MAX) >> 3)) {
            invalidArchive();
        }
        value = (value << 3) | static_cast<std::uint64_t>(c - '0');
        if (value > static_cast<std::uint64_t>(INT64_MAX)) {
            invalidArchive();
        }
        ++digits;
    }
    if (digits == 0) {
        invalidArchive();
    }
    for (; i < length; ++i) {
        if (field[i] != 0 && field[i] != ' ') {
            invalidArchive();
        }
    }
    return static_cast<std::int64_t>(value);
}

// A text field: the bytes before the first NUL, every byte after it NUL too, valid UTF-8.
std::string textField(const unsigned char* field, std::size_t length) {
    const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, length));
    // A field filled to its last byte has no NUL and is taken whole, such as a name of exactly 100
    // bytes.
    const std::size_t textLength = end ? static_cast<std::size_t>(end - field) : length;
    for (std::size_t i = textLength; i < length; ++i) {
        if (field[i] != 0) {
            invalidArchive();
        }
    }
    std::string text(reinterpret_cast<const char*>(field), textLength);
    if (!platform::foundation::isValidUtf8(text)) {
        invalidArchive();
    }
    return text;
}

// `extendedHeader`: the name of an extended header names no entry and is never applied, so "."
// pieces are let through there (common writers call it "././@PaxHeader"); ".." never is.
void checkEntryPath(const std::string& path, bool extendedHeader) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) {
        invalidArchive();
    }
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const std::string_view piece = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        // An empty piece is accepted at the end alone, so the folder name "a/" passes while "a//b"
        // does not.
        if ((piece == "." && !extendedHeader) || piece == ".." || (piece.empty() && !last)) {
            invalidArchive();
        }
        if (last) {
            break;
        }
        start = slash + 1;
    }
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) {
            invalidArchive();
        }
    }
}

bool allZero(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

std::size_t roundedUp(std::uint64_t size) {
    // Entry data is padded to whole blocks: 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
    return static_cast<std::size_t>((size + ModernAerialCatalogDownload::tarBlock - 1) /
                                    ModernAerialCatalogDownload::tarBlock *
                                    ModernAerialCatalogDownload::tarBlock);
}

} // namespace

std::string ModernAerialCatalogDownload::resourceHost() {
    return platform::host::AerialLayout::resourceHost();
}

void ModernAerialCatalogDownload::validateResourceURL(const URL& url) {
    validateResourceURL(std::string_view(url.absoluteString()));
}

void ModernAerialCatalogDownload::validateResourceURL(std::string_view text) {
    const auto components = platform::foundation::URLComponents::parse(text);
    // Host and scheme must be present and equal; port, user, password, query and fragment must be
    // absent altogether.
    const bool allowed = components && components->scheme() == std::optional<std::string>("https") &&
                         components->percentEncodedHost() == std::optional<std::string>(resourceHost()) &&
                         !components->port() && !components->percentEncodedUser() &&
                         !components->percentEncodedPassword() && !components->percentEncodedQuery() &&
                         !components->percentEncodedFragment() &&
                         pathAllowed(components->percentEncodedPath());
    if (!allowed) {
        fail("Apple's aerial resource URL is not an allowed catalog archive");
    }
}

Data ModernAerialCatalogDownload::extractCatalog(std::string_view archive) {
    const std::size_t length = archive.size();
    // The lower limit of 1024 bytes is the two zero blocks that close an archive. Whole blocks are
    // required because the loop below moves in steps of 512.
    if (length < smallestArchive || length > largestArchive || length % tarBlock != 0) {
        invalidArchive();
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(archive.data());
    std::size_t offset = 0;
    std::optional<std::string_view> catalog;
    // At the top of each round, offset is a multiple of 512 and at least one whole block lies
    // ahead, so the header can be read without a further bounds check.
    while (true) {
        const unsigned char* header = bytes + offset;
        if (allZero(header, tarBlock)) {
            break;
        }
        // Eight bytes are compared: the magic with its NUL, then the version "00". The literal is
        // split because "\000" in one piece would be read as a single octal escape.
        if (std::memcmp(header + 257,
                        "ustar\0"
                        "00",
                        8) != 0) {
            invalidArchive();
        }
        const std::int64_t checksum = numberField(header + 148, 8);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < tarBlock; ++i) {
            // The checksum covers the header with its own eight bytes, 148 to 155, counted as
            // spaces, because the sum was not yet known when it was taken.
            sum += (i >= 148 && i < 156) ? 0x20 : header[i];
        }
        if (checksum != sum) {
            invalidArchive();
        }
        const std::int64_t size = numberField(header + 124, 12);
        const std::string name = textField(header, 100);
        const std::string prefix = textField(header + 345, 155);
        // Long names are split between two fields: prefix "a/b" and name "c" give "a/b/c".
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        const unsigned char type = header[156];
        checkEntryPath(path, type == 'x');
        // NUL and '0' are regular files, '5' a folder and 'x' an extended header. Links, devices
        // and other types end the whole read; they are not skipped.
        if (type != 0 && type != '0' && type != '5' && type != 'x') {
            invalidArchive();
        }
        if (type == '5' && size != 0) {
            invalidArchive();
        }
        // Cannot wrap below zero, since a whole header block is known to lie at offset.
        const std::size_t remaining = length - (offset + tarBlock);
        if (static_cast<std::uint64_t>(size) > remaining ||
            roundedUp(static_cast<std::uint64_t>(size)) > remaining) {
            invalidArchive();
        }
        const std::string_view data(archive.data() + offset + tarBlock, static_cast<std::size_t>(size));
        // An extended header can change the path or size of the entry after it. Demanding this
        // exact record means that the plain header fields read here stay the valid ones.
        if (type == 'x' && data != extendedHeaderRecord) {
            invalidArchive();
        }
        if (path == catalogPath) {
            // A second entry of this name is refused, so the result does not depend on which one
            // comes first. A folder or an extended header with this name fails here as well.
            if ((type != 0 && type != '0') || catalog || size < 1 ||
                static_cast<std::size_t>(size) > largestCatalog) {
                invalidArchive();
            }
            catalog = data;
        }
        offset += tarBlock + roundedUp(static_cast<std::uint64_t>(size));
        // Requires room for another header, so an archive that stops after its last entry without
        // a closing zero block is refused.
        if (length - offset < tarBlock) {
            invalidArchive();
        }
    }
    // The loop stopped at one zero block; at least one more must follow, and everything up to the
    // end must be zero, so no data can hide behind the end mark.
    if (length - offset < 2 * tarBlock || !allZero(bytes + offset, length - offset) || !catalog) {
        invalidArchive();
    }
    const auto summary = ModernAerialManifestEditor::summary(*catalog, std::string(customCategoryID));
    // Matching counts leave no room for an entry outside the system's identifiers, and the empty
    // identifier is ruled out separately because it would still count as one.
    const bool systemOnly =
        summary.assetCount > 0 && summary.categoryCount >= 1 &&
        static_cast<std::int64_t>(summary.systemAssetIDs.size()) == summary.assetCount &&
        static_cast<std::int64_t>(summary.systemCategoryIDs.size()) == summary.categoryCount &&
        !summary.systemAssetIDs.contains("") && !summary.systemCategoryIDs.contains("") &&
        summary.marivoltAssetCount == 0 && !summary.hasMarivoltCategory;
    if (!systemOnly) {
        fail("Downloaded aerial catalog must contain unique Apple assets and categories only");
    }
    // The catalog is a view into the archive, which the caller may drop after this call, so the
    // result is a Data built from its bytes.
    return Data(catalog->data(), catalog->size());
}

platform::core::Task<Data> ModernAerialCatalogDownload::fetchCatalog(URL url) {
    // Runs before the session exists, so a refused URL causes no network traffic.
    validateResourceURL(url);

    platform::net::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = timeout;
    configuration.timeoutIntervalForResource = timeout;
    // Nothing is cached, stored or sent back: the session keeps no cookies, credentials or
    // responses, and opens a connection of its own for this one transfer.
    configuration.followsRedirects = false;
    configuration.reusesConnections = false;
    auto session = std::make_shared<platform::net::URLSession>(configuration);

    // The body is held in memory, never more than the archive limit of it.
    auto body = std::make_shared<std::string>();
    const URL requested = url;
    auto head = [requested](const platform::net::URLResponse& response) {
        // Other success codes, such as 206 for a partial body, are refused, and so is a response
        // from any address but the requested one.
        bool bounded = response.isHTTP && response.statusCode == 200 && response.url &&
                       response.url->absoluteString() == requested.absoluteString();
        // A chunked body has no advertised length (a Content-Length beside it does not count).
        if (bounded && !response.value("Transfer-Encoding")) {
            if (const auto length = response.value("Content-Length")) {
                std::uint64_t advertised = 0;
                const auto* first = length->data();
                const auto* last = first + length->size();
                const auto [end, error] = std::from_chars(first, last, advertised);
                // The whole header value must be digits: "12abc" stops before the end, and a
                // number too large for 64 bits sets the error. A missing length passes, because
                // the chunk callback counts the bytes itself.
                bounded = error == std::errc() && end == last && advertised <= largestArchive;
            }
        }
        if (!bounded) {
            fail("Apple's aerial catalog response was not a bounded successful download");
        }
    };
    auto chunk = [body](const char* bytes, std::size_t count) {
        // Tested before appending, so the body never grows past the limit whatever length was
        // advertised.
        if (body->size() + count > largestArchive) {
            fail("Apple's aerial catalog archive exceeded its size limit");
        }
        body->append(bytes, count);
    };
    platform::net::URLRequest request(url);
    co_await session->stream(std::move(request), head, chunk);
    // Asked before parsing, so that a cancelled download is reported as cancellation and not as an
    // invalid archive.
    if (co_await platform::core::taskIsCancelled()) {
        throw platform::core::CancellationError();
    }
    co_return extractCatalog(*body);
}

} // namespace marivolt
