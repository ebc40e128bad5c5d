/*
 * Writes the plan of a running install to a locked file and, at a later open, replays the plans
 * whose lock is free. The constructor creates and locks the file, record() fills it, and the
 * destructor removes it, so a journal that is still there but unlocked marks an install that was
 * cut short. recover() reads such a file through parse(), asks the caller for the entity's present
 * fingerprint, and hands each planned file to StagedFiles to be finished or reverted. The flock on
 * the descriptor is the state shared between processes, so the descriptor has to stay open as long
 * as the install runs.
 */
#include "Marivolt/Library/InstallJournal.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PercentEncoding.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;
using platform::foundation::Json;

namespace {

constexpr std::string_view prefix = ".install-";
constexpr std::string_view suffix = ".journal";
// A journal holds a few paths; anything longer is not one of ours.
constexpr off_t maximumJournalBytes = 1 << 20;

// Paths may hold any byte but NUL: kept percent-encoded, so the JSON text is always UTF-8.
std::string encoded(const fs::path& path) {
    // A slash stays as it is and a percent sign is itself encoded, so decoded() gets the same
    // bytes back: "My Scene/a.mov" is written as "My%20Scene/a.mov".
    return platform::foundation::percentEncode(path.native(),
                                               platform::foundation::URLCharacterSet::urlPathAllowed());
}

std::optional<fs::path> decoded(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    auto bytes = platform::foundation::percentDecodeBytes(value.get<std::string>());
    // An empty path is refused like a malformed one, since it names no file that recovery could
    // act on.
    if (!bytes || bytes->empty())
        return std::nullopt;
    return fs::path(*bytes);
}

// Closes its descriptor at the end of the scope, which in recover() also gives up the journal's
// lock. It must not be copied: both copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Flushing a file does not flush the folder entry that names it, so the folder is synced
// separately. This is best effort: failures are not reported to the caller.
void syncFolder(const fs::path& folder) {
    Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd >= 0)
        ::fsync(directory.fd);
}

struct Journal {
    std::string identifier;
    std::string fingerprint;
    std::vector<StagedFiles::Plan> files;
};

// Nothing for an empty, cut or foreign journal.
std::optional<Journal> parse(int fd) {
    struct stat info {};
    // Size zero is what a journal has between its constructor and record(), so it counts as
    // holding no plan.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > maximumJournalBytes)
        return std::nullopt;
    std::string text(std::size_t(info.st_size), '\0');
    std::size_t read = 0;
    while (read < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + read, text.size() - read, off_t(read));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes before the text is full means the file is shorter than fstat() said, so it is
        // treated as cut.
        if (n <= 0)
            return std::nullopt;
        read += std::size_t(n);
    }
    // A missing key or a value of the wrong type throws and ends as "no journal". One bad
    // destination or staged path likewise rejects the whole plan, so recovery does not act on half
    // a list.
    try {
        const Json json = platform::foundation::parseJson(text);
        Journal journal;
        journal.identifier = json.at("identifier").get<std::string>();
        journal.fingerprint = json.at("fingerprint").get<std::string>();
        for (const Json& file : json.at("files")) {
            StagedFiles::Plan plan;
            auto destination = decoded(file.at("destination"));
            auto staged = decoded(file.at("staged"));
            if (!destination || !staged)
                return std::nullopt;
            plan.destination = *destination;
            plan.staged = *staged;
            // Only ever a staged name beside its destination: a journal cannot send recovery
            // anywhere else.
            if (plan.staged.parent_path() != plan.destination.parent_path() ||
                !StagedFiles::isStagedName(plan.staged.filename().string()))
                return std::nullopt;
            plan.device = file.at("device").get<std::uint64_t>();
            plan.inode = file.at("inode").get<std::uint64_t>();
            // record() writes these two keys only when the plan has them, so their absence is
            // normal.
            if (file.contains("movedFrom"))
                plan.movedFrom = decoded(file.at("movedFrom"));
            if (file.contains("removeFrom"))
                plan.removeFrom = decoded(file.at("removeFrom"));
            journal.files.push_back(std::move(plan));
        }
        return journal;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void log(const std::string& message) {
    pelwarn::AppLogger::info(message, __FILE__, "recoverInstalls()", __LINE__);
}

} // namespace

bool InstallJournal::isJournalName(const std::string& name) {
    // The size test asks for at least one character between the two parts: they take 9 and 8
    // characters, so the 17 of ".install-.journal" are refused.
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

InstallJournal::InstallJournal(const fs::path& folder) {
    std::error_code ec;
    // The error is not examined here: if the folder could not be made, open() below fails and its
    // errno is thrown.
    fs::create_directories(folder, ec);
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        file_ =
            folder / (std::string(prefix) + platform::foundation::UUID().uuidString() + std::string(suffix));
        // O_EXCL makes a taken name fail with EEXIST instead of opening another install's journal;
        // only that error leads to a new UUID and another attempt.
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 && errno != EEXIST)
            throw CocoaError::fromErrno(errno, CocoaError::Operation::fileOperation, file_);
    }
    if (fd_ < 0)
        throw CocoaError::fromErrno(EEXIST, CocoaError::Operation::fileOperation, file_);
    // Taken before anyone can see the journal as unlocked for long: a recovery that locks it in
    // between sees an empty journal and removes it, which only costs this install its journal,
    // so the name is checked again below.
    int error = ::flock(fd_, LOCK_EX) == 0 ? 0 : errno;
    // A lock on a file that has lost its name is worthless, because no later recovery could find
    // the plan written into it.
    if (error == 0 && !fs::exists(fs::symlink_status(file_, ec)))
        error = ENOENT;
    if (error != 0) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor is closed here
        // by hand.
        fd_ = -1;
        throw CocoaError::fromErrno(error, CocoaError::Operation::fileOperation, file_);
    }
}

