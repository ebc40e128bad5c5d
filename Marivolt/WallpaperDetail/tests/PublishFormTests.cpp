// The publish form: its rules as tables (category identifiers, tags, links, cuts counted in
// grapheme clusters, the gate), then the form in an offscreen window: the category it opens with,
// the "Publish" button following the gate, what the fields store when typed into or pasted, the
// black box of a missing thumbnail, closing while publishing, and its picture idle, publishing and
// with the error banner in light and dark against small golden pictures.
#include "GoldenPictures.hpp"
#include "PublishFixtures.hpp"
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/PublishFormRules.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/Renderer.hpp"

namespace marivolt::publishtest {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace graphics = platform::graphics;
using namespace std::chrono_literals;

// The table fixes two things at once: the menu order of the categories and the identifier stored
// for each one. Two identifiers differ from their enumerator's name by a hyphen: moviesTv is
// stored as "movies-tv" and scifi as "sci-fi".
TEST(PublishFormRules, CategoryIdentifiersAndTheCategoryAFormOpensWith) {
    const std::vector<std::pair<MarivoltCategory::Value, const char*>> identifiers = {
        {MarivoltCategory::abstract, "abstract"}, {MarivoltCategory::anime, "anime"},
        {MarivoltCategory::gaming, "gaming"},     {MarivoltCategory::fantasy, "fantasy"},
        {MarivoltCategory::moviesTv, "movies-tv"}, {MarivoltCategory::music, "music"},
        {MarivoltCategory::scifi, "sci-fi"},       {MarivoltCategory::animals, "animals"},
        {MarivoltCategory::landscape, "landscape"}, {MarivoltCategory::sports, "sports"},
        {MarivoltCategory::technology, "technology"}, {MarivoltCategory::other, "other"}};
    // Asserted before the loop, so indexing allCases() by the table's positions stays in range,
    // and a category added without a row here stops the test.
    ASSERT_EQ(MarivoltCategory::allCases().size(), identifiers.size());
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        EXPECT_EQ(MarivoltCategory::allCases()[i], MarivoltCategory(identifiers[i].first)) << "menu order";
        EXPECT_EQ(MarivoltCategory(identifiers[i].first).categoryIdentifier(), identifiers[i].second);
    }
    struct Case {
        std::optional<std::string> stored;
        std::optional<MarivoltCategory> opens;
    };
    // The lookup is exact and case-sensitive: "Movies-TV" opens nothing, and neither does the
    // enumerator's name "moviesTv". Unknown, empty and absent identifiers all give nullopt instead
    // of falling back to `other`.
    for (const auto& c : std::vector<Case>{{"movies-tv", MarivoltCategory::moviesTv},
                                           {"sci-fi", MarivoltCategory::scifi},
                                           {"Movies-TV", std::nullopt},
                                           {"ABSTRACT", std::nullopt},
                                           {"moviesTv", std::nullopt},
                                           {"underwater", std::nullopt},
                                           {"", std::nullopt},
                                           {std::nullopt, std::nullopt}})
        EXPECT_EQ(PublishFormRules::categoryForIdentifier(c.stored), c.opens) << c.stored.value_or("<nil>");
}

