/*
 * Signs texts with HMAC-SHA-256, so they can be handed out and checked on return without being
 * stored. Construction obtains the key and keyContext prepares a MAC context from it once; seal
 * and open both get their tags from tag, which works on a copy. The payload is encoded but not
 * encrypted, so anyone holding a sealed text can read it. The const methods change neither key_
 * nor keyed_.
 */
#include "Platform/cloud/server/CursorSeal.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::cloud::server {

namespace {

// The size of a new key in bytes, and the only size accepted from an existing file.
constexpr std::size_t kKeySize = 32;

std::string base64url(const foundation::Data& data) {
    std::string text = data.base64EncodedString();
    for (auto& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<foundation::Data> fromBase64url(std::string_view text) {
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        // The standard alphabet and padding are refused, so "+" cannot pass as another spelling of
        // "-".
        if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // Puts back the padding that base64url removed: 43 characters get one "=" to make 44.
    while (standard.size() % 4)
        standard += '=';
    return foundation::Data::fromBase64(standard);
}

// Stops once more than limit bytes are in, so the caller can tell a file that is too long. With a
// limit of 32, a 100-byte file returns 64 bytes after one read and fails the size check, while a
// 32-byte file takes a second read that finds the end.
foundation::Data readAll(int descriptor, std::size_t limit) {
    foundation::Data data;
    std::uint8_t buffer[64];
    while (data.size() <= limit) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read the cursor key");
        if (count == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(count));
    }
    return data;
}

} // namespace

// Frees the context on every way out, including a throw from keyContext halfway; freeing a null
// context is allowed.
struct CursorSeal::KeyedContext {
    EVP_MAC_CTX* context = nullptr;
    ~KeyedContext() { EVP_MAC_CTX_free(context); }
};

CursorSeal::CursorSeal(foundation::Data key) : key_(std::move(key)) { keyContext(); }

void CursorSeal::keyContext() {
    auto keyed = std::make_shared<KeyedContext>();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throw std::runtime_error("HMAC is not available");
    keyed->context = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac); // the context holds its own reference
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    if (!keyed->context || !EVP_MAC_init(keyed->context, key_.data(), key_.size(), parameters))
        throw std::runtime_error("HMAC failed");
    // Set last, so keyed_ never holds a context whose keying failed.
    keyed_ = std::move(keyed);
}

CursorSeal::CursorSeal(const std::filesystem::path& folder) {
    auto path = folder / "cursor-key";
    // O_EXCL makes the check and the creation one step: of two servers starting together only one
    // makes the file, and the other gets EEXIST and goes on to read it.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0) {
        std::uint8_t key[kKeySize];
        if (RAND_bytes(key, sizeof key) != 1) {
            ::close(descriptor);
            ::unlink(path.c_str());
            throw std::runtime_error("no random bytes for the cursor key");
        }
        // Synced before the key is used, so a cursor is not sealed under a key that a crash could
        // lose.
        bool written = ::write(descriptor, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
                       ::fsync(descriptor) == 0;
        ::close(descriptor);
        // A partial file must go, or each later start would find it and fail the size check.
        if (!written) {
            ::unlink(path.c_str());
            throw std::runtime_error("cannot write the cursor key " + path.string());
        }
        key_ = foundation::Data(key, sizeof key);
        keyContext();
        return;
    }
    if (errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot make " + path.string());
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    struct stat status {};
    // Checks the open descriptor and not the path, so the file examined is the one read. The mask
    // covers group and others: 0600 leaves 0 and passes, 0640 leaves 040 and is refused.
    if (::fstat(descriptor, &status) != 0 || (status.st_mode & 077) != 0) {
        ::close(descriptor);
        throw std::runtime_error(path.string() + " must be private to its owner (0600)");
    }
    key_ = readAll(descriptor, kKeySize);
    ::close(descriptor);
    if (key_.size() != kKeySize)
        throw std::runtime_error(path.string() + " does not hold a key");
    keyContext();
}

foundation::Data CursorSeal::tag(std::string_view payload) const {
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_dup(keyed_->context),
                                                                       &EVP_MAC_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (!context ||
        !EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) ||
        !EVP_MAC_final(context.get(), digest, &length, sizeof digest))
        throw std::runtime_error("HMAC failed");
    return foundation::Data(digest, length);
}

std::string CursorSeal::seal(std::string_view payload) const {
    // The dot is outside the base64url alphabet, so it cannot occur within either half.
    return base64url(foundation::Data(payload.data(), payload.size())) + "." + base64url(tag(payload));
}

std::optional<std::string> CursorSeal::open(std::string_view sealed) const {
    auto dot = sealed.find('.');
    // Exactly one dot is accepted: "a" and "a.b.c" are both malformed.
    if (dot == std::string_view::npos || sealed.find('.', dot + 1) != std::string_view::npos)
        return std::nullopt;
    auto payload = fromBase64url(sealed.substr(0, dot));
    auto given = fromBase64url(sealed.substr(dot + 1));
    if (!payload || !given)
        return std::nullopt;
    std::string text(payload->view());
    // Taken over the decoded payload, as in seal; a tag over the encoded text would not match.
    auto expected = tag(text);
    // The sizes must agree first, since the comparison reads that many bytes from both.
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a tag was right.
    if (given->size() != expected.size() ||
        CRYPTO_memcmp(given->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    return text;
}

} // namespace platform::cloud::server
