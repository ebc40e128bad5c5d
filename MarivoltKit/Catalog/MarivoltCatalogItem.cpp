#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"

#include <functional>

namespace marivolt {

namespace fd = platform::foundation;

fd::Json MarivoltCatalogItem::toJSON() const {
    fd::Json out = fd::Json::object();
    out["marivoltId"] = marivoltId;
    out["thumbnailId"] = thumbnailId;
    out["title"] = title;
    out["version"] = version;
    if (previewId)
        out["previewId"] = *previewId;
    if (recordData)
        out["recordData"] = fd::json::encode(*recordData);
    if (keywords)
        out["keywords"] = fd::json::encode(*keywords);
    if (editorialDescription)
        out["description"] = *editorialDescription;
    return out;
}

MarivoltCatalogItem MarivoltCatalogItem::fromJSON(const fd::Json& json) {
    MarivoltCatalogItem item;
    item.marivoltId = fd::json::require<std::string>(json, "marivoltId");
    item.thumbnailId = fd::json::require<std::string>(json, "thumbnailId");
    item.title = fd::json::require<std::string>(json, "title");
    item.version = fd::json::require<std::int64_t>(json, "version");
    item.previewId = fd::json::optional<std::string>(json, "previewId");
    item.recordData = fd::json::optional<fd::Data>(json, "recordData");
    item.keywords = fd::json::optional<std::vector<std::string>>(json, "keywords");
    item.editorialDescription = fd::json::optional<std::string>(json, "description");
    return item;
}

} // namespace marivolt

std::size_t std::hash<marivolt::MarivoltCatalogItem>::operator()(
    const marivolt::MarivoltCatalogItem& item) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    std::hash<std::string> text;
    mix(text(item.marivoltId));
    mix(text(item.thumbnailId));
    mix(text(item.title));
    mix(std::hash<std::int64_t>()(item.version));
    mix(item.previewId ? text(*item.previewId) : 1);
    mix(item.recordData ? text(std::string(item.recordData->view())) : 2);
    if (item.keywords)
        for (const auto& keyword : *item.keywords)
            mix(text(keyword));
    else
        mix(3);
    mix(item.editorialDescription ? text(*item.editorialDescription) : 4);
    return seed;
}