TEST(PublishFormRules, TagsTable) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
        const char* why;
    };
    const std::string hundredOne = "alpha, " + std::string(94, ' ') + "beta"; // 101 after trimming
    // A row with nullopt is refused; otherwise `stored` is the comma-joined form. The pair of 20
    // and 21 letters brackets the longest tag. Duplicates count once, so "calm,calm" is one
    // distinct tag and too few, while "Sea,sea" holds two because case matters.
    const std::vector<Case> cases = {
        {"nature, abstract calm", "nature,abstract,calm", "a comma and a space, and a single space"},
        {"  sea,sky  ", "sea,sky", "trimmed"},
        {"Sea,sea", "Sea,sea", "case makes two tags"},
        {"nature", std::nullopt, "a single tag"},
        {"a,b,c", std::nullopt, "one-letter tags"},
        {"calm,calm", std::nullopt, "one distinct tag"},
        {"one,two,three,four,five,six", std::nullopt, "six distinct tags"},
        {"sea," + std::string(21, 'x'), std::nullopt, "a tag of 21 letters"},
        {"sea," + std::string(20, 'x'), "sea," + std::string(20, 'x'), "a tag of 20 letters"},
        {"sci-fi,space", std::nullopt, "a hyphen"},
        {"space,mp3", std::nullopt, "a digit"},
        {hundredOne, std::nullopt, "101 characters after trimming"},
        {"été,мир,海洋", "été,мир,海洋", "letters of any script"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarivoltTags::normalized(c.typed), c.stored) << c.why;
        // With a title, a category and an empty link already acceptable, the tags alone decide the
        // gate. It must therefore open exactly when normalized() returns a value; if the two ever
        // disagree, this row shows it.
        EXPECT_EQ(PublishFormRules::canPublish("Title", MarivoltCategory::other, c.typed, ""), c.stored.has_value())
            << c.why;
    }
}

TEST(PublishFormRules, LinkTable) {
    struct Case {
        std::string written;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"example.com", "https://example.com"},
        {"  example.com/art  ", "https://example.com/art"},
        {"http://a.example/?next=http://b.example/x", "https://a.example/?next=https://b.example/x"},
        {"https://keep.example/?u=http://x.example", "https://keep.example/?u=http://x.example"},
        {"HTTPS://UPPER.EXAMPLE", "HTTPS://UPPER.EXAMPLE"},
        {"ftp://files.example/a.zip", ""},
        {"://host.example/p", "https://host.example/p"},
        {"https://", ""},
        {"not a host", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PublishFormRules::normalizedLinkURL(c.written), c.stored) << c.written;
        // Whatever the field stores, the gate accepts.
        EXPECT_TRUE(PublishFormRules::canPublish("T", MarivoltCategory::other, "sea,sky", c.stored)) << c.written;
    }
    // Here the ftp link reaches the gate without going through normalizedLinkURL, so it is
    // refused. The same scheme in the table above passes only because normalizing has already
    // emptied it.
    EXPECT_FALSE(PublishFormRules::canPublish("T", MarivoltCategory::other, "sea,sky", "ftp://x.example"));
}

// Each refusal spoils one input of an otherwise passing form: a title of spaces, newline and tab,
// no category, then a single tag. The accepted row shows that leading spaces do no harm once a
// visible character follows.
TEST(PublishFormRules, TheGateInItsOrder) {
    const auto other = std::optional<MarivoltCategory>(MarivoltCategory::other);
    EXPECT_FALSE(PublishFormRules::canPublish("   \n\t", other, "sea,sky", ""));
    EXPECT_TRUE(PublishFormRules::canPublish("   x", other, "sea,sky", ""));
    EXPECT_FALSE(PublishFormRules::canPublish("x", std::nullopt, "sea,sky", ""));
    EXPECT_FALSE(PublishFormRules::canPublish("x", other, "sea", ""));
}

