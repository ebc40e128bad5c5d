// A layer tree published by one process and shown by another: the producer helper
// (helpers/layer_producer.cpp) publishes, this test process imports and draws.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ipc/Wire.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/VideoLayer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

namespace fs = std::filesystem;
using graphics::Rect;

// Runs Qt events and the main executor's queue in turn on the calling thread. It returns as soon
// as `until` holds, or in silence when the time is up, so callers that depend on the condition
// check it again afterwards.
void pump(double seconds, const std::function<bool()>& until = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        core::MainExecutor::shared().runPending();
        if (until && until()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The producer helper at the other end of a socket pair, as descriptor 3.
struct Producer {
    // -1 means there is no child left to kill or reap.
    pid_t pid = -1;
    int socket = -1;

    // EXPECT is used in here because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. If fork fails, pid stays -1 and the destructor leaves processes
    // alone.
    explicit Producer(const std::vector<std::string>& arguments) {
        int pair[2];
        // SOCK_SEQPACKET keeps message boundaries. SOCK_CLOEXEC closes the original descriptors at
        // exec, while the duplicate the child makes as descriptor 3 does not inherit the flag and
        // so reaches the helper.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        ipc::wire::sizeBuffers(pair[0]);
        ipc::wire::sizeBuffers(pair[1]);
        std::vector<std::string> argv{std::string(MARIVOLT_TEST_HELPER_DIR) + "/layer_producer"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pair[1], 3);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // execv wants a null-terminated array of mutable strings. The pointers lead into
            // `argv`, which must stay alive and unchanged until the exec.
            std::vector<char*> args;
            for (auto& a : argv) {
                args.push_back(a.data());
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(pair[1]);
        // The parent keeps just this end. With the other one closed here, the child's exit shows
        // up on this socket as a hang-up instead of a wait that runs to its timeout.
        socket = pair[0];
    }
    // Covers a test that leaves early through a failed ASSERT: a child not yet waited for is
    // killed and then reaped, so neither a running helper nor a zombie stays behind.
    ~Producer() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(socket);
    }
    // Gives the next message, or nothing when 15 seconds pass, poll fails or no frame can be read.
    std::optional<ipc::Message> receive() {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, 15000) != 1) {
            return std::nullopt;
        }
        auto frame = ipc::wire::receive(socket);
        if (!frame) {
            return std::nullopt;
        }
        return std::move(frame->message);
    }
    // Blocks until the child has ended and gives its exit code, or -1 if a signal ended it. Call
    // it once: it resets pid, and waitpid with -1 would wait for any child.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The number may be reused once the child is reaped, so the destructor must not send a
        // signal to it.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The host fills a view of 160 x 90, the size of the published root, and is drawn at scale 1. A
// pixel in the drawing therefore has the same coordinates as the point in the producer's tree.
struct Consumer {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 160, 90));
    std::shared_ptr<LayerHost> host = LayerHost::make();
    explicit Consumer(std::uint32_t context) {
        host->setFrame(Rect(0, 0, 160, 90));
        host->setContextId(context);
        root->layer()->addSublayer(host);
    }
    graphics::Image draw() { return Renderer::renderToImage(*root, 1); }
};

// Each channel may be off by at most 7 and alpha must be at least 248, which leaves room for
// rounding and colour conversion. Against red 255, a value of 248 passes and 247 does not.
bool isColour(graphics::Rgba8 c, int r, int g, int b) {
    return std::abs(c.r - r) < 8 && std::abs(c.g - g) < 8 && std::abs(c.b - b) < 8 && c.a > 247;
}

// The clip is made once per run folder and reused by the next test that asks. An empty path means
// that ffmpeg failed. Its 160 x 90 pixels match the trees it is shown in.
fs::path makeClip() {
    auto clip = test::runFolder() / "producer-clip.mp4";
    if (!fs::exists(clip)) {
        const std::string command =
            "/usr/bin/ffmpeg -hide_banner -loglevel error -f lavfi -i "
            "testsrc=size=160x90:rate=30:duration=2 -pix_fmt yuv420p -c:v libx264 -y '" +
            clip.string() + "'";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
    }
    return clip;
}

