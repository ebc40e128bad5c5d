/*
 * Checks that a published property is coded as its bare value and that an ignored property leaves
 * no trace in the JSON. Studio routes its fields through PublishedCoding and CodableIgnored in
 * toJSON and fromJSON, and the test then also calls the two helpers directly.
 */
#include "PelwarnFoundation/Coders/CodableWrappers.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

using platform::foundation::Json;
using platform::foundation::parseJson;
using platform::foundation::writeJson;
using platform::reactive::Published;

// An observable object whose state lives in published properties, with a cache that is never
// coded.
struct Studio {
    Published<std::string> title;
    Published<std::vector<int>> counts;
    CodableIgnored<std::string> cachedPreview;

    Studio(std::string t, std::vector<int> c) : title(std::move(t)), counts(std::move(c)) {}

    Json toJSON() const {
        Json json = Json::object();
        json["title"] = PublishedCoding<std::string>::encode(title);
        json["counts"] = PublishedCoding<std::vector<int>>::encode(counts);
        cachedPreview.encodeInto(json, "cachedPreview");
        return json;
    }
    static std::unique_ptr<Studio> fromJSON(const Json& json) {
        // initialValue supplies plain values, because the constructor builds the Published members
        // itself.
        auto studio =
            std::make_unique<Studio>(PublishedCoding<std::string>::initialValue(json.at("title")),
                                     PublishedCoding<std::vector<int>>::initialValue(json.at("counts")));
        studio->cachedPreview = CodableIgnored<std::string>::decodeFrom(json, "cachedPreview");
        return studio;
    }
};

TEST(PublishedCoding, CodesAsTheBareValue) {
    Studio studio("Studio", {1, 2, 3});
    // The cache is filled before encoding, so its absence from the output proves that it was
    // skipped. The title is changed after construction to show that the current value is written,
    // not the first one.
    studio.cachedPreview.wrappedValue = "preview.png";
    studio.title = "Studio B";
    EXPECT_EQ(writeJson(studio.toJSON()), R"({"title":"Studio B","counts":[1,2,3]})");

    // A present key of the ignored property, with any content, is ignored; so is a missing one.
    for (const char* text :
         {R"({"title":"X","counts":[4],"cachedPreview":{"any":[1]}})", R"({"title":"X","counts":[4]})"}) {
        auto decoded = Studio::fromJSON(parseJson(text));
        EXPECT_EQ(decoded->title.get(), "X");
        EXPECT_EQ(decoded->counts.get(), std::vector<int>{4});
        EXPECT_EQ(decoded->cachedPreview.wrappedValue, std::nullopt);
    }

    auto number = PublishedCoding<int>::decode(parseJson("42"));
    EXPECT_EQ(number->get(), 42);
    EXPECT_EQ(PublishedCoding<int>::encode(*number), Json(42));
    // The value's own decoding errors pass through.
    EXPECT_THROW(PublishedCoding<int>::decode(parseJson("\"42\"")), platform::foundation::JsonError);
    // 1.5 is not an int, and the error from that one element passes out through the vector and the
    // record.
    EXPECT_THROW(Studio::fromJSON(parseJson(R"({"title":"X","counts":[1.5]})")),
                 platform::foundation::JsonError);

    // An array would not decode as an int, yet nothing is thrown, because the content is not
    // looked at.
    EXPECT_EQ(CodableIgnored<int>::decode(parseJson("[1,2]")).wrappedValue, std::nullopt);
}

} // namespace
} // namespace pelwarn
