#pragma once

// A library whose saves, installs and deletes can be watched whole: every file below a folder with
// its bytes, the wallpaper table as the store file holds it, folders and files the file system
// refuses to change, and store writes refused by a trigger that a second connection puts into the
// store file.

#include "LibraryFixtures.hpp"

#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>

namespace marivolt::testing {

using Tree = std::map<std::string, std::string>;

// Every item below `folder` by relative path: a file's bytes, "<dir>" for a folder.
inline Tree tree(const fs::path& folder) {
    Tree out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            out[name] = "<dir>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// Sets or clears the file system's immutable flag (which holds for the administrator too): an
// immutable folder takes no new names, an immutable file can be neither renamed nor replaced.
inline bool setImmutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Makes a folder or file unchangeable while it lives: the immutable flag, or for a folder and a
// user other than the administrator, a read-only mode.
class Unwritable {
public:
    explicit Unwritable(fs::path path) : path_(std::move(path)) {
        if (setImmutable(path_, true)) {
            immutable_ = true;
        } else if (::geteuid() != 0 && fs::is_directory(path_)) {
            fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            readOnly_ = true;
        }
    }
    ~Unwritable() {
        if (immutable_)
            setImmutable(path_, false);
        if (readOnly_)
            fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
    }
    bool holds() const { return immutable_ || readOnly_; }

private:
    fs::path path_;
    bool immutable_ = false;
    bool readOnly_ = false;
};

class LibraryEditTest : public LibraryFolderTest {
protected:
    LibraryEditTest() {
        PlaylistManager::Environment env;
        env.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        playlists_ = PlaylistManager::make(suite_, temporary_ / "Artwork", false, std::move(env));
        library_->setPlaylistManager(playlists_);
        library_->setPreferences(&preferences_);
        library_->setAnalyticsDefaults(&analytics_);
        library_->setInteractionsDefaults(&analytics_);
    }
    ~LibraryEditTest() override {
        playlists_.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    // The wallpaper table as the store file holds it, one line a row.
    std::vector<std::string> storedRows() const {
        sqlite3* db = nullptr;
        std::vector<std::string> rows;
        if (sqlite3_open_v2(store_->storeURL().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return {"<no store>"};
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM Marivolt ORDER BY Z_PK", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::string row;
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    const auto* text = sqlite3_column_text(statement, column);
                    row += (text ? reinterpret_cast<const char*>(text) : "NULL") + std::string("|");
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    // Runs SQL on the store file through a connection of its own.
    void storeSQL(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store_->storeURL().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // From now on every insert into, update of and delete from the wallpaper table fails.
    void refuseStoreWrites() {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            storeSQL(std::string("CREATE TRIGGER refuse") + event + " BEFORE " + event +
                     " ON Marivolt BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }

    std::size_t entities() { return store_->context()->fetch(Marivolt::fetchRequest()).size(); }
    fs::path temporaryFolder() const { return platform::foundation::Paths::temporary(); }

    // An installed video wallpaper: its entity saved and its files in the library.
    std::shared_ptr<Marivolt> installed(const std::string& id, const std::string& tag = "old") {
        auto entity = add(id, "video");
        entity->setAppVersion(std::string("3"));
        entity->setVersion(1);
        store_->context()->save();
        write(assets() / (id + ".mov"), tag + " video");
        write(thumbnails() / (id + ".heic"), tag + " thumbnail");
        write(thumbnails() / (id + "-large.heic"), tag + " large thumbnail");
        write(thumbnails() / (id + "-preview.mov"), tag + " preview");
        return entity;
    }

    template <class F> std::string failure(F&& work) {
        try {
            work();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    platform::foundation::UserDefaults suite_{"edit-tests.players", temporary_ / "players.plist"};
    platform::foundation::UserDefaults analytics_{"edit-tests", temporary_ / "defaults.plist"};
    AppPreferences preferences_{
        platform::foundation::UserDefaults("edit-tests.preferences", temporary_ / "preferences.plist")};
    std::shared_ptr<PlaylistManager> playlists_;
};

} // namespace marivolt::testing
