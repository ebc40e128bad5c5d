/*
 * Computes SHA-256 digests through an OpenSSL context owned by the object. Both one-shot helpers
 * go through the same path of construction, update and finalize, and hashFile feeds the file in 64
 * KiB chunks so its size does not affect memory use. Finalizing frees the context, and a null
 * context is how later calls recognise a finished digest.
 */
#include "Platform/foundation/Sha256.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace platform::foundation {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Freeing a null context does nothing, so this is also right after finalize.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256: OpenSSL could not start a digest");
}

// The destructor and moves are defaulted here because State is a complete type only in this file.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* bytes, std::size_t count) {
    // The state is null after being moved from, and the context is null after finalize; both end
    // here.
    if (!state_ || !state_->context)
        throw std::logic_error("SHA-256: update after finalize");
    // An empty update skips OpenSSL, so a null pointer with count 0 is accepted.
    if (count > 0 && EVP_DigestUpdate(state_->context, bytes, count) != 1)
        throw std::runtime_error("SHA-256: OpenSSL digest update failed");
}

Data Sha256::finalize() {
    if (!state_ || !state_->context)
        throw std::logic_error("SHA-256: finalize called twice");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const int ok = EVP_DigestFinal_ex(state_->context, digest, &length);
    // Released before the result is checked, so a failed finalize also leaves the object finished.
    EVP_MD_CTX_free(state_->context);
    state_->context = nullptr;
    if (ok != 1 || length != kDigestSize)
        throw std::runtime_error("SHA-256: OpenSSL digest failed");
    return Data(digest, length);
}

Data Sha256::hash(const void* bytes, std::size_t count) {
    Sha256 digest;
    digest.update(bytes, count);
    return digest.finalize();
}

Data Sha256::hashFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    Sha256 digest;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 16]);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), 1 << 16);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + path.string());
        }
        if (n == 0)
            break;
        digest.update(buffer.get(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return digest.finalize();
}

} // namespace platform::foundation
