// The editor's screens: the source-and-output table's texts as plain C++, the inspector's
// create-button, size and link rules, the canvas's drop handling, and both panes in a real
// offscreen window, driven by events (the toolbar's create button, the audio button's identity,
// the slider, the disabled controls while creating, the automatic thumbnail).

#include "MarivoltEditor/Views/DetailTexts.hpp"
#include "MarivoltEditor/Views/EditorAssetView.hpp"
#include "MarivoltEditor/Views/EditorInspectorView.hpp"
#include "MarivoltEditor/Views/SourceAssetInfoTable.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSubtitle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace marivolt::test {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;

// ---- The table's texts ----

TEST(SourceDetailTexts, ZeroFactsReadAsZerosAndUnknowns) {
    // The rows have fixed places, on which the tests below rely: 0 picture size, 1 frame rate, 2
    // bit rate, 3 codec, 4 audio, 5 duration.
    const auto rows = detailRows({}, {}, false, std::nullopt, true, "en");
    const std::vector<std::string> source{rows[0].source, rows[1].source, rows[2].source,
                                          rows[3].source, rows[4].source, rows[5].source};
    EXPECT_EQ(source, (std::vector<std::string>{"0\u00D70", "0.0 fps", "Unknown", "Unknown", "No Audio", "0:00"}));
    EXPECT_EQ(rows[4].target, "No Audio") << "no audio whatever includeAudio says";
    // The target codec does not depend on the facts, so it reads the same even when nothing is
    // known about the source.
    EXPECT_EQ(rows[3].target, "HEVC");
    EXPECT_EQ(rows[2].target, "0.0 Mbps");
}

TEST(SourceDetailTexts, CellsFollowTheFactsAndTheAudioChoice) {
    // Each case checks one row of the table, chosen by `row`, in both its source and its target
    // column.
    struct Case {
        const char* what;
        SourceDetailFacts source;
        bool trimmed;
        std::optional<double> trimmedDuration;
        bool includeAudio;
        std::size_t row;
        std::string sourceText;
        std::string targetText;
    };
    // The track's rate is 0 here, so the source's rate is worked out from size and duration:
    // 12,500,000 bytes times 8 bits over 10 s gives 10.0 Mbps.
    SourceDetailFacts averaged{1920, 1080, 30, 0, 10, 12'500'000, "avc1", true};
    SourceDetailFacts empty = averaged;
    // Without a size there is nothing to average, and the cell reads 0.0 Mbps. The target cell is
    // unaffected, since its 8.0 comes from the 8,000,000 in the output facts.
    empty.fileSize = 0;
    SourceDetailFacts measured = averaged;
    // A rate given for the track wins over the average: 15.5 is shown although size and duration
    // would still give 10.0.
    measured.bitrate = 15'500'000;
    SourceDetailFacts long12 = averaged;
    // 65 s reads 1:05. The target follows the trimmed duration when there is one, so 12.4 s reads
    // 0:12, and falls back to the source's when a trim has no duration yet.
    long12.duration = 65;
    const Case cases[] = {
        {"a file's average rate", averaged, false, {}, true, 2, "10.0 Mbps", "8.0 Mbps"},
        {"no size, a duration", empty, false, {}, true, 2, "0.0 Mbps", "8.0 Mbps"},
        {"the track's rate", measured, false, {}, true, 2, "15.5 Mbps", "8.0 Mbps"},
        {"audio kept", averaged, false, {}, true, 4, "Audio", "Audio"},
        {"audio muted", averaged, false, {}, false, 4, "Audio", "Muted"},
        {"trimmed without an asset", long12, true, std::nullopt, true, 5, "1:05", "1:05"},
        {"trimmed to 12.4 s", long12, true, 12.4, true, 5, "1:05", "0:12"},
        {"the codec", averaged, false, {}, true, 3, "avc1", "HEVC"},
    };
    for (const auto& c : cases) {
        const auto rows = detailRows(c.source, {1920, 1080, 30, 8'000'000}, c.trimmed, c.trimmedDuration,
                                     c.includeAudio, "en");
        EXPECT_EQ(rows[c.row].source, c.sourceText) << c.what;
        EXPECT_EQ(rows[c.row].target, c.targetText) << c.what;
    }
}

