#include "CloudTestSupport.hpp"

#include "Platform/cloud/Operations.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/net/URLSession.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

using namespace cloudtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t filesIn(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += it->is_regular_file() && it->path().filename().string()[0] != '.' ? 1 : 0;
    return count;
}

// Assets through the record server: uploaded by content hash before the record, downloaded and
// checked before a fetched record hands them out.
class RecordServerAssetTests : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServerProcess>(folder / "server");
        ContainerSettings settings;
        settings.folder = folder / "client";
        settings.serverURL = server->url();
        settings.tokenFile = folder / "no-token.json";
        settings.sleep = [](double) {};
        container = Container::make(kContainer, settings);
    }
    Database& database() { return container->publicCloudDatabase(); }
    fs::path storedAssets() const { return folder / "server" / (std::string(kContainer) + ".assets"); }
    fs::path fetchFolder() const { return folder / "client" / (std::string(kContainer) + ".fetched"); }

    fs::path write(const std::string& name, const std::string& bytes) {
        auto file = folder / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    platform::foundation::TemporaryDirectory folder{"cloud-assets"};
    std::unique_ptr<ServerProcess> server;
    std::shared_ptr<Container> container;
};

TEST_F(RecordServerAssetTests, ALargeAssetGoesUpAndComesDownWhole) {
    std::string bytes(64u * 1024 * 1024, '\0');
    std::mt19937_64 random(3);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    auto source = write("large.bin", bytes);
    auto record = Record::make("Wallpaper", RecordID("w1"));
    record->setValue("video", Asset(source));
    auto saved = database().save(*record);
    auto handed = saved->valueForKey("video")->asset()->fileURL;
    EXPECT_EQ(handed.parent_path(), fetchFolder());
    fs::remove(source);
    // Fetched through the operation: the download's progress rises to 1.0.
    std::vector<double> progress;
    RecordPtr fetched;
    auto operation = std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{RecordID("w1")});
    operation->perRecordProgressBlock = [&](const RecordID&, double fraction) {
        progress.push_back(fraction);
    };
    operation->perRecordResultBlock = [&](const RecordID&, const RecordResult& result) {
        fetched = result.record;
    };
    database().add(operation);
    database().waitUntilIdle();
    ASSERT_TRUE(fetched);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.0 - 1e-9);
    EXPECT_LT(progress[progress.size() - 2], 1.0);
    EXPECT_EQ(progress.back(), 1.0);
    auto file = fetched->valueForKey("video")->asset()->fileURL;
    EXPECT_EQ(fs::file_size(file), bytes.size());
    EXPECT_EQ(platform::foundation::Sha256::hashFile(file), platform::foundation::Sha256::hash(bytes));
    // Stored once, under its digest, read-only.
    auto stored = storedAssets() / platform::foundation::Sha256::hash(bytes).hexString();
    EXPECT_EQ(fs::file_size(stored), bytes.size());
    EXPECT_EQ(fs::status(stored).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(RecordServerAssetTests, EqualContentIsStoredOnceAndAFetchedFileIsTheCallers) {
    auto a = write("a.jpg", "same pixels");
    auto b = write("b.jpg", "same pixels");
    auto first = Record::make("Thumbnail", RecordID("t1"));
    first->setValue("image", Asset(a));
    auto second = Record::make("Thumbnail", RecordID("t2"));
    second->setValue("image", Asset(b));
    second->setValue("frames", FieldValue::List{FieldValue(Asset(a)), FieldValue(Asset(b))});
    database().modifyRecords({first, second}, {});
    EXPECT_EQ(filesIn(storedAssets()), 1u);

    // The caller deletes its fetched file: the stored asset is whole for the next fetch.
    auto fetched = database().record(RecordID("t1"));
    fs::remove(fetched->valueForKey("image")->asset()->fileURL);
    auto again = database().record(RecordID("t2"));
    EXPECT_EQ(contents(again->valueForKey("image")->asset()->fileURL), "same pixels");
    EXPECT_EQ(contents(again->valueForKey("frames")->list()->at(1).asset()->fileURL), "same pixels");
    auto page = database().records(Query("Thumbnail", Predicate()));
    ASSERT_EQ(page.matchResults.size(), 2u);
    EXPECT_EQ(contents(page.matchResults[0].second.record->valueForKey("image")->asset()->fileURL),
              "same pixels");
}

TEST_F(RecordServerAssetTests, BytesThatDoNotMatchTheirDigestAreRefusedBothWays) {
    // An upload whose bytes are not the named content.
    const std::string digest = platform::foundation::Sha256::hash(std::string_view("expected")).hexString();
    platform::net::URLRequest request(
        *platform::foundation::URL::parse(server->url() + "/v1/" + kContainer + "/assets/" + digest));
    request.httpMethod = "PUT";
    request.httpBody = platform::foundation::Data::fromString("something else");
    auto [body, response] = platform::net::URLSession().dataSync(request);
    EXPECT_EQ(response.statusCode, 400);
    EXPECT_NE(std::string(body.view()).find("do not match"), std::string::npos);
    EXPECT_FALSE(fs::exists(storedAssets() / digest));

    // A stored asset altered on the server's disk is refused at download; nothing is handed out.
    auto record = Record::make("Thumbnail", RecordID("t1"));
    record->setValue("image", Asset(write("a.jpg", "original")));
    database().save(*record);
    auto stored =
        storedAssets() / platform::foundation::Sha256::hash(std::string_view("original")).hexString();
    fs::permissions(stored, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(stored, std::ios::binary) << "altered!";
    auto before = filesIn(fetchFolder());
    auto results = database().records({RecordID("t1")});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].second.error);
    EXPECT_EQ(results[0].second.error->code(), Error::Code::assetFileModified);
    EXPECT_EQ(filesIn(fetchFolder()), before);
}

} // namespace
