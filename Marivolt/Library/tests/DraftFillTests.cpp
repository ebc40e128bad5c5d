// The draft fill (apart from the record fill: MarivoltDraft.hpp declares its own Asset).
#include "LibraryFixtures.hpp"

#include "MarivoltKit/Shared/MarivoltDraft.hpp"

namespace marivolt::testing {
namespace {

using platform::foundation::URL;

// Stands for an asset that is not a VideoAsset, so that update() meets a kind with a checksum but
// no video facts such as size or duration.
class OtherAsset final : public Asset {
public:
    const URL& url() const override { return url_; }
    const std::string& checksum() const override { return checksum_; }
    std::unique_ptr<Asset> clone() const override { return std::make_unique<OtherAsset>(*this); }
    // Compares kinds only: the cast pointer turns into true for another OtherAsset and false for a
    // different class, whatever the checksums hold.
    bool equals(const Asset& other) const override { return dynamic_cast<const OtherAsset*>(&other); }

private:
    URL url_ = URL::fileURL("/tmp/scene");
    std::string checksum_ = "other-sum";
};

TEST_F(LibraryTest, FillFromADraft) {
    DataStore store(DataStore::StorageOption::transient(), "Marivolt");
    MarivoltDraft draft;
    draft.identifier = "draft-1";
    draft.title = "Mine";
    draft.details = "about";
    draft.category = MarivoltCategory::fromRawValue("sci-fi");
    draft.tags = "a,b";
    draft.linkTitle = "site";
    draft.linkURL = "https://example.org";
    MarivoltDraft::Thumbnail thumbnail;
    thumbnail.timestamp = 2.25;

    struct Case {
        AnyAsset asset;
        bool video;
    };
    // The five numbers in VideoInfo come back below as width, height, duration, file size and
    // bitrate, in that order.
    const std::vector<Case> cases = {
        {AnyAsset(VideoAsset(URL::fileURL("/tmp/v.mov"), VideoInfo{1920, 1080, 30.0, 4096, 6000}, "video-sum",
                             "source-sum")),
         true},
        {AnyAsset(OtherAsset()), false},
    };
    for (const auto& c : cases) {
        auto m = Marivolt::make(*store.context());
        // These three values are set before the fill so that the second row can tell "left alone"
        // from "cleared": a non-video asset must keep "shader", 7 and "previous", while the video
        // replaces them.
        m->setType(std::string("shader"));
        m->setWidth(7);
        m->setSourceChecksum(std::string("previous"));
        m->update(draft, c.asset, thumbnail);
        EXPECT_EQ(m->identifier(), "draft-1");
        EXPECT_EQ(m->categoryIdentifier(), "sci-fi");
        EXPECT_EQ(m->title(), "Mine");
        EXPECT_EQ(m->tags(), "a,b");
        EXPECT_EQ(m->linkURL(), "https://example.org");
        EXPECT_EQ(m->checksum(), c.video ? "video-sum" : "other-sum");
        EXPECT_EQ(m->thumbnailTimestamp(), 2.25);
        // The test gives no app version to the draft or the entity, so the "3" comes out of the
        // fill.
        EXPECT_EQ(m->appVersion(), "3");
        EXPECT_EQ(m->type(), c.video ? "video" : "shader");
        EXPECT_EQ(m->width(), c.video ? 1920 : 7);
        EXPECT_EQ(m->height(), c.video ? 1080 : 0);
        EXPECT_EQ(m->duration(), c.video ? 30.0 : 0.0);
        EXPECT_EQ(m->fileSize(), c.video ? 4096 : 0);
        EXPECT_EQ(m->bitrate(), c.video ? 6000 : 0);
        EXPECT_EQ(m->sourceChecksum(), c.video ? "source-sum" : "previous");
    }

    // A draft without identifier or category clears them; insertion or validation fills the
    // identifier again.
    MarivoltDraft bare;
    auto m = Marivolt::make(*store.context());
    m->update(bare, cases[0].asset, thumbnail);
    // Insertion has already given the entity an identifier, so its absence here is the work of
    // update(). The save two lines on runs the validation that makes a new one.
    EXPECT_EQ(m->identifier(), std::nullopt);
    EXPECT_EQ(m->categoryIdentifier(), std::nullopt);
    store.context()->save();
    EXPECT_TRUE(m->identifier().has_value());
}

} // namespace
} // namespace marivolt::testing