TEST(SourceDetailTexts, FrameRatesHaveOneDigitInTheLocale) {
    // 29.97 is rounded to one digit, giving 30.0, and the locale decides the decimal sign: a point
    // for "en", a comma for "de".
    SourceDetailFacts source{1920, 1080, 29.97, 0, 7, 0, "hvc1", false};
    EXPECT_EQ(detailRows(source, {}, false, {}, true, "en")[1].source, "30.0 fps");
    EXPECT_EQ(detailRows(source, {}, false, {}, true, "de")[1].source, "30,0 fps");
    EXPECT_EQ(detailRows(source, {}, false, {}, true, "en")[0].source, "1920\u00D71080");
    EXPECT_EQ(durationText(7), "0:07");
    EXPECT_EQ(durationText(65), "1:05");
    // 3725 s is 62 times 60 plus 5, and no hours are split off.
    EXPECT_EQ(durationText(3725), "62:05") << "minutes go past 59";
    // This function takes a fraction, 0.8 for 80%, while the encoder's quality setting is itself a
    // number up to 100.
    EXPECT_EQ(wholePercentText(0.8, "en"), "80%");
    // Sizes are counted in decimal megabytes of 1,000,000 bytes; with 1,048,576 the same size
    // would read about 572.
    EXPECT_EQ(fileSizeText(600'000'000, "en"), "600 MB");
}

// ---- The inspector's rules ----

CreateButtonInputs ready() {
    // The smallest set of inputs that enables the button: a video and a title, without publishing.
    // The cases below start from it, so each result comes from the change that the case makes.
    CreateButtonInputs in;
    in.hasCurrentAsset = true;
    in.title = "Dunes";
    return in;
}

TEST(EditorInspectorRules, TheCreateButtonIsDisabledByItsRulesInOrder) {
    struct Case {
        const char* what;
        std::function<void(CreateButtonInputs&)> change;
        bool disabled;
    };
    // Turns publishing on with everything it asks for. The publishing cases call this first and
    // then spoil or vary one input, so the expected answer can be put down to that input.
    auto publishing = [](CreateButtonInputs& in) {
        in.shouldPublish = true;
        in.hasCategory = true;
        in.hasThumbnail = true;
        in.tags = "nature,calm";
    };
    // Only an empty title blocks; three spaces count as a title. Category, thumbnail, tags and
    // size matter just when publishing. The size limit is inclusive: 600,000,000 bytes pass and
    // one more does not. Commas and spaces both separate tags, so "nature calm sky" is three valid
    // tags.
    const Case cases[] = {
        {"ready", [](CreateButtonInputs&) {}, false},
        {"creating", [](CreateButtonInputs& in) { in.isCreating = true; }, true},
        {"trimming", [](CreateButtonInputs& in) { in.isTrimming = true; }, true},
        {"exporting", [](CreateButtonInputs& in) { in.isExporting = true; }, true},
        {"no video", [](CreateButtonInputs& in) { in.hasCurrentAsset = false; }, true},
        {"empty title", [](CreateButtonInputs& in) { in.title.clear(); }, true},
        {"a title of spaces", [](CreateButtonInputs& in) { in.title = "   "; }, false},
        {"no publishing: nothing else looked at",
         [](CreateButtonInputs& in) {
             // Both values would disable the button when publishing: the tag has a single letter
             // and the size is over the limit.
             in.tags = "x";
             in.estimatedFileSize = 5'000'000'000;
         },
         false},
        {"publishing, all fit", publishing, false},
        {"publishing, no category", [&](CreateButtonInputs& in) { publishing(in); in.hasCategory = false; }, true},
        {"publishing, no thumbnail", [&](CreateButtonInputs& in) { publishing(in); in.hasThumbnail = false; }, true},
        {"tags of one letter", [&](CreateButtonInputs& in) { publishing(in); in.tags = "a,b"; }, true},
        {"a tag with a digit", [&](CreateButtonInputs& in) { publishing(in); in.tags = "nature,calm2"; }, true},
        {"six tags", [&](CreateButtonInputs& in) { publishing(in); in.tags = "aa,bb,cc,dd,ee,ff"; }, true},
        {"one tag three times", [&](CreateButtonInputs& in) { publishing(in); in.tags = "calm,calm,calm"; }, true},
        {"spaces as separators", [&](CreateButtonInputs& in) { publishing(in); in.tags = "nature calm sky"; }, false},
        {"at the limit", [&](CreateButtonInputs& in) { publishing(in); in.estimatedFileSize = 600'000'000; }, false},
        {"one byte over", [&](CreateButtonInputs& in) { publishing(in); in.estimatedFileSize = 600'000'001; }, true},
    };
    for (const auto& c : cases) {
        // Inputs are built anew for each case, so no change carries over to the next one.
        auto in = ready();
        c.change(in);
        EXPECT_EQ(EditorInspectorView::isCreateDisabled(in), c.disabled) << c.what;
    }
}