TEST(PublishedLayerTree, AnimatedTreeWithVideoAndHostedContextAcrossProcesses) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) {
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    const auto clip = makeClip();
    ASSERT_FALSE(clip.empty());
    Producer producer({"--video", clip.string(), "--animate", "--seconds", "2.5"});
    auto message = producer.receive();
    ASSERT_TRUE(message);
    auto& contexts = RemoteLayerContexts::shared();
    // The table is shared by the whole process and its count carries over from other tests, so
    // only differences mean anything. Reading it before the import keeps this producer's first
    // wakeups in the count.
    const auto wakeupsBefore = contexts.wakeups();
    const auto rootId = contexts.importContexts(*message);
    ASSERT_TRUE(rootId);

    // The frame lists the hosted context, which travelled with it.
    auto note = contexts.note(*rootId);
    ASSERT_TRUE(note);
    ASSERT_EQ(note->hosted.size(), 1u);
    const auto hostedId = note->hosted[0].context;
    EXPECT_TRUE(contexts.contains(hostedId));
    // The square covers x from 100 to 139 and y from 10 to 49, so of the pixels checked below
    // (120, 30) lies inside it and (150, 30) outside.
    EXPECT_EQ(note->hosted[0].frame, Rect(100, 10, 40, 40));
    EXPECT_EQ(note->rootSize, graphics::Size(160, 90));

    Consumer consumer(*rootId);
    std::vector<std::uint64_t> sequences;
    std::vector<graphics::Image> shots;
    const auto surface = contexts.surface(*rootId);
    // Eight samples 0.12 s apart take about one second, well within the 2.5 seconds passed to the
    // producer.
    for (int i = 0; i < 8; ++i) {
        pump(0.12);
        shots.push_back(consumer.draw());
        sequences.push_back(consumer.host->frameSequence());
    }
    const auto published = surface->sequence();
    const auto wakeups = contexts.wakeups() - wakeupsBefore;

    // Frames in sequence, one after another, and the eventfd woke us at most once per frame
    // (of the root and the hosted context together; the hosted one published once).
    for (std::size_t i = 1; i < sequences.size(); ++i) {
        EXPECT_GT(sequences[i], sequences[i - 1]) << "sample " << i;
    }
    // Several signals can be taken in one wakeup, so the lower bound is loose.
    EXPECT_GT(wakeups, 3u);
    EXPECT_LE(wakeups, published + contexts.surface(hostedId)->sequence());

    // The video moves; the hosted context is drawn here, over the owner's red, and never into
    // the owner's own pixels.
    const auto& last = shots.back();
    // One differing pixel is enough. The search stays left of x = 80, clear of the hosted square,
    // so only the owner's side of the picture can satisfy it.
    bool videoMoved = false;
    for (int y = 0; y < 90 && !videoMoved; y += 3) {
        for (int x = 0; x < 80; x += 3) {
            videoMoved = videoMoved || shots.front().pixel(x, y) != last.pixel(x, y);
        }
    }
    EXPECT_TRUE(videoMoved);
    EXPECT_TRUE(isColour(last.pixel(120, 30), 0, 0, 255));
    EXPECT_TRUE(isColour(last.pixel(150, 30), 255, 0, 0));
    // Read straight from the shared surface, before any host composes it: the pixel that was blue
    // in the consumer's drawing is still red here.
    graphics::SharedSurfaceReader::Frame own;
    ASSERT_EQ(surface->read(own), graphics::SharedSurfaceReader::Outcome::frame);
    EXPECT_TRUE(isColour(own.image.pixel(120, 30), 255, 0, 0));
    EXPECT_EQ(consumer.host->hostedLayers().size(), 1u);

    // The producer ends: its contexts leave the table and nothing is drawn any more.
    EXPECT_EQ(producer.wait(), 0);
    pump(2, [&] { return !contexts.contains(*rootId) && !contexts.contains(hostedId); });
    EXPECT_FALSE(contexts.contains(*rootId));
    EXPECT_FALSE(contexts.contains(hostedId));
    // Lets work queued by the removal run before the view is drawn again.
    pump(0.1);
    const auto after = consumer.draw();
    // Alpha 0 at a point in the hosted square and at one in the root's own area shows that neither
    // context leaves its last frame behind.
    EXPECT_EQ(after.pixel(120, 30).a, 0);
    EXPECT_EQ(after.pixel(20, 45).a, 0);
}

