/*
 * Checks that asset bytes and the SHA-256 digest naming them must agree in both directions,
 * against a real server process. The fixture starts the server before it builds the client,
 * because the client's settings need the server's URL. Server and client keep separate folders
 * under one temporary directory, so the test can change a stored file behind the server's back and
 * then count what reached the client.
 */
#include "CloudTestSupport.hpp"

#include "Platform/cloud/Operations.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/net/URLSession.hpp"

#include <fstream>

using namespace cloudtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAssetContainer = "iCloud.com.pelwarn.Marivolt";

// Counts regular files whose names do not start with a dot. A folder that does not exist sets the
// error code, which ends the loop and gives 0, so it can be called before any download.
std::size_t filesIn(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += it->is_regular_file() && it->path().filename().string()[0] != '.' ? 1 : 0;
    return count;
}

// Assets through the record server (the rules every engine keeps are AssetTests'): uploads are
// checked against their digest, and downloads before a fetched record hands them out.
class RecordServerAssetTests : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServerProcess>(folder / "server");
        ContainerSettings settings;
        settings.folder = folder / "client";
        settings.serverURL = server->url();
        settings.tokenFile = folder / "no-token.json";
        settings.sleep = [](double) {};
        container = Container::make(kAssetContainer, settings);
    }
    Database& database() { return container->publicCloudDatabase(); }
    fs::path storedAssets() const { return folder / "server" / (std::string(kAssetContainer) + ".assets"); }
    fs::path fetchFolder() const { return folder / "client" / (std::string(kAssetContainer) + ".fetched"); }

    fs::path write(const std::string& name, const std::string& bytes) {
        auto file = folder / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    platform::foundation::TemporaryDirectory folder{"cloud-assets"};
    std::unique_ptr<ServerProcess> server;
    std::shared_ptr<Container> container;
};

TEST_F(RecordServerAssetTests, BytesThatDoNotMatchTheirDigestAreRefusedBothWays) {
    // An upload whose bytes are not the named content.
    const std::string digest = platform::foundation::Sha256::hash(std::string_view("expected")).hexString();
    platform::net::URLRequest request(
        *platform::foundation::URL::parse(server->url() + "/v1/" + kAssetContainer + "/assets/" + digest));
    request.httpMethod = "PUT";
    request.httpBody = platform::foundation::Data::fromString("something else");
    auto [body, response] = platform::net::URLSession().dataSync(request);
    EXPECT_EQ(response.statusCode, 400);
    EXPECT_NE(std::string(body.view()).find("do not match"), std::string::npos);
    // The refused upload must leave no file under the digest it claimed.
    EXPECT_FALSE(fs::exists(storedAssets() / digest));

    // A stored asset altered on the server's disk is refused at download; nothing is handed out.
    auto record = Record::make("Thumbnail", RecordID("t1"));
    record->setValue("image", Asset(write("a.jpg", "original")));
    database().save(*record);
    auto stored =
        storedAssets() / platform::foundation::Sha256::hash(std::string_view("original")).hexString();
    // Without write permission the stream below would fail silently and the stored bytes would
    // stay as they were.
    fs::permissions(stored, fs::perms::owner_write, fs::perm_options::add);
    // Both texts are eight bytes long, so a check of the size alone would not notice the change.
    std::ofstream(stored, std::ios::binary) << "altered!";
    auto before = filesIn(fetchFolder());
    auto results = database().records({RecordID("t1")});
    ASSERT_EQ(results.size(), 1u);
    // The failure belongs to the one record; the fetch as a whole still returns its list of
    // results.
    ASSERT_TRUE(results[0].second.error);
    EXPECT_EQ(results[0].second.error->code(), Error::Code::assetFileModified);
    EXPECT_EQ(filesIn(fetchFolder()), before);
}

} // namespace
