#pragma once

// Type identifiers of files ("public.movie") over file name extensions and the desktop's MIME
// database: the one place that says which files a type stands for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation::ContentType {

inline constexpr const char* movie = "public.movie";
inline constexpr const char* video = "public.video";
inline constexpr const char* quickTimeMovie = "com.apple.quicktime-movie";
inline constexpr const char* mpeg4Movie = "public.mpeg-4";
inline constexpr const char* heic = "public.heic";

// The file name extensions (lower case, without the dot) of a type, sorted, without repeats:
// the table's own, and for public.movie and public.video also the other movie types' and every
// "*.ext" glob of a video/ type in the MIME database's globs file. An unknown type has none.
std::vector<std::string> fileExtensions(const std::string& identifier,
                                        const std::filesystem::path& mimeGlobs = "/usr/share/mime/globs2");
// The union for several types.
std::vector<std::string> fileExtensions(const std::vector<std::string>& identifiers,
                                        const std::filesystem::path& mimeGlobs = "/usr/share/mime/globs2");
// Whether a file of type `identifier` is also one of `parent` (every type conforms to itself;
// QuickTime and MPEG-4 movies are movies and videos, movies and videos are each other).
bool conforms(const std::string& identifier, const std::string& parent);

// The MIME type the MIME database's globs file gives a file name's extension ("*.ext", the
// highest weight; the extension compared without case unless its glob is case-sensitive); none for
// a name without an extension or an extension the database does not know.
std::optional<std::string>
preferredMIMEType(const std::filesystem::path& fileName,
                  const std::filesystem::path& mimeGlobs = "/usr/share/mime/globs2");

} // namespace platform::foundation::ContentType
