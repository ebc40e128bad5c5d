/*
 * Tests reading, extracting and writing packages in the ZIP format. For the refusals, archives are
 * put together byte by byte with something wrong in them, written to disk and extracted, and the
 * failure text is compared in full. The remaining tests check the size limit, links and the choice
 * of compression, and exchange archives with python3, zip and unzip where these are installed.
 * Files live in a temporary folder that each test makes for itself.
 */
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace archive = marivolt::MarivoltPackageArchive;
using marivolt::PackageLimits;
using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as ZIP does, whatever the machine's own byte order. Bits above the
// lowest 16 are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// The low half goes first: 0x04034b50 becomes the bytes 50 4b 03 04, which begin with the letters
// PK.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes rawDeflate(const std::string& text) {
    // The negative window size, -15, asks zlib for a bare deflate stream without its own header
    // and checksum. That is the form ZIP entries hold; the CRC is kept in the headers instead.
    z_stream z{};
    deflateInit2(&z, -1, 8, -15, 8, 0);
    // A single call with Z_FINISH needs room for the whole result. Deflate can make short texts
    // slightly longer, which the 64 spare bytes cover.
    Bytes out(text.size() + 64);
    // zlib's field isn't const here, but deflate only reads the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to the bytes really written, since the compressed size in the headers is
    // taken from its length.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One entry of a hand-built archive; the fields left alone give a valid stored file.
struct Entry {
    std::string name;
    std::string content = {};
    // 0 is stored and 8 is deflate. Any other number goes into the headers while the content is
    // written as it is, which is enough to test an unknown method.
    std::uint16_t method = 0;
    std::optional<Bytes> data = std::nullopt; // the entry data as written (default: content, or its deflate)
    // Like size below, an override goes into both headers. The two then agree with each other, and
    // only the claim about the data is wrong.
    std::optional<std::uint32_t> crc = std::nullopt;
    std::optional<std::uint32_t> size = std::nullopt;
    // A Unix mode in octal: 0100644 is a regular file, 0120777 a symbolic link and 040755 a
    // directory.
    std::uint32_t mode = 0100644;
    std::uint16_t flags = 0;
};

