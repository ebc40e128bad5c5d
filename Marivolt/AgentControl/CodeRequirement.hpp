#pragma once

#include "Platform/ipc/PeerRequirement.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

// What a process must be to count as the code of a bundle. This system has no code signatures:
// a bundle's code is the executables in its own "Contents/MacOS" folder (the resolved folder, so
// a moved or replaced bundle is a different requirement), and a running process satisfies the
// requirement when its executable, read through a pidfd, is one of them and it runs as this user.
// Executables of bundles nested in the resources (the agent inside the application) are not the
// outer bundle's code.
//
// The text form, as designatedRequirement(of:) gives it:
//     identifier "com.pelwarn.Marivolt" and executables in "/opt/Marivolt.app/Contents/MacOS"
// with "\" and the quote escaped by a backslash inside the quotes.
struct CodeRequirement {
    std::string identifier;
    std::filesystem::path executableFolder;

    std::string text() const;
    // nullopt for text not of that form.
    static std::optional<CodeRequirement> parse(std::string_view text);

    // The peer check of a connection or a notification sender for this requirement.
    platform::ipc::PeerRequirement
    peerRequirement(std::shared_ptr<platform::ipc::ProcessTable> processes = nullptr) const;

    bool operator==(const CodeRequirement&) const = default;
};

// The designated requirement of the bundle at `bundle`, as text. The bundle must have an
// information dictionary with "CFBundleIdentifier" and "CFBundleExecutable", and that executable
// must be a file in its "Contents/MacOS"; otherwise WallpaperAgentError invalidSignature.
std::string designatedRequirement(const std::filesystem::path& bundle);

// The peer check for requirement text; WallpaperAgentError invalidSignature when the text does
// not read.
platform::ipc::PeerRequirement
peerRequirementForText(std::string_view requirementText,
                       std::shared_ptr<platform::ipc::ProcessTable> processes = nullptr);

} // namespace marivolt