// Without a video or animation the producer has nothing new to publish, and the test needs no
// ffmpeg.
TEST(PublishedLayerTree, AStillTreeWakesTheConsumerNever) {
    Producer producer({"--seconds", "2"});
    auto message = producer.receive();
    ASSERT_TRUE(message);
    auto& contexts = RemoteLayerContexts::shared();
    const auto rootId = contexts.importContexts(*message);
    ASSERT_TRUE(rootId);
    Consumer consumer(*rootId);
    consumer.draw(); // the hosted context's layer follows the first frame drawn
    pump(0.3);       // whatever was signalled before the import is taken
    const auto wakeups = contexts.wakeups();
    const auto sequence = contexts.surface(*rootId)->sequence();
    pump(1.0);
    EXPECT_EQ(contexts.wakeups(), wakeups);
    // An unchanged sequence shows that nothing was published at all, rather than that a published
    // frame failed to wake this process.
    EXPECT_EQ(contexts.surface(*rootId)->sequence(), sequence);
    // The pumps take about 1.3 of the 2 seconds given to the producer, so its contexts are still
    // there to be drawn.
    const auto shot = consumer.draw();
    EXPECT_TRUE(isColour(shot.pixel(20, 45), 255, 0, 0));
    EXPECT_TRUE(isColour(shot.pixel(120, 30), 0, 0, 255));
    EXPECT_EQ(producer.wait(), 0);
}

TEST(PublishedLayerTree, ImportRefusesMalformedMessagesAndNonEventDescriptors) {
    auto context = RemoteLayerContext::make({});
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 4, 4));
    context->setLayer(root);
    ASSERT_TRUE(context->publishIfChanged());
    EXPECT_FALSE(context->publishIfChanged()); // nothing changed
    auto own = context->exportMessage();
    ASSERT_TRUE(own);
    // The cases below rely on this count: one replaces the descriptor at index 1, another names
    // index 7, which must be out of range.
    ASSERT_EQ(own->descriptors.size(), 2u);
    // The same surface under an id this process does not know yet.
    auto good = *own;
    // The root must name a context in the list, so both ids change together. Changing the root
    // alone is the `rootMissing` case.
    good.body["root"] = std::int64_t(4242);
    good.body["contexts"].array()->at(0).dictionary()->at("id") = std::int64_t(4242);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    auto withPipe = good;
    // Only the write end is closed by hand below, since the read end has been handed to `adopt`.
    withPipe.descriptors[1] = ipc::FileDescriptor::adopt(pipe[0]);
    ::close(pipe[1]);
    auto wrongIndex = good;
    wrongIndex.body["contexts"].array()->at(0).dictionary()->at("surface") = std::int64_t(7);
    auto rootMissing = good;
    rootMissing.body["root"] = std::int64_t(12345);
    auto zero = good;
    zero.body["root"] = std::int64_t(0);
    auto& contexts = RemoteLayerContexts::shared();
    // Every bad message still lists context 4242. A refusal must not leave it half imported, or
    // the good message afterwards would meet an entry that already exists.
    for (auto* bad : {&withPipe, &wrongIndex, &rootMissing, &zero}) {
        EXPECT_FALSE(contexts.importContexts(*bad));
        EXPECT_FALSE(contexts.contains(4242));
    }
    EXPECT_EQ(contexts.importContexts(good), 4242u);
    EXPECT_TRUE(contexts.contains(4242));
    // Leaves the shared table without the invented id for tests that run later.
    contexts.remove(4242);
    // Its own context is live already: importing it again keeps the surface it has.
    const auto before = contexts.surface(context->contextId());
    EXPECT_EQ(contexts.importContexts(*own), context->contextId());
    EXPECT_EQ(contexts.surface(context->contextId()), before);
    context->invalidate();
    EXPECT_FALSE(RemoteLayerContexts::shared().contains(context->contextId()));
}