TEST(EditorInspectorRules, TheSizeMessageNamesTheTruncatedFigures) {
    auto in = ready();
    in.shouldPublish = true;
    // 600,000,001 bytes are 600.000001 MB. The figure is cut to whole megabytes, which is why the
    // message can name 600 MB twice although the limit is exceeded.
    in.estimatedFileSize = 600'000'001;
    EXPECT_EQ(EditorInspectorView::fileSizeLimitMessage(in),
              "Estimated file size (600 MB) exceeds the 600 MB limit. Try lowering the quality or trimming the video.");
    in.estimatedFileSize = 600'000'000;
    EXPECT_EQ(EditorInspectorView::fileSizeLimitMessage(in), "");
    // Passthrough at 100 percent raises the limit to 1,200,000,000 bytes. Both conditions are
    // needed, as the direct calls below show: 99.9 with passthrough, or 100 without it, keeps the
    // limit of 600,000,000.
    in.isPassthrough = true;
    in.compressionPercentage = 100;
    in.estimatedFileSize = 1'200'000'001;
    EXPECT_EQ(EditorInspectorView::fileSizeLimitMessage(in),
              "Estimated file size (1200 MB) exceeds the 1200 MB limit. Try lowering the quality or trimming the "
              "video.");
    in.shouldPublish = false;
    EXPECT_EQ(EditorInspectorView::fileSizeLimitMessage(in), "") << "without publishing no banner";
    EXPECT_EQ(EditorInspectorView::fileSizeLimit(true, 99.9), 600'000'000);
    EXPECT_EQ(EditorInspectorView::fileSizeLimit(false, 100), 600'000'000);
    EXPECT_EQ(EditorInspectorView::fileSizeLimit(true, 100), 1'200'000'000);
    EXPECT_EQ(EditorInspectorView::createButtonTitle(true), "Create & Submit");
    EXPECT_EQ(EditorInspectorView::createButtonTitle(false), "Create");
}

TEST(EditorInspectorRules, LinkAddressesAreStoredInTheirWebForm) {
    // Surrounding white space goes, a missing scheme becomes https, and http is turned into https
    // wherever it occurs, even inside a query. An address with another scheme or with no host is
    // stored as empty text, so callers have to expect an empty result for input that was not
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"example.com", "https://example.com"},
        {"  example.com/art \n", "https://example.com/art"},
        {"https://example.com", "https://example.com"},
        {"http://example.com/?next=http://other.org", "https://example.com/?next=https://other.org"},
        {"://example.com", "https://example.com"},
        {"ftp://example.com", ""},
        {"mailto:someone", ""},
        {"https://", ""},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(EditorInspectorView::normalizeLinkURL(typed), stored) << typed;
    // The scheme is matched without regard to case, and plain http counts as valid here, although
    // the stored form uses https.
    EXPECT_TRUE(EditorInspectorView::isValidWebURL("HTTP://example.com"));
    // The third slash starts the path, which leaves the host empty.
    EXPECT_FALSE(EditorInspectorView::isValidWebURL("https:///path"));
}

