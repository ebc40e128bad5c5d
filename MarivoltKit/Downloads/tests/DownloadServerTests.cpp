/*
 * Runs DownloadManager in this process against a separate cloud server process loaded with the
 * catalog seed, so that real transfers are tested. Setup starts the server first, because the
 * client's settings need its URL, and only then builds the managers. A shared helper subscribes to
 * the registry, runs one download on the main executor and returns its states, fractions and
 * outcome. One test compares the received files with the digests in the seed, twice over; the
 * other cancels a large transfer and looks in the client's fetch folder for a complete copy.
 */
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Downloads/DownloadManager.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
namespace fs = std::filesystem;
using State = DownloadOperation::State;

namespace {

const fs::path kSeedFolder = fs::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
constexpr const char* kWallpaper = "seed-aurora-drift";

// The SHA-256 the seed declares for each record's asset, by record name.
std::map<std::string, std::string> seededDigests() {
    // Reads the expected digests from the seed itself, so the test doesn't need changing when the
    // catalog's files do. Fields that aren't assets are skipped, and a record with several assets
    // would keep just the last digest.
    std::ifstream in(kSeedFolder / "records.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::map<std::string, std::string> digests;
    for (const auto& record : foundation::parseJson(text)) {
        for (const auto& [key, field] : record["fields"].items()) {
            if (field["type"] == "asset") {
                digests[record["recordID"]["recordName"].get<std::string>()] =
                    field["value"]["sha256"].get<std::string>();
            }
        }
    }
    return digests;
}

// A download manager in this process over a marivolt-cloudd loaded with the default catalog.
class DownloadServerTests : public ::testing::Test {
public:
    // A failed assertion here skips the test body but not TearDown, which copes because resetting
    // an empty pointer does nothing.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSeedFolder / "seed.json")) << kSeedFolder;
        server_.emplace(folder_.path() / "server", "_localUser",
                        std::vector<std::string>{"--seed", kSeedFolder.string()});
        cloud::ContainerSettings settings;
        settings.serverURL = server_->url();
        // Points into the temporary folder, where nothing here writes a token, so a token file
        // elsewhere on the machine isn't picked up.
        settings.tokenFile = folder_.path() / "no-token.json";
        // Kept apart from the server's folder, so that what copiesOf finds under it was written by
        // the client side.
        settings.folder = folder_.path() / "client";
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudKit_ = std::make_unique<CloudKitManager>();
        manager_ = std::make_unique<DownloadManager>(*cloudKit_, [] { return DownloadProfileContext{}; });
    }
    // The managers are released while the server still runs; the server goes later, with the
    // fixture's members.
    void TearDown() override {
        manager_.reset();
        cloudKit_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    struct Observed {
        std::vector<State> states;
        std::vector<double> fractions;
        std::optional<DownloadManager::Result> result;
        std::exception_ptr error;
    };
    // Downloads `id`, recording its operation's states and fractions; `onProgress` runs with
    // each reported value.
    Observed download(const std::string& id, std::function<void(double)> onProgress = {}) {
        Observed observed;
        std::vector<platform::reactive::AnyCancellable> watches;
        auto registry =
            manager_->downloadsPublisher().sink([&](const DownloadManager::Operations& operations) {
                // The registry publishes again when the operation is removed, so an empty list of
                // watches marks the first sight of it. That keeps the states and fractions from
                // being recorded twice.
                if (watches.empty() && operations.count(id)) {
                    auto operation = operations.at(id);
                    watches.push_back(
                        operation->statePublisher().sink([&](State s) { observed.states.push_back(s); }));
                    watches.push_back(
                        operation->fractionCompletedPublisher().sink([&](std::optional<double> value) {
                            // Leaves out the empty value delivered on subscribing, so the list
                            // holds reported fractions only.
                            if (value) {
                                observed.fractions.push_back(*value);
                            }
                        }));
                }
            });
        // Capturing by reference relies on this function pumping the executor until the task is
        // done, before its locals go.
        auto handle = core::spawnOnMain([&]() -> core::Task<DownloadManager::Result> {
            co_return co_await manager_->download(id, false, [&](double value) {
                if (onProgress) {
                    onProgress(value);
                }
            });
        });
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
        core::MainExecutor::shared().runUntilIdle();
        try {
            observed.result = handle.result();
        } catch (...) {
            observed.error = std::current_exception();
        }
        return observed;
    }

    // Removes the engine's fetched files of an asset; gives how many of them were whole.
    int copiesOf(const std::string& digest, std::uintmax_t size) {
        const fs::path fetched =
            folder_.path() / "client" / (std::string(CloudKitManager::containerIdentifier) + ".fetched");
        int whole = 0;
        // With an error code the directory iterator doesn't throw: a fetch folder that doesn't
        // exist gives an empty loop and a count of zero.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fetched, error)) {
            const std::string name = entry.path().filename().string();
            // Matches names that end in the digest. The length is tested first because the
            // subtraction is unsigned and would wrap around for a shorter name.
            if (name.size() >= digest.size() &&
                name.compare(name.size() - digest.size(), digest.size(), digest) == 0) {
                // Only a file of the full size counts, but one of any size is removed, so the next
                // call counts from nothing.
                whole += fs::file_size(entry.path(), error) == size ? 1 : 0;
                fs::remove(entry.path(), error);
            }
        }
        return whole;
    }

    foundation::TemporaryDirectory folder_{"kit-downloads-server"};
    std::optional<cloudtest::ServerProcess> server_;
    std::unique_ptr<CloudKitManager> cloudKit_;
    std::unique_ptr<DownloadManager> manager_;
};

// The second round shows that the files handed out are the caller's own: after they are deleted,
// the same wallpaper has to arrive complete once more.
TEST_F(DownloadServerTests, ASeededWallpaperArrivesWholeAgainAfterItsFilesAreDeleted) {
    const auto digests = seededDigests();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first download" : "after deleting the files");
        auto observed = download(kWallpaper);
        ASSERT_TRUE(observed.result) << CloudKitError::describe(observed.error);
        EXPECT_EQ(observed.states,
                  (std::vector<State>{State::pending, State::downloading, State::completed}));
        ASSERT_FALSE(observed.fractions.empty());
        EXPECT_TRUE(std::is_sorted(observed.fractions.begin(), observed.fractions.end()));
        EXPECT_EQ(observed.fractions.back(), 1.0);

        const auto& payload = observed.result->payload;
        const std::string wallpaper = kWallpaper;
        // Pairs seed record names with payload members; the wallpaper's main asset is stored under
        // the suffix "-video".
        std::vector<std::pair<std::string, std::optional<fs::path>>> files = {
            {wallpaper + "-thumbnail", payload.thumbnailURL},
            {wallpaper + "-video", payload.assetURL},
            {wallpaper + "-large-thumbnail", payload.largeThumbnailURL},
            {wallpaper + "-preview", payload.previewURL},
        };
        for (const auto& [record, file] : files) {
            SCOPED_TRACE(record);
            ASSERT_TRUE(file);
            ASSERT_TRUE(digests.count(record));
            EXPECT_EQ(foundation::Sha256::hashFile(*file).hexString(), digests.at(record));
        }
        // Also ties the file to the checksum field of the wallpaper record, separately from the
        // digest in the seed.
        EXPECT_EQ(foundation::Sha256::hashFile(payload.assetURL).hexString(),
                  *payload.record->valueForKey("checksum")->string());

        // What the catalog manager does once it installed the wallpaper.
        manager_->finish(kWallpaper, observed.result->operation);
        // Finish freed the id for the next round, and removing the files means round two can't
        // pass on what round one left behind.
        for (const auto& file : payload.files()) {
            fs::remove(file);
        }
    }
}

