/*
 * Checks small foundation types with exact expected values, tables of accepted and refused text,
 * and round trips from value to text and back. The parsers under test return something empty for
 * bad input, so a refused string shows up as a false result rather than an exception. The tests
 * share no state and can run in any order. The last one works on the real file system and uses
 * nested scopes to decide when a folder's owner is destroyed.
 */
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UUID.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace platform::foundation;

TEST(Date, UnixAndReferenceTime) {
    // The reference date is 2001-01-01T00:00:00Z, which is 978307200 seconds after the Unix epoch.
    // Converting from Unix time subtracts that offset and converting back adds it.
    EXPECT_EQ(Date::fromUnixTime(978307200).timeIntervalSinceReferenceDate(), 0);
    EXPECT_EQ(Date(0).timeIntervalSince1970(), 978307200);
    EXPECT_EQ(Date(10).timeIntervalSince(Date(4)), 6);
    EXPECT_LT(Date(1), Date(2));
    const double nowUnix = Date::now().timeIntervalSince1970();
    // 1.7e9 falls in November 2023, so this fails on a machine whose clock is set earlier.
    EXPECT_GT(nowUnix, 1.7e9);
}

TEST(Date, ISO8601) {
    struct Case {
        double unix;
        const char* whole;
        const char* fractional;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {978307200, "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.000Z"},
        {1740821400.25, "2025-03-01T09:30:00Z", "2025-03-01T09:30:00.250Z"},
        {951782400, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
        {-0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"}, // truncated toward the past
        {4102444799, "2099-12-31T23:59:59Z", "2099-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases) {
        const Date d = Date::fromUnixTime(c.unix);
        EXPECT_EQ(d.iso8601String(), c.whole) << c.unix;
        EXPECT_EQ(d.iso8601String(true), c.fractional) << c.unix;
        // Exact equality works because the fractions used, .25 and .5, have exact binary forms and
        // fit in three decimals.
        EXPECT_EQ(Date::fromISO8601(c.fractional), d) << c.fractional;
    }
    // The offset is subtracted to reach UTC: 10:30 at +01:00 is 09:30Z.
    EXPECT_EQ(Date::fromISO8601("2025-03-01T10:30:00+01:00"), Date::fromISO8601("2025-03-01T09:30:00Z"));
    EXPECT_EQ(Date::fromISO8601("2025-03-01t09:30:00z"), Date::fromISO8601("2025-03-01T09:30:00Z"));
    // Refused here: missing time or zone, 29 February outside a leap year, month 13, hour 24,
    // trailing text, a space for the T, a point without digits, a one-digit month and an offset
    // without its colon.
    for (const char* bad :
         {"", "2025-03-01", "2025-03-01T09:30:00", "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
          "2025-03-01T24:00:00Z", "2025-03-01T09:30:00Zx", "2025-03-01 09:30:00Z", "2025-03-01T09:30:00.Z",
          "2025-3-01T09:30:00Z", "2025-03-01T09:30:00+0100"})
        EXPECT_FALSE(Date::fromISO8601(bad)) << bad;
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<UUID> seen;
    for (int i = 0; i < 200; ++i) {
        const UUID id;
        const std::string s = id.uuidString();
        // Stops the test on a wrong length, since the checks below index into the string.
        ASSERT_EQ(s.size(), 36u);
        // Index 14 follows two hyphens (8 + 1 + 4 + 1) and holds the version digit. Index 19 holds
        // the variant, whose top bits 10 leave 8, 9, A or B.
        EXPECT_EQ(s[14], '4');
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos) << s;
        EXPECT_EQ(UUID::fromString(s), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, Parsing) {
    const auto upper = UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(upper);
    EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), upper);
    EXPECT_EQ(UUID::fromString("e621E1F8-c36c-495A-93fc-0C247A3E6E5F"), upper);
    EXPECT_EQ(upper->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // Several of these keep the full 36 characters, so a length check alone would pass them: a
    // shifted hyphen, a leading space, the letter G, and a plus sign that a lenient number parser
    // could accept.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                            " E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E+F"})
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    // Byte order and upper-case string order agree.
    const auto a = *UUID::fromString("0000000A-0000-0000-0000-000000000000");
    const auto b = *UUID::fromString("00000010-0000-0000-0000-000000000000");
    // 0A sorts before 10 both as a byte and as text, because digits precede upper-case letters in
    // ASCII.
    EXPECT_LT(a, b);
    EXPECT_LT(a.uuidString(), b.uuidString());
}

TEST(Data, Base64) {
    // RFC 4648 test vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Data::fromString(plain).base64EncodedString(), encoded);
        EXPECT_EQ(Data::fromBase64(encoded), Data::fromString(plain)) << encoded;
    }
    // Every byte value once, to catch sign or zero-byte mistakes. 256 is 3 * 85 + 1, so the text
    // also ends in a padded group.
    const Data all = [] {
        Data d;
        for (int i = 0; i < 256; ++i) {
            const auto b = static_cast<std::uint8_t>(i);
            d.append(&b, 1);
        }
        return d;
    }();
    EXPECT_EQ(Data::fromBase64(all.base64EncodedString()), all);
    // The bits of FB FF split into 62, 63 and 60, which covers both symbols of the standard
    // alphabet, + and /.
    EXPECT_EQ(Data({0xFB, 0xFF}).base64EncodedString(), "+/8=");
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm9-", "Z=g=", "===="})
        EXPECT_FALSE(Data::fromBase64(bad)) << bad;
    // With the second argument true the line break is skipped; without it, the newline in the
    // table above is refused.
    EXPECT_EQ(Data::fromBase64("Zm9v\r\nYmFy", true), Data::fromString("foobar"));
    EXPECT_EQ(Data({0x00, 0xAB, 0x10}).hexString(), "00ab10");
}

TEST(SafeIdentifier, Rule) {
    // 128 characters is the longest accepted length; the table adds one more to show the refusal.
    const std::string longest(128, 'a');
    struct Case {
        std::string text;
        bool plain, withColon;
    };
    // The text with a zero byte is built with an explicit length, as a plain literal would end at
    // "a", which is accepted.
    const Case cases[] = {
        {"abc-DEF_123.json", true, true},
        {"a", true, true},
        {longest, true, true},
        {longest + "a", false, false},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {".hidden", false, false},
        {"a/b", false, false},
        {"../x", false, false},
        {"a b", false, false},
        {"caf\xC3\xA9", false, false},
        {"ns:name", false, true},
        {std::string("a\0b", 3), false, false},
        {"a\\b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeIdentifier(c.text), c.plain) << c.text;
        EXPECT_EQ(isSafeIdentifier(c.text, true), c.withColon) << c.text;
    }
}

TEST(TemporaryDirectory, IsPrivateAndRemovedWithItsContents) {
    // Declared outside the inner block so the path can still be checked after its owner is gone.
    std::filesystem::path kept;
    {
        TemporaryDirectory dir("vt-test");
        kept = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(kept));
        // The mask drops bits such as setgid, leaving read, write and search for the owner and
        // nothing for others.
        EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir / "a" / "b");
        // The stream is a temporary, so the file is written and closed before the permissions
        // change.
        std::ofstream(dir / "a" / "b" / "f.txt") << "x";
        // A locked sub-folder does not stop the removal.
        std::filesystem::permissions(dir / "a",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

        // Ownership moves with the path. At the end of the block the new owner is destroyed first,
        // then the emptied one.
        TemporaryDirectory moved = std::move(dir);
        EXPECT_EQ(moved.path(), kept);
        EXPECT_TRUE(dir.path().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}
