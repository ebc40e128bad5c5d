#pragma once

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorLoadState.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// Where the inspector's loading task finds what it shows. `shared()` is the application's: the
// services container's library and profile manager, the current catalog manager's media cache,
// the public database with the interactive request policy and the prepared speed preview.
struct LibraryInspectorLoadServices {
    using URL = platform::foundation::URL;

    std::shared_ptr<Library> library;
    std::function<std::optional<URL>(const std::string& recordName)> cachedImageURL;
    // The catalog's "image" asset of a record, fetched into the media cache ("heic"); none on failure.
    std::function<platform::core::Task<std::optional<URL>>(std::string recordName)> fetchCatalogImage;
    std::function<platform::core::Task<platform::cloud::RecordPtr>(platform::cloud::RecordID)> fetchRecord;
    std::function<platform::core::Task<UserProfileRecord>(platform::cloud::Reference)> fetchProfile;
    std::function<platform::core::Task<std::shared_ptr<PreparedWallpaperPreview>>(URL video)> prepareAudition;

    static LibraryInspectorLoadServices shared();
};

// The inspector's loading task for one item: resets the load state, then finds the thumbnail,
// chooses the preview source and prepares the speed audition, and fetches the author, logging
// "[LibraryInspector] taskStart ..." and "... taskComplete ...". The inspector runs it as a task
// keyed by the item's identity; a cancelled task writes nothing more and logs no completion.
class LibraryInspectorLoader {
public:
    static platform::core::Task<void> run(LibraryItem item, std::shared_ptr<LibraryInspectorLoadState> state,
                                          LibraryInspectorLoadServices services);

    // The large preview movie of a local wallpaper when it is readable and not empty.
    static std::optional<platform::foundation::URL> localLargePreview(const Library& library,
                                                                      const std::string& id,
                                                                      bool* readable = nullptr,
                                                                      std::int64_t* bytes = nullptr);

private:
    struct Context;
    static platform::core::Task<void> loadThumbnail(Context& context);
    static platform::core::Task<void> loadPreview(Context& context);
    static platform::core::Task<void> loadAudition(Context& context, std::shared_ptr<Marivolt> entity);
    static platform::core::Task<void> loadAuthor(Context& context);
};

} // namespace marivolt
