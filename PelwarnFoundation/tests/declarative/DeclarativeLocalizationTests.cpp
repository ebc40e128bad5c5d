// The declarative views' texts looked up in a bundle's strings tables: through a lookup made of
// Bundle::localizedString, and in an executable started from its bundle that installs
// installDeclarativeLocalization() as the GUI processes do.

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::declarative::test {
namespace {

using graphics::Rect;

// Keeps one application alive for the whole test program, since the views under test need it and
// it cannot be made anew for each test.
class ApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps referring to argc and argv for as long as the application lives, so they are
        // static rather than locals of SetUp().
        static int argc = 1;
        static char name[] = "PelwarnFoundationDeclarativeTests";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    void TearDown() override {
        ui::Application::end(); // before the statics go: Qt gives back its fonts and caches
    }
};

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment());

// Writes a bundle with German and English tables and installs a lookup that reads them. English
// has a "one" form for requests but no plain entry, while German has both, so the tests can reach
// each step of the plural search.
class DeclarativeLocalizationBundle : public ::testing::Test {
protected:
    void SetUp() override {
        auto resources = folder.path() / "Test.bundle";
        std::filesystem::create_directories(resources / "de.lproj");
        std::filesystem::create_directories(resources / "en.lproj");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the bundle is opened.
        std::ofstream(resources / "de.lproj" / "Localizable.strings")
            << "\"Wallpapers\" = \"Hintergrundbilder\";\n"
               "\"%@, %lld wallpapers\" = \"%1$@, %2$lld Hintergrundbilder\";\n";
        std::ofstream(resources / "en.lproj" / "Localizable.strings")
            << "\"Wallpapers\" = \"Wallpapers\";\n"
               "\"%lld requests|one\" = \"%lld request\";\n";
        // Opened for appending, because a plain open would wipe the two entries written above.
        std::ofstream(resources / "de.lproj" / "Localizable.strings", std::ios::app)
            << "\"%lld requests\" = \"%lld Wünsche\";\n"
               "\"%lld requests|one\" = \"%lld Wunsch\";\n";
        bundlePath = resources.string();
        // The lambda captures nothing: the bundle's path travels inside each request, put there by
        // key(). The bundle is opened anew for every lookup.
        setLocalizationLookup([](const LocalizationRequest& request) {
            auto bundle = pelwarn::Bundle::open(std::string(request.bundle));
            // A bundle that cannot be opened gives back the key, so the text still shows
            // something.
            if (!bundle) {
                return std::string(request.key);
            }
            // An empty language leaves the choice of table to the bundle.
            return request.language.empty()
                       ? bundle->localizedString(request.key, request.table)
                       : bundle->localizedString(request.key, request.table, request.language);
        });
    }
    // The lookup is shared by the whole process, so it is removed before another test can use it
    // with a folder that is gone.
    void TearDown() override { setLocalizationLookup(nullptr); }

    // Ties the key to the test's bundle; without this path the lookup would not know which tables
    // to open.
    LocalizedStringKey key(std::string text, std::vector<FormatArgument> arguments = {}) {
        LocalizedStringKey k(std::move(text), std::move(arguments));
        k.bundle = bundlePath;
        return k;
    }

    foundation::TemporaryDirectory folder{"strings"};
    std::string bundlePath;
};

TEST_F(DeclarativeLocalizationBundle, AGermanTableChangesAMountedText) {
    EnvironmentValues english;
    english.set<LocaleLanguageKey>("en");
    auto hosting = std::make_shared<HostingView>(
        AnyView(VStack({AnyView(Text(key("Wallpapers"))),
                        AnyView(Text(key("%@, %lld wallpapers", {std::string("Wälder"), std::int64_t(3)}))),
                        AnyView(Text(key("Not in any table")))})));
    hosting->setEnvironment(english);
    hosting->setFrame(Rect(0, 0, 400, 100));
    hosting->updateNow();
    // The width of the first text in English, the yardstick for the German one. It has to be taken
    // after updateNow(), which does the layout.
    double englishWidth = hosting->subviews()[0]->frame().size.width;

    EnvironmentValues german;
    german.set<LocaleLanguageKey>("de");
    // Only the environment changes; the view tree stays mounted, so the wider text shows that a
    // language change reaches existing views.
    hosting->setEnvironment(german);
    hosting->updateNow();
    EXPECT_GT(hosting->subviews()[0]->frame().size.width, englishWidth); // "Hintergrundbilder"
    EXPECT_EQ(Text(key("Wallpapers")).string("de"), "Hintergrundbilder");
    EXPECT_EQ(Text(key("%@, %lld wallpapers", {std::string("Wälder"), std::int64_t(3)})).string("de"),
              "Wälder, 3 Hintergrundbilder");
    // English has no entry for this key, so the key itself serves as the format and still takes
    // its arguments.
    EXPECT_EQ(Text(key("%@, %lld wallpapers", {std::string("Forests"), std::int64_t(3)})).string("en"),
              "Forests, 3 wallpapers");
    // A key no table has stands for itself, in every language.
    EXPECT_EQ(Text(key("Not in any table")).string("de"), "Not in any table");
    // With no lookup installed, even a key that has a German entry stands for itself.
    setLocalizationLookup(nullptr);
    EXPECT_EQ(Text(key("Wallpapers")).string("de"), "Wallpapers");
}