// Builds two buffers side by side: headers and data in out, directory records in central, which is
// appended at the end. The tweak runs before the directory is measured, so a byte it adds is
// counted in the end record, and the reader meets trailing bytes inside the directory and not a
// wrong size.
Bytes buildArchive(const std::vector<Entry>& entries,
                   const std::function<void(Bytes& central)>& tweakCentral = {}) {
    Bytes out, central;
    for (const auto& e : entries) {
        const Bytes data =
            e.data ? *e.data
                   : (e.method == 8 ? rawDeflate(e.content) : Bytes(e.content.begin(), e.content.end()));
        // Taken from the content even when data replaces the bytes written, so an entry can claim
        // one thing and hold another.
        const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()))));
        const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.content.size()));
        // Read before the header is added, because the directory has to point at the entry's first
        // byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        // One zero for two 16-bit fields, the time and the date.
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(central, 0x02014b50);
        // The high byte, 3, names Unix as the maker, which is what gives the upper half of the
        // external attributes its meaning as a file mode.
        put16(central, 0x0314);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        // This and the next line cover four 16-bit fields: extra length, comment length, disk
        // number and internal attributes.
        put32(central, 0);
        put32(central, 0);
        // The mode sits in the upper 16 bits: 0100644 is 0x81A4, so the field holds 0x81A40000.
        put32(central, e.mode << 16);
        put32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    if (tweakCentral)
        tweakCentral(central);
    // Has to be read before the directory is appended, as this is where it starts.
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    // The end record takes 22 bytes and has no comment, so an archive without entries is exactly
    // 22 bytes long. The size limit test relies on that.
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void writeText(const fs::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The failure text of reading and extracting the archive, or "" when it extracts.
std::string refusal(const fs::path& dir, const Bytes& bytes, const PackageLimits& limits = {}) {
    const auto file = dir / "case.fepkg";
    writeFile(file, bytes);
    const auto out = dir / "out";
    // Cases share one folder, so it is emptied first; otherwise files from an archive that did
    // extract would fail the emptiness check of a later one.
    fs::remove_all(out);
    fs::create_directories(out);
    try {
        archive::extract(file, out, limits);
    } catch (const archive::Failure& failure) {
        // Extraction is all or nothing: a failure found late, such as a CRC mismatch or a bad
        // second entry, must leave no file behind either.
        EXPECT_TRUE(fs::is_empty(out)) << failure.reason;
        return failure.reason;
    }
    return "";
}

bool haveTool(const char* path) {
    return access(path, X_OK) == 0;
}

int run(const std::string& command) {
    // Goes through the shell, which the chains of cd and && below need, and hides the output. 0
    // means success. The paths are put in unquoted, so they must not contain spaces.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST(PackageArchiveReaderTest, RefusesHostileArchivesWithExactTexts) {
    platform::foundation::TemporaryDirectory tmp("pkg-archive");
    const Bytes good = buildArchive({{.name = "a.txt", .content = "hello"}});
    // Still far longer than 22 bytes, so the file passes the check for being too small and fails
    // on its end record.
    Bytes truncatedEnd(good.begin(), good.end() - 3);
    Bytes withComment = good;
    // The extra byte moves the end record away from the last 22 bytes, where it has to be.
    withComment.push_back('x');
    Bytes zip64 = good;
    {
        // A ZIP64 locator signature 42 bytes before the end: the 20-byte locator precedes the end record.
        Bytes z = buildArchive({{.name = "a.txt", .content = "hello"}});
        Bytes locator;
        put32(locator, 0x07064b50);
        locator.resize(20, 0);
        const auto cdEnd = z.size() - 22;
        z.insert(z.begin() + static_cast<std::ptrdiff_t>(cdEnd), locator.begin(), locator.end());
        // The locator now sits between the central directory and the end record, so keep offsets
        // consistent by counting it into the central directory's size.
        const std::uint32_t cdSize = z[z.size() - 10] | (z[z.size() - 9] << 8) | (z[z.size() - 8] << 16);
        // The size field starts 10 bytes from the end of the file. For this one entry it is 46 + 5
        // = 51, the fixed part plus the name, and the locator makes it 71. The loop writes that
        // back low byte first.
        const std::uint32_t grown = cdSize + 20;
        for (int i = 0; i < 4; ++i)
            z[z.size() - 10 + i] = static_cast<std::uint8_t>(grown >> (8 * i));
        zip64 = z;
    }
    // A bomb: a few bytes that inflate far past the declared size.
    const std::string huge(4 << 20, 'a');
    // Size and CRC come from "tiny", so the headers claim 4 bytes while the stream gives 4 MiB.
    // The expected text speaks of the size and not the CRC, so the size is judged first.
    Entry bomb{.name = "bomb.txt", .content = "tiny", .method = 8, .data = rawDeflate(huge)};
    PackageLimits small;
    // Passed by one file of 1001 bytes, or by two of 600 that are each within the limit but make
    // 1200 together.
    small.maxPackageBytes = 1000;

    struct Case {
        const char* what;
        Bytes bytes;
        std::string reason;
        PackageLimits limits = {};
    };
    // Comparing the full text shows that a case fails at the check meant for it and not at an
    // earlier one. Among the path rules, "A.png" and "a.png" collide because both would land on
    // one file where the file system ignores case, and "img" can't be both a file and the folder
    // of "img/a.png".
    const std::vector<Case> cases = {
        {"shorter than an end record", Bytes(21, 0), "too small to be an archive"},
        {"truncated end record", truncatedEnd, "no end record at the end (comments aren't allowed)"},
        {"comment", withComment, "no end record at the end (comments aren't allowed)"},
        {"zip64 locator", zip64, "ZIP64 isn't supported"},
        {"unknown method", buildArchive({{.name = "a.txt", .content = "x", .method = 12}}),
         "a.txt: compression method 12"},
        {"bad crc", buildArchive({{.name = "a.txt", .content = "hello", .crc = 1234}}),
         "a.txt: CRC mismatch"},
        {"bad crc deflated", buildArchive({{.name = "a.txt", .content = "hello", .method = 8, .crc = 1}}),
         "a.txt: CRC mismatch"},
        {"dot dot", buildArchive({{.name = "../x", .content = "x"}}), "../x: path not allowed"},
        {"absolute", buildArchive({{.name = "/etc/x", .content = "x"}}), "/etc/x: path not allowed"},
        {"hidden", buildArchive({{.name = ".hidden", .content = "x"}}), ".hidden: path not allowed"},
        {"double slash", buildArchive({{.name = "a//b", .content = "x"}}), "a//b: path not allowed"},
        {"non-ascii", buildArchive({{.name = "caf\xC3\xA9", .content = "x"}}), "non-ASCII path"},
        {"symlink mode", buildArchive({{.name = "link", .content = "/etc/passwd", .mode = 0120777}}),
         "link: not a regular file (links aren't allowed)"},
        {"case duplicate",
         buildArchive({{.name = "A.png", .content = "1"}, {.name = "a.png", .content = "2"}}),
         "a.png: duplicate path (ignoring case)"},
        {"file and folder",
         buildArchive({{.name = "img", .content = "1"}, {.name = "img/a.png", .content = "2"}}),
         "img: both a file and a directory"},
        {"directory with content", buildArchive({{.name = "img/", .content = "1", .mode = 040755}}),
         "img/: directory entry with content or a non-directory mode"},
        {"encrypted", buildArchive({{.name = "a.txt", .content = "x", .flags = 1}}),
         "a.txt: encrypted, data descriptor or other unsupported flags (1)"},
        {"over the package limit", buildArchive({{.name = "big.txt", .content = std::string(1001, 'x')}}),
         "big.txt: larger than the package limit", small},
        {"over the limit in total",
         buildArchive({{.name = "a.txt", .content = std::string(600, 'x')},
                       {.name = "b.txt", .content = std::string(600, 'x')}}),
         "files larger than the package limit in total", small},
        {"stored sizes disagree", buildArchive({{.name = "a.txt", .content = "hello", .size = 4}}),
         "a.txt: stored sizes disagree"},
        {"inflate bomb", buildArchive({bomb}), "bomb.txt: size differs from the declared size"},
        {"data after the stream",
         buildArchive({{.name = "a.txt",
                        .content = "hello",
                        .method = 8,
                        .data =
                            [] {
                                // The added byte counts towards the compressed size, so the stream
                                // ends with one byte left over. That is refused even though the
                                // content itself is right.
                                auto d = rawDeflate("hello");
                                d.push_back(0);
                                return d;
                            }()}}),
         "a.txt: data after the end of the deflate stream"},
        {"truncated stream",
         buildArchive({{.name = "a.txt",
                        .content = std::string(5000, 'q') + "tail",
                        .method = 8,
                        .data =
                            [] {
                                // Half a stream never reaches its end mark, so this fails as bad
                                // data and not as a wrong size or CRC.
                                auto d = rawDeflate(std::string(5000, 'q') + "tail");
                                d.resize(d.size() / 2);
                                return d;
                            }()}}),
         "a.txt: bad deflate data"},
        {"trailing central bytes",
         buildArchive({{.name = "a.txt", .content = "x"}}, [](Bytes& c) { c.push_back(0); }),
         "central directory has trailing bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(tmp.path(), c.bytes, c.limits), c.reason) << c.what;
}

TEST(PackageArchiveReaderTest, OpensOnlyRegularFilesWithinTheSizeLimit) {
    platform::foundation::TemporaryDirectory tmp("pkg-archive");
    // An empty text means that it extracted, so the refusals in the test above come from what was
    // changed and not from the builder.
    EXPECT_EQ(refusal(tmp.path(), buildArchive({{.name = "a.txt", .content = "x"}})), "");

    const auto file = tmp.path() / "size.fepkg";
    // With no entries the file is 22 bytes, so a limit of 22 opens it and 21 doesn't: the limit is
    // inclusive, and it is checked on construction.
    writeFile(file, buildArchive({}));
    EXPECT_NO_THROW(archive::Reader(file, 22));
    try {
        archive::Reader(file, 21);
        FAIL();
    } catch (const archive::Failure& f) {
        EXPECT_EQ(f.reason, "archive larger than the package limit");
    }
    // The target is the file that was just opened without trouble, so the failure can only come
    // from the link.
    fs::create_symlink(file, tmp.path() / "link.fepkg");
    try {
        archive::Reader(tmp.path() / "link.fepkg", 1000);
        FAIL();
    } catch (const archive::Failure& f) {
        // Just the beginning is compared, as what follows the bracket is left open here.
        EXPECT_EQ(f.reason.rfind("can't open (", 0), 0u) << f.reason;
    }
}

TEST(PackageArchiveReaderTest, ReadsArchivesOfOtherTools) {
    if (!haveTool("/usr/bin/python3") || !haveTool("/usr/bin/zip"))
        GTEST_SKIP() << "python3 or zip missing";
    platform::foundation::TemporaryDirectory tmp("pkg-archive");
    const auto src = tmp.path() / "src";
    writeText(src / "manifest.json", "{\"a\":1}");
    // 20,000 equal letters shrink well, so this entry exercises inflating, and the "end" after
    // them would be missing if the output were cut short.
    writeText(src / "img/notes.txt", std::string(20000, 'z') + "end");
    ASSERT_EQ(run("cd " + src.string() +
                  " && /usr/bin/python3 -c \"import zipfile; "
                  "z=zipfile.ZipFile('../py.fepkg','w',zipfile.ZIP_DEFLATED);"
                  " z.write('manifest.json'); z.write('img/notes.txt'); z.close()\""),
              0);
    // -X leaves out extra file attributes and -D leaves out directory entries, so the archive
    // lists just the two files.
    ASSERT_EQ(
        run("cd " + src.string() + " && /usr/bin/zip -X -D -q ../info.fepkg manifest.json img/notes.txt"), 0);
    for (const char* name : {"py.fepkg", "info.fepkg"}) {
        const auto out = tmp.path() / (std::string(name) + ".out");
        fs::create_directories(out);
        const auto names = archive::extract(tmp.path() / name, out, {});
        // The names come back in archive order, the one given to both tools; sorted,
        // "img/notes.txt" would be first.
        EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "img/notes.txt"})) << name;
        EXPECT_EQ(readText(out / "img/notes.txt"), readText(src / "img/notes.txt")) << name;
        EXPECT_EQ(readText(out / "manifest.json"), "{\"a\":1}") << name;
    }
}

