/*
 * Runs the daemon's permission repair on a folder tree built under the test's own root and
 * compares modes, log lines and the reply. The tests address the tree by row number in the
 * LegacyFilePermissions table: rows 0 to 3 are folders and row 4 is entries.json. The looping
 * tests share one server across their cases, so each case first removes the tree and clears the
 * log. Together they show that absent rows and refused owners still give true, while a link or an
 * unsuitable file gives false.
 */
#include "DaemonTestSupport.hpp"
#include "MarivoltXPC/LegacyFilePermissions.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

using namespace marivolt;
using namespace marivolt::daemon::testing;
using Rows = marivolt::LegacyFilePermissions;
namespace fs = std::filesystem;

namespace {

// An environment variable set for the test's length.
class ScopedVariable {
public:
    // The name is kept as a pointer and not copied, so it must outlive this object; the callers
    // pass string literals.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The old value is copied because setenv may invalidate the pointer that getenv
            // returned.
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // An empty old_ means the variable was not set before, which is different from set to an empty
    // string, so it is removed again.
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Stat {
    mode_t mode = 0; // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

// Uses lstat, so a symbolic link is described itself and not its target. The result is empty when
// the path cannot be examined, as for an absent row.
std::optional<Stat> statOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // The mask drops the file type bits: 0100644 for a plain file becomes 0644.
    return Stat{status.st_mode & 07777, status.st_uid, status.st_gid};
}

fs::path row(std::size_t index) {
    return Rows::rows().at(index).location();
}

// The folder tree of the service as the system lays it out, with modes the repair must change.
void makeTree() {
    // The modes are set explicitly after creation, so the starting point does not depend on the
    // umask. 0755 and 0644 differ from the 0777 and 0666 of the repair, which makes a changed row
    // distinguishable from an untouched one.
    for (std::size_t i = 0; i < 4; ++i) {
        fs::create_directories(row(i));
        fs::permissions(row(i), fs::perms(0755));
    }
    std::ofstream(row(4)) << "{}";
    fs::permissions(row(4), fs::perms(0644));
}

class LegacyPermissionRepairTest : public DaemonFixture {
protected:
    void SetUp() override { serve(); }
    fs::path outside() const { return temporary.path() / "outside"; }
};

TEST_F(LegacyPermissionRepairTest, TheTableIsTheServiceFolderAndFourOfItsEntries) {
    // Asserted, not expected, because the lines below index up to row 4. The other tests rely on
    // this order too.
    ASSERT_EQ(Rows::rows().size(), 5u);
    EXPECT_EQ(Rows::rows()[0].path, "/Library/Application Support/com.apple.idleassetsd");
    EXPECT_EQ(Rows::rows()[2].path, "/Library/Application Support/com.apple.idleassetsd/snapshots");
    EXPECT_EQ(Rows::rows()[4].path,
              "/Library/Application Support/com.apple.idleassetsd/Customer/entries.json");
    EXPECT_EQ(Rows::rows()[4].kind, Rows::Kind::file);
    EXPECT_EQ(Rows::rows()[4].mode, 0666u);
    EXPECT_EQ(row(0), platform::foundation::Paths::systemRoot() /
                          "Library/Application Support/com.apple.idleassetsd");
    EXPECT_EQ(Rows::ownerName(), "root");
    EXPECT_EQ(Rows::groupName(), "admin");
}

TEST_F(LegacyPermissionRepairTest, AnAbsentFolderIsASuccessThatTouchesNothing) {
    EXPECT_TRUE(send(Routes::fixLegacyFilePermissions()));
    EXPECT_EQ(logs.daemonLines(), (std::vector<std::string>{"Fixing legacy file permissions",
                                                            "Successfully fixed all legacy file permissions",
                                                            "Legacy file permissions fix result: true"}));
    // The repair must not create the folders it looks for, not even their topmost parent.
    EXPECT_FALSE(fs::exists(platform::foundation::Paths::systemPath("/Library")));
}

TEST_F(LegacyPermissionRepairTest, EveryRowThatExistsGetsItsMode) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<mode_t> expected; // per row; 0 for absent
    } cases[] = {
        {"whole tree", [] { makeTree(); }, {0777, 0777, 0777, 0777, 0666}},
        {"entries.json absent",
         [] {
             makeTree();
             fs::remove(row(4));
         },
         {0777, 0777, 0777, 0777, 0}},
        {"snapshots absent",
         [] {
             makeTree();
             fs::remove(row(2));
         },
         {0777, 0777, 0, 0777, 0666}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(platform::foundation::Paths::systemPath("/Library"));
        logs.clear();
        c.prepare();
        EXPECT_TRUE(send(Routes::fixLegacyFilePermissions()));
        for (std::size_t i = 0; i < 5; ++i) {
            auto status = statOf(row(i));
            // An absent row counts as 0, matching the table's marker for it.
            EXPECT_EQ(status ? status->mode : 0, c.expected[i]) << row(i);
            if (c.expected[i] != 0) {
                const std::string kind = i == 4 ? "file" : "directory";
                char mode[8];
                // %o writes no leading zero, so 0777 is looked for in the log as "(777)".
                std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(c.expected[i]));
                EXPECT_TRUE(logs.hasDaemonLine("Fixed permissions for " + kind + ": " + row(i).string() +
                                               " (" + mode + ")"));
            }
        }
        EXPECT_FALSE(fs::exists(row(4)) && c.expected[4] == 0);
        EXPECT_TRUE(logs.hasDaemonLine("Legacy file permissions fix result: true"));
    }
}

