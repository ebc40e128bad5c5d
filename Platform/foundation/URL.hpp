#pragma once

#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/PercentEncoding.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value; // nullopt for an item without "=" ("?flag")
    bool operator==(const URLQueryItem&) const = default;
};

class URL;

// The parts of a URL reference (absolute or relative), each kept percent-encoded. Parsing is
// strict (RFC 3986 characters, well-formed "%XX"); the decoded getters undo the encoding, the
// decoded setters apply the encoding of their part.
//
// Query items: nullopt when there is no "?", an empty list for a bare "?". Items are split at
// "&" and at the first "="; names and values are percent-decoded and "+" stays a plus. Setting
// items encodes names and values with URLCharacterSet::urlQueryItemAllowed (so "&", "=", "+" and
// "#" in a text are written as %26, %3D, %2B and %23); setting nullopt removes the query, so
// nothing at all follows the path.
class URLComponents {
public:
    URLComponents() = default;
    explicit URLComponents(const URL& url);
    static std::optional<URLComponents> parse(std::string_view text);

    const std::optional<std::string>& scheme() const { return scheme_; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const; // IPv6 literals without their brackets
    std::optional<int> port() const { return port_; }
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    std::optional<std::vector<URLQueryItem>> queryItems() const;

    const std::optional<std::string>& percentEncodedUser() const { return user_; }
    const std::optional<std::string>& percentEncodedPassword() const { return password_; }
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    const std::string& percentEncodedPath() const { return path_; }
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }

    // Setters throw std::invalid_argument for a value the part cannot hold.
    void setScheme(std::optional<std::string> scheme);
    void setUser(std::optional<std::string_view> user);
    void setPassword(std::optional<std::string_view> password);
    void setHost(std::optional<std::string_view> host);
    void setPort(std::optional<int> port);
    void setPath(std::string_view path);
    void setQuery(std::optional<std::string_view> query);
    void setFragment(std::optional<std::string_view> fragment);
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
    void setPercentEncodedHost(std::optional<std::string> host);
    void setPercentEncodedPath(std::string path);
    void setPercentEncodedQuery(std::optional<std::string> query);
    void setPercentEncodedFragment(std::optional<std::string> fragment);

    // The text of the reference; nullopt when the parts do not make one (a path without a leading
    // "/" after a host, a path starting "//" without a host, a first segment with ":" without a
    // scheme).
    std::optional<std::string> string() const;
    // The absolute URL; nullopt without a scheme or when string() fails.
    std::optional<URL> url() const;

    bool operator==(const URLComponents&) const = default;

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// An absolute URL ("https://host/path?query", "file:///folder/file", "marivolt://library-show").
// Equality is that of the text. Paths and components come back decoded.
class URL {
public:
    // nullopt for text that is not an absolute URL.
    static std::optional<URL> parse(std::string_view absoluteString);
    // A file URL of a path (made absolute against the working folder when relative). With
    // isDirectory, the URL ends in "/".
    static URL fileURL(const std::filesystem::path& path, bool isDirectory = false);

    // Copies share the parsed parts, which never change once made: a URL handed from view to view
    // and captured by closures costs no allocation per copy. A URL moved from keeps its value.
    URL(const URL&) = default;
    URL& operator=(const URL&) = default;
    URL(URL&& other) noexcept : parts_(other.parts_) {}
    URL& operator=(URL&& other) noexcept {
        parts_ = other.parts_;
        return *this;
    }

    const std::string& absoluteString() const { return parts_->text; }
    const URLComponents& components() const { return parts_->components; }

    std::string scheme() const { return components().scheme().value_or(""); }
    std::optional<std::string> host() const { return components().host(); }
    std::optional<int> port() const { return components().port(); }
    std::optional<std::string> user() const { return components().user(); }
    std::optional<std::string> password() const { return components().password(); }
    std::optional<std::string> fragment() const { return components().fragment(); }
    const std::optional<std::string>& percentEncodedQuery() const {
        return components().percentEncodedQuery();
    }
    std::optional<std::vector<URLQueryItem>> queryItems() const { return components().queryItems(); }

    // The decoded path without a trailing "/" (the root stays "/").
    std::string path() const;
    const std::string& percentEncodedPath() const { return components().percentEncodedPath(); }
    bool hasDirectoryPath() const;
    // "/" first for an absolute path, then each decoded component: "/a/b/" gives {"/", "a", "b"}.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    // After the last "." of the last component ("gz" of "a.tar.gz"); "" for ".hidden" or "a.".
    std::string pathExtension() const;

    // Each keeps the query and fragment. The component is percent-encoded (a "/" in it stays a
    // separator).
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingPathExtension() const;

    bool isFileURL() const;
    // The file-system path of a file URL (host empty or "localhost"); nullopt for other URLs and
    // for paths holding NUL. Percent escapes are decoded to raw bytes.
    std::optional<std::filesystem::path> filePath() const;

    bool operator==(const URL& other) const {
        return parts_ == other.parts_ || absoluteString() == other.absoluteString();
    }
    auto operator<=>(const URL& other) const { return absoluteString() <=> other.absoluteString(); }

private:
    struct Parts {
        URLComponents components;
        std::string text;
    };
    URL(URLComponents components, std::string text)
        : parts_(std::make_shared<const Parts>(Parts{std::move(components), std::move(text)})) {}
    URL withPercentEncodedPath(std::string path) const;
    friend class URLComponents;

    std::shared_ptr<const Parts> parts_;
};

// JSON form: the absolute string.
template <> struct JsonCoder<URL> {
    static Json encode(const URL& url);
    static URL decode(const Json& json);
};

} // namespace platform::foundation

template <> struct std::hash<platform::foundation::URL> {
    std::size_t operator()(const platform::foundation::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