TEST(PublishFormRules, CutsCountGraphemeClusters) {
    // Four emoji held together by three zero-width joiners: seven code points and 25 bytes in
    // UTF-8, yet one character to the reader. A limit counted in bytes or code points would cut it
    // apart.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"; // one cluster
    const std::string flag = "\U0001F1EF\U0001F1F5";                                           // one cluster
    const std::string accented = "e\u0301";                                                      // one cluster
    std::string pasted;
    for (int i = 0; i < 50; ++i)
        pasted += family + flag + accented; // 150 clusters
    // The text repeats three clusters, so 100 kept clusters are 33 rounds (99) and one more
    // family. In bytes a round is 25 + 8 + 3 = 36, so the prefix is 33 x 36 + 25 = 1213 bytes
    // long.
    const auto kept = PublishFormRules::keepFirstCharacters(pasted, PublishFormRules::detailsLimit);
    EXPECT_EQ(platform::foundation::graphemeClusterCount(kept), 100);
    // The kept text is compared with the same number of leading bytes of the original, so a cut
    // that normalized or re-encoded the characters would fail even with the right count.
    EXPECT_EQ(kept, pasted.substr(0, kept.size())) << "a prefix of the text";
    EXPECT_TRUE(kept.ends_with(accented + family)) << "100 = 33 x 3 + 1: the cut after a whole family";
    EXPECT_EQ(PublishFormRules::keepFirstCharacters(std::string(30, 'a'), 20), std::string(20, 'a'));
    // The second family must go completely and the first stay complete: the cut falls after byte
    // 25, not at one of the joiners inside.
    EXPECT_EQ(PublishFormRules::keepFirstCharacters(family + family, 1), family);
    EXPECT_EQ(PublishFormRules::keepFirstCharacters("short", 20), "short");
    // A limit of zero is valid and gives an empty string.
    EXPECT_EQ(PublishFormRules::keepFirstCharacters("abc", 0), "");
}

// ---- The form in a window ----

class PublishFormWindowTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here. On a skipped test the window and the hosting view stay null, which TearDown and
        // update() allow for.
        if (IsSkipped())
            return;
        detailtest::ensureApplication();
        window_ = ui::Window::make(graphics::Rect(0, 0, 600, 760));
        hosting_ = std::make_shared<dv::HostingView>();
        hosting_->setFrame({0, 0, 600, 760});
        window_->setContentView(hosting_);
        window_->orderFront();
    }
    void TearDown() override {
        // The form's views are taken down first, by showing an empty view and letting update() run
        // what that queues, while window, hosting view and the base fixture still exist. Only then
        // are they released, the base last.
        if (hosting_)
            hosting_->setRootView(dv::AnyView(dv::EmptyView()));
        update();
        window_.reset();
        hosting_.reset();
        PublishTest::TearDown();
    }

    // Shows the form of `entity` as the shell does, keeping a hand on its state.
    PublishMarivoltForm& show(const std::shared_ptr<Marivolt>& entity) {
        // The router names the wallpaper as the one being published, so a test can see the close
        // button clear this entry.
        services_.router->publishMarivolt = entity;
        form_ = PublishMarivoltForm::make(entity, services_);
        // As the shell places it: a form of another wallpaper is a new form.
        hosting_->setRootView(dv::AnyView(PublishMarivoltView(form_)).id(reinterpret_cast<std::uintptr_t>(entity.get())));
        update();
        // The fixture keeps the form alive in form_, so the reference outlives the form's views,
        // for instance after "Close". The next show() replaces form_, so take the new reference
        // then.
        return *form_;
    }

    // Work queued on the main executor can change the views, and updating the views can queue more
    // work. Three rounds of draining and updating let such a chain settle before a test looks at
    // the result.
    void update() {
        for (int i = 0; i < 3; ++i) {
            detailtest::drain();
            if (hosting_)
                hosting_->updateNow();
        }
    }
    // Walks the view tree depth first, parents before children, so the fields come out in tree
    // order. The pointers belong to the views; look a field up again after an update instead of
    // keeping one.
    std::vector<ui::TextField*> textFields() {
        std::vector<ui::TextField*> out;
        std::function<void(ui::View&)> look = [&](ui::View& v) {
            if (auto* field = dynamic_cast<ui::TextField*>(&v))
                out.push_back(field);
            for (const auto& child : v.subviews())
                look(*child);
        };
        look(*hosting_);
        return out;
    }
    // Placeholders serve as the fields' names. A missing field throws instead of returning null,
    // which lets callers use the result directly and makes the failure name the placeholder.
    ui::TextField* textField(const std::string& placeholder) {
        for (auto* field : textFields())
            if (field->placeholderString() == placeholder)
                return field;
        throw std::runtime_error("no field with the placeholder " + placeholder);
    }
    // Types or pastes `text` as the whole new value of the field.
    void enter(const std::string& placeholder, const std::string& text) {
        // No key events are sent, so the change handler is called by hand after the text is set.
        // The form may store something other than what was entered; after update() the field can
        // be read again to see what it then shows.
        auto* field = textField(placeholder);
        field->setStringValue(text);
        field->onChange(text);
        update();
    }
    // Collects the non-empty accessibility labels of the whole tree, which is how these tests read
    // what the form says. shows() looks for an exact match among them, so part of a label is not
    // enough.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        std::function<void(ui::View&)> look = [&](ui::View& v) {
            if (auto* e = ui::accessibilityElement(v); e && !e->label.empty())
                out.push_back(e->label);
            for (const auto& child : v.subviews())
                look(*child);
        };
        look(*hosting_);
        return out;
    }
    bool shows(const std::string& text) {
        auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Returns the first view in tree order with exactly this label, or null. The walk goes on
    // after a hit, and the `!found` test stops a later view with the same label from replacing it.
    ui::View* labelled(const std::string& label) {
        ui::View* found = nullptr;
        std::function<void(ui::View&)> look = [&](ui::View& v) {
            if (auto* e = ui::accessibilityElement(v); e && e->label == label && !found)
                found = &v;
            for (const auto& child : v.subviews())
                look(*child);
        };
        look(*hosting_);
        return found;
    }
    void click(const std::string& label) {
        auto* view = labelled(label);
        // ASSERT leaves only this helper, not the test that called it: the failure is recorded and
        // the caller runs on.
        ASSERT_TRUE(view) << "nothing labelled " << label;
        // A view's frame is given in its superview's coordinates, so the superview does the
        // conversion to window coordinates. The press and the release both land on the middle of
        // that rectangle.
        auto frame = view->superview()->convertRectToWindow(view->frame());
        for (auto type : {ui::Event::Type::leftMouseDown, ui::Event::Type::leftMouseUp}) {
            ui::Event e;
            e.type = type;
            e.locationInWindow = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
            e.clickCount = 1;
            window_->sendEvent(e);
        }
        update();
    }

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<dv::HostingView> hosting_;
    std::shared_ptr<PublishMarivoltForm> form_;
};

