/*
 * Maps the kit's small fixed vocabularies to text and back, and checks tags and links that arrive
 * as text. For the two enums, fromRawValue searches allCases for the case whose rawValue matches,
 * so each raw spelling stands in one switch that serves reading and writing alike. Tags, record
 * names and URLs pass through a chain of tests in which the first broken rule ends the check with
 * an empty optional or false. layout_mode::fromJSON throws instead, since its caller expects a
 * mode in every case.
 */
#include "MarivoltKit/Shared/SharedVocabularies.hpp"

#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <array>

namespace marivolt {

namespace fd = platform::foundation;

// ---- LayoutMode --------------------------------------------------------------------------------

namespace layout_mode {

// fromRawValue searches only this list, so a mode left out here could be written but not read
// back.
const std::vector<LayoutMode>& allCases() {
    static const std::vector<LayoutMode> cases{LayoutMode::aspectFill, LayoutMode::aspectFit,
                                               LayoutMode::stretch};
    return cases;
}

const char* rawValue(LayoutMode mode) {
    switch (mode) {
    case LayoutMode::aspectFill:
        return "aspectFill";
    case LayoutMode::aspectFit:
        return "aspectFit";
    case LayoutMode::stretch:
        return "stretch";
    }
    // The switch returns for each enumerator, so only a value from outside the enum gets here. A
    // mode added without its own case would also be written as "aspectFill".
    return "aspectFill";
}

// The comparison is exact: "aspectFit" is found, "aspectfit" is not.
std::optional<LayoutMode> fromRawValue(std::string_view raw) {
    for (auto mode : allCases())
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

std::string label(LayoutMode mode) {
    switch (mode) {
    case LayoutMode::aspectFill:
        return KitResources::localized("Fill Screen");
    case LayoutMode::aspectFit:
        return KitResources::localized("Fit to Screen");
    case LayoutMode::stretch:
        return KitResources::localized("Stretch to Fill Screen");
    }
    return {};
}

fd::Json toJSON(LayoutMode mode) {
    return rawValue(mode);
}

LayoutMode fromJSON(const fd::Json& json) {
    // The type is tested first so that the message can name what was found and get is reached only
    // with a string.
    if (!json.is_string())
        throw fd::JsonError("expected a layout mode string, found " + fd::jsonTypeName(json));
    auto mode = fromRawValue(json.get<std::string>());
    if (!mode)
        throw fd::JsonError("\"" + json.get<std::string>() + "\" is not a layout mode");
    return *mode;
}

} // namespace layout_mode

// ---- MotionLevel -------------------------------------------------------------------------------

namespace motion_level {

const std::vector<MotionLevel>& allCases() {
    static const std::vector<MotionLevel> cases{MotionLevel::static_, MotionLevel::slow, MotionLevel::medium,
                                                MotionLevel::dynamic};
    return cases;
}

const char* rawValue(MotionLevel level) {
    switch (level) {
    case MotionLevel::static_:
        return "static";
    case MotionLevel::slow:
        return "slow";
    case MotionLevel::medium:
        return "medium";
    case MotionLevel::dynamic:
        return "dynamic";
    }
    // Reached only by a value outside the enumerators, which is then written as the lowest level.
    return "static";
}

std::optional<MotionLevel> fromRawValue(std::string_view raw) {
    for (auto level : allCases())
        if (raw == rawValue(level))
            return level;
    return std::nullopt;
}

std::string label(MotionLevel level) {
    switch (level) {
    case MotionLevel::static_:
        return KitResources::localized("Static");
    case MotionLevel::slow:
        return KitResources::localized("Slow");
    case MotionLevel::medium:
        return KitResources::localized("Medium");
    case MotionLevel::dynamic:
        return KitResources::localized("Dynamic");
    }
    return {};
}

// The tests run upwards, so each needs only its upper bound: 0.1 fails the first and passes the
// second, which gives slow, and 0.6 falls through to dynamic. A negative score is static_, and
// NaN, which fails every comparison, ends as dynamic.
MotionLevel fromScore(double score) {
    if (score < 0.1)
        return MotionLevel::static_;
    if (score < 0.3)
        return MotionLevel::slow;
    if (score < 0.6)
        return MotionLevel::medium;
    return MotionLevel::dynamic;
}

} // namespace motion_level

// ---- MarivoltStats -----------------------------------------------------------------------------

fd::Json MarivoltStats::toJSON() const {
    fd::Json out = fd::Json::object();
    out["libraryCount"] = libraryCount;
    out["favoritesCount"] = favoritesCount;
    return out;
}

MarivoltStats MarivoltStats::fromJSON(const fd::Json& json) {
    MarivoltStats stats;
    stats.libraryCount = fd::json::require<std::int64_t>(json, "libraryCount");
    stats.favoritesCount = fd::json::require<std::int64_t>(json, "favoritesCount");
    return stats;
}

// ---- MarivoltTags ------------------------------------------------------------------------------

namespace MarivoltTags {

// Splits the text into pieces, checks each piece and joins the distinct ones. "sea, sky sea" gives
// the pieces sea, sky and sea, and returns "sea,sky".
std::optional<std::string> normalized(std::string_view input) {
    auto characters = text::characters(text::trimmed(input));
    // The limit counts user-perceived characters after trimming, with separators and repeated
    // words included.
    if (characters.size() > 100)
        return std::nullopt;

    // A piece is kept as a list of characters, not as one string, so that its length below is
    // counted in characters and not in bytes.
    std::vector<std::vector<std::string>> pieces;
    std::vector<std::string> current;
    // Empty runs are dropped, so the comma and the space in "sea, sky" act as one separator.
    auto finishPiece = [&] {
        if (!current.empty())
            pieces.push_back(std::move(current));
        // After the move the vector's content is unspecified; clearing makes it a valid empty
        // start for the next piece.
        current.clear();
    };
    for (auto& character : characters) {
        // CR LF is one grapheme cluster and so arrives as a single character of two code points.
        bool separator = character == "," || character == "\r\n";
        if (!separator) {
            // One-code-point characters may be white space of any kind.
            auto trimmedCharacter = text::trimmed(character);
            separator = trimmedCharacter.empty();
        }
        if (separator)
            finishPiece();
        else
            current.push_back(std::move(character));
    }
    // The last piece has no separator behind it and would be lost without this call.
    finishPiece();

    std::vector<std::string> tags;
    for (const auto& piece : pieces) {
        // One unfit piece rejects the whole text instead of being left out: "sea sky a" gives
        // nothing.
        if (piece.size() < 2 || piece.size() > 20)
            return std::nullopt;
        std::string joined;
        for (const auto& character : piece) {
            if (!text::isLetter(character))
                return std::nullopt;
            joined += character;
        }
        // Duplicates are found by exact comparison, so "Sea" and "sea" stay two tags. The first
        // occurrence sets the order.
        if (std::find(tags.begin(), tags.end(), joined) == tags.end())
            tags.push_back(std::move(joined));
    }
    // Counted after duplicates are gone: "sea sea" leaves one tag and is refused.
    if (tags.size() < 2 || tags.size() > 5)
        return std::nullopt;
    std::string out;
    for (const auto& tag : tags) {
        // Only the first tag meets an empty string here, because no tag is shorter than two
        // letters.
        if (!out.empty())
            out += ",";
        out += tag;
    }
    return out;
}

} // namespace MarivoltTags

// ---- GalleryWallpaperLink ----------------------------------------------------------------------

std::optional<GalleryWallpaperLink> GalleryWallpaperLink::fromURL(const fd::URL& url) {
    // The limit is in bytes of the whole URL and is tested before its components are looked at.
    if (url.absoluteString().size() > 256)
        return std::nullopt;
    const auto& components = url.components();
    const auto& scheme = components.scheme();
    if (!scheme || (*scheme != "marivolt" && *scheme != "marivolt-debug"))
        return std::nullopt;
    // A missing host compares unequal to the expected one, so it is refused here too.
    if (components.percentEncodedHost() != std::optional<std::string>("wallpaper"))
        return std::nullopt;
    if (components.percentEncodedUser() || components.percentEncodedPassword() || components.port() ||
        components.percentEncodedQuery() || components.percentEncodedFragment())
        return std::nullopt;
    const auto& path = components.percentEncodedPath();
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    // The test above guarantees the leading slash that is cut off. The view points into the URL's
    // own path, so the name is copied when the link is made.
    std::string_view rest = std::string_view(path).substr(1);
    if (rest.find('/') != std::string_view::npos || path.find('%') != std::string::npos)
        return std::nullopt;
    if (!isValidRecordName(rest))
        return std::nullopt;
    return GalleryWallpaperLink{std::string(rest)};
}

// Walks the text once, with piece counting the hyphens passed and length the digits since the last
// one. The groups must measure 8, 4, 4, 4 and 12, which with four hyphens makes 36.
bool GalleryWallpaperLink::isValidRecordName(std::string_view name) {
    if (name.size() != 36)
        return false;
    static constexpr std::array<std::size_t, 5> lengths{8, 4, 4, 4, 12};
    std::size_t piece = 0;
    std::size_t length = 0;
    for (char c : name) {
        if (c == '-') {
            // The index is tested before the array is read. A hyphen after seven digits fails
            // here, since the first group needs eight.
            if (piece >= lengths.size() || length != lengths[piece])
                return false;
            ++piece;
            length = 0;
            continue;
        }
        // Lower-case digits are refused, so each UUID has a single accepted spelling.
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
        ++length;
    }
    // The last group has no hyphen behind it, so its length is checked here.
    return piece == 4 && length == lengths[4];
}

// The record name is not validated here. A link read from a "marivolt-debug" URL comes back with
// the "marivolt" scheme, as the struct does not keep the scheme.
fd::URL GalleryWallpaperLink::url() const {
    auto parsed = fd::URL::parse("marivolt://wallpaper/" + recordName);
    if (parsed)
        return *parsed;
    // A record name that cannot stand in a URL path as it is: percent-encode it.
    fd::URLComponents components;
    components.setScheme("marivolt");
    components.setHost("wallpaper");
    components.setPath("/" + recordName);
    // The fallback carries no record name, so fromURL returns nothing for it.
    return components.url().value_or(*fd::URL::parse("marivolt://wallpaper/"));
}

// ---- ExternalWebLink ---------------------------------------------------------------------------

namespace ExternalWebLink {

bool isAllowedScheme(const std::optional<std::string>& scheme) {
    if (!scheme)
        return false;
    // Lowercasing first lets "HTTPS" pass as well.
    auto lower = text::lowercased(*scheme);
    return lower == "http" || lower == "https";
}

std::optional<fd::URL> url(std::string_view text) {
    auto parsed = fd::URL::parse(text);
    if (!parsed)
        return std::nullopt;
    const auto& components = parsed->components();
    if (!isAllowedScheme(components.scheme()))
        return std::nullopt;
    auto host = components.host();
    if (!host || host->empty())
        return std::nullopt;
    if (components.percentEncodedUser() || components.percentEncodedPassword())
        return std::nullopt;
    return parsed;
}

} // namespace ExternalWebLink

const std::string& terminateClientNotificationName() {
    // Made once, on first use; static initialisation is thread-safe.
    static const std::string name = "com.pelwarn.Marivolt.TerminateClient";
    return name;
}

} // namespace marivolt
