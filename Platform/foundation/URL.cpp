/*
 * Splits URL text into parts, edits the parts and joins them into text again. URLComponents stores
 * each part in percent-encoded form: parsing and the encoded setters check it, the decoded setters
 * encode it, and the getters decode on demand. URL wraps one parsed set of parts with its text and
 * never changes it; the methods that alter a path copy the parts, replace the path and build a new
 * URL through withPercentEncodedPath. Decoding that fails falls back to the encoded text in the
 * getters, whereas filePath works on raw bytes and returns nothing instead.
 */
#include "Platform/foundation/URL.hpp"

#include "Platform/foundation/Json.hpp"

#include <stdexcept>

namespace platform::foundation {

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale as std::isalpha
// would.
bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Accepts a letter followed by letters, digits, "+", "-" or "."; an empty scheme fails, so text
// starting with ":" does not parse.
bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0]))
        return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

const URLCharacterSet& regNameAllowed() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const auto set = URLCharacterSet::unreservedPlus("!$&'()*+,;=");
    return set;
}

// Keeps the rule that host() relies on: a host starting with "[" also ends with "]" and has
// something between them.
bool validHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        // Within brackets only the characters are checked: hex digits, ":" and ".". A "%" is
        // refused there, so no escapes or zone suffixes get in.
        for (char c : host.substr(1, host.size() - 2))
            if (!isDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.')
                return false;
        return true;
    }
    return isValidPercentEncoded(host, regNameAllowed());
}

// Userinfo after the first ":" may hold further colons.
const URLCharacterSet& passwordChars() {
    static const auto set = URLCharacterSet::unreservedPlus("!$&'()*+,;=:");
    return set;
}

// Keeps an absent part apart from an empty one: nullopt stays nullopt, and an empty string stays a
// present, empty part.
std::optional<std::string> decoded(const std::optional<std::string>& encoded) {
    if (!encoded)
        return std::nullopt;
    if (auto d = percentDecode(*encoded))
        return d;
    return encoded; // not UTF-8 once decoded: keep the encoded form
}

std::string decodedOrRaw(const std::string& encoded) {
    if (auto d = percentDecode(encoded))
        return *d;
    return encoded;
}

} // namespace

// ---- URLComponents --------------------------------------------------------------------------

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    // The parts are cut off in a fixed order: fragment, query, scheme, authority, and the path is
    // what remains. Each cut removes the delimiters that would mislead the next one.
    URLComponents c;
    std::string_view rest = text;
    // The first "#" ends everything before it, so in "a#b?c" the "?" belongs to the fragment and
    // no query is found.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!isValidPercentEncoded(fragment, URLCharacterSet::urlFragmentAllowed()))
            return std::nullopt;
        c.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        const auto query = rest.substr(q + 1);
        if (!isValidPercentEncoded(query, URLCharacterSet::urlQueryAllowed()))
            return std::nullopt;
        c.query_ = std::string(query);
        rest = rest.substr(0, q);
    }
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        const auto slash = rest.find('/');
        // A colon marks a scheme only when it comes before the first slash: "a/b:c" is a relative
        // path, while "1:2" fails because "1" is no scheme.
        if (slash == std::string_view::npos || colon < slash) {
            const auto scheme = rest.substr(0, colon);
            if (!validScheme(scheme))
                return std::nullopt;
            c.scheme_ = std::string(scheme);
            rest = rest.substr(colon + 1);
        }
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        // The slash stays with the path, so a path that follows an authority is either empty or
        // starts with "/".
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // The last "@" divides userinfo from host. An earlier one falls into the user or password
        // and has to pass the check there.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            // The first colon ends the user: "u:a:b" is the user "u" with the password "a:b".
            // Without a colon, substr takes the whole text and the password stays absent.
            const auto colon = userinfo.find(':');
            const auto user = userinfo.substr(0, colon);
            if (!isValidPercentEncoded(user, URLCharacterSet::urlUserAllowed()))
                return std::nullopt;
            c.user_ = std::string(user);
            if (colon != std::string_view::npos) {
                const auto password = userinfo.substr(colon + 1);
                if (!isValidPercentEncoded(password, passwordChars()))
                    return std::nullopt;
                c.password_ = std::string(password);
            }
        }
        std::string_view host = authority;
        std::optional<std::string_view> port;
        // The colons of an IPv6 literal must not be read as the port's colon, so the closing
        // bracket is located first and only ":" may follow it.
        if (!host.empty() && host.front() == '[') {
            const auto close = host.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            if (close + 1 < host.size()) {
                if (host[close + 1] != ':')
                    return std::nullopt;
                port = host.substr(close + 2);
            }
            host = host.substr(0, close + 1);
        } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
            // Splitting at the last colon leaves any earlier one in the host, where validHost
            // refuses it: "a:b:80" does not parse.
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (!validHost(host))
            return std::nullopt;
        c.host_ = std::string(host);
        // An empty port, as in "host:", is accepted and counts as no port.
        if (port && !port->empty()) {
            // Five digits reach at most 99999, so the sum below cannot overflow an int. Leading
            // zeros count towards the five.
            if (port->size() > 5)
                return std::nullopt;
            int value = 0;
            for (char ch : *port) {
                if (!isDigit(ch))
                    return std::nullopt;
                value = value * 10 + (ch - '0');
            }
            if (value > 65535)
                return std::nullopt;
            c.port_ = value;
        }
    }
    // Done last, because only now is the rest known to be the path alone.
    if (!isValidPercentEncoded(rest, URLCharacterSet::urlPathAllowed()))
        return std::nullopt;
    c.path_ = std::string(rest);
    return c;
}

