#pragma once

#include <stdexcept>
#include <string>

namespace platform::update {

// Why a check, a download or an installation failed. what() is the localised description the
// error dialog shows and the abort callback logs.
class UpdateError : public std::runtime_error {
public:
    enum class Kind {
        feedUnreachable,  // the feed could not be fetched (network, status, TLS)
        feedTooLarge,     // the feed is longer than its limit
        feedUnreadable,   // the feed is not the JSON document expected
        insecureAddress,  // an address, or a redirect to one, that is not https
        downloadFailed,   // the archive could not be fetched
        lengthMismatch,   // the archive is shorter or longer than announced
        digestMismatch,   // its SHA-256 is not the feed's
        signatureInvalid, // its Ed25519 signature does not verify against the bundle's key
        noPublicKey,      // the running bundle carries no usable public key
        archiveRefused,   // an entry is unsafe or the archive is not a bundle
        bundleMismatch,   // the staged bundle's identifier, version or build is not the expected
        notWritable,      // the installed bundle's folder cannot be written by this user
        installFailed,    // the exchange or the staging failed on disk
        cancelled,
    };

    UpdateError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string localizedDescription() const { return what(); }

private:
    Kind kind_;
};

} // namespace platform::update