TEST(PublishedFrameNote, RoundTripsAndRefusesTruncatedOrForeignBytes) {
    // The two hosted entries differ in every field, so swapped or repeated entries would show in
    // the comparison.
    PublishedFrameNote note{
        {160, 90}, true, {{5, Rect(1, 2, 3, 4), true, 0.5}, {9, Rect(0, 0, 10, 10), false, 1}}};
    const auto bytes = note.encoded();
    auto back = PublishedFrameNote::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rootSize, note.rootSize);
    EXPECT_TRUE(back->opaque);
    EXPECT_EQ(back->hosted, note.hosted);
    // A note of the first version (no flags after the root's size) still reads, as not opaque.
    auto first = bytes;
    // Byte 4 holds the version. Bytes 24 to 27 are the flags, and cutting them out moves the
    // hosted entries and their count up by four, where the first version had them.
    first[4] = 1;
    first.erase(first.begin() + 24, first.begin() + 28);
    auto old = PublishedFrameNote::decode(first);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->opaque);
    EXPECT_EQ(old->hosted, note.hosted);
    // Five good copies, each spoiled in one way, so a refusal can be put down to that one change.
    std::vector<std::vector<std::uint8_t>> bad(5, bytes);
    bad[0].resize(bytes.size() - 1); // truncated
    bad[1][0] = 'X';                 // foreign
    bad[2][30] = 0xFF;               // a count the bytes cannot hold
    bad[2][31] = 0xFF;
    // Empty input has to be refused without reading a header from it.
    bad[3].clear();
    bad[4][4] = 3; // a version this reader does not know
    for (const auto& bytesOfCase : bad) {
        EXPECT_FALSE(PublishedFrameNote::decode(bytesOfCase));
    }
}

