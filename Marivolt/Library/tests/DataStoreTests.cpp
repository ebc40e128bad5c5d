/*
 * Checks how a DataStore opens: where each storage option puts its file, which failures end in a
 * DataStoreError, and when a damaged file is moved aside so that an empty store can open. Most
 * tests prepare a folder or file under the fixture's temporary folder, construct a store on it,
 * then compare the files left on disk and the logged entries with what is expected. Persistence is
 * checked by opening a second store at the same place. One test needs no store and checks the text
 * layout of nested errors.
 */
#include "LibraryFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <sqlite3.h>

namespace marivolt::testing {
namespace {

using platform::store::Error;
namespace errors = platform::store::errors;

std::string read(const fs::path& path) {
    return platform::foundation::readFile(path).toString();
}

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before a test opens a store on it.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(LibraryTest, StorageOptionsPlaceTheStoreFile) {
    struct Case {
        DataStore::StorageOption option;
        fs::path storeFile;
        std::string rootUrl;
    };
    const fs::path appFolder = platform::foundation::Paths::applicationSupport() / "Marivolt";
    const std::vector<Case> cases = {
        {DataStore::StorageOption::custom(storeFolder()), storeFolder() / "Marivolt.sqlite",
         platform::foundation::URL::fileURL(storeFolder(), true).absoluteString()},
        {DataStore::StorageOption::user(), appFolder / "Marivolt.sqlite",
         platform::foundation::URL::fileURL(appFolder, true).absoluteString()},
        {DataStore::StorageOption::transient(), "/dev/null", "file:///dev/null"},
    };
    for (const auto& c : cases) {
        {
            // The inner scope closes this store before the next one opens, so the count below
            // comes from the file and not from objects still in memory.
            DataStore store(c.option, "Marivolt");
            EXPECT_EQ(store.storeURL(), c.storeFile);
            EXPECT_EQ(store.rootUrl().absoluteString(), c.rootUrl);
            EXPECT_TRUE(store.context()->automaticallyMergesChangesFromParent);
            EXPECT_FALSE(store.movedAsideStoreURL());
            auto wallpaper = Marivolt::make(*store.context());
            wallpaper->setTitle("kept?");
            store.context()->save();
        }
        DataStore reopened(c.option, "Marivolt");
        // The transient store keeps nothing: the wallpaper saved in it is gone on reopening, so
        // its count is 0 where the others give 1.
        bool persistent = c.storeFile != "/dev/null";
        EXPECT_EQ(reopened.context()->count(Marivolt::fetchRequest()), persistent ? 1u : 0u) << c.storeFile;
        if (persistent) {
            EXPECT_TRUE(fs::exists(c.storeFile));
        }
    }
    // Looks only at the newest info entry, so the transient case has to stay last in the list.
    EXPECT_EQ(logged(LogType::info).back().message.find("Initialized data store at file:///dev/null") !=
                  std::string::npos,
              true);
}

// A store named "Other" still loads the model called "Marivolt", with its entities; only the file
// name follows the argument.
TEST_F(LibraryTest, TheNameNamesOnlyTheStoreFile) {
    DataStore store(DataStore::StorageOption::custom(storeFolder()), "Other");
    EXPECT_EQ(store.storeURL(), storeFolder() / "Other.sqlite");
    EXPECT_EQ(store.container()->managedObjectModel()->name(), "Marivolt");
    EXPECT_NE(store.container()->managedObjectModel()->entity("ShelfSection"), nullptr);
}

TEST_F(LibraryTest, AnApplicationSupportFolderThatCannotBeMadeEndsStartUp) {
    // A plain file where a parent folder is needed makes creating the folder fail whatever rights
    // the tests run with.
    write(temporary_ / "blocker", "x");
    platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::ApplicationSupport,
                                             temporary_ / "blocker" / "Support");
    try {
        DataStore store(DataStore::StorageOption::user(), "Marivolt");
        FAIL() << "opened";
    } catch (const DataStoreError& error) {
        // Finding the prefix at position 0 is a starts-with test; the system's own reason after
        // the colon is left open.
        EXPECT_EQ(error.message().rfind(
                      "Unable to initialize DataStore: Unable to create Application Support directory: ", 0),
                  0u)
            << error.message();
    }
}

// A store file that cannot be opened (its folder cannot be made): one error-level report, then a
// final failure; nothing is moved.
TEST_F(LibraryTest, AStoreThatCannotBeOpenedIsReportedThenFinal) {
    write(temporary_ / "blocker", "x");
    fs::path folder = temporary_ / "blocker" / "Store";
    try {
        DataStore store(DataStore::StorageOption::custom(folder), "Marivolt");
        FAIL() << "opened";
    } catch (const DataStoreError& error) {
        EXPECT_EQ(error.message().rfind(
                      "Error loading catalog container: Error Domain=NSCocoaErrorDomain Code=134080", 0),
                  0u)
            << error.message();
    }
    auto errors = logged(LogType::error);
    // One entry means the load failure alone was reported. Moving a store aside would add a
    // second, as in the corrupt store test.
    ASSERT_EQ(errors.size(), 1u);
    const std::string& report = errors[0].message;
    const std::string path = (folder / "Marivolt.sqlite").string();
    // The pieces are searched for separately, so text between them may vary. The underlying POSIX
    // code 20 is ENOTDIR, because `blocker` is a file and not a folder.
    for (const std::string& expected : {
             std::string("Failed to load Core Data persistent store.\nStore path: ") + path +
                 "\nStore type: SQLite\n",
             std::string("Configuration: default\nRead-only: false\nMigrate automatically: true\n"
                         "Infer mapping model automatically: true\nCloudKit mirroring enabled: false\nSQLite "
                         "files:\n"),
             "- " + path + "\n  exists: false\n- " + path + "-wal\n  exists: false\n- " + path +
                 "-shm\n  exists: false\nError:\n- domain: NSCocoaErrorDomain\n  code: 134080\n",
             std::string("  underlyingError:\n    - domain: NSPOSIXErrorDomain\n      code: 20\n"),
         })
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n--- in ---\n" << report;
    // The message proper starts after the logger's tags and location, which name the function.
    EXPECT_NE(
        report.find("logPersistentStoreLoadFailure(error:storeUrl:description:) Failed to load Core Data "
                    "persistent store.\n"),
        std::string::npos);
}

TEST_F(LibraryTest, ErrorBlocksNestFourSpacesPerLevel) {
    auto detail = [](std::int64_t code) {
        return std::make_shared<Error>(Error::cocoa(code, "detail " + std::to_string(code)));
    };
    // Three levels in all: the top error holds this one as its underlying error, and this one
    // holds two detailed errors.
    Error underlying = Error::cocoa(
        1560, "Multiple validation errors occurred.",
        {{errors::kDetailedErrorsKey, std::vector<platform::store::ErrorPtr>{detail(1570), detail(1600)}}});
    Error top("NSCocoaErrorDomain", 134030,
              {{errors::kLocalizedDescriptionKey, std::string("Top")},
               {errors::kLocalizedFailureReasonKey, std::string("Because")},
               {errors::kLocalizedRecoverySuggestionKey, std::string("Try again")},
               {errors::kUnderlyingErrorKey, std::make_shared<Error>(underlying)}});
    std::string block = DataStore::errorBlock(top, "");
    std::vector<std::string> lines;
    // Splits the block into lines. The bound includes the block's size so that text after a final
    // newline counts as a last, empty line: "a\n" gives "a" and "".
    for (std::size_t start = 0; start <= block.size();) {
        auto end = block.find('\n', start);
        lines.push_back(block.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Gives the index of the first line with this prefix, or -1. The leading spaces belong to the
    // prefix, so a match also proves the nesting level.
    auto at = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(lines[0], "- domain: NSCocoaErrorDomain");
    EXPECT_EQ(lines[1], "  code: 134030");
    EXPECT_EQ(lines[2], "  description: Top");
    EXPECT_EQ(lines[3], "  failureReason: Because");
    EXPECT_EQ(lines[4], "  recoverySuggestion: Try again");
    EXPECT_EQ(lines[5].rfind("  userInfo: {", 0), 0u);
    // Only the start is compared, but the fixed index of the next line shows that the whole
    // userInfo stays on one line.
    EXPECT_EQ(lines[6], "  underlyingError:");
    EXPECT_EQ(lines[7], "    - domain: NSCocoaErrorDomain");
    EXPECT_EQ(lines[8], "      code: 1560");
    int detailed = at("      detailedErrors:");
    // The position is looked up because the nested error's other fields come before it. The
    // assertion also stops the test before a -1 is used as an index. Indents grow by four: dashes
    // stand at column 4 for the underlying error and 8 for its details, with their fields at 6 and
    // 10.
    ASSERT_GT(detailed, 8);
    EXPECT_EQ(lines[static_cast<std::size_t>(detailed) + 1], "        - domain: NSCocoaErrorDomain");
    EXPECT_EQ(lines[static_cast<std::size_t>(detailed) + 2], "          code: 1570");
    EXPECT_NE(at("          code: 1600"), -1);
    // A value under the detailed-errors key that is not a list of errors is ignored.
    Error odd = Error::cocoa(1, "odd", {{errors::kDetailedErrorsKey, std::string("not errors")}});
    EXPECT_EQ(DataStore::errorBlock(odd, "").find("detailedErrors:"), std::string::npos);
}

TEST_F(LibraryTest, ACorruptStoreIsMovedAsideAndAnEmptyStoreOpens) {
    const fs::path file = storeFolder() / "Marivolt.sqlite";
    // The main file is 8,192 equal bytes without the header SQLite looks for, so it cannot be read
    // as a database. The report's size line further down depends on this length.
    const std::string garbage(8192, '\x5a'), wal = "not a log", shm(32768, '\x01');
    write(file, garbage);
    write(file.string() + "-wal", wal);
    write(file.string() + "-shm", shm);

    DataStore store(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
    ASSERT_TRUE(store.movedAsideStoreURL());
    const fs::path moved = *store.movedAsideStoreURL();
    EXPECT_EQ(moved.parent_path(), storeFolder());
    EXPECT_EQ(moved.filename().string().rfind("Marivolt.sqlite.corrupt-", 0), 0u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of raw bytes.
    EXPECT_TRUE(read(moved) == garbage);
    EXPECT_TRUE(read(moved.string() + "-wal") == wal);
    EXPECT_TRUE(read(moved.string() + "-shm") == shm);

    auto errorsLogged = logged(LogType::error);
    // The order matters: first the load failure, describing the file while it was still in place,
    // then an entry that names where it went.
    ASSERT_EQ(errorsLogged.size(), 2u);
    EXPECT_NE(errorsLogged[0].message.find(") Failed to load Core Data persistent store.\n"),
              std::string::npos);
    EXPECT_NE(errorsLogged[0].message.find("  exists: true\n  size: 8192 bytes"), std::string::npos);
    EXPECT_NE(errorsLogged[0].message.find("  code: 259"), std::string::npos);
    EXPECT_NE(errorsLogged[1].message.find(moved.string()), std::string::npos);

    auto wallpaper = Marivolt::make(*store.context());
    wallpaper->setTitle("fresh");
    store.context()->save();
    DataStore reopened(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
    // The moved-aside URL belongs to the opening that did the move, so a later store on the
    // healthy file has none.
    EXPECT_FALSE(reopened.movedAsideStoreURL());
    EXPECT_EQ(reopened.context()->count(Marivolt::fetchRequest()), 1u);
    EXPECT_TRUE(read(moved) == garbage);
}

TEST_F(LibraryTest, ANewerStoreStaysFinalAndInPlace) {
    const fs::path file = storeFolder() / "Marivolt.sqlite";
    {
        DataStore store(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
        Marivolt::make(*store.context());
        store.context()->save();
    }
    {
        platform::store::SqlConnection raw(file.string(), platform::store::SqlConnection::Mode::readWrite);
        // Leaving write-ahead logging folds the log into the main file and removes the side files,
        // so the folder holds one file for the count below. It needs the store above to be closed
        // first.
        raw.execute("PRAGMA journal_mode = DELETE");
        raw.execute("PRAGMA user_version = 99");
    }
    auto before = read(file);
    EXPECT_THROW(DataStore(DataStore::StorageOption::custom(storeFolder()), "Marivolt"), DataStoreError);
    EXPECT_TRUE(read(file) == before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(storeFolder()))
        ++entries;
    // The single entry is the store file itself: no moved-aside copy was made and no side files
    // were left behind.
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(logged(LogType::error).size(), 1u);
}

TEST_F(LibraryTest, AMissingModelStaysFinal) {
    { DataStore warmUp(DataStore::StorageOption::transient(), "Marivolt"); }
    // Taken out only after one store has opened; the next constructor is expected to fail for want
    // of the model, not to register it again.
    platform::store::ManagedObjectModel::unregisterModel(MarivoltDataModel::name);
    EXPECT_THROW(DataStore(DataStore::StorageOption::custom(storeFolder()), "Marivolt"), DataStoreError);
    // The registry is shared by the whole process, so the model goes back before the checks below,
    // where a failed assertion would leave the test early.
    MarivoltDataModel::registerModel();
    // The failure comes before a store file is created.
    EXPECT_FALSE(fs::exists(storeFolder() / "Marivolt.sqlite"));
    ASSERT_EQ(logged(LogType::error).size(), 1u);
    EXPECT_NE(logged(LogType::error)[0].message.find("code: 134070"), std::string::npos);
}

} // namespace
} // namespace marivolt::testing
