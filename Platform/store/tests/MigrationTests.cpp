/*
 * Checks what happens when a store file is opened whose version, contents or last writer do not
 * fit a plain open. The tests first put a file on disk and close it, then load it through a
 * container and look at the reported error, the surviving rows and often the file itself. Seeding
 * containers are therefore destroyed before the file is inspected or reopened. A refused or failed
 * open has to leave the old store as it was.
 */
#include "StoreFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::store::testing {
namespace {

namespace fs = std::filesystem;

// Reads the version through its own read-only connection, so the answer comes from the file and
// not from what a container or model believes.
std::int64_t fileVersion(const fs::path& path) {
    SqlConnection connection(path.string(), SqlConnection::Mode::readOnly);
    SqlStatement statement(connection, "PRAGMA user_version");
    statement.step();
    return statement.columnInt(0);
}

class MigrationTest : public ObjectStoreTest {
protected:
    void seedVersion1() {
        auto container = open(1);
        auto context = container->viewContext();
        for (auto title : {"one", "two"}) {
            auto b = context->insertNewObject("Book");
            b->setValue("title", std::string(title));
            b->setValue("pages", std::int64_t{12});
        }
        auto s = context->insertNewObject("Shelf");
        // The shelf is filled in descending title order, "two" before "one", the reverse of
        // insertion. A migration that lost the list positions and fell back to row order would
        // then be noticed.
        s->setObjects("books", context->fetch(FetchRequest("Book").sortedBy("title", false)));
        context->save();
    }

    // Loads the fixture's file with the caller's model. The callback leaves any error in failure,
    // and callers read that as soon as this returns, so they depend on the load having finished by
    // then. The container comes back even when loading failed.
    std::shared_ptr<PersistentContainer> openWith(std::shared_ptr<ManagedObjectModel> model,
                                                  std::optional<Error>& failure) {
        auto container = std::make_shared<PersistentContainer>("Library", std::move(model));
        container->persistentStoreDescriptions = {PersistentStoreDescription(file())};
        container->loadPersistentStores([&](const auto&, const std::optional<Error>& e) { failure = e; });
        return container;
    }
};

TEST_F(MigrationTest, AVersion1StoreMigratedToVersion2KeepsItsRows) {
    seedVersion1();
    auto model = libraryModel(2);
    // The UPDATE writes to isbn, so that column must already exist when the step runs. The title
    // "one" becomes the isbn "isbn-one".
    model->addMigrationStep({1, [](SqlConnection& connection) {
                                 connection.execute("UPDATE \"Book\" SET isbn = 'isbn-' || title");
                             }});
    std::optional<Error> failure;
    auto container = openWith(model, failure);
    ASSERT_FALSE(failure) << failure->description();
    auto context = container->viewContext();
    auto books = context->fetch(FetchRequest("Book").sortedBy("title"));
    ASSERT_EQ(titles(books), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(books[0]->integerValue("pages"), 12);
    EXPECT_EQ(books[0]->stringValue("isbn"), "isbn-one");
    auto shelves = context->fetch(FetchRequest("Shelf"));
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(titles(shelves[0]->objects("books")), (std::vector<std::string>{"two", "one"}));
    // Saving a Reader shows that the migrated file can also store an entity the seeding did not
    // use.
    context->insertNewObject("Reader")->setValue("name", std::string("new entity"));
    context->save();
    EXPECT_EQ(fileVersion(file()), 2);
}

TEST_F(MigrationTest, AdditiveChangesAreInferredWithoutAStep) {
    seedVersion1();
    std::optional<Error> failure;
    auto container = openWith(libraryModel(2), failure);
    ASSERT_FALSE(failure) << failure->description();
    auto books = container->viewContext()->fetch(FetchRequest("Book").where("isbn == nil"));
    EXPECT_EQ(books.size(), 2u);
}

TEST_F(MigrationTest, AStoreOfANewerVersionIsRefusedUntouched) {
    {
        auto container = open(2);
        container->viewContext()->insertNewObject("Reader");
        container->viewContext()->save();
    }
    // Destroying the container closed its connections, and SQLite folds the log back into the main
    // file on the last close. The bytes read next are thus the whole store, and a log found later
    // must come from the refused open.
    ASSERT_FALSE(fs::exists(file().string() + "-wal"));
    auto before = foundation::readFile(file());
    std::optional<Error> failure;
    auto container = open(1, &failure);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), errors::kCocoaDomain);
    EXPECT_EQ(failure->code(), errors::persistentStoreIncompatibleVersionHash);
    EXPECT_NE(failure->localizedFailureReason().value_or("").find("newer"), std::string::npos);
    EXPECT_EQ(container->viewContext(), nullptr);
    EXPECT_EQ(foundation::readFile(file()), before);
    EXPECT_FALSE(fs::exists(file().string() + "-wal"));
    EXPECT_FALSE(fs::exists(file().string() + "-shm"));
}