TEST_F(PublishFormWindowTest, TheCategoryItOpensWith) {
    struct Case {
        std::optional<std::string> stored;
        const char* label;
    };
    for (const auto& c : std::vector<Case>{{"movies-tv", "Movies & TV"},
                                           {"Movies-TV", "Select category"},
                                           {"underwater", "Select category"},
                                           {std::nullopt, "Select category"}}) {
        auto entity = video("CAT", true);
        // The identifier is set before the form is made, because the category under test is the
        // one the form picks up on opening.
        entity->setCategoryIdentifier(c.stored);
        auto& model = show(entity);
        EXPECT_TRUE(shows(c.label)) << c.stored.value_or("<nil>") << ": " << ::testing::PrintToString(texts());
        // The model must agree with the label: it has no category exactly when the menu reads
        // "Select category", so a stored but unknown identifier isn't quietly carried along.
        EXPECT_EQ(model.category.get().has_value(), std::string(c.label) != "Select category");
        // Each round makes a new wallpaper under the same name "CAT"; the old one is deleted and
        // saved first, so they don't pile up in the store.
        store_->context()->deleteObject(entity);
        store_->context()->save();
    }
}

TEST_F(PublishFormWindowTest, TheFieldsOpenWithTheStoredValuesAndPublishFollowsTheGate) {
    auto entity = video("GATE", true);
    // 120 letters are over the 100 the field accepts when edited. Setting them on the entity goes
    // round the field, and the form must show them uncut.
    entity->setDetails(std::string(120, 'd')); // shown as stored until edited
    entity->setLinkURL(std::string("https://site.example"));
    auto& model = show(entity);
    EXPECT_EQ(textField("Enter marivolt title")->stringValue(), "Title GATE");
    EXPECT_EQ(textField("e.g. nature,abstract,calm")->stringValue(), "sea,sky");
    EXPECT_EQ(textField("Optional description (0-100 characters)")->stringValue(), std::string(120, 'd'));
    EXPECT_EQ(textField("https://example.com")->stringValue(), "https://site.example");

    enter("Enter marivolt title", "    ");
    EXPECT_FALSE(model.canPublish());
    // The click is sent all the same, to prove that the button itself follows the gate: no
    // publishing starts and no status is posted.
    click("Publish");
    EXPECT_FALSE(model.isPublishing.get()) << "the shut gate takes no click";
    EXPECT_TRUE(statuses_.empty());

    enter("Enter marivolt title", "    a");
    EXPECT_TRUE(model.canPublish());
    bool started = false;
    // update() inside click() may already run the flow to its end, so reading isPublishing
    // afterwards could miss it. The sink remembers whether the flag was ever true.
    auto watching = model.isPublishing.publisher().sink([&](bool on) { started = started || on; });
    click("Publish");
    EXPECT_TRUE(started);
    // Publishing runs on the main executor, which has to be driven here until the flag falls. A
    // timeout gives false and ends the test before messages() is read.
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return !model.isPublishing.get(); }, 30s));
    EXPECT_EQ(messages().back(), "Marivolt published successfully!");
}

