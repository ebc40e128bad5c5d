/*
 * Maps type identifiers to file name extensions, tells whether one type counts as another, and
 * finds a MIME type for a file name. A fixed table supplies the extensions of known identifiers,
 * and the broad movie and video types add the globs read from the MIME database file. That file is
 * opened and scanned anew by each call that needs it, so no result is cached between calls. A file
 * that cannot be opened reads as one without lines, which leaves the table's extensions alone, or
 * no MIME type.
 */
#include "Platform/foundation/ContentType.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>

namespace platform::foundation::ContentType {

namespace {

struct Entry {
    std::vector<std::string> extensions;
    bool allVideo = false; // also every video/ type of the MIME database
};

// Built on the first call, which the language makes thread-safe for a local static; afterwards the
// map is only read, so callers need no lock.
const std::map<std::string, Entry>& table() {
    static const std::map<std::string, Entry> entries{
        {quickTimeMovie, {{"mov", "qt"}, false}},     {mpeg4Movie, {{"mp4", "m4v"}, false}},
        {movie, {{"mov", "qt", "mp4", "m4v"}, true}}, {video, {{"mov", "qt", "mp4", "m4v"}, true}},
        {heic, {{"heic", "heics"}, false}},
    };
    return entries;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "weight:mime/type:*.ext[:flags]" lines; only plain "*.ext" globs of video/ types count.
void addVideoGlobs(const std::filesystem::path& globs, std::vector<std::string>& out) {
    std::ifstream in(globs);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        auto first = line.find(':');
        // With no first colon the second search must be skipped: npos + 1 wraps to 0 and would
        // start again at the front of the line.
        auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        std::string mime = line.substr(first + 1, second - first - 1);
        auto third = line.find(':', second + 1);
        std::string glob =
            line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
        // rfind from position 0 can match only at the start, so it is a prefix test. A size of at
        // least 3 leaves one character or more after "*.".
        if (mime.rfind("video/", 0) != 0 || glob.size() < 3 || glob.compare(0, 2, "*.") != 0) {
            continue;
        }
        std::string extension = glob.substr(2);
        if (extension.find_first_of("*?[]/") != std::string::npos) {
            continue;
        }
        out.push_back(lower(extension));
    }
}

} // namespace

std::vector<std::string> fileExtensions(const std::string& identifier,
                                        const std::filesystem::path& mimeGlobs) {
    return fileExtensions(std::vector<std::string>{identifier}, mimeGlobs);
}

std::vector<std::string> fileExtensions(const std::vector<std::string>& identifiers,
                                        const std::filesystem::path& mimeGlobs) {
    std::vector<std::string> out;
    bool video = false;
    for (const auto& identifier : identifiers) {
        auto it = table().find(identifier);
        // An unknown identifier adds nothing and does not spoil the rest of the list.
        if (it == table().end()) {
            continue;
        }
        out.insert(out.end(), it->second.extensions.begin(), it->second.extensions.end());
        video = video || it->second.allVideo;
    }
    // Done after the loop so that the globs file is read at most once, however many identifiers
    // ask for it.
    if (video) {
        addVideoGlobs(mimeGlobs, out);
    }
    // unique drops only neighbouring repeats, so the sort has to come first. Asking for movie and
    // quickTimeMovie together, for example, adds "mov" twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool conforms(const std::string& identifier, const std::string& parent) {
    if (identifier == parent) {
        return true;
    }
    // The relation is one-way for the specific kinds: mpeg4Movie conforms to movie, but movie does
    // not conform to mpeg4Movie. heic conforms to itself alone.
    bool isMovieKind = identifier == quickTimeMovie || identifier == mpeg4Movie || identifier == movie ||
                       identifier == video;
    return isMovieKind && (parent == movie || parent == video);
}

std::optional<std::string> preferredMIMEType(const std::filesystem::path& fileName,
                                             const std::filesystem::path& mimeGlobs) {
    auto extension = fileName.extension().string();
    // The extension comes with its dot, so a size under 2 means none at all or a bare trailing
    // dot, as in "clip.". It starts at the last dot, so a glob such as "*.tar.gz" never matches
    // here.
    if (extension.size() < 2) {
        return std::nullopt;
    }
    extension.erase(0, 1);
    const auto lower = [](std::string text) {
        for (auto& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const std::string wanted = lower(extension);
    std::ifstream in(mimeGlobs);
    std::optional<std::string> best;
    // Below zero, so that a line of weight 0 can still win; atoi also gives 0 for text that is no
    // number.
    int bestWeight = -1;
    // "weight:type:glob[:flags]"
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const auto third = line.find(':', second + 1);
        const std::string glob =
            line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
        const std::string flags = third == std::string::npos ? "" : line.substr(third + 1);
        if (!glob.starts_with("*.") || glob.find_first_of("*?[", 2) != std::string::npos) {
            continue;
        }
        const bool caseSensitive = flags.find("cs") != std::string::npos;
        // A case-sensitive glob is held against the extension as written: "*.C" with the flag cs
        // takes "a.C" but not "a.c".
        if (caseSensitive ? glob.substr(2) != extension : lower(glob.substr(2)) != wanted) {
            continue;
        }
        const int weight = std::atoi(line.substr(0, first).c_str());
        // Strictly greater, so among equal weights the earliest line stays: with 50, 80, 80 the
        // second line is returned.
        if (weight > bestWeight) {
            bestWeight = weight;
            best = line.substr(first + 1, second - first - 1);
        }
    }
    return best;
}

} // namespace platform::foundation::ContentType