TEST(PackageArchiveWriterTest, WritesArchivesOtherToolsAndOurReaderAccept) {
    platform::foundation::TemporaryDirectory tmp("pkg-archive");
    const auto src = tmp.path() / "src";
    writeText(src / "manifest.json", std::string(3000, ' ') + "{}");
    writeText(src / "Poster.PNG", "not really an image");
    writeText(src / "empty.js", "");
    Bytes noise(50000);
    // A fixed seed gives the same noise in every run. The top byte of each step is used, because
    // the low bits of this kind of generator repeat after a few steps.
    std::uint32_t x = 12345;
    for (auto& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    writeFile(src / "a/noise.bin", noise);
    const auto dest = tmp.path() / "out.fepkg";
    archive::write(src, {"manifest.json", "a/noise.bin", "empty.js", "Poster.PNG"}, dest);
    // The two are src and out.fepkg; a temporary file left beside them would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2)
        << "no partial file left";

    archive::Reader reader(dest, 1 << 30);
    const auto entries = reader.entries({});
    ASSERT_EQ(entries.size(), 4u);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    // Sorted by byte value and not in the order passed to write: capital P, 0x50, comes before a,
    // 0x61.
    EXPECT_EQ(names, (std::vector<std::string>{"Poster.PNG", "a/noise.bin", "empty.js", "manifest.json"}));
    EXPECT_EQ(entries[0].method, archive::Method::stored);
    EXPECT_EQ(entries[1].method, archive::Method::stored) << "random bytes do not shrink";
    EXPECT_EQ(entries[1].compressedSize, 50000);
    EXPECT_EQ(entries[2].method, archive::Method::stored) << "an empty file is stored";
    EXPECT_EQ(entries[3].method, archive::Method::deflate);
    // The file is 3000 spaces and "{}", 3002 bytes in all, so anything less means that it shrank.
    EXPECT_LT(entries[3].compressedSize, 3002);

    const auto out = tmp.path() / "x";
    fs::create_directories(out);
    reader.extractAll(out, {});
    for (const char* p : {"manifest.json", "Poster.PNG", "empty.js", "a/noise.bin"})
        EXPECT_EQ(readText(out / p), readText(src / p)) << p;

    // A mistake shared by our writer and reader would cancel out in the round trip above, so other
    // tools test the archive too. Where one is missing, only its check is left out.
    if (haveTool("/usr/bin/unzip")) {
        EXPECT_EQ(run("/usr/bin/unzip -t " + dest.string()), 0);
    }
    if (haveTool("/usr/bin/python3")) {
        EXPECT_EQ(run("/usr/bin/python3 -m zipfile -t " + dest.string()), 0);
    }
}

TEST(PackageArchiveWriterTest, NeverPacksThroughSymbolicLinks) {
    platform::foundation::TemporaryDirectory tmp("pkg-archive");
    const auto src = tmp.path() / "src";
    writeText(tmp.path() / "secret.txt", "outside");
    fs::create_directories(src / "d");
    // Two ways out of src: a file that is itself a link, and a path that leads through a linked
    // folder. In the second, "secret.txt" is a regular file, so looking at the last part of the
    // path alone wouldn't notice.
    fs::create_symlink(tmp.path() / "secret.txt", src / "leak.txt");
    fs::create_directory_symlink(tmp.path(), src / "up");
    for (const char* path : {"leak.txt", "up/secret.txt"}) {
        const auto dest = tmp.path() / "out.fepkg";
        try {
            archive::write(src, {path}, dest);
            FAIL() << path;
        } catch (const archive::Failure& f) {
            EXPECT_EQ(f.reason.rfind(std::string(path) + ": can't read (", 0), 0u) << f.reason;
        }
        // A refused write leaves nothing at the destination. The second path relies on this, as it
        // uses the same file name.
        EXPECT_FALSE(fs::exists(dest));
    }
}

} // namespace