TEST_F(PublishFormWindowTest, WhatTheFieldsStoreWhenTypedOrPasted) {
    auto& model = show(video("FIELDS", true));
    struct Link {
        std::string entered;
        std::string stored;
    };
    for (const auto& c : std::vector<Link>{{"artist.example", "https://artist.example"},
                                           {"http://a.example/?r=http://b.example", "https://a.example/?r=https://b.example"},
                                           {"ftp://files.example/pack.zip", ""},
                                           {"://host.example", "https://host.example"}}) {
        // All four texts go into the same field one after another, so every round also replaces
        // what the previous one left there.
        enter("https://example.com", c.entered);
        // Both sides are checked, the model's value and the field's text: the rewritten link must
        // come back into the field, or the user would see something other than what is published.
        EXPECT_EQ(model.linkURL.get(), c.stored) << c.entered;
        EXPECT_EQ(textField("https://example.com")->stringValue(), c.stored) << "the field shows what is stored";
    }

    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string flag = "\U0001F1EB\U0001F1F7";
    std::string pasted = family + flag;
    for (int i = 0; i < 148; ++i)
        pasted += "x"; // 150 characters
    // Family and flag are one character each, so with 148 letters the text has 150. The cut to 100
    // keeps both and 100 - 2 = 98 letters.
    enter("Optional description (0-100 characters)", pasted);
    EXPECT_EQ(platform::foundation::graphemeClusterCount(model.details.get()), 100);
    EXPECT_EQ(model.details.get(), family + flag + std::string(98, 'x'));
    // The link title has its own, shorter limit: 30 letters are cut to 20, in the model and in the
    // field.
    enter("Link title (e.g. Artist Website)", std::string(30, 'L'));
    EXPECT_EQ(model.linkTitle.get(), std::string(20, 'L'));
    EXPECT_EQ(textField("Link title (e.g. Artist Website)")->stringValue(), std::string(20, 'L'));
    // Unlike links, tags are not rewritten while typing; the gate judges their normalized form,
    // here "nature,abstract,calm". Rewriting them in the field would get in the way of typing a
    // comma or a space.
    enter("e.g. nature,abstract,calm", "nature, abstract calm");
    EXPECT_EQ(model.tagsCSV.get(), "nature, abstract calm") << "the tag text is kept as typed";
    EXPECT_TRUE(model.canPublish());
}

