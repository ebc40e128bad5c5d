#pragma once

// The gallery's paginated data source: pages of the catalog's browse query (or any fetch given),
// each wallpaper's thumbnail loaded after its page arrives. The grid's own first load and
// `loadInitialData()` meet in one request: a load asked for while another runs returns at once.
// A failed page ends the paging (its message kept in `lastError`), so an empty source shows the
// grid's empty state instead of asking again on every scroll. Main executor only.

#include "Marivolt/ComponentGallery/GalleryBrowseFetch.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/graphics/FileImage.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct GalleryGridItem {
    std::string id;
    std::string title;
    std::string thumbnailIdentifier;
    CardImage thumbnail; // empty until loaded
};

class GalleryBrowseDataSource final : public PaginatedDataSource<GalleryGridItem>,
                                      public std::enable_shared_from_this<GalleryBrowseDataSource> {
public:
    using ThumbnailLoad =
        std::function<platform::core::Task<std::shared_ptr<platform::graphics::FileImage>>(std::string)>;

    // `thumbnail` empty: the application's thumbnail store. `name` goes in the log lines.
    static std::shared_ptr<GalleryBrowseDataSource> make(std::string name, GalleryBrowseFetch fetch,
                                                         int pageSize, ThumbnailLoad thumbnail = {});

    std::vector<GalleryGridItem> items() const override { return items_; }
    bool isLoading() const override { return loading_; }
    bool hasMoreData() const override { return !finished_; }
    platform::core::Task<void> loadInitialData() override;
    platform::core::Task<void> loadMore() override;
    platform::core::Task<void> refresh() override;

    // How many pages were asked for, and the message of the last failure (empty: none).
    int requests() const { return requests_; }
    const std::string& lastError() const { return lastError_; }

private:
    GalleryBrowseDataSource(std::string name, GalleryBrowseFetch fetch, int pageSize, ThumbnailLoad thumbnail)
        : name_(std::move(name)), fetch_(std::move(fetch)), pageSize_(pageSize),
          thumbnail_(std::move(thumbnail)) {}
    platform::core::Task<void> loadPage();
    void changed() { objectWillChange.send(platform::reactive::Void{}); }
    void loadThumbnails(std::size_t first);

    std::string name_;
    GalleryBrowseFetch fetch_;
    int pageSize_;
    ThumbnailLoad thumbnail_;
    std::vector<GalleryGridItem> items_;
    std::shared_ptr<const MarivoltPaginationCursor> cursor_;
    bool loading_ = false;
    bool finished_ = false;
    int requests_ = 0;
    std::string lastError_;
    std::vector<platform::core::TaskHandle<void>> thumbnailLoads_;
};

} // namespace marivolt
