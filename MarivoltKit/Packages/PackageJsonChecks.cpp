/*
 * Turns manifest bytes into a MarivoltPackageManifest, or records why they were refused and
 * returns nullopt. decodeManifest runs its checks from coarse to fine: encoding and first
 * character, a raw scan for duplicate keys and depth, the real parse, the schema version, unknown
 * keys, and at last the typed decoding in fromJSON. The first stage that fails ends the work, so
 * the issues come from a single stage. The scan has to work on the raw bytes because a parsed
 * object no longer shows that a key was written twice.
 */
#include "MarivoltKit/Packages/PackageText.hpp"
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace marivolt {

using platform::foundation::Json;
using Code = MarivoltPackageIssue::Code;

namespace {

// Recursive walk over JSON text with one shared cursor, pos_. It checks structure only as far as
// needed to find the keys, and leaves the full grammar to tryParseJson. The view must outlive the
// scanner.
class Scanner {
public:
    Scanner(std::string_view bytes, std::int64_t maxDepth) : bytes_(bytes), maxDepth_(maxDepth) {}

    // A duplicate key, or nullopt; throws Malformed.
    std::optional<std::string> scanValue(std::int64_t depth) {
        // The outermost value has depth 0 and scalars count as a level too: with a maximum of 2,
        // [[1]] passes, since the 1 sits at depth 2, but [[[1]]] is refused. This also bounds the
        // recursion.
        if (depth > maxDepth_)
            throw JSONDuplicateKeyScanner::Malformed{};
        skipWhitespace();
        if (atEnd())
            throw JSONDuplicateKeyScanner::Malformed{};
        const char c = bytes_[pos_];
        if (c == '"') {
            scanString();
            return std::nullopt;
        }
        if (c == '[') {
            ++pos_;
            skipWhitespace();
            // An empty array has to be caught here, because scanValue would find no value at the
            // "]" and throw. For the same reason "[1,]" is malformed.
            if (!atEnd() && bytes_[pos_] == ']') {
                ++pos_;
                return std::nullopt;
            }
            while (true) {
                if (auto dup = scanValue(depth + 1))
                    return dup;
                skipWhitespace();
                if (atEnd())
                    throw JSONDuplicateKeyScanner::Malformed{};
                const char d = bytes_[pos_++];
                if (d == ',')
                    continue;
                if (d == ']')
                    return std::nullopt;
                throw JSONDuplicateKeyScanner::Malformed{};
            }
        }
        if (c == '{') {
            ++pos_;
            // One set per object, so the same key may appear again in a nested or sibling object.
            std::set<std::string> keys;
            skipWhitespace();
            if (!atEnd() && bytes_[pos_] == '}') {
                ++pos_;
                return std::nullopt;
            }
            skipWhitespace();
            std::string key = scanString();
            while (true) {
                if (!keys.insert(key).second)
                    return key;
                skipWhitespace();
                if (atEnd() || bytes_[pos_] != ':')
                    throw JSONDuplicateKeyScanner::Malformed{};
                ++pos_;
                if (auto dup = scanValue(depth + 1))
                    return dup;
                skipWhitespace();
                if (atEnd())
                    throw JSONDuplicateKeyScanner::Malformed{};
                const char d = bytes_[pos_++];
                if (d == ',') {
                    skipWhitespace();
                    key = scanString();
                    continue;
                }
                if (d == '}')
                    return std::nullopt;
                throw JSONDuplicateKeyScanner::Malformed{};
            }
        }
        // Takes any run of these characters as a number, true, false or null. Something like "1-2"
        // passes here and is left for the real parse to refuse; at least one character must be
        // consumed.
        static constexpr std::string_view literalBytes = "0123456789+-.eEtruefalsn";
        const auto start = pos_;
        while (!atEnd() && literalBytes.find(bytes_[pos_]) != std::string_view::npos)
            ++pos_;
        if (pos_ == start)
            throw JSONDuplicateKeyScanner::Malformed{};
        return std::nullopt;
    }

    void skipWhitespace() {
        while (!atEnd() &&
               (bytes_[pos_] == ' ' || bytes_[pos_] == '\t' || bytes_[pos_] == '\n' || bytes_[pos_] == '\r'))
            ++pos_;
    }
    bool atEnd() const { return pos_ >= bytes_.size(); }

private:
    std::string scanString() {
        if (atEnd() || bytes_[pos_] != '"')
            throw JSONDuplicateKeyScanner::Malformed{};
        const auto start = pos_;
        ++pos_;
        while (true) {
            if (atEnd())
                throw JSONDuplicateKeyScanner::Malformed{};
            const char c = bytes_[pos_];
            if (c == '\\') {
                // Skips the backslash and the character after it, so an escaped quote does not end
                // the string. The step can land beyond the end of the input, which is why atEnd
                // tests with >= and not ==.
                pos_ += 2;
                continue;
            }
            ++pos_;
            if (c == '"')
                break;
        }
        // The slice includes both quotes, so it is a complete JSON document of its own, and the
        // parser resolves the escapes and refuses bad ones.
        auto parsed = platform::foundation::tryParseJson(bytes_.substr(start, pos_ - start));
        if (!parsed || !parsed->is_string())
            throw JSONDuplicateKeyScanner::Malformed{};
        return parsed->get<std::string>();
    }

    std::string_view bytes_;
    std::int64_t maxDepth_;
    std::size_t pos_ = 0;
};

// Accepted keys by section, where the empty name stands for the top level. "pass" and "setting"
// describe one element of shader.passes and settings. A key newly read by fromJSON must be listed
// here as well, or decodeManifest refuses the manifest before decoding.
const std::map<std::string, std::set<std::string>>& allowedManifestKeys() {
    static const std::map<std::string, std::set<std::string>> keys = [] {
        std::map<std::string, std::set<std::string>> m;
        const auto& top = MarivoltPackageManifest::codingKeys();
        m[""] = std::set<std::string>(top.begin(), top.end());
        m["rive"] = {"artboard", "stateMachine", "viewModel"};
        m["shader"] = {"language", "renderScale", "passes"};
        m["pass"] = {"scale", "width", "height"};
        m["fescene"] = {"format", "requires", "effects"};
        m["setting"] = {"name", "type", "title", "default", "minimum", "maximum", "options", "accent"};
        return m;
    }();
    return keys;
}

void collectUnknownKeys(const Json* object, const std::string& section, const std::string& path,
                        std::vector<std::string>& into) {
    // An absent section or one of the wrong type is skipped without an issue; judging its type is
    // left to fromJSON.
    if (!object || !object->is_object())
        return;
    const auto& all = allowedManifestKeys();
    const auto it = all.find(section);
    for (const auto& [key, value] : object->items()) {
        (void)value;
        if (it != all.end() && it->second.count(key))
            continue;
        // Gives full paths such as "rive.speed" or "shader.passes[0].speed", and the bare key at
        // the top level.
        into.push_back(path.empty() ? key : path + "." + key);
    }
}

// Builds the detail from the kind and path alone, for example "missing settings[0].name"; the
// exception's own message is not used.
std::string manifestDecodingDetail(const ManifestDecodingError& error) {
    switch (error.kind) {
    case ManifestDecodingError::Kind::keyNotFound:
        return "missing " + error.joinedPath();
    case ManifestDecodingError::Kind::typeMismatch:
    case ManifestDecodingError::Kind::valueNotFound:
    case ManifestDecodingError::Kind::dataCorrupted:
        return "invalid " + error.joinedPath();
    }
    return "invalid manifest";
}

// Unlike a missing key, a key holding null gives a non-null pointer to a null value, so callers
// test the type as well.
const Json* member(const Json& object, const std::string& key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

JSONDuplicateKeyScanner::ScanResult JSONDuplicateKeyScanner::scan(std::string_view bytes,
                                                                  std::int64_t maxDepth) {
    Scanner scanner(bytes, maxDepth);
    try {
        if (auto dup = scanner.scanValue(0))
            return {ScanResult::Kind::duplicate, *dup};
        // Only whitespace may follow the outermost value, so "{} {}" is malformed.
        scanner.skipWhitespace();
        if (!scanner.atEnd())
            return {ScanResult::Kind::malformed, {}};
        return {};
    } catch (const Malformed&) {
        return {ScanResult::Kind::malformed, {}};
    }
}

std::optional<MarivoltPackageManifest> decodeManifest(const std::vector<std::uint8_t>& data,
                                                      const PackageLimits& limits, IssueList& issues,
                                                      std::int64_t maxIssues) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    const auto first = bytes.find_first_not_of(" \t\n\r");
    // Empty or all-whitespace input is caught by the npos test, which must come first because
    // bytes[first] is read next.
    if (first == std::string_view::npos || bytes[first] != '{' || bytes.starts_with("\xEF\xBB\xBF") ||
        !package_text::isValidUTF8(bytes)) {
        recordIssue(Code::manifestInvalidJSON, "must be a UTF-8 JSON object without a byte-order mark",
                    issues, maxIssues);
        return std::nullopt;
    }
    // Runs before the parse so that duplicates are still visible and the nesting depth is already
    // limited when the parser sees the text.
    const auto scan = JSONDuplicateKeyScanner::scan(bytes, limits.maxJSONDepth);
    if (scan.kind == JSONDuplicateKeyScanner::ScanResult::Kind::duplicate) {
        recordIssue(Code::manifestDuplicateKey, scan.key, issues, maxIssues);
        return std::nullopt;
    }
    if (scan.kind == JSONDuplicateKeyScanner::ScanResult::Kind::malformed) {
        recordIssue(Code::manifestInvalidJSON,
                    "malformed, or nested deeper than " + std::to_string(limits.maxJSONDepth), issues,
                    maxIssues);
        return std::nullopt;
    }
    const auto parsed = platform::foundation::tryParseJson(bytes);
    if (!parsed || !parsed->is_object()) {
        recordIssue(Code::manifestInvalidJSON, "not a JSON object", issues, maxIssues);
        return std::nullopt;
    }
    const Json& root = *parsed;
    // Checked before the unknown keys, so a manifest with another schema is reported once as
    // unsupported and not as a list of keys this schema lacks.
    if (const Json* schema = member(root, "schemaVersion"); schema && schema->is_number()) {
        const double v = schema->get<double>();
        // Only whole numbers other than 1 stop here. 1.5 or "1" goes on to fromJSON, which reports
        // an invalid schemaVersion. The bound lies below 2^63, so the cast to a signed integer is
        // defined.
        if (std::isfinite(v) && std::floor(v) == v && v != 1 && std::fabs(v) < 9.2e18) {
            // An unsigned value is printed from its own integer, since a double rounds above 2^53:
            // 9007199254740993 would otherwise lose its last digit. 2.0 is printed as "2".
            const auto whole = schema->is_number_unsigned() ? std::to_string(schema->get<std::uint64_t>())
                                                            : std::to_string(static_cast<std::int64_t>(v));
            recordIssue(Code::unsupportedSchema, "schemaVersion " + whole, issues, maxIssues);
            return std::nullopt;
        }
    }
    std::vector<std::string> unknown;
    collectUnknownKeys(&root, "", "", unknown);
    for (const char* key : {"rive", "shader", "fescene"})
        collectUnknownKeys(member(root, key), key, key, unknown);
    if (const Json* shader = member(root, "shader"); shader && shader->is_object()) {
        if (const Json* passes = member(*shader, "passes"); passes && passes->is_array())
            for (std::size_t i = 0; i < passes->size(); ++i)
                collectUnknownKeys(&(*passes)[i], "pass", "shader.passes[" + std::to_string(i) + "]",
                                   unknown);
    }
    if (const Json* settings = member(root, "settings"); settings && settings->is_array())
        for (std::size_t i = 0; i < settings->size(); ++i)
            collectUnknownKeys(&(*settings)[i], "setting", "settings[" + std::to_string(i) + "]", unknown);
    if (!unknown.empty()) {
        // Sorting fixes the order of the issues, and so also which keys remain when maxIssues cuts
        // the list.
        std::sort(unknown.begin(), unknown.end());
        for (const auto& key : unknown)
            recordIssue(Code::manifestUnknownKey, key, issues, maxIssues);
        return std::nullopt;
    }
    try {
        return MarivoltPackageManifest::fromJSON(root);
    } catch (const ManifestDecodingError& error) {
        recordIssue(Code::manifestInvalid, manifestDecodingDetail(error), issues, maxIssues);
    } catch (const std::exception&) {
        // Other exceptions get a fixed text, so their wording does not reach the issue list.
        recordIssue(Code::manifestInvalid, "invalid manifest", issues, maxIssues);
    }
    return std::nullopt;
}

} // namespace marivolt
