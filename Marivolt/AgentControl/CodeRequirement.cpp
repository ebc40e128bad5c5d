/*
 * Turns a bundle on disk into requirement text, and such text back into a peer check.
 * designatedRequirement resolves and inspects the bundle, then writes the text;
 * peerRequirementForText parses it and passes the folder on to the platform's check. Writer and
 * parser share the two literal pieces and one escaping rule, so a change to either side needs its
 * match on the other.
 */
#include "Marivolt/AgentControl/CodeRequirement.hpp"

#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <unistd.h>

namespace fs = std::filesystem;

namespace marivolt {

namespace {

constexpr std::string_view identifierPrefix = "identifier \"";
constexpr std::string_view folderInfix = " and executables in \"";

std::string escapeQuoted(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Reads a quoted value whose opening quote was already consumed; `pos` ends after the closing one.
std::optional<std::string> unquote(std::string_view text, std::size_t& pos) {
    std::string out;
    while (pos < text.size()) {
        char c = text[pos++];
        // A backslash may stand only before a quote or another backslash, the two characters
        // escapeQuoted escapes; any other pair makes the whole text unreadable.
        if (c == '\\') {
            if (pos >= text.size())
                return std::nullopt;
            char escaped = text[pos++];
            if (escaped != '"' && escaped != '\\')
                return std::nullopt;
            out.push_back(escaped);
        } else if (c == '"') {
            return out;
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

[[noreturn]] void invalidSignature() {
    throw WallpaperAgentError(WallpaperAgentError::Code::invalidSignature);
}

} // namespace

std::string CodeRequirement::text() const {
    return std::string(identifierPrefix) + escapeQuoted(identifier) + "\"" + std::string(folderInfix) +
           escapeQuoted(executableFolder.string()) + "\"";
}

std::optional<CodeRequirement> CodeRequirement::parse(std::string_view text) {
    if (!text.starts_with(identifierPrefix))
        return std::nullopt;
    std::size_t pos = identifierPrefix.size();
    auto identifier = unquote(text, pos);
    // unquote leaves pos at text.size() at most, so this substr cannot throw; a text that ends
    // here just fails the comparison.
    if (!identifier || identifier->empty() || text.substr(pos, folderInfix.size()) != folderInfix)
        return std::nullopt;
    pos += folderInfix.size();
    auto folder = unquote(text, pos);
    // Nothing may follow the closing quote, so one requirement has one accepted spelling of its
    // ending.
    if (!folder || pos != text.size())
        return std::nullopt;
    fs::path path(*folder);
    // An empty folder is refused here too, because an empty path is not absolute.
    if (!path.is_absolute())
        return std::nullopt;
    return CodeRequirement{std::move(*identifier), std::move(path)};
}

platform::ipc::PeerRequirement
CodeRequirement::peerRequirement(std::shared_ptr<platform::ipc::ProcessTable> processes) const {
    return platform::ipc::PeerRequirement::insideBundle(executableFolder, std::move(processes));
}

std::string designatedRequirement(const fs::path& bundlePath) {
    std::error_code error;
    // Resolving links first gives the same text for every link to one bundle; a missing bundle
    // fails here.
    fs::path resolved = fs::canonical(bundlePath, error);
    if (error)
        invalidSignature();
    auto bundle = pelwarn::Bundle::open(resolved);
    if (!bundle)
        invalidSignature();
    auto identifier = bundle->bundleIdentifier();
    auto executable = bundle->infoString("CFBundleExecutable");
    // The name must be a single path component: a slash or ".." could lead out of Contents/MacOS,
    // the folder the requirement names.
    if (!identifier || identifier->empty() || !executable || executable->empty() ||
        executable->find('/') != std::string::npos || *executable == "." || *executable == "..")
        invalidSignature();
    fs::path folder = resolved / "Contents" / "MacOS";
    fs::path file = folder / *executable;
    if (!fs::is_regular_file(file, error) || ::access(file.c_str(), X_OK) != 0)
        invalidSignature();
    return CodeRequirement{*identifier, folder}.text();
}

platform::ipc::PeerRequirement
peerRequirementForText(std::string_view requirementText,
                       std::shared_ptr<platform::ipc::ProcessTable> processes) {
    auto requirement = CodeRequirement::parse(requirementText);
    if (!requirement)
        invalidSignature();
    return requirement->peerRequirement(std::move(processes));
}

} // namespace marivolt