TEST_F(DownloadServerTests, CancellingALargeDownloadStopsItsTransfer) {
    // A wallpaper with a 64 MiB asset.
    constexpr std::size_t kSize = 64u << 20;
    const fs::path big = folder_.path() / "big.mov";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1 << 20, '\0');
        // Writes 64 blocks of 1 MiB. The fill letter repeats after 26 blocks, so block 0 and block
        // 26 are both 'a'; the block number in the first byte still makes them differ.
        for (std::size_t i = 0; i < kSize / block.size(); ++i) {
            std::fill(block.begin(), block.end(), static_cast<char>('a' + i % 26));
            block[0] = static_cast<char>(i);
            out << block;
        }
    }
    const fs::path thumb = folder_.path() / "thumb.jpg";
    std::ofstream(thumb, std::ios::binary) << "thumbnail";
    auto asset = cloud::Record::make("Asset", cloud::RecordID("big-video"));
    asset->setValue("resource", cloud::Asset(big));
    auto thumbnail = cloud::Record::make("Thumbnail", cloud::RecordID("big-thumbnail"));
    thumbnail->setValue("image", cloud::Asset(thumb));
    auto wallpaper = cloud::Record::make("Marivolt", cloud::RecordID("big"));
    wallpaper->setValue("thumbnail", cloud::Reference(thumbnail->recordID()));
    wallpaper->setValue("asset", cloud::Reference(asset->recordID()));
    cloudKit_->database().modifyRecords({thumbnail, asset, wallpaper}, {});
    // The save hands back the stored records with their assets: drop that copy.
    const std::string digest = foundation::Sha256::hashFile(big).hexString();
    // Checks that one full copy was there as well as removing it. The count at the end would mean
    // little if the search could not find a copy that exists.
    EXPECT_EQ(copiesOf(digest, kSize), 1);

    bool cancelled = false;
    auto start = std::chrono::steady_clock::now();
    auto observed = download("big", [&](double value) {
        // Cancels once, on a value strictly between 0 and 1, so some of the transfer is done and
        // some remains. At 1.0 there would be nothing left to stop.
        if (!cancelled && value > 0.0 && value < 1.0) {
            cancelled = true;
            manager_->cancel("big");
        }
    });
    auto took = std::chrono::steady_clock::now() - start;
    // If no value in between was ever reported, nothing was cancelled and the checks below would
    // prove nothing.
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(observed.error);
    try {
        std::rethrow_exception(observed.error);
    } catch (const CloudKitError& error) {
        EXPECT_EQ(error.kind(), CloudKitError::Kind::cancelled) << error.what();
    }
    EXPECT_EQ(observed.states.back(), State::cancelled);
    EXPECT_TRUE(manager_->downloads().empty());
    ASSERT_FALSE(observed.fractions.empty());
    EXPECT_LT(observed.fractions.back(), 1.0);
    EXPECT_LT(took, 10s);
    // The transfer stopped part way: the engine's fetch folder holds no whole copy of the asset
    // (a transfer cut short removes its file; one left to run would have written all of it).
    core::MainExecutor::shared().runUntil([] { return false; }, 200ms);
    // The pump above has a condition that is never true, so it runs for its full 200 ms; this then
    // waits for the engine's remaining work, giving a transfer that wrongly went on time to show
    // up.
    cloudKit_->database().waitUntilIdle();
    EXPECT_EQ(copiesOf(digest, kSize), 0);
}

} // namespace
