/*
 * Decodes a base64 Ed25519 public key once, in the constructor, and checks detached signatures
 * against it with OpenSSL. verifyFile maps the file into memory and hands the mapping to verify,
 * which does the cryptographic work and answers with a bool. verifyFile turns a false answer, like
 * a failure to open, stat or map the file, into one and the same UpdateError. The stored key is
 * only read after construction.
 */
#include "Platform/update/SignatureVerifier.hpp"

#include "Platform/foundation/Data.hpp"
#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateStrings.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform::update {

SignatureVerifier::SignatureVerifier(const std::string& publicKeyBase64) {
    auto key = foundation::Data::fromBase64(publicKeyBase64);
    if (!key || key->size() != 32)
        throw UpdateError(UpdateError::Kind::noPublicKey, strings::noPublicKey());
    key_.assign(reinterpret_cast<const char*>(key->data()), key->size());
}

bool SignatureVerifier::verify(const std::string& signatureBase64, const void* bytes,
                               std::size_t count) const {
    auto signature = foundation::Data::fromBase64(signatureBase64);
    if (!signature || signature->size() != 64)
        return false;
    // The OpenSSL key and context are built anew in each call and freed by their unique_ptrs on
    // every return path.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key_.data()), key_.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 signs the message itself (no separate digest), in one call.
    static const unsigned char empty = 0;
    // With a count of 0 the pointer may be null, as verifyFile passes it for an empty file, so the
    // address of a real byte stands in. Only a result of 1 means valid; 0 and negative results
    // both become false.
    return EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                            count ? static_cast<const unsigned char*>(bytes) : &empty, count) == 1;
}

void SignatureVerifier::verifyFile(const std::string& signatureBase64,
                                   const std::filesystem::path& file) const {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw UpdateError(UpdateError::Kind::signatureInvalid, strings::signatureInvalid());
    }
    auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = nullptr;
    // mmap refuses a length of 0, so an empty file is left unmapped and reaches verify as null
    // with size 0.
    if (size > 0) {
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            throw UpdateError(UpdateError::Kind::signatureInvalid, strings::signatureInvalid());
        }
        ::madvise(mapped, size, MADV_SEQUENTIAL);
    }
    ::close(fd);
    // The mapping outlives the closed descriptor. The result is kept in a variable so that the
    // unmapping comes before the throw.
    bool valid = verify(signatureBase64, mapped, size);
    if (mapped)
        ::munmap(mapped, size);
    if (!valid)
        throw UpdateError(UpdateError::Kind::signatureInvalid, strings::signatureInvalid());
}

} // namespace platform::update