// Copies the URL's parts, so later edits here leave the URL as it was.
URLComponents::URLComponents(const URL& url) : URLComponents(url.components()) {}

std::optional<std::string> URLComponents::user() const {
    return decoded(user_);
}
std::optional<std::string> URLComponents::password() const {
    return decoded(password_);
}

std::optional<std::string> URLComponents::host() const {
    if (!host_)
        return std::nullopt;
    // Brackets are present only around a literal that validHost accepted, so cutting one character
    // from each end is within bounds: "[::1]" gives "::1".
    if (!host_->empty() && host_->front() == '[')
        return host_->substr(1, host_->size() - 2);
    return decoded(host_);
}

std::string URLComponents::path() const {
    return decodedOrRaw(path_);
}
std::optional<std::string> URLComponents::query() const {
    return decoded(query_);
}
std::optional<std::string> URLComponents::fragment() const {
    return decoded(fragment_);
}

// Splits the encoded query before decoding, so an escaped "%26" or "%3D" ends up inside a name or
// value and does not divide it. "a=1&b&c=" gives a with "1", b without a value and c with an empty
// one.
std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_)
        return std::nullopt;
    std::vector<URLQueryItem> items;
    if (query_->empty())
        return items;
    std::string_view rest = *query_;
    for (;;) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        // Without "=", eq is npos and the substr below takes the whole item as the name. "a&&b"
        // yields an item with an empty name in the middle.
        const auto eq = item.find('=');
        URLQueryItem q;
        q.name = decodedOrRaw(std::string(item.substr(0, eq)));
        if (eq != std::string_view::npos)
            q.value = decodedOrRaw(std::string(item.substr(eq + 1)));
        items.push_back(std::move(q));
        if (amp == std::string_view::npos)
            break;
        rest = rest.substr(amp + 1);
    }
    return items;
}

void URLComponents::setScheme(std::optional<std::string> scheme) {
    // Checked before the assignment, so a refused scheme leaves the old one in place.
    if (scheme && !validScheme(*scheme))
        throw std::invalid_argument("not a valid URL scheme: " + *scheme);
    scheme_ = std::move(scheme);
}

void URLComponents::setUser(std::optional<std::string_view> user) {
    // The text is taken as plain, so a "%" in it is data to encode and not the start of an escape.
    // Text that is encoded already belongs in the percent-encoded setters where the part has one.
    user_ = user ? std::optional(percentEncode(*user, URLCharacterSet::urlUserAllowed())) : std::nullopt;
}

void URLComponents::setPassword(std::optional<std::string_view> password) {
    password_ = password ? std::optional(percentEncode(*password, URLCharacterSet::urlPasswordAllowed()))
                         : std::nullopt;
}