TEST(EditorInspectorRules, LengthsCountUserPerceivedCharacters) {
    std::string pasted;
    for (int i = 0; i < 149; ++i)
        pasted += "a";
    // The emoji goes in front so that it lies in the part that is kept. It consists of two code
    // points of four bytes each.
    pasted = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + pasted; // a thumbs-up with a skin tone: one character
    const auto kept = EditorInspectorView::prefixCharacters(pasted, EditorInspectorView::descriptionLimit);
    // 100 characters are kept: the emoji, 8 bytes long, and 99 letters. Counting bytes would leave
    // only 92 letters, and counting code points 98.
    EXPECT_EQ(kept.size(), 8u + 99u);
    // 25 letters go in and 20 come out, so the cut falls after "t".
    const auto title = EditorInspectorView::prefixCharacters("abcdefghijklmnopqrstuvwxy", EditorInspectorView::linkTitleLimit);
    EXPECT_EQ(title, "abcdefghijklmnopqrst");
    EXPECT_EQ(EditorInspectorView::prefixCharacters("short", 20), "short");
}

// ---- The canvas's pure rules ----

TEST(EditorCanvasRules, SizesWarningsAndTheEstimateLine) {
    // The size itself may equal the limit; the warning starts one byte above it, for the ordinary
    // and the raised limit alike.
    EXPECT_FALSE(EditorAssetView::showsSizeWarning(true, 600'000'000, EditorAssetView::fileSizeLimit(false, 80)));
    EXPECT_TRUE(EditorAssetView::showsSizeWarning(true, 600'000'001, EditorAssetView::fileSizeLimit(false, 80)));
    EXPECT_FALSE(EditorAssetView::showsSizeWarning(true, 1'200'000'000, EditorAssetView::fileSizeLimit(true, 100)));
    EXPECT_TRUE(EditorAssetView::showsSizeWarning(true, 1'200'000'001, EditorAssetView::fileSizeLimit(true, 100)));
    EXPECT_FALSE(EditorAssetView::showsSizeWarning(false, 5'000'000'000, 600'000'000)) << "never without publishing";
    // 1,234,567,890 bytes are 1234.57 MB; the line cuts this to 1234 and does not round up.
    EXPECT_EQ(EditorAssetView::estimateLine(1'234'567'890),
              "🔍 UI received estimatedOutputFileSize change: 1234567890 bytes (1234MB)");
    // Without an inset the first placement is used even on system 26. Only with an inset does the
    // system version choose between the second and the third.
    EXPECT_EQ(EditorAssetView::toolbarVariant(0, 26), 1);
    EXPECT_EQ(EditorAssetView::toolbarVariant(270, 15), 2);
    EXPECT_EQ(EditorAssetView::toolbarVariant(270, 26), 3);
    EXPECT_NE(EditorAssetView::hintText().find("Trim \xF4\x80\x89\x88 tool"), std::string::npos);
}

// ---- In a window ----

class EditorViewsWindowTest : public ::testing::Test {
protected:
    // Unlike the session tests, this SetUp does not ask for ffmpeg. Only the create test makes a
    // real movie, and it asks for itself, so the others also run without the tool.
    void SetUp() override {
        MarivoltEditor::Configuration configuration;
        configuration.clock = &clock_;
        configuration.player.clock = &clock_;
        // The session's encodes reach the real encoder, at once or, while a test holds them,
        // when it releases them.
        configuration.startEncode = [this](MarivoltEditor::AssetPtr asset, std::string url,
                                           EncodingCallback callback) {
            // `editor_` is read when an encode starts, not when the lambda is made. That matters
            // because the member is assigned only after the configuration has been filled in.
            if (!holdEncodes_) {
                editor_->videoEncoder()->encodeVideo(std::move(asset), std::move(url), std::move(callback));
                return;
            }
            // The lambda keeps its own copies of the asset, address and callback, as the arguments
            // of the call are gone by the time the encode is released.
            held_.push_back([this, asset, url, callback] { editor_->videoEncoder()->encodeVideo(asset, url, callback); });
        };
        editor_ = MarivoltEditor::make(configuration);
    }
    void TearDown() override {
        // Held encodes are started first, because a create still waiting for one would keep the
        // session's work from ending in the drive below. The window and its views go before that
        // drive, so they no longer react to what the session finishes.
        releaseEncodes();
        if (window_)
            window_->close();
        window_.reset();
        hosting_.reset();
        driveUntil([&] { return !editor_->hasRunningWork(); }, &clock_, 30, std::chrono::milliseconds(10));
    }

    // Puts canvas and inspector side by side as the app's content. The default inset equals the
    // inspector's fixed width of 270, and the canvas takes the rest. Calling this again needs the
    // earlier window closed and released first, as the picture test does.
    void show(double inset = 270) {
        window_ = ui::Window::make({100, 100, 1280, 800}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                              ui::StyleMask::resizable |
                                                              ui::StyleMask::fullSizeContentView);
        dv::AnyView screen(dv::HStack(dv::VerticalAlignment::center, 0,
                                      {dv::AnyView(EditorAssetView(editor_, [] {}, inset))
                                           .frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity}),
                                       dv::AnyView(EditorInspectorView(editor_, std::nullopt, true)).frame(270, std::nullopt)}));
        hosting_ = std::make_shared<dv::HostingView>(screen);
        window_->setContentView(hosting_);
        window_->makeKeyAndOrderFront();
        update();
    }
    void update() {
        // Several rounds are made because one update can publish a change that needs another: each
        // round lets queued main-thread work run and then brings the views up to date. Checks made
        // without this could read the screen as it was before the change.
        for (int i = 0; i < 4; ++i) {
            driveFor(0.02);
            hosting_->updateNow();
        }
    }

    // The views of the whole window (title bar included) whose element matches.
    std::vector<ui::View*> find(const std::function<bool(const ui::AccessibilityElement&)>& match) const {
        std::vector<ui::View*> found;
        // The walk needs a named `std::function` because the lambda calls itself for the subviews.
        // A view is added before its children.
        std::function<void(ui::View&)> look = [&](ui::View& v) {
            if (auto* e = ui::accessibilityElement(v); e && match(*e))
                found.push_back(&v);
            for (const auto& child : v.subviews())
                look(*child);
        };
        // The content comes before the title bar, so for a label found in both, the first result
        // is the one in the content. The pointers are not owned and should be looked up again
        // after an update, which may replace views.
        look(*window_->contentView());
        if (auto* bar = window_->titlebarView())
            look(*bar);
        return found;
    }
    std::vector<ui::View*> labelled(const std::string& label) const {
        return find([&](const ui::AccessibilityElement& e) { return e.label == label; });
    }
    void click(ui::View& view) {
        // A view's frame is given in its superview's coordinates, while events carry window
        // coordinates, so the superview does the conversion.
        auto frame = view.superview()->convertRectToWindow(view.frame());
        // Press and release go to the same point, the middle of the view, and the screen is
        // updated only after both. The create test sends its own events because it needs an update
        // between them.
        for (auto type : {ui::Event::Type::leftMouseDown, ui::Event::Type::leftMouseUp}) {
            ui::Event e;
            e.type = type;
            e.locationInWindow = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
            e.clickCount = 1;
            window_->sendEvent(e);
        }
        update();
    }

    // Starts the held encodes, and every later one at once.
    void releaseEncodes() {
        // The flag is cleared before the first start, so an encode that begins as a result goes
        // straight through. The list is moved to a local one, so the loop does not walk over a
        // member that the started work could change.
        holdEncodes_ = false;
        auto held = std::move(held_);
        held_.clear();
        for (auto& start : held)
            start();
    }

    // Whether an encode the session starts waits for `releaseEncodes` (the session starts them
    // on the main executor).
    bool holdEncodes_ = false;
    std::vector<std::function<void()>> held_;
    platform::core::ManualClock clock_;
    PresenterScope dialogs_;
    std::shared_ptr<MarivoltEditor> editor_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<dv::HostingView> hosting_;
};

TEST_F(EditorViewsWindowTest, TheEmptyCanvasNamesTheWindowAndShowsItsToolbar) {
    show();
    EXPECT_EQ(window_->title(), "Editor");
    EXPECT_FALSE(labelled("No Video Loaded").empty());
    EXPECT_FALSE(labelled("Browse for Video").empty());
    EXPECT_TRUE(labelled("Remove Video").empty()) << "no Remove Video without a video";
    // These labels are present even without a video; the buttons are shown whether or not they can
    // be used.
    for (const char* shown : {"Browse", "Trim", "Undo Changes", "Audio: ON", "Create"})
        EXPECT_FALSE(labelled(shown).empty()) << shown;
    // The encoder's published name is set directly, without a load, so the canvas stays empty
    // while the subtitle changes.
    editor_->videoEncoder()->sourceAsset()->fileName = "Dunes.mov";
    update();
    EXPECT_EQ(ui::windowSubtitle(*window_), "Dunes.mov") << "the subtitle follows the encoder's file name";
    editor_->videoEncoder()->sourceAsset()->fileName = "";
    update();
    EXPECT_EQ(ui::windowSubtitle(*window_), "");
}

// The toolbar's three placements in the window's title bar, as pictures: no inset (the buttons
// straight in the principal area), an inset on system 15 (one row, icons only) and on system 26
// (the same row on the glass capsule), each cropped to the buttons' row.
TEST_F(EditorViewsWindowTest, TheToolbarsThreePlacementsInTheTitleBar) {
    struct Case {
        const char* name;
        double inset;
        std::int64_t system;
    };
    for (const auto& c : {Case{"toolbar-no-inset", 0, 26}, Case{"toolbar-inset-15", 270, 15},
                          Case{"toolbar-inset-26", 270, 26}}) {
        SCOPED_TRACE(c.name);
        // The override has to be in place before `show`, as the system version decides the
        // placement. It ends with each pass of the loop, so the next case starts from the real
        // version.
        platform::system::OperatingSystemVersion::ScopedOverride system({c.system, 0, 0});
        show(c.inset);
        auto* bar = window_->titlebarView();
        ASSERT_NE(bar, nullptr);
        // The limits start far outside any window, so the first button found replaces both.
        double left = 1e9, right = -1e9;
        // These two buttons mark the ends of the row. Minimum and maximum are taken over both, so
        // it does not matter which of them stands on the left.
        for (const char* button : {"Browse", "Audio: ON"}) {
            auto found = labelled(button);
            ASSERT_FALSE(found.empty()) << button;
            auto frame = found.front()->superview()->convertRectToWindow(found.front()->frame());
            left = std::min(left, frame.origin.x);
            right = std::max(right, frame.origin.x + frame.size.width);
        }
        // At scale 1 a point is a pixel, so the button positions can be used directly to crop the
        // picture.
        auto picture = ui::Renderer::renderToImage(*bar, 1);
        // Leaves 24 pixels on each side and stays inside the picture. With the buttons from 300 to
        // 700, x is 276 and the width 448, so the crop ends at 724.
        const int x = std::max(0, int(left) - 24), w = std::min(picture.width() - x, int(right - left) + 48);
        platform::graphics::testing::expectMatchesGoldenIn(
            std::filesystem::path(MARIVOLT_SOURCE_DIR) / "MarivoltEditor/tests/golden",
            picture.cropped(platform::graphics::Rect(x, 0, w, picture.height())), c.name, 10, 1.0 / 150);
        // Each placement is shown in a new window, so the old one has to go before the next
        // `show`.
        window_->close();
        window_.reset();
        hosting_.reset();
    }
}

TEST_F(EditorViewsWindowTest, DropsTakeTheFirstMovieAndRefuseEverythingElse) {
    // Builds a drop from file paths and a number of blank images and turns it into item providers
    // with the view's own function, so the tests go through the same conversion. The images'
    // contents do not matter.
    const auto providers = [](std::vector<std::filesystem::path> files, int images) {
        dv::DropInfo info;
        info.fileURLs = std::move(files);
        for (int i = 0; i < images; ++i)
            info.images.emplace_back(4, 4, platform::graphics::PixelFormat::RGBA8);
        return EditorAssetView::providers(info);
    };
    // Two files of which only the second is a movie: the second is loaded.
    EXPECT_TRUE(EditorAssetView::handleDrop(editor_, providers({"/tmp/notes.txt", "/tmp/second.mov"}, 0)));
    // `handleDrop` answers at once whether it takes the drop; the load shows its effect only after
    // the main thread has had time to run. Just the file name is checked, so the movie need not
    // exist.
    driveFor(0.05);
    EXPECT_EQ(editor_->videoEncoder()->sourceAsset()->fileName.get(), "second.mov");
    EXPECT_FALSE(EditorAssetView::handleDrop(editor_, providers({"/tmp/clipping.textClipping"}, 0))) << "a text clipping";
    EXPECT_FALSE(EditorAssetView::handleDrop(editor_, providers({}, 1))) << "an image";
    EXPECT_FALSE(EditorAssetView::handleDrop(editor_, {})) << "nothing";
    // A provider of the movie type that delivers data instead of a file.
    DropItemProvider data{{"public.movie"}, std::nullopt, "12 bytes"};
    ::testing::internal::CaptureStdout();
    // The drop is accepted for its declared type, before it is known that no file comes with it.
    // The message is printed during the call, since nothing is driven before the captured output
    // is read.
    EXPECT_TRUE(EditorAssetView::handleDrop(editor_, {data}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Dropped item is not a URL: Optional(12 bytes)\n");
    // A movie that would otherwise be accepted is used here, so the refusal can only come from the
    // flag.
    editor_->isCreating = true;
    EXPECT_FALSE(EditorAssetView::handleDrop(editor_, providers({"/tmp/third.mp4"}, 0))) << "dead while creating";
    editor_->isCreating = false;
}

TEST_F(EditorViewsWindowTest, TheAudioButtonTheSliderAndTheTrimButtonThroughClicks) {
    // The facts of an analysed video are filled in by hand, so the controls can be tested without
    // ffmpeg or a real file.
    auto& source = *editor_->videoEncoder()->sourceAsset();
    source.width = 1920;
    source.height = 1080;
    source.bitrate = 10'000'000;
    source.duration = 10;
    source.hasAudio = true;
    source.isAnalyzed = true;
    // Only the presence of an asset matters to the controls tested here; the address leads to no
    // file.
    editor_->currentAsset = platform::media::URLAsset::make("file:///nonexistent/dunes.mp4");
    // Starting at 80 gives the label checked below, and makes the 100 at the end a value that only
    // the slider can have set.
    editor_->videoEncoder()->setQualityPercentage(80);
    show();
    ASSERT_FALSE(labelled("Audio: ON").empty());
    click(*labelled("Audio: ON").front());
    EXPECT_FALSE(editor_->videoEncoder()->parameters()->includeAudio.get());
    ASSERT_FALSE(labelled("Audio: OFF").empty()) << "the button's title follows the choice";
    EXPECT_TRUE(labelled("Audio: ON").empty());
    EXPECT_FALSE(labelled("80%").empty());

    // The slider: a press near the track's start and one at its end land on steps of 5.
    auto sliders = find([](const ui::AccessibilityElement& e) { return (e.traits & ui::accessibility::adjustable) != 0; });
    ASSERT_FALSE(sliders.empty());
    auto* slider = sliders.front();
    const auto frame = slider->superview()->convertRectToWindow(slider->frame());
    for (double at : {0.3, 1.0}) {
        for (auto type : {ui::Event::Type::leftMouseDown, ui::Event::Type::leftMouseUp}) {
            ui::Event e;
            e.type = type;
            // At 1.0 the point would lie on the frame's far edge, which is already outside it, so
            // it is moved in by 1.
            e.locationInWindow = {frame.origin.x + at * frame.size.width - (at == 1.0 ? 1 : 0),
                                  frame.origin.y + frame.size.height / 2};
            e.clickCount = 1;
            window_->sendEvent(e);
        }
        update();
        // Where exactly 0.3 lands depends on how the track is laid out, so that press is held only
        // to the range 50 to 100 and to steps of 5. The press at the end has to give exactly 100.
        const double quality = editor_->videoEncoder()->parameters()->compressionPercentage.get();
        EXPECT_GE(quality, 50);
        EXPECT_LE(quality, 100);
        EXPECT_DOUBLE_EQ(std::fmod(quality, 5.0), 0.0) << quality;
    }
    EXPECT_DOUBLE_EQ(editor_->videoEncoder()->parameters()->compressionPercentage.get(), 100);
    EXPECT_FALSE(labelled("100%").empty()) << "the percentage follows the encoder's published quality";

    // Trim and Undo Changes do not respond while the session says they cannot run.
    ASSERT_FALSE(editor_->canBeginTrimming.get());
    click(*labelled("Trim").front());
    click(*labelled("Undo Changes").front());
    EXPECT_FALSE(editor_->isTrimming.get());
}

TEST_F(EditorViewsWindowTest, TheCreateButtonInTheToolbarRunsCreateAndAlertsItsFailure) {
    ENCODER_REQUIRE_FFMPEG();
    TemporaryFolder folder;
    // The clip lasts 4 s so that it has a frame at 3.0 s, where the automatic thumbnail is taken.
    auto movie = makeMedia(folder, "dunes.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-pix_fmt", "yuv420p",
                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "1"});
    show();
    auto draft = editor_->draft.get();
    // The title is set first, so the missing video is what keeps the button from responding.
    draft.title = "Dunes";
    editor_->draft = draft;
    update();
    auto create = labelled("Create");
    ASSERT_FALSE(create.empty());
    // Without a video the button does not respond.
    click(*create.front());
    // Time is given for a create to begin; without it the check could pass before a wrongly
    // started one had shown itself.
    driveFor(0.1);
    EXPECT_FALSE(editor_->isCreating.get());

    editor_->loadVideo(movie.string());
    ASSERT_TRUE(driveUntil([&] { return editor_->currentAsset.get() != nullptr; }, &clock_, 30));
    update();
    // The automatic thumbnail: 0.1 s after the video appears, from the frame at 3.0 s.
    ASSERT_TRUE(driveUntil([&] { return editor_->draft.get().thumbnail.has_value(); }, nullptr, 10));
    EXPECT_DOUBLE_EQ(editor_->draft.get().thumbnail->timestamp, 3.0);
    EXPECT_FALSE(labelled("Remove Video").empty());

    // The encode create() starts waits until the click on Browse below has been answered.
    holdEncodes_ = true;
    bool called = false;
    // The callback fails after noting that it was reached. The text of its exception is what the
    // alert has to show at the end.
    editor_->onDidCreate = [&](const MarivoltDraft&, bool) {
        called = true;
        throw std::runtime_error("The library is full");
    };
    update();
    // The button is looked up again, since the updates after the load may have replaced the view
    // found earlier.
    create = labelled("Create");
    ASSERT_FALSE(create.empty());
    // A press, an update of both panes (the toolbar made again), then the release.
    auto frame = create.front()->superview()->convertRectToWindow(create.front()->frame());
    ui::Event press;
    press.type = ui::Event::Type::leftMouseDown;
    press.locationInWindow = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    press.clickCount = 1;
    window_->sendEvent(press);
    // One change is for each pane: the file name feeds the window's subtitle from the canvas, the
    // title feeds the draft in the inspector.
    editor_->videoEncoder()->sourceAsset()->fileName = "renamed.mp4";
    draft = editor_->draft.get();
    draft.title = "Dunes 2";
    editor_->draft = draft;
    update();
    // The release reuses the point worked out before the update, so it reaches whatever button now
    // stands there. The click counts only if the button keeps its identity when the toolbar is
    // made again.
    auto release = press;
    release.type = ui::Event::Type::leftMouseUp;
    window_->sendEvent(release);
    update();
    EXPECT_TRUE(editor_->isCreating.get()) << "a click on the toolbar's button starts create()";
    // The encode is now held, so the session stays in the creating state for as long as the next
    // checks need, however quick the encoder is.
    ASSERT_TRUE(driveUntil([&] { return !held_.empty(); }, &clock_, 10)) << "create() starts the encode";
    update();
    // While creating nothing of the canvas takes a click: Browse opens no panel.
    auto browse = labelled("Browse");
    ASSERT_FALSE(browse.empty());
    click(*browse.front());
    EXPECT_TRUE(dialogs_.presenter().panels.empty());
    EXPECT_TRUE(editor_->isCreating.get());
    // Runs the held encode from here. Once it has finished, the session calls `onDidCreate`, whose
    // exception leads to the alert awaited below.
    releaseEncodes();
    ASSERT_TRUE(driveUntil([&] { return !dialogs_.presenter().alerts.empty(); }, &clock_, 60));
    // Shows that the encode got as far as the callback, so the alert does not stem from an
    // encoding error.
    EXPECT_TRUE(called);
    EXPECT_EQ(dialogs_.presenter().alerts.back().messageText, "The library is full");
}

} // namespace
} // namespace marivolt::test