// The name is removed while the lock is still held. Closing first would let recover() find and
// lock the journal of an install that has already ended.
InstallJournal::~InstallJournal() {
    if (fd_ < 0)
        return;
    ::unlink(file_.c_str());
    ::close(fd_); // the lock goes with the descriptor
}

void InstallJournal::record(const std::string& identifier, const std::string& fingerprint,
                            const std::vector<StagedFiles::Plan>& files) {
    Json json = Json::object();
    json["identifier"] = identifier;
    json["fingerprint"] = fingerprint;
    Json list = Json::array();
    for (const auto& plan : files) {
        Json file = Json::object();
        file["destination"] = encoded(plan.destination);
        file["staged"] = encoded(plan.staged);
        file["device"] = plan.device;
        file["inode"] = plan.inode;
        if (plan.movedFrom)
            file["movedFrom"] = encoded(*plan.movedFrom);
        if (plan.removeFrom)
            file["removeFrom"] = encoded(*plan.removeFrom);
        list.push_back(std::move(file));
    }
    json["files"] = std::move(list);
    const std::string text = json.dump();
    std::size_t written = 0;
    // pwrite() may take less than asked: if 4096 of 5000 bytes go out, the next round writes the
    // other 904 at offset 4096.
    while (written < text.size()) {
        const ssize_t n = ::pwrite(fd_, text.data() + written, text.size() - written, off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CocoaError::fromErrno(errno, CocoaError::Operation::writing, file_);
        written += std::size_t(n);
    }
    // Cutting comes after writing so that a shorter second plan leaves no tail of the first: 600
    // bytes over 900 would otherwise keep 300 old ones and spoil the JSON.
    if (::ftruncate(fd_, off_t(text.size())) != 0 || ::fdatasync(fd_) != 0)
        throw CocoaError::fromErrno(errno, CocoaError::Operation::writing, file_);
    syncFolder(file_.parent_path());
}

std::vector<InstallJournal::Outcome> InstallJournal::recover(const fs::path& folder,
                                                             const std::vector<fs::path>& stagingFolders,
                                                             const Fingerprint& fingerprint) {
    std::vector<Outcome> outcomes;
    bool running = false;
    std::error_code ec;
    // Names are gathered before any work, because the loop below unlinks files and a directory
    // changed during iteration may or may not show its entries.
    std::vector<fs::path> journals;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isJournalName(it->path().filename().string()))
            journals.push_back(it->path());
    for (const fs::path& file : journals) {
        Descriptor journal{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
        if (journal.fd < 0)
            continue;
        // The kernel drops the lock when its process ends, so getting it means no owner is left.
        // LOCK_NB keeps the opening library from waiting for a live install.
        if (::flock(journal.fd, LOCK_EX | LOCK_NB) != 0) {
            running = true; // an install of a live process
            continue;
        }
        const auto parsed = parse(journal.fd);
        if (parsed) {
            bool forward = false;
            try {
                // An entity that does not exist gives an empty optional, which equals no string,
                // so its files are reverted.
                forward = fingerprint(parsed->identifier) == parsed->fingerprint;
            } catch (const std::exception& error) {
                pelwarn::AppLogger::error("Keeping the unfinished install of " + parsed->identifier +
                                              " for later: the store cannot be read (" + error.what() + ")",
                                          __FILE__, "recoverInstalls()", __LINE__);
                running = true; // its staged copies are still needed
                continue;
            }
            // The journal is unlinked after this loop, so a recovery that is itself cut short
            // starts over at the next open.
            for (const auto& plan : parsed->files) {
                if (forward)
                    StagedFiles::finishForward(plan);
                else
                    StagedFiles::revert(plan);
            }
            log("Recovered the unfinished install of " + parsed->identifier + ": " +
                (forward ? "its saved files were kept" : "its earlier files were put back"));
            outcomes.push_back({parsed->identifier, forward});
        }
        ::unlink(file.c_str());
    }
    // A staged name does not tell which install it belongs to, so one that may still be needed
    // keeps them all.
    if (running)
        return outcomes;
    for (const fs::path& staging : stagingFolders) {
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
            if (StagedFiles::isStagedName(it->path().filename().string()))
                stale.push_back(it->path());
        for (const fs::path& file : stale) {
            // Each removal has its own error code, so a copy that cannot be deleted does not stop
            // the others.
            std::error_code removed;
            fs::remove_all(file, removed);
            log("Removed the stale staged copy " + file.string());
        }
    }
    return outcomes;
}

} // namespace marivolt