void URLComponents::setHost(std::optional<std::string_view> host) {
    if (!host) {
        host_.reset();
        return;
    }
    // A colon cannot stand in a registered name, so it marks an IPv6 literal, given without
    // brackets: "::1" is stored as "[::1]". A host passed with its brackets on fails the check.
    if (host->find(':') != std::string_view::npos) {
        std::string literal = "[";
        literal.append(*host).append("]");
        if (!validHost(literal))
            throw std::invalid_argument("not a valid host: " + std::string(*host));
        host_ = literal;
        return;
    }
    // Other hosts are encoded rather than refused: a space becomes "%20".
    host_ = percentEncode(*host, regNameAllowed());
}

void URLComponents::setPort(std::optional<int> port) {
    if (port && (*port < 0 || *port > 65535))
        throw std::invalid_argument("not a valid port: " + std::to_string(*port));
    port_ = port;
}

void URLComponents::setPath(std::string_view path) {
    path_ = percentEncode(path, URLCharacterSet::urlPathAllowed());
}

void URLComponents::setQuery(std::optional<std::string_view> query) {
    query_ = query ? std::optional(percentEncode(*query, URLCharacterSet::urlQueryAllowed())) : std::nullopt;
}

void URLComponents::setFragment(std::optional<std::string_view> fragment) {
    fragment_ = fragment ? std::optional(percentEncode(*fragment, URLCharacterSet::urlFragmentAllowed()))
                         : std::nullopt;
}

// An empty list leaves a present but empty query, written as a bare "?", unlike nullopt, which
// drops the query.
void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string query;
    bool first = true;
    for (const auto& item : *items) {
        if (!first)
            query.push_back('&');
        first = false;
        query += percentEncode(item.name, URLCharacterSet::urlQueryItemAllowed());
        // "=" is written only for an item that has a value, so a flag without one and an empty
        // value stay distinct: "b" against "c=".
        if (item.value) {
            query.push_back('=');
            query += percentEncode(*item.value, URLCharacterSet::urlQueryItemAllowed());
        }
    }
    query_ = std::move(query);
}

// The encoded setters store the text unchanged once it passes the check that parse applies to the
// same part. They throw before assigning, so the old value survives a refusal.
void URLComponents::setPercentEncodedHost(std::optional<std::string> host) {
    if (host && !validHost(*host))
        throw std::invalid_argument("not a valid percent-encoded host: " + *host);
    host_ = std::move(host);
}

void URLComponents::setPercentEncodedPath(std::string path) {
    if (!isValidPercentEncoded(path, URLCharacterSet::urlPathAllowed()))
        throw std::invalid_argument("not a valid percent-encoded path: " + path);
    path_ = std::move(path);
}

void URLComponents::setPercentEncodedQuery(std::optional<std::string> query) {
    if (query && !isValidPercentEncoded(*query, URLCharacterSet::urlQueryAllowed()))
        throw std::invalid_argument("not a valid percent-encoded query: " + *query);
    query_ = std::move(query);
}

void URLComponents::setPercentEncodedFragment(std::optional<std::string> fragment) {
    if (fragment && !isValidPercentEncoded(*fragment, URLCharacterSet::urlFragmentAllowed()))
        throw std::invalid_argument("not a valid percent-encoded fragment: " + *fragment);
    fragment_ = std::move(fragment);
}

// Refuses sets of parts whose text would be read back differently, then joins the rest in the
// order parse expects.
std::optional<std::string> URLComponents::string() const {
    // Any one of these parts forces the "//", and a host that is present but empty counts as well.
    const bool authority = host_ || user_ || password_ || port_;
    // Without the slash the path would run into the host: "h" and "a" would read as the host "ha".
    if (authority && !path_.empty() && path_.front() != '/')
        return std::nullopt;
    // A path "//a" with no authority before it would be read as the host "a".
    if (!authority && path_.substr(0, 2) == "//")
        return std::nullopt;
    // A first segment such as "a:b" would be taken for the scheme "a".
    if (!scheme_ && !authority) {
        const auto firstSegment = path_.substr(0, path_.find('/'));
        if (firstSegment.find(':') != std::string::npos)
            return std::nullopt;
    }
    std::string out;
    if (scheme_)
        out += *scheme_ + ":";
    if (authority) {
        out += "//";
        // The user may be absent while a password is set; the text then starts with the colon, as
        // in ":p@h".
        if (user_ || password_) {
            out += user_.value_or("");
            if (password_)
                out += ":" + *password_;
            out += "@";
        }
        out += host_.value_or("");
        if (port_)
            out.append(":").append(std::to_string(*port_));
    }
    out += path_;
    if (query_)
        out += "?" + *query_;
    if (fragment_)
        out += "#" + *fragment_;
    return out;
}