TEST_F(MigrationTest, AChangedTypeWithoutAStepFailsAndLeavesTheOldStore) {
    seedVersion1();
    auto model = std::make_shared<ManagedObjectModel>("Library", 2);
    auto& book = model->addEntity("Book");
    // The seeded rows hold integer pages while this model declares a string, and no step says how
    // to convert them.
    book.ownAttributes = {{"title", AttributeType::string}, {"pages", AttributeType::string}};
    std::optional<Error> failure;
    openWith(model, failure);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), errors::inferredMappingModel);
    // The version must still be 1, and the version 1 model must still open the file and count both
    // books, so a failed attempt may leave nothing behind.
    EXPECT_EQ(fileVersion(file()), 1);
    std::optional<Error> reopened;
    auto container = open(1, &reopened);
    ASSERT_FALSE(reopened);
    EXPECT_EQ(container->viewContext()->count(FetchRequest("Book")), 2u);
}

TEST_F(MigrationTest, FilesThatAreNoReadableStoreAreReportedAsCorrupt) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        int sqliteCode;
    };
    const std::vector<Case> cases = {
        {"not a database",
         [&] {
             // The loop has just removed the folder, and an ofstream does not create missing
             // directories.
             fs::create_directories(folder_);
             std::ofstream(file()) << std::string(4096, 'x');
         },
         SQLITE_NOTADB},
        {"malformed",
         [&] {
             { open(1); }
             // Keep SQLite's header, overwrite the schema page behind it.
             std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
             // The SQLite file header takes the first 100 bytes. Writing from offset 100 leaves
             // the file recognisable as a database, so the result is SQLITE_CORRUPT and not
             // SQLITE_NOTADB. Opening with both in and out keeps the existing bytes from being
             // truncated.
             f.seekp(100);
             f << std::string(3000, '\xee');
         },
         SQLITE_CORRUPT},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder_);
        c.damage();
        auto before = foundation::readFile(file());
        std::optional<Error> failure;
        open(1, &failure);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->code(), errors::fileReadCorruptFile) << c.name;
        EXPECT_EQ(failure->sqliteCode(), c.sqliteCode) << c.name;
        ASSERT_NE(failure->underlyingError(), nullptr);
        EXPECT_EQ(failure->underlyingError()->domain(), errors::kSQLiteDomain);
        EXPECT_TRUE(foundation::readFile(file()) == before) << c.name;
    }
}

TEST_F(MigrationTest, AFolderThatCannotBeMadeIsAnOpenError) {
    // The store's folder would have to be made inside a plain file (root writes everywhere, so a
    // read-only folder would not stop it).
    std::ofstream(temporary_ / "blocker") << "x";
    // folder_ has to change before open() is called, as that is where the store's folder gets
    // made. The failure comes from the file system, hence a POSIX underlying error and no SQLite
    // code.
    folder_ = temporary_ / "blocker" / "Store";
    std::optional<Error> failure;
    open(1, &failure);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), errors::persistentStoreOpen);
    EXPECT_FALSE(failure->sqliteCode().has_value());
    ASSERT_NE(failure->underlyingError(), nullptr);
    EXPECT_EQ(failure->underlyingError()->domain(), errors::kPOSIXDomain);
}

// A writer killed with SIGKILL in the middle of a save leaves a store with its last committed
// state that passes SQLite's own integrity check.
TEST_F(MigrationTest, AWriterKilledInTheMiddleOfASaveLeavesACommittedStore) {
    { open(1); }
    // The store exists and is closed before the helper starts. The pipe carries the helper's
    // standard output back, so the test knows how much has been reported as saved.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string helper = std::string(MARIVOLT_TEST_HELPER_DIR) + "/store_writer";
    std::string path = file().string();
    char* argv[] = {helper.data(), path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's copy of the write end is closed by now. If the helper dies early, fgets meets
    // the end of the pipe and the loop stops, where an open copy would leave it blocked.
    FILE* reader = ::fdopen(out[0], "r");
    long reported = 0;
    char line[64];
    while (reported < 2000 && std::fgets(line, sizeof line, reader))
        std::sscanf(line, "saved %ld", &reported);
    ::kill(pid, SIGKILL); // the writer is in its next save by now
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(reader);
    // Proves that a signal ended the helper. Had it exited by itself, no save could have been
    // interrupted. The waitpid before this also ensures the process is gone before the store is
    // reopened.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(reported, 2000);

    std::optional<Error> failure;
    auto container = open(1, &failure);
    ASSERT_FALSE(failure) << failure->description();
    auto total = static_cast<long>(container->viewContext()->count(FetchRequest("Book")));
    // A commit may land after the last line read, so the total can exceed the reported number but
    // not fall below it. It must also be a multiple of 200: 2200 would pass, 2130 would mean a
    // partial save.
    EXPECT_GE(total, reported);
    EXPECT_EQ(total % 200, 0) << "a save was half written";
    container.reset();

    // Error output is merged into the result, so a complaint from the tool also breaks the
    // comparison with "ok".
    std::string command = "sqlite3 '" + path + "' 'PRAGMA integrity_check' 2>&1";
    FILE* check = ::popen(command.c_str(), "r");
    ASSERT_NE(check, nullptr);
    std::string result;
    while (std::fgets(line, sizeof line, check))
        result += line;
    EXPECT_EQ(::pclose(check), 0);
    EXPECT_EQ(result, "ok\n");
}

} // namespace
} // namespace platform::store::testing