TEST_F(LegacyPermissionRepairTest, ASymbolicLinkInARowFailsItAndNothingBeyondItIsTouched) {
    struct Case {
        const char* name;
        // Counted from zero, while the remarks on the cases count rows from one: linkedRow 2 is
        // the third row. The expected modes show that the repair goes through the rows in order
        // and stops at the first failure.
        std::size_t linkedRow; // the row replaced by a link to something outside
        bool linkToFolder;
        std::vector<mode_t> expected; // per row after the repair (0: not checked)
    } cases[] = {
        // Rows 1 and 2 are changed, the third fails, rows 4 and 5 stay as they were.
        {"snapshots", 2, true, {0777, 0777, 0, 0755, 0644}},
        {"entries.json", 4, false, {0777, 0777, 0777, 0777, 0}},
        // "Customer" fails, so nothing below it, reached through the link, is changed.
        {"Customer", 1, true, {0777, 0, 0755, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(platform::foundation::Paths::systemPath("/Library"));
        fs::remove_all(outside());
        logs.clear();
        makeTree();
        // The target outside: a folder with the same layout below it, or a file.
        fs::create_directories(outside());
        const fs::path target = outside() / "target";
        if (c.linkToFolder) {
            fs::create_directories(target / "4KSDR240FPS");
            // 0700 and 0600 are used neither by makeTree nor by the repair, so a change made
            // through the link would show up in the checks below.
            fs::permissions(target / "4KSDR240FPS", fs::perms(0700));
            std::ofstream(target / "entries.json") << "secret";
            fs::permissions(target / "entries.json", fs::perms(0600));
            fs::permissions(target, fs::perms(0700));
        } else {
            std::ofstream(target) << "secret";
            fs::permissions(target, fs::perms(0600));
        }
        // The row may be a folder with content, as "Customer" is, and the link can only be created
        // once the path is free.
        fs::remove_all(row(c.linkedRow));
        fs::create_symlink(target, row(c.linkedRow));

        EXPECT_FALSE(send(Routes::fixLegacyFilePermissions()));
        for (std::size_t i = 0; i < 5; ++i) {
            if (c.expected[i] != 0) {
                EXPECT_EQ(statOf(row(i))->mode, c.expected[i]) << row(i);
            }
        }
        EXPECT_EQ(statOf(target)->mode, c.linkToFolder ? 0700u : 0600u);
        if (c.linkToFolder) {
            EXPECT_EQ(statOf(target / "4KSDR240FPS")->mode, 0700u);
            EXPECT_EQ(statOf(target / "entries.json")->mode, 0600u);
        }
        // The repair also deals with ownership, so the target's owner is checked along with its
        // mode.
        EXPECT_EQ(statOf(target)->uid, ::geteuid());
        // The line is matched up to the colon only; the reason after it is left open.
        EXPECT_TRUE(logs.hasDaemonLine("Failed to set permissions for " + row(c.linkedRow).string() + ": "));
        EXPECT_TRUE(logs.hasDaemonLine("Legacy file permissions fix result: false"));
        EXPECT_FALSE(logs.hasDaemonLine("Successfully fixed all legacy file permissions"));
    }
}

// Opening a FIFO for reading normally waits for a writer, so a repair that did so would run into
// the fixture's 10 s limit. A hard link shares its inode with the outside file, so changing the
// mode through the row would change that file as well.
TEST_F(LegacyPermissionRepairTest, AFileRowThatIsNoPlainFileFailsWithoutBlocking) {
    struct Case {
        const char* name;
        std::function<void()> plant; // replaces the file row
        std::string reason;
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo(row(4).c_str(), 0644), 0); }, " is not a regular file"},
        {"a hard link to a file outside",
         [this] {
             fs::create_directories(outside());
             std::ofstream(outside() / "secret") << "secret";
             fs::permissions(outside() / "secret", fs::perms(0644));
             fs::create_hard_link(outside() / "secret", row(4));
         },
         " has other hard links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(platform::foundation::Paths::systemPath("/Library"));
        fs::remove_all(outside());
        logs.clear();
        makeTree();
        // mkfifo and create_hard_link both fail on an existing path, so the plain file from
        // makeTree has to go first.
        fs::remove(row(4));
        c.plant();
        EXPECT_FALSE(send(Routes::fixLegacyFilePermissions()));
        // For the hard link this also covers the file outside, since both names lead to one inode.
        EXPECT_EQ(statOf(row(4))->mode, 0644u);
        EXPECT_TRUE(logs.hasDaemonLine("Failed to set permissions for " + row(4).string() + ": " +
                                       row(4).string() + c.reason));
    }
}

