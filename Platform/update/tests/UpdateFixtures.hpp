/*
 * Works from one list of entries: the same list can be packed into a signed-ready .tar.xz in
 * memory or laid out as a folder on disk. Both writers take the entries in list order, so a folder
 * has to stand before what it holds. The key pair signs the packed bytes and gives out its public
 * half as Base64, the form that a plist or feed can carry. A picture of a folder taken before an
 * update and one taken after can then be compared with a plain ==.
 */
#pragma once

// What the updater's tests build: an Ed25519 key pair, release archives of any entries (libarchive,
// xz), a bundle folder of a given identifier and version, and a byte-for-byte picture of a folder.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::update::testing {

namespace fs = std::filesystem;

class KeyPair {
public:
    // OpenSSL allocates the key into `made` because it starts out null; key_ takes ownership only
    // after every step has succeeded. A failure throws, so no KeyPair without a key exists.
    KeyPair() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
            EVP_PKEY_keygen(context.get(), &made) != 1)
            throw std::runtime_error("Ed25519 key generation failed");
        key_.reset(made);
    }
    std::string publicKeyBase64() const {
        unsigned char raw[32];
        // Goes in as the room in the buffer and comes out as the length written, 32 bytes for
        // Ed25519, or 44 Base64 characters.
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
        return foundation::Data(raw, size).base64EncodedString();
    }
    std::string sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        // Ed25519 takes no separate digest, so the digest type stays null, and the whole message
        // has to be signed by one EVP_DigestSign call instead of in pieces.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
        return foundation::Data(signature, size).base64EncodedString();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

// An aggregate filled by position in brace lists, so a change in the order of the fields changes
// the meaning of every such list.
struct Entry {
    enum class Type { file, folder, link, device };
    std::string name;
    Type type = Type::file;
    std::string content; // a file's bytes, a link's target
    int mode = 0644;
};

// The values go into the XML unescaped, so they must hold no & or <. The text has exactly one
// </dict>, which lets a test insert further keys before it.
inline std::string infoPlist(const std::string& identifier, const std::string& version,
                             const std::string& build) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier +
           "</string>"
           "<key>CFBundleName</key><string>Marivolt</string>"
           "<key>CFBundleExecutable</key><string>Marivolt</string>"
           "<key>CFBundleShortVersionString</key><string>" +
           version +
           "</string>"
           "<key>CFBundleVersion</key><string>" +
           build + "</string></dict></plist>\n";
}

// The entries of a small bundle "Marivolt.app" of that identifier and version.
inline std::vector<Entry> bundleEntries(const std::string& identifier, const std::string& version,
                                        const std::string& build) {
    // The executable's 04755 carries the set-user bit on purpose: the install test checks that it
    // is gone afterwards. The link is relative to Resources, so ../MacOS leads to Contents/MacOS
    // and stays inside the bundle.
    return {
        {"Marivolt.app", Entry::Type::folder, "", 0755},
        {"Marivolt.app/Contents", Entry::Type::folder, "", 0755},
        {"Marivolt.app/Contents/Info.plist", Entry::Type::file, infoPlist(identifier, version, build), 0644},
        {"Marivolt.app/Contents/MacOS", Entry::Type::folder, "", 0755},
        {"Marivolt.app/Contents/MacOS/Marivolt", Entry::Type::file, "#!/bin/sh\necho " + version + "\n",
         04755},
        {"Marivolt.app/Contents/Resources", Entry::Type::folder, "", 0755},
        {"Marivolt.app/Contents/Resources/Current", Entry::Type::link, "../MacOS", 0777},
        {"Marivolt.app/Contents/Resources/notes.txt", Entry::Type::file, "release " + version + "\n", 0644}};
}

// A .tar.xz of the entries, as bytes.
inline std::string archiveBytes(const std::vector<Entry>& entries) {
    std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                          &archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_xz(writer.get());
    archive_write_set_options(writer.get(), "xz:compression-level=0");
    // The memory writer cannot grow this buffer, so the compressed archive has to fit in 64 MiB.
    std::vector<char> buffer(64 * 1024 * 1024);
    std::size_t used = 0;
    archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
    for (const auto& item : entries) {
        auto* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, item.mode);
        switch (item.type) {
        case Entry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A tar header comes before its data and states the length, so the size must be set
            // before the header is written.
            archive_entry_set_size(entry, la_int64_t(item.content.size()));
            break;
        case Entry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Type::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        case Entry::Type::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            // The number is only recorded in the header; no node is created here, so packing one
            // needs no special rights.
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        archive_write_header(writer.get(), entry);
        if (item.type == Entry::Type::file)
            archive_write_data(writer.get(), item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the xz filter and writes the end of the archive. Only after it does `used`
    // cover the complete file.
    archive_write_close(writer.get());
    return std::string(buffer.data(), used);
}

// Writes the entries as a bundle folder under `parent` (the installed copy of the tests).
inline void writeBundle(const fs::path& parent, const std::vector<Entry>& entries) {
    // Device entries match no branch and are skipped. Folder modes are not applied either; the
    // folders get the process's defaults.
    for (const auto& item : entries) {
        auto path = parent / item.name;
        if (item.type == Entry::Type::folder) {
            fs::create_directories(path);
        } else if (item.type == Entry::Type::link) {
            fs::create_symlink(item.content, path);
        } else if (item.type == Entry::Type::file) {
            std::ofstream(path, std::ios::binary) << item.content;
            // The mask drops the set-user bit and write access for others: 04755 becomes 0755,
            // while 0644 stays as it is.
            fs::permissions(path, fs::perms(item.mode & 0755));
        }
    }
}

// Every path under `folder` (links not followed) with its kind and bytes or target.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Sorted by relative path, so neither the iteration order nor the folder's place affects a
    // comparison. Permissions are not recorded and need a check of their own. A folder that does
    // not exist gives the same empty map as an empty one.
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(folder)))
        return out;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        auto name = item.path().lexically_relative(folder).string();
        // Links are tested first because is_directory() follows them, and a link to a folder would
        // otherwise be recorded as a folder.
        if (item.is_symlink()) {
            out[name] = "link:" + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            out[name] = "folder";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out[name] = "file:" + bytes.str();
        }
    }
    return out;
}

inline std::string sha256Hex(const std::string& bytes) {
    return foundation::Sha256::hex(std::string_view(bytes));
}

} // namespace platform::update::testing