TEST_F(DeclarativeLocalizationBundle, ACountChoosesItsLanguagesPluralForm) {
    // The form under the key and "|" and the count's category when the table has one, else the
    // key's own entry (or the key).
    struct Case {
        std::string language;
        std::int64_t count;
        std::string expected;
    };
    // For "en" and 2 there is neither a matching form nor a plain entry, so the key becomes "2
    // requests". For "de" and 7 the plain entry gives "7 Wünsche", and for 1 the "|one" entry
    // gives "1 Wunsch".
    for (const auto& c : std::vector<Case>{{"en", 1, "1 request"},
                                           {"en", 2, "2 requests"},
                                           {"en", 0, "0 requests"},
                                           {"de", 1, "1 Wunsch"},
                                           {"de", 7, "7 Wünsche"},
                                           // No table of that language: the development
                                           // language's, in the count's category there.
                                           {"fr", 1, "1 request"}}) {
        EXPECT_EQ(Text(key("%lld requests", {c.count})).string(c.language), c.expected)
            << c.language << " " << c.count;
    }
    // The count is the first integer among the arguments; a text without one has no forms.
    EXPECT_EQ(Text(key("%@: %lld requests", {std::string("Ideas"), std::int64_t(1)})).string("en"),
              "Ideas: 1 requests");
    EXPECT_EQ(Text(key("Wallpapers")).string("en"), "Wallpapers");
}

TEST(DeclarativeLocalizationExecutable, AnExecutableStartedFromItsBundleShowsItsTables) {
    // The helper, copied into a bundle as an executable ships, with German and English tables.
    foundation::TemporaryDirectory folder{"bundle-texts"};
    auto bundle = folder.path() / "Texts.app";
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    std::filesystem::create_directories(bundle / "Contents/Resources/de.lproj");
    std::filesystem::create_directories(bundle / "Contents/Resources/en.lproj");
    // The helper finds its main bundle from where it runs, so it must sit in Contents/MacOS next
    // to the Resources folder.
    std::filesystem::copy_file(std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "bundle_texts",
                               bundle / "Contents/MacOS/Texts");
    std::ofstream(bundle / "Contents/Resources/de.lproj/Localizable.strings")
        << "\"Wallpapers\" = \"Hintergrundbilder\";\n"
           "\"%@, %lld wallpapers\" = \"%1$@: %2$lld Hintergrundbilder\";\n";
    std::ofstream(bundle / "Contents/Resources/en.lproj/Localizable.strings")
        << "\"Wallpapers\" = \"Wallpapers\";\n";
    // Starts the copied helper with the given locale and collects what it prints.
    auto run = [&](const char* lang) {
        foundation::Process::Configuration c;
        c.executable = bundle / "Contents/MacOS/Texts";
        auto environment = foundation::Process::currentEnvironment();
        environment["LANG"] = lang;
        // LC_ALL and LC_MESSAGES take precedence over LANG, so values inherited from the machine
        // would hide the language under test.
        environment.erase("LC_ALL");
        environment.erase("LC_MESSAGES");
        // Removed so that the "symbols:" line does not depend on the environment the tests run in.
        environment.erase("MARIVOLT_SYMBOLS_DIR");
        environment["QT_QPA_PLATFORM"] = "offscreen";
        c.environment = environment;
        return foundation::Process::run(c);
    };
    auto german = run("de_DE.UTF-8");
    // The colon after "Aurora" is only in the German entry; the key has a comma there. The output
    // thus proves that the table was used.
    EXPECT_EQ(german.output, "Hintergrundbilder\nAurora: 3 Hintergrundbilder\nNot in any table\nsymbols: " +
                                 std::string(MARIVOLT_BINARY_DIR) + "/Resources/symbols\n")
        << german.error;
    auto english = run("en_GB.UTF-8");
    // Cut off before the symbols line, which the German run has already checked.
    EXPECT_EQ(english.output.substr(0, english.output.find("symbols:")),
              "Wallpapers\nAurora, 3 wallpapers\nNot in any table\n")
        << english.error;
}

} // namespace
} // namespace platform::declarative::test
