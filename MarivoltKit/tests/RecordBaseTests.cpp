/*
 * Pins down how typed wrappers read, write and identify the record they hold. A wrapper keeps no
 * field values of its own: reads convert what the shared record stores at that moment, and writes
 * go straight into it, so several wrappers over one record agree. A stored value of an unsuitable
 * kind reads as absent or as the field's default instead of raising an error. Equality and hashing
 * follow the record object and not its contents.
 */
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <unordered_set>

using namespace marivolt;

namespace {

// Each call builds a separate record with the same ID, so a test can vary one field without
// leftovers from an earlier case.
RecordPtr recordWith(const std::string& key, FieldValue value, const std::string& type = "Marivolt") {
    auto record = Record::make(type, RecordID("r"));
    record->setValue(key, std::move(value));
    return record;
}

TEST(RecordBaseTests, StoredValuesConvertOnlyByTheFieldRules) {
    struct Case {
        const char* what;
        FieldValue stored;
        // An empty optional in these columns means that the read must refuse to convert, not that
        // it gives zero.
        std::optional<std::int64_t> asInteger;
        std::optional<double> asReal;
        std::optional<bool> asBoolean;
        bool asText;
    };
    // Numbers convert between integer and real only when nothing is lost. 3.0 reads as 3 but 3.5
    // has no integer form, and 9007199254740993 has no real form because the nearest double is
    // 9007199254740992. 1e19 lies above the 64-bit maximum of about 9.22e18, while -2^63 is
    // exactly the minimum. A Boolean accepts 0 or 1 in either numeric form, and digits held as
    // text stay text.
    const Case cases[] = {
        {"integer 3", FieldValue(3), 3, 3.0, std::nullopt, false},
        {"real 3.0", FieldValue(3.0), 3, 3.0, std::nullopt, false},
        {"real 3.5", FieldValue(3.5), std::nullopt, 3.5, std::nullopt, false},
        {"integer 0", FieldValue(0), 0, 0.0, false, false},
        {"integer 1", FieldValue(1), 1, 1.0, true, false},
        {"real 1.0", FieldValue(1.0), 1, 1.0, true, false},
        {"integer 2", FieldValue(2), 2, 2.0, std::nullopt, false},
        {"2^53 + 1 is not exactly a double", FieldValue(9007199254740993LL), 9007199254740993LL, std::nullopt,
         std::nullopt, false},
        {"1e19 is beyond 64 bits", FieldValue(1e19), std::nullopt, 1e19, std::nullopt, false},
        {"-2^63 fits", FieldValue(-9223372036854775808.0), INT64_MIN, -9223372036854775808.0, std::nullopt,
         false},
        {"text of digits", FieldValue("3"), std::nullopt, std::nullopt, std::nullopt, true},
        {"bytes", FieldValue(Data{1}), std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        MarivoltRecord wallpaper(recordWith("field", c.stored));
        EXPECT_EQ(wallpaper.value<std::int64_t>("field"), c.asInteger) << c.what;
        EXPECT_EQ(wallpaper.value<double>("field"), c.asReal) << c.what;
        EXPECT_EQ(wallpaper.value<bool>("field"), c.asBoolean) << c.what;
        // Only presence is compared, since the table records whether text is readable and not what
        // it says.
        EXPECT_EQ(wallpaper.value<std::string>("field").has_value(), c.asText) << c.what;
        // A value field falls back to its default where the optional read is absent.
        EXPECT_EQ(wallpaper.value<std::int64_t>("field", 42), c.asInteger.value_or(42)) << c.what;
    }
}

TEST(RecordBaseTests, ListsConvertOnlyWhenEveryElementDoes) {
    // A general list whose single element is text reads just like a typed list of strings.
    auto mixed = recordWith("tags", FieldValue(FieldValue::List{FieldValue("a")}));
    EXPECT_EQ(MarivoltRecord(mixed).tags(), (std::vector<std::string>{"a"}));
    // A single text is not promoted to a list of one element; it reads as the default, an empty
    // list.
    EXPECT_TRUE(MarivoltRecord(recordWith("tags", FieldValue("a"))).tags().empty());
    EXPECT_TRUE(MarivoltRecord(recordWith("tags", FieldValue(std::vector<std::int64_t>{1}))).tags().empty());
    // A list of references is not a list of strings.
    auto references = recordWith("tags", FieldValue(std::vector<Reference>{Reference(RecordID("x"))}));
    EXPECT_TRUE(MarivoltRecord(references).tags().empty());
}

TEST(RecordBaseTests, ReadsNeverWriteAndWritesAlwaysStore) {
    auto record = Record::make("Marivolt", RecordID("w"));
    MarivoltRecord wallpaper(record);
    // No version is stored yet, so the 1 comes from the wrapper's default.
    EXPECT_EQ(wallpaper.version(), 1);
    EXPECT_EQ(record->valueForKey("version"), nullptr); // reading the default adds nothing
    wallpaper.setVersion(1);
    ASSERT_NE(record->valueForKey("version"), nullptr); // writing the default stores it
    EXPECT_EQ(*record->valueForKey("version")->int64(), 1);
    // An empty list is a value of its own: the key stays present with no elements. Compare the
    // title below, where an empty optional removes the key.
    wallpaper.setTags({});
    ASSERT_NE(record->valueForKey("tags"), nullptr);
    EXPECT_TRUE(record->valueForKey("tags")->list()->empty());

    wallpaper.setTitle(std::string("Dunes"));
    EXPECT_EQ(wallpaper.title(), "Dunes");
    // Passing no value deletes the key, after which the optional read is absent again.
    wallpaper.setTitle(std::nullopt);
    EXPECT_EQ(record->valueForKey("title"), nullptr);
    EXPECT_FALSE(wallpaper.title());
    // A removed key still counts as changed, and so does a version written with its default value.
    // The names come back sorted, not in the order written, which was version, tags, title.
    EXPECT_EQ(record->changedKeys(), (std::vector<std::string>{"tags", "title", "version"}));

    // In-place change of a missing list ends up holding the changed default.
    auto keywords = wallpaper.keywords();
    // The variable is a copy, so this does not touch the record until setKeywords stores the list.
    keywords.push_back("sea");
    wallpaper.setKeywords(keywords);
    EXPECT_EQ(MarivoltRecord(record).keywords(), (std::vector<std::string>{"sea"}));
}

TEST(RecordBaseTests, WrappersOverOneRecordAgreeAndCompareByRecordIdentity) {
    auto record = Record::make("Submission", RecordID("s"));
    SubmissionRecord first(record);
    SubmissionRecord second(record);
    // The write goes through one wrapper and is read through the other, which works only because
    // both point at the same record.
    first.setStatus("pending");
    EXPECT_EQ(second.status(), "pending");
    EXPECT_EQ(first, second);
    // Equal wrappers must hash alike, or an unordered set could keep both of them.
    EXPECT_EQ(std::hash<CKModel>()(first), std::hash<CKModel>()(second));

    // A record with the same identifier and fields that is another object is another wrapper.
    auto twin = record->copy();
    SubmissionRecord third(twin);
    EXPECT_NE(first, third);
    // The elements are copied as plain CKModel objects. That loses nothing here, as identity
    // depends on the record pointer: the first two collapse into one element and the twin stays
    // separate.
    std::unordered_set<CKModel> set{first, second, third};
    EXPECT_EQ(set.size(), 2u);

    // Replacing the record switches every read at once.
    auto other = Record::make("Submission", RecordID("t"));
    other->setValue("status", "rejected");
    first.setRecord(other);
    EXPECT_EQ(first.status(), "rejected");
    EXPECT_EQ(first.recordID(), RecordID("t"));
}

TEST(RecordBaseTests, NewRecordsAreNamedByAnUpperCaseUUIDInTheDefaultZone) {
    auto profile = CKModel::make<UserProfileRecord>();
    const std::string& name = profile.recordID().recordName;
    // 32 hexadecimal digits and four dashes make 36 characters. The ASSERT stops the test before
    // the loop judges positions in a name of another length.
    ASSERT_EQ(name.size(), 36u);
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at indexes 8, 13, 18 and 23. Digits pass
    // the case check too, since it only refuses lower-case letters.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(name[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(name[i])) &&
                        !std::islower(static_cast<unsigned char>(name[i])))
                << name;
    }
    EXPECT_EQ(profile.record()->recordType(), "UserProfile");
    EXPECT_TRUE(profile.recordID().zoneID.isDefault());
    // A record that has not been saved carries neither date.
    EXPECT_FALSE(profile.creationDate());
    EXPECT_FALSE(profile.modificationDate());
    EXPECT_NE(CKModel::make<UserProfileRecord>().recordID(), profile.recordID());
    // A name given by the caller is used as it stands, in place of a generated one.
    EXPECT_EQ(CKModel::make<SubmissionRecord>("named").recordID(), RecordID("named"));
}

TEST(RecordBaseTests, FieldLabelsListOnlyTheWrappersOwnFieldsInOrder) {
    auto record = Record::make("UserProfile", RecordID("p"));
    CKModel base(record);
    EXPECT_TRUE(base.fieldLabels().empty());
    // Labels are property names, so the field stored under "public" is listed as "isPublic".
    EXPECT_EQ(
        UserProfileRecord(record).fieldLabels(),
        (std::vector<std::string>{"user", "library", "favorites", "displayName", "avatarSmall", "avatarLarge",
                                  "isPublic", "submissionCount", "bio", "website", "interests"}));
    // A null record is refused at construction, so the accessors need not expect a wrapper built
    // without one.
    EXPECT_THROW(CKModel(nullptr), std::invalid_argument);
}

} // namespace