// Ownership is best effort and the modes are not: a refused owner is logged for each row, yet the
// modes are set and the reply stays true.
TEST_F(LegacyPermissionRepairTest, AnOwnerThatCannotBeGivenIsLoggedAndTheModesAreStillSet) {
    const std::string me = ::getpwuid(::geteuid())->pw_name;
    const std::string myGroup = ::getgrgid(::getegid())->gr_name;
    struct Case {
        const char* name;
        std::string owner;
        std::string group;
        // Empty when the change should succeed. Giving files to root:root is refused to an
        // ordinary user but works when the tests run as root, so that case depends on the
        // effective user.
        std::optional<std::string> refusal; // the end of the refusal line, when one is expected
    } cases[] = {
        {"group does not resolve", "root", "no-such-group-for-marivolt",
         "no group is named no-such-group-for-marivolt"},
        {"owner does not resolve", "no-such-user-for-marivolt", myGroup,
         "no user is named no-such-user-for-marivolt"},
        {"the kernel refuses", "root", "root",
         ::geteuid() == 0 ? std::nullopt : std::optional<std::string>("Operation not permitted")},
        {"our own user", me, myGroup, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(platform::foundation::Paths::systemPath("/Library"));
        logs.clear();
        makeTree();
        // The server runs in this process and therefore sees these variables, although it was
        // started before they were set. Both objects must live until the reply is in; they restore
        // the old values at the end of each pass.
        ScopedVariable owner("MARIVOLT_LEGACY_AERIAL_OWNER", c.owner);
        ScopedVariable group("MARIVOLT_LEGACY_AERIAL_GROUP", c.group);
        EXPECT_TRUE(send(Routes::fixLegacyFilePermissions()));
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(statOf(row(i))->mode, i == 4 ? 0666u : 0777u);
            const std::string prefix =
                "Cannot give " + row(i).string() + " to " + c.owner + ":" + c.group + ": ";
            if (c.refusal) {
                EXPECT_TRUE(logs.hasDaemonLine(prefix + *c.refusal)) << prefix;
            } else {
                EXPECT_FALSE(logs.hasDaemonLine(prefix));
            }
        }
        if (!c.refusal) {
            // Without a refusal the owner must really have changed: uid 0 for "root", otherwise
            // the user running the tests.
            EXPECT_EQ(statOf(row(4))->uid, c.owner == "root" ? 0u : ::geteuid());
        }
    }
}

} // namespace