TEST_F(PublishFormWindowTest, AMissingThumbnailLeavesTheBlackBoxAndTheFormStillWorks) {
    auto entity = video("NOTHUMB", true);
    // Removed after the wallpaper is made and before the form is shown, so the form opens with a
    // thumbnail that isn't there.
    fs::remove(thumbnails() / "NOTHUMB.heic");
    auto& model = show(entity);
    auto picture = ui::Renderer::renderToImage(*hosting_, 1);
    // The middle of the box, below the header: black.
    const auto* title = labelled("Publish to Community");
    ASSERT_TRUE(title);
    const auto titleFrame = title->superview()->convertRectToWindow(title->frame());
    // At scale 1 a picture pixel is a window point: x = 300 is the middle of the 600-wide window,
    // and 100 below the header's title is inside the thumbnail box.
    const auto pixel = picture.pixel(300, int(titleFrame.maxY()) + 100);
    // The three channels together may reach 39 of 765, which leaves room for slight colour
    // differences but not for a grey placeholder.
    EXPECT_LT(int(pixel.r) + pixel.g + pixel.b, 40) << int(pixel.r) << "," << int(pixel.g) << "," << int(pixel.b);

    // The form works: "Publish" runs the flow, whose refusal lands in the banner.
    enter("Enter marivolt title", "No picture");
    click("Publish");
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return !model.isPublishing.get(); }, 30s));
    // The flow has set errorMessage by now, but the banner needs another view update before its
    // label can be found.
    update();
    const std::string refusal = "Thumbnail file does not exist at " + (thumbnails() / "NOTHUMB.heic").string();
    EXPECT_EQ(model.errorMessage.get(), refusal);
    EXPECT_TRUE(shows(refusal)) << "the banner";
}

TEST_F(PublishFormWindowTest, ClosingWhilePublishingKeepsTheFlowRunningToItsStatus) {
    auto entity = video("CLOSE", true);
    // Without the large preview the flow has to encode one, which keeps it busy long enough for
    // the test to see "Publishing…" and to close the form meanwhile.
    fs::remove(largePreview("CLOSE"));
    auto& model = show(entity);
    click("Publish");
    ASSERT_TRUE(model.isPublishing.get()) << "the large preview is being encoded";
    update();
    EXPECT_TRUE(shows("Publishing…"));
    click("Close");
    // Closing only clears the router's entry. The test goes on reading `model`, which form_ still
    // owns, to follow the flow to its end.
    EXPECT_EQ(services_.router->publishMarivolt.get(), nullptr) << "the close button works while publishing";
    // The large preview's encoding: seconds, but over 30 in the sanitizer build on a busy machine.
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return !model.isPublishing.get(); }, 120s));
    EXPECT_EQ(messages().back(), "Marivolt published successfully!");
    // Exactly one submission: closing neither cancels the flow nor starts it a second time.
    EXPECT_EQ(submissions().size(), 1u);
}

// ---- Pictures ----

// The lower part of the form: the banner (when shown) and the footer with its buttons.
graphics::Image footerOf(const graphics::Image& picture, int top, int height) {
    // Cuts a strip 340 wide from the horizontal middle; in a 600-wide picture it runs from x = 130
    // to 470. Keeping the goldens this small means changes elsewhere in the form don't touch them.
    return picture.cropped(graphics::Rect((picture.width() - 340) / 2.0, top, 340, height));
}

