/*
 * Turns a failed system call into an exception that carries a Cocoa code, a readable text, the
 * path and the errno. fromErrorCode reduces an error_code to an errno value, fromErrno picks the
 * code from that value and the kind of operation, and the constructor has description build the
 * text. description takes the wording from textsOf and fills in the name that nameOf extracts from
 * the path.
 */
#include "Platform/foundation/CocoaError.hpp"

#include <cerrno>

namespace platform::foundation {

namespace {

// The two forms of each text: with the file's name in curly quotes, and without a name.
struct Texts {
    const char* named; // "%@" is the name
    const char* unnamed;
};

// The switch has no default, so a compiler can warn when a new enumerator lacks its texts. Values
// outside the enumerators reach the general text after it.
Texts textsOf(CocoaError::Code code) {
    switch (code) {
    case CocoaError::fileNoSuchFile:
        return {"The file \u201c%@\u201d doesn\u2019t exist.", "The file doesn\u2019t exist."};
    case CocoaError::fileLocking:
        return {"The file \u201c%@\u201d couldn\u2019t be locked.", "The file couldn\u2019t be locked."};
    case CocoaError::fileReadUnknown:
        return {"The file \u201c%@\u201d couldn\u2019t be opened.", "The file couldn\u2019t be opened."};
    case CocoaError::fileReadNoPermission:
        return {"The file \u201c%@\u201d couldn\u2019t be opened because you don\u2019t have permission to "
                "view it.",
                "The file couldn\u2019t be opened because you don\u2019t have permission to view it."};
    case CocoaError::fileReadInvalidFileName:
    case CocoaError::fileWriteInvalidFileName:
        return {"The file name \u201c%@\u201d is invalid.", "The file name is invalid."};
    case CocoaError::fileReadCorruptFile:
        return {
            "The file \u201c%@\u201d couldn\u2019t be opened because it isn\u2019t in the correct format.",
            "The file couldn\u2019t be opened because it isn\u2019t in the correct format."};
    case CocoaError::fileReadNoSuchFile:
        return {"The file \u201c%@\u201d couldn\u2019t be opened because there is no such file.",
                "The file couldn\u2019t be opened because there is no such file."};
    case CocoaError::fileReadTooLarge:
        return {"The file \u201c%@\u201d couldn\u2019t be opened because it is too large.",
                "The file couldn\u2019t be opened because it is too large."};
    case CocoaError::fileWriteUnknown:
        return {"The file \u201c%@\u201d couldn\u2019t be saved.", "The file couldn\u2019t be saved."};
    case CocoaError::fileWriteNoPermission:
        return {"You don\u2019t have permission to save the file \u201c%@\u201d.",
                "You don\u2019t have permission to save the file."};
    case CocoaError::fileWriteFileExists:
        return {"The file \u201c%@\u201d couldn\u2019t be saved because a file with the same name already "
                "exists.",
                "The file couldn\u2019t be saved because a file with the same name already exists."};
    case CocoaError::fileWriteOutOfSpace:
        return {"The file \u201c%@\u201d couldn\u2019t be saved because there isn\u2019t enough space.",
                "The file couldn\u2019t be saved because there isn\u2019t enough space."};
    case CocoaError::fileWriteVolumeReadOnly:
        return {"The file \u201c%@\u201d couldn\u2019t be saved because the volume is read only.",
                "The file couldn\u2019t be saved because the volume is read only."};
    }
    // The name goes in the parentheses here: a code without its own text and the path "/tmp/a.txt"
    // end in "(a.txt)".
    return {"The operation couldn\u2019t be completed. (%@)", "The operation couldn\u2019t be completed."};
}

// The last component of the path: "/tmp/docs/" has an empty filename, so its parent "/tmp/docs" is
// used and gives "docs". The root "/" has no name even then and is returned whole.
std::string nameOf(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    if (!p.has_filename() && p.has_parent_path())
        p = p.parent_path(); // a folder given with its trailing slash
    std::string name = p.filename().string();
    return name.empty() ? p.string() : name;
}

} // namespace

// The base class is initialized first, so description reads path before it is moved into path_.
// Moving it any earlier would lose the name from the text.
CocoaError::CocoaError(Code code, std::optional<std::filesystem::path> path, int underlyingErrno)
    : std::runtime_error(description(code, path)), code_(code), path_(std::move(path)),
      underlyingErrno_(underlyingErrno) {}

std::string CocoaError::description(Code code, const std::optional<std::filesystem::path>& path) {
    const Texts texts = textsOf(code);
    // An empty path counts as no path, otherwise the text would show empty quotes.
    if (!path || path->empty())
        return texts.unnamed;
    std::string text = texts.named;
    // Only the placeholder of the template is replaced, once, so a file name that itself contains
    // "%@" stays as it is.
    const auto at = text.find("%@");
    if (at != std::string::npos)
        text.replace(at, 2, nameOf(*path));
    return text;
}

// Only reading is told apart here; writing and fileOperation get the same codes. ENOENT thus
// becomes fileReadNoSuchFile (260) when reading and fileNoSuchFile (4) otherwise.
CocoaError CocoaError::fromErrno(int error, Operation operation, std::optional<std::filesystem::path> path) {
    const bool reading = operation == Operation::reading;
    Code code;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        code = reading ? fileReadNoSuchFile : fileNoSuchFile;
        break;
    case EEXIST:
    case ENOTEMPTY:
        // There is no read code for an existing item, so this one is used whatever the operation.
        code = fileWriteFileExists;
        break;
    case EACCES:
    case EPERM:
        code = reading ? fileReadNoPermission : fileWriteNoPermission;
        break;
    case ENAMETOOLONG:
        code = reading ? fileReadInvalidFileName : fileWriteInvalidFileName;
        break;
    case EFBIG:
        // A file over the size limit is "too large" when read, but when written it is reported
        // like a full disk.
        code = reading ? fileReadTooLarge : fileWriteOutOfSpace;
        break;
    case ENOSPC:
    case EDQUOT:
        code = reading ? fileReadUnknown : fileWriteOutOfSpace;
        break;
    case EROFS:
        // A read-only volume has no matching read code, so reading falls back to the unknown
        // error.
        code = reading ? fileReadUnknown : fileWriteVolumeReadOnly;
        break;
    default:
        code = reading ? fileReadUnknown : fileWriteUnknown;
        break;
    }
    // The errno is kept because the mapping loses detail: ENOSPC and EDQUOT both become
    // fileWriteOutOfSpace when writing, and only underlyingErrno() still tells them apart.
    return CocoaError(code, std::move(path), error);
}

CocoaError CocoaError::fromErrorCode(const std::error_code& error, Operation operation,
                                     std::optional<std::filesystem::path> path) {
    // Only these two categories carry errno values on POSIX systems; the same number in another
    // category means something else. Such errors become EIO, which fromErrno maps to the unknown
    // read or write code, and underlyingErrno() then returns EIO.
    const int value =
        error.category() == std::generic_category() || error.category() == std::system_category()
            ? error.value()
            : EIO;
    return fromErrno(value, operation, std::move(path));
}

} // namespace platform::foundation