std::optional<URL> URLComponents::url() const {
    if (!scheme_)
        return std::nullopt;
    // Each setter checks its own part only; whether the parts fit together shows here.
    auto text = string();
    if (!text)
        return std::nullopt;
    // Re-parse so that the URL's parts are exactly those its text reads as.
    return URL::parse(*text);
}

// ---- URL ------------------------------------------------------------------------------------

std::optional<URL> URL::parse(std::string_view absoluteString) {
    auto components = URLComponents::parse(absoluteString);
    if (!components || !components->scheme())
        return std::nullopt;
    // The text is kept exactly as given, not rebuilt from the parts, so a port written "0080"
    // stays that way in absoluteString while port() gives 80.
    return URL(std::move(*components), std::string(absoluteString));
}

URL URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
    // std::filesystem::absolute neither resolves links nor needs the file to exist.
    std::string p = std::filesystem::absolute(path).string();
    if (isDirectory && (p.empty() || p.back() != '/'))
        p.push_back('/');
    URLComponents c;
    c.setScheme("file");
    c.setPercentEncodedHost(std::string());
    c.setPath(p);
    auto text = c.string();
    // string() has a value here: the host is present and the absolute path starts with "/".
    return URL(std::move(c), std::move(*text));
}

std::string URL::path() const {
    std::string p = components().path();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Looks at the encoded path because path() drops the trailing slash that is asked about here.
bool URL::hasDirectoryPath() const {
    const auto& p = components().percentEncodedPath();
    return !p.empty() && p.back() == '/';
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> out;
    // Split while still encoded, so an escaped "%2F" stays within its component instead of
    // dividing it.
    const std::string& p = components().percentEncodedPath();
    if (p.empty())
        return out;
    if (p.front() == '/')
        out.push_back("/");
    std::size_t start = 0;
    // start may equal the size after a trailing slash. substr allows that position and gives an
    // empty piece, which is skipped like those of doubled slashes.
    while (start <= p.size()) {
        const auto slash = p.find('/', start);
        const auto piece = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty())
            out.push_back(decodedOrRaw(piece));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return out;
}

std::string URL::lastPathComponent() const {
    const auto parts = pathComponents();
    // For the root the only component is "/", so that is what comes back; an empty path gives "".
    return parts.empty() ? std::string() : parts.back();
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const auto dot = last.rfind('.');
    // A dot at either end of the name does not start an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return "";
    return last.substr(dot + 1);
}

// The path-editing methods end here when they change something. The text is rebuilt from the
// parts, so the other parts keep their encoding; a path that is badly encoded or does not fit the
// URL throws std::invalid_argument.
URL URL::withPercentEncodedPath(std::string path) const {
    URLComponents c = components();
    c.setPercentEncodedPath(std::move(path));
    auto text = c.string();
    if (!text)
        throw std::invalid_argument("the path does not fit the URL " + absoluteString());
    return URL(std::move(c), std::move(*text));
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string p = components().percentEncodedPath();
    // Exactly one separator is wanted at the joint: one is added if missing, and leading slashes
    // of the component are removed below. "/a" with "//b c" gives "/a/b%20c".
    if (p.empty() || p.back() != '/')
        p.push_back('/');
    std::string_view piece = component;
    while (!piece.empty() && piece.front() == '/')
        piece.remove_prefix(1);
    p += percentEncode(piece, URLCharacterSet::urlPathAllowed());
    if (isDirectory && p.back() != '/')
        p.push_back('/');
    return withPercentEncodedPath(std::move(p));
}

URL URL::deletingLastPathComponent() const {
    std::string p = components().percentEncodedPath();
    // Trailing slashes go first; otherwise the cut would remove only the empty text after the last
    // one.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty() || p == "/")
        return *this;
    const auto slash = p.rfind('/');
    // The slash before the removed component stays: "/a/b/" becomes "/a/", and "/a" becomes "/". A
    // path without any slash becomes empty.
    p = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    return withPercentEncodedPath(std::move(p));
}

URL URL::appendingPathExtension(std::string_view extension) const {
    std::string p = components().percentEncodedPath();
    // The trailing slash is set aside and put back at the end, so "/a/" with "zip" becomes
    // "/a.zip/" and not "/a/.zip".
    const bool directory = p.size() > 1 && p.back() == '/';
    if (directory)
        p.pop_back();
    // With no last component to extend, or nothing to add, the URL comes back unchanged.
    if (p.empty() || p.back() == '/' || extension.empty())
        return *this;
    p.append(".").append(percentEncode(extension, URLCharacterSet::urlPathComponentAllowed()));
    if (directory)
        p.push_back('/');
    return withPercentEncodedPath(std::move(p));
}

URL URL::deletingPathExtension() const {
    const std::string extension = pathExtension();
    if (extension.empty())
        return *this;
    // The extension was found in the decoded last component; its dot may stand encoded ("%2E") in
    // the path, and earlier components may hold dots of their own. Cut the encoded last component
    // at the unit that decodes to that dot, so the rest keeps its encoding as it was.
    std::string p = components().percentEncodedPath();
    // The component lies between begin and end, with trailing slashes left out. In "/a/b.tar.gz/"
    // that is 3 to 11, "b.tar.gz".
    std::size_t end = p.size();
    while (end > 0 && p[end - 1] == '/')
        --end;
    const auto slash = end == 0 ? std::string::npos : p.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view segment = std::string_view(p).substr(begin, end - begin);
    // pathComponents() reads a component that does not decode as it stands.
    const bool decodes = percentDecode(segment).has_value();
    std::size_t dot = std::string::npos;
    for (std::size_t i = 0; i < segment.size();) {
        // Escapes are stepped over as whole units of three characters, which the validated path
        // guarantees to be complete.
        if (decodes && segment[i] == '%') {
            if (segment.compare(i, 3, "%2E") == 0 || segment.compare(i, 3, "%2e") == 0)
                dot = i;
            i += 3;
            continue;
        }
        if (segment[i] == '.')
            dot = i;
        ++i;
    }
    if (dot == std::string::npos || dot == 0)
        return *this;
    // Erases from the last dot to the end of the component. In "/a/b.tar.gz/" the dot is at 5
    // within the component, so 3 characters go from position 8, leaving "/a/b.tar/".
    p.erase(begin + dot, end - begin - dot);
    return withPercentEncodedPath(std::move(p));
}

bool URL::isFileURL() const {
    const std::string s = scheme();
    if (s.size() != 4)
        return false;
    // Setting bit 0x20 turns ASCII capitals into small letters, since parse keeps a scheme's case:
    // "FILE" matches too.
    for (std::size_t i = 0; i < 4; ++i)
        if ((s[i] | 0x20) != "file"[i])
            return false;
    return true;
}

std::optional<std::filesystem::path> URL::filePath() const {
    if (!isFileURL())
        return std::nullopt;
    // Another host would name a file on a different machine, for which no local path is given.
    const auto host = components().percentEncodedHost();
    if (host && !host->empty() && *host != "localhost")
        return std::nullopt;
    // File names are bytes and need not be UTF-8, so this avoids the text decoding that path()
    // uses.
    auto bytes = percentDecodeBytes(components().percentEncodedPath());
    // A NUL, written "%00" in the URL, would cut the name short in system calls that take C
    // strings. Relative and empty paths are refused as well.
    if (!bytes || bytes->empty() || bytes->front() != '/' || bytes->find('\0') != std::string::npos)
        return std::nullopt;
    // The root keeps its one slash; "/a/b/" becomes "/a/b".
    while (bytes->size() > 1 && bytes->back() == '/')
        bytes->pop_back();
    return std::filesystem::path(*bytes);
}

Json JsonCoder<URL>::encode(const URL& url) {
    return url.absoluteString();
}

URL JsonCoder<URL>::decode(const Json& json) {
    // Text that URL::parse refuses, relative references included, becomes a JsonError that quotes
    // it.
    const auto text = JsonCoder<std::string>::decode(json);
    if (auto url = URL::parse(text))
        return *url;
    throw JsonError("\"" + text + "\" is not a valid URL");
}

} // namespace platform::foundation
