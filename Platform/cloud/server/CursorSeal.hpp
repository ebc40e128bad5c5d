#pragma once

#include "Platform/foundation/Data.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud::server {

// Seals cursor texts with HMAC-SHA-256 under a key the server makes on its first start and keeps
// in its folder (0600), so a cursor survives a restart and nobody else can make or alter one.
// A sealed text is "<base64url payload>.<base64url tag>".
class CursorSeal {
public:
    // Reads "<folder>/cursor-key", or makes it (32 random bytes) when there is none. Throws
    // std::runtime_error when the key cannot be read or made.
    explicit CursorSeal(const std::filesystem::path& folder);
    // A seal over a given key (tests and the fuzz target).
    explicit CursorSeal(foundation::Data key);

    std::string seal(std::string_view payload) const;
    // The payload, or nullopt when the text is malformed or its tag does not match.
    std::optional<std::string> open(std::string_view sealed) const;

private:
    // The MAC context keyed once; each tag is taken on a copy of it, so no call looks the
    // algorithm up or prepares the key again, and threads never share a context being updated.
    struct KeyedContext;
    foundation::Data tag(std::string_view payload) const;
    void keyContext();
    foundation::Data key_;
    std::shared_ptr<const KeyedContext> keyed_;
};

} // namespace platform::cloud::server
