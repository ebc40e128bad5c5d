/*
 * Compares SHA-256 digests with those of the sha256sum program and with fixed values, and checks
 * which calls throw. Generated content goes to a file in a temporary folder, the tool hashes that
 * file, and its answer is the reference for the in-memory, file and piecewise results. The other
 * two tests run no external program.
 */
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include "ExternalTool.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform::foundation;

namespace {

constexpr const char* kSha256sum = "/usr/bin/sha256sum";

std::string sha256sumOf(const std::filesystem::path& file) {
    const auto result = foundation_tests::runTool({kSha256sum, "-b", file.string()});
    EXPECT_EQ(result.status, 0);
    return result.output.substr(0, 64);
}

// Without the i / 7 term the bytes would repeat every 256 and all full 64 KiB chunks would be
// alike; with it they repeat every 896, so exchanged chunks change the digest.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

} // namespace

// 55 bytes plus the padding's marker byte and 8-byte length fill one block exactly; 56 bytes need
// a second block.
TEST(Sha256, MatchesSha256sumForBytesAndFiles) {
    SKIP_WITHOUT_TOOL(kSha256sum);
    TemporaryDirectory dir("sha-test");
    // Sizes around the 64-byte block and the file reader's 64 KiB chunk.
    for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u, 65535u, 65536u, 65537u, 300001u}) {
        const std::string bytes = pattern(size);
        const auto file = dir / (std::string("f").append(std::to_string(size)));
        // The unnamed stream closes at the end of this statement, so both readers below find the
        // whole file.
        std::ofstream(file, std::ios::binary) << bytes;
        const std::string expected = sha256sumOf(file);
        EXPECT_EQ(Sha256::hex(bytes), expected) << size;
        EXPECT_EQ(Sha256::hashFile(file).hexString(), expected) << size;
        // Incremental updates in uneven pieces give the same digest.
        Sha256 digest;
        // 17 does not divide 64, so pieces straddle blocks: the fourth holds bytes 51 to 67. Size
        // 0 makes no update.
        for (std::size_t at = 0; at < size; at += 17)
            digest.update(bytes.substr(at, 17));
        EXPECT_EQ(digest.finalize().hexString(), expected) << size;
    }
}

TEST(Sha256, KnownDigestsInHexAndBase64) {
    EXPECT_EQ(Sha256::hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::base64(std::string_view("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(Sha256::hash(Data()).size(), Sha256::kDigestSize);
    EXPECT_EQ(Sha256::hex(Data()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, Errors) {
    TemporaryDirectory dir("sha-test");
    EXPECT_THROW(Sha256::hashFile(dir / "missing"), std::system_error);
    EXPECT_THROW(Sha256::hashFile(dir.path()), std::system_error); // a folder cannot be read
    Sha256 digest;
    digest.finalize();
    EXPECT_THROW(digest.update("x"), std::logic_error);
    EXPECT_THROW(digest.finalize(), std::logic_error);
}
