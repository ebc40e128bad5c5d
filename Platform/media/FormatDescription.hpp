#pragma once

#include "Platform/media/MediaType.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::media {

// A four-character code with its first character in the most significant byte ('hvc1' is
// 0x68766331).
using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (FourCharCode(std::uint8_t(code[0])) << 24) | (FourCharCode(std::uint8_t(code[1])) << 16) |
           (FourCharCode(std::uint8_t(code[2])) << 8) | FourCharCode(std::uint8_t(code[3]));
}
// The four characters, most significant byte first ("hvc1").
std::string fourCharCodeString(FourCharCode code);

// The value of one sample-description extension atom: its payload, or the payloads of an atom
// the sample entry carries more than once.
using ExtensionAtomValue = std::variant<std::vector<std::uint8_t>, std::vector<std::vector<std::uint8_t>>>;
using ExtensionAtoms = std::map<std::string, ExtensionAtomValue>;

struct FormatDescriptionExtensions {
    // The atoms of the sample entry by name: "hvcC" holds an HEVC stream's decoder configuration
    // record, "avcC" an H.264 stream's, "av1C" an AV1 stream's.
    std::optional<ExtensionAtoms> sampleDescriptionExtensionAtoms;

    bool operator==(const FormatDescriptionExtensions&) const = default;
};

// What one sample entry of a track says about its samples.
struct FormatDescription {
    MediaType mediaType = MediaType::other;
    // The sample entry's code ('hvc1', 'hev1', 'avc1', 'mp4a', 'vp09' ...).
    FourCharCode mediaSubType = 0;
    std::optional<FormatDescriptionExtensions> extensions;

    bool operator==(const FormatDescription&) const = default;
};

} // namespace platform::media
