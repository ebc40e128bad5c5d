#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::update {

// Ed25519 signatures of release archives (OpenSSL). The public key is the raw 32-byte key in
// standard base64, as the bundle's Info.plist carries it; a signature is the raw 64 bytes in
// standard base64.
class SignatureVerifier {
public:
    // Throws UpdateError (noPublicKey) when the text is no 32-byte key in base64.
    explicit SignatureVerifier(const std::string& publicKeyBase64);

    bool verify(const std::string& signatureBase64, const void* bytes, std::size_t count) const;
    // The file's bytes, mapped rather than read; throws UpdateError (signatureInvalid) when the
    // signature does not verify, or the file cannot be read.
    void verifyFile(const std::string& signatureBase64, const std::filesystem::path& file) const;

private:
    std::string key_; // the raw 32 bytes
};

} // namespace platform::update