TEST_F(PublishFormWindowTest, PicturesIdlePublishingAndWithTheBannerInLightAndDark) {
    auto entity = video("PICTURE", true);
    entity->setTitle(std::string("Aurora"));
    entity->setCategoryIdentifier(std::string("sci-fi"));
    auto& model = show(entity);
    // The pointer away from the buttons (earlier tests' clicks leave it over "Publish").
    ui::Event moved;
    moved.type = ui::Event::Type::mouseMoved;
    moved.locationInWindow = {4, 4};
    // A button under the pointer could be drawn highlighted, which would make the pictures depend
    // on the order of the tests.
    window_->sendEvent(moved);
    for (auto scheme : {dv::ColorScheme::light, dv::ColorScheme::dark}) {
        const std::string suffix = scheme == dv::ColorScheme::light ? "-light" : "-dark";
        dv::EnvironmentValues environment;
        environment.set<dv::ColorSchemeKey>(scheme);
        hosting_->setEnvironment(environment);
        // The light round ends with the error message set, so both values are put back before the
        // idle picture of the next round.
        model.isPublishing = false;
        model.errorMessage = std::nullopt;
        update();
        // With MARIVOLT_PUBLISH_PICTURE set, the whole form is also written as a PNG, its value
        // being the start of the file name. The comparisons below don't depend on it.
        if (const char* dump = std::getenv("MARIVOLT_PUBLISH_PICTURE")) {
            auto bytes = graphics::encodePNG(ui::Renderer::renderToImage(*hosting_, 1));
            std::ofstream(std::string(dump) + suffix + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const auto* cancel = labelled("Cancel");
        ASSERT_TRUE(cancel);
        const auto frame = cancel->superview()->convertRectToWindow(cancel->frame());
        // The strip is placed by the "Cancel" button, not by fixed coordinates: it starts 14 above
        // the button's top and is 48 high, so it ends 34 below that top.
        const int footerTop = int(frame.minY()) - 14;
        detailtest::expectMatchesGolden(footerOf(ui::Renderer::renderToImage(*hosting_, 1), footerTop, 48),
                                        "publish-idle" + suffix);
        // The title field and the category menu under it: in the dark appearance the fields are
        // dark with light text (the text fields follow the appearance the form is shown in).
        const auto* caption = labelled("Title");
        ASSERT_TRUE(caption);
        const auto captionFrame = caption->superview()->convertRectToWindow(caption->frame());
        const auto fields = footerOf(ui::Renderer::renderToImage(*hosting_, 1), int(captionFrame.minY()) - 4, 100);
        detailtest::expectMatchesGolden(fields, "publish-fields" + suffix);
        // A pixel counts as dark only when all three channels are below 60. The strip has 340 x
        // 100 = 34,000 pixels, so the limit of 3000 asks for about 9 percent of it, more than the
        // strokes of a few letters would give.
        int darkPixels = 0;
        for (int y = 0; y < fields.height(); ++y)
            for (int x = 0; x < fields.width(); ++x)
                if (auto p = fields.pixel(x, y); p.r < 60 && p.g < 60 && p.b < 60)
                    ++darkPixels;
        if (scheme == dv::ColorScheme::dark) {
            EXPECT_GT(darkPixels, 3000) << "the dark field behind the title";
        }
        // The flag is set by hand, so the form draws its working state without a flow running, and
        // the picture can't depend on timing. The idle strip's position is reused to keep the two
        // pictures comparable.
        model.isPublishing = true;
        update();
        detailtest::expectMatchesGolden(footerOf(ui::Renderer::renderToImage(*hosting_, 1), footerTop, 48),
                                        "publish-working" + suffix);
        model.isPublishing = false;
        model.errorMessage = std::string("This marivolt has already been submitted");
        update();
        // The banner sits below the sections: scroll the card's region to its end.
        ui::Event wheel;
        wheel.type = ui::Event::Type::scrollWheel;
        wheel.locationInWindow = {300, 380};
        wheel.scrollingDeltaY = -400;
        window_->sendEvent(wheel);
        update();
        if (const char* dump = std::getenv("MARIVOLT_PUBLISH_PICTURE")) {
            auto bytes = graphics::encodePNG(ui::Renderer::renderToImage(*hosting_, 1));
            std::ofstream(std::string(dump) + suffix + "-banner.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // The banner and the scrolling can move the footer, so "Cancel" is looked up again. This
        // strip starts 52 above it and is 86 high: it still ends 34 below the button's top, with
        // 38 more points above for the banner.
        const auto* cancelNow = labelled("Cancel");
        const auto frameNow = cancelNow->superview()->convertRectToWindow(cancelNow->frame());
        detailtest::expectMatchesGolden(
            footerOf(ui::Renderer::renderToImage(*hosting_, 1), int(frameNow.minY()) - 52, 86),
            "publish-banner" + suffix);
    }
}

} // namespace
} // namespace marivolt::publishtest