// A video over the whole tree is the frame: copied as the picture it is and marked opaque, so a
// host shows it without drawing what lies beneath. Anything drawn over it is painted as before.
TEST(PublishedLayerTree, AVideoCoveringTheTreeIsPublishedAsItsPictureAndShownAsTheWindowsPicture) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) {
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    const auto clip = makeClip();
    ASSERT_FALSE(clip.empty());
    auto context = RemoteLayerContext::make({});
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 160, 90));
    root->setBackgroundColor(graphics::Color::sRGB(1, 0, 0));
    auto video = VideoLayer::make();
    video->setFrame(root->bounds());
    // Stretches the clip to the layer's frame whatever its proportions, so no strip of the red
    // root shows beside it.
    video->setVideoGravity(media::VideoGravity::resize);
    root->addSublayer(video);
    auto player = media::QueuePlayer::make();
    // The clip lasts two seconds and the wait below up to five, so it is looped to keep pictures
    // coming.
    auto looper = media::PlayerLooper::make(
        player, media::PlayerItem::make(media::URLAsset::make("file://" + fs::absolute(clip).string())));
    video->setPlayer(player);
    player->play();
    context->setLayer(root);
    pump(5, [&] { return context->picturesCopied() > 0; });
    // Pausing holds the video on one picture, so that the `picture` fetched below can be compared
    // with the frame of every case.
    player->pause();
    ASSERT_GT(context->picturesCopied(), 0u);

    // The consumer's side, in this process: a window's content view hosting the context.
    auto view = std::make_shared<View>(Rect(0, 0, 160, 90));
    auto host = LayerHost::make();
    host->setFrame(view->bounds());
    host->setContextId(context->contextId());
    view->layer()->addSublayer(host);
    auto surface = RemoteLayerContexts::shared().surface(context->contextId());
    ASSERT_TRUE(surface);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool sole; // the frame is the video's picture, opaque, and the window's whole picture
        // Called only when `sole` is false. The other cases leave it empty and are compared byte
        // for byte with the video's picture instead.
        std::function<bool(const graphics::Image& frame, const graphics::Image& picture)> painted = {};
    };
    auto overlay = Layer::make();
    overlay->setFrame(Rect(10, 10, 20, 20));
    overlay->setBackgroundColor(graphics::Color::sRGB(0, 0, 1));
    // The order matters, as each change acts on the tree the previous case left: the third removes
    // the square the second added, and the fourth undoes the third's opacity.
    const Case cases[] = {
        {"the video alone", [] {}, true},
        {"a square over the video", [&] { root->addSublayer(overlay); }, false,
         [](const graphics::Image& frame, const graphics::Image&) {
             return isColour(frame.pixel(20, 20), 0, 0, 255);
         }},
        {"the square gone, the video faded over the red",
         [&] { overlay->removeFromSuperlayer(), video->setOpacity(0.5); }, false,
         [](const graphics::Image& frame, const graphics::Image& picture) {
             const auto video = picture.pixel(80, 45);
             // Half the video over half the red: a video pixel with red 100 should come out near
             // (100 + 255) / 2 = 177.
             return std::abs(frame.pixel(80, 45).r - (video.r + 255) / 2) < 8;
         }},
        {"the video at full opacity again", [&] { video->setOpacity(1); }, true},
        {"the video short of the tree's right edge", [&] { video->setFrame(Rect(0, 0, 150, 90)); }, false,
         [](const graphics::Image& frame, const graphics::Image&) {
             // The video now ends at x = 150, so the root's red must show at 155.
             return isColour(frame.pixel(155, 45), 255, 0, 0);
         }},
    };
    const auto picture = video->pictureCovering(160, 90);
    ASSERT_TRUE(picture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        context->setContentsScale(2),
            context->setContentsScale(1); // publish even when the tree looks the same
        // Taken just before publishing, so a covering video must add exactly one copy and a
        // painted frame none.
        const auto copied = context->picturesCopied();
        ASSERT_TRUE(context->publishIfChanged());
        EXPECT_EQ(context->picturesCopied(), copied + (c.sole ? 1 : 0));
        graphics::SharedSurfaceReader::Frame frame;
        ASSERT_EQ(surface->read(frame), graphics::SharedSurfaceReader::Outcome::frame);
        auto note = PublishedFrameNote::decode(frame.note);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->opaque, c.sole);
        if (c.sole) {
            for (int y = 0; y < 90; y += 7) {
                // Compares 160 pixels of four bytes and leaves out any padding at the end of a
                // row.
                EXPECT_EQ(std::memcmp(frame.image.row(y), picture->row(y), 160 * 4), 0) << "row " << y;
            }
        } else {
            EXPECT_TRUE(c.painted(frame.image, *picture));
        }
        // No events are pumped in this loop, so the host is marked for display by hand before the
        // view is asked for its picture.
        host->setNeedsDisplay();
        auto shown = Renderer::solePicture(*view, core::defaultClock().now(), 1);
        EXPECT_EQ(shown != nullptr, c.sole);
        if (shown) {
            EXPECT_EQ(std::memcmp(shown->row(45), frame.image.row(45), 160 * 4), 0);
        }
    }
    // A host that does not cover its view plainly is no picture of it.
    video->setFrame(root->bounds());
    context->setContentsScale(2), context->setContentsScale(1);
    ASSERT_TRUE(context->publishIfChanged());
    EXPECT_TRUE(Renderer::solePicture(*view, core::defaultClock().now(), 1));
    // The published frame is still opaque and whole, but the bottom ten rows of the view are now
    // uncovered, so the frame alone no longer makes up the view's picture.
    host->setFrame(Rect(0, 0, 160, 80));
    EXPECT_FALSE(Renderer::solePicture(*view, core::defaultClock().now(), 1));
    context->invalidate();
}

} // namespace
} // namespace platform::ui
