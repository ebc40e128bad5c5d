#pragma once

// The file-system errors of the platform's Cocoa error domain: the codes callers compare (a file
// that already exists, a file that does not) with the platform's numbers and descriptions, made
// from the errno of a failed system call.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::foundation {

class CocoaError : public std::runtime_error {
public:
    enum Code : int {
        fileNoSuchFile = 4,
        fileLocking = 255,
        fileReadUnknown = 256,
        fileReadNoPermission = 257,
        fileReadInvalidFileName = 258,
        fileReadCorruptFile = 259,
        fileReadNoSuchFile = 260,
        fileReadTooLarge = 263,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
        fileWriteInvalidFileName = 514,
        fileWriteFileExists = 516,
        fileWriteOutOfSpace = 640,
        fileWriteVolumeReadOnly = 642,
    };

    // What the failed call was doing; it decides between the read and the write codes.
    enum class Operation {
        reading,       // reading a file's contents: ENOENT is fileReadNoSuchFile
        writing,       // writing a file's contents
        fileOperation, // copy, move, link, create or remove an item: ENOENT is fileNoSuchFile
    };

    static constexpr std::string_view domain = "NSCocoaErrorDomain";

    explicit CocoaError(Code code, std::optional<std::filesystem::path> path = std::nullopt,
                        int underlyingErrno = 0);

    // The error of a failed call that set `error` (an errno value).
    static CocoaError fromErrno(int error, Operation operation,
                                std::optional<std::filesystem::path> path = std::nullopt);
    static CocoaError fromErrorCode(const std::error_code& error, Operation operation,
                                    std::optional<std::filesystem::path> path = std::nullopt);

    // The platform's description of a code, naming the file's last path component when known.
    static std::string description(Code code, const std::optional<std::filesystem::path>& path);

    Code code() const noexcept { return code_; }
    const std::optional<std::filesystem::path>& filePath() const noexcept { return path_; }
    // The errno behind the error (0 when it was not made from one).
    int underlyingErrno() const noexcept { return underlyingErrno_; }
    std::string localizedDescription() const { return what(); }
    // fileNoSuchFile or fileReadNoSuchFile.
    bool isFileNotFound() const noexcept { return code_ == fileNoSuchFile || code_ == fileReadNoSuchFile; }

private:
    Code code_;
    std::optional<std::filesystem::path> path_;
    int underlyingErrno_ = 0;
};

} // namespace platform::foundation
