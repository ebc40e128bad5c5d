/*
 * Builds the content of the About window and opens the acknowledgements window from it.
 * Content::fromMainBundle() gathers the name, version, icon, links and acknowledgements path from
 * the main bundle, and body() lays out whatever was found: an icon beside the texts, then a row of
 * buttons. Missing pieces leave gaps or drop their control rather than fail. The button actions
 * hold copies of what they need, so they do not depend on the view that created them.
 */
#include "PelwarnProduct/About/AboutView.hpp"

#include "PelwarnCore/Views/BridgeViews.hpp"
#include "PelwarnProduct/About/AcknowledgementsView.hpp"
#include "PelwarnProduct/Notices/NoticeManager.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/DateFormatter.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/graphics/ImageDecoder.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pelwarn {

using namespace platform::declarative;
namespace ui = platform::ui;

namespace {

// Returns null when the bundle has no icon or the file does not decode; body() then shows a clear
// area of the same size.
std::shared_ptr<const platform::graphics::Image> loadIcon(const Bundle& bundle) {
    auto path = bundle.pathForResource("AppIcon", "png");
    if (!path)
        return nullptr;
    std::ifstream in(*path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return std::make_shared<platform::graphics::Image>(platform::graphics::decodeImage(bytes));
    } catch (const std::exception&) {
        return nullptr;
    }
}

using Effect = platform::ui::VisualEffectView;

// A material behind the window's content: behind-window blending, active, not emphasized.
AnyView material(Effect::Material kind) {
    // The last values fix the blending to what lies behind the window, keep the material in its
    // active look even when the window is not, and turn emphasis off.
    return AnyView(pelwarn::VisualEffectView{{}, static_cast<std::int64_t>(kind), Effect::BlendingMode::behindWindow,
                                             Effect::State::active, false});
}

} // namespace

std::string AboutView::websiteURL() {
    const char* configured = std::getenv("MARIVOLT_WEBSITE_URL");
    if (configured && std::string_view(configured).starts_with("https://"))
        return configured;
    return kDefaultWebsite;
}

// The year is read at each call, so it follows the current date and the user's locale.
std::string AboutView::copyrightLine() {
    const platform::foundation::DateFormatter year("y", platform::foundation::Locale::current());
    auto line = productLocalizedString("Copyright © %@ The Marivolt Developers. All rights reserved.", {});
    // The placeholder is looked up after translation, so a language may put the year anywhere in
    // the line. A translation without "%@" is used as it is.
    if (auto at = line.find("%@"); at != std::string::npos)
        line.replace(at, 2, year.string(platform::foundation::Date::now()));
    return line;
}

AboutView::Content AboutView::Content::fromMainBundle() {
    const auto bundle = Bundle::main();
    Content content;
    const auto& info = bundle.infoDictionary();
    std::optional<std::string> name;
    // The name counts only if the bundle has an info dictionary and CFBundleName is a string in
    // it; otherwise the localised "Unknown" is shown.
    if (info && info->dictionary())
        if (auto it = info->dictionary()->find("CFBundleName");
            it != info->dictionary()->end() && it->second.string())
            name = *it->second.string();
    content.name = name ? *name : productLocalizedString("Unknown", {});
    content.info = Bundle::Info(bundle);
    content.icon = loadIcon(bundle);
    // Stays empty when the bundle has no such file, which removes the button in body() and makes
    // showAcknowledgements() do nothing.
    content.acknowledgements = bundle.pathForResource("Acknowledgements", "md");
    content.websiteURL = AboutView::websiteURL();
    // An address that does not parse is dropped without a message.
    content.openURL = [](const std::string& address) {
        if (auto url = platform::foundation::URL::parse(address))
            openNoticeLink(*url);
    };
    return content;
}

void AboutView::showAcknowledgements() const {
    if (!content.acknowledgements)
        return;
    // A window from an earlier call is brought forward again; a new one is made only when none is
    // held.
    auto window = acknowledgementsWindow.get();
    if (!window) {
        window =
            ui::Window::make({0, 0, AcknowledgementsView::kWidth + 64, AcknowledgementsView::kHeight},
                             ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::miniaturizable);
        window->setTitle(productLocalizedString("Acknowledgements", {}));
        window->setContentView(
            std::make_shared<HostingView>(AnyView(AcknowledgementsView(*content.acknowledgements))));
        acknowledgementsWindow.set(window);
    }
    window->makeKeyAndOrderFront();
    window->center();
}

AnyView AboutView::body() const {
    AnyView icon = content.icon ? AnyView(Image(content.icon).resizable()).aspectRatio(ContentMode::fit)
                                : AnyView(Color::clear());
    // The order of the modifiers counts: the 194-point square gains 20 points above and below, 234
    // in height, and is then centred in the icon column.
    icon = icon.frame(194, 194).padding(edgesVertical, 20).frame(kIconColumnWidth, std::nullopt);

    // The name has opacity 0, so it keeps its line in the layout and pushes the tagline down
    // without being seen.
    AnyView title =
        AnyView(
            VStack(HorizontalAlignment::leading, std::nullopt,
                   {AnyView(Text::verbatim(content.name).font(Font::system(44, FontWeight::bold))).opacity(0),
                    AnyView(Text(productText("Live wallpapers for every display,\nmade with care.")))
                        .font(Font::system(15, FontWeight::semibold))
                        .foregroundColor(Color::secondaryLabel())
                        .padding(edgeLeading, 1)}))
            .padding(edgeTop, 40)
            .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                 .alignment = Alignment::leading()});
    // The unlimited width lets the line fill the text column, so that the trailing alignment has
    // room to take effect.
    AnyView copyright = AnyView(Text::verbatim(copyrightLine()).font(Font::system(12)))
                            .foregroundColor(Color::secondaryLabel())
                            .multilineTextAlignment(TextAlignment::trailing)
                            .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                                 .alignment = Alignment::trailing()})
                            .padding(edgeBottom, 10);
    AnyView texts = AnyView(VStack(HorizontalAlignment::leading, 0, {title, AnyView(Spacer()), copyright}))
                        .padding(edgesHorizontal, 20)
                        .frame(kTextColumnWidth, std::nullopt);
    AnyView panel =
        AnyView(HStack(VerticalAlignment::center, 0, {icon, texts})).background(material(Effect::Material::sidebar));

    std::vector<AnyView> row;
    // Both values are needed, as the text has the form "Version 2.1 (345)"; with either one
    // missing the whole label is left out.
    if (content.info.version && content.info.build)
        row.push_back(AnyView(Text::verbatim(productLocalizedString("Version ", {}) + *content.info.version +
                                             " (" + *content.info.build + ")")
                                  .font(Font::system(14)))
                          .fixedSize(true, true));
    // Added even without a version label, so the buttons stay at the trailing edge.
    row.push_back(AnyView(Spacer()));
    if (content.acknowledgements) {
        // The action may run long after body() has returned, so it holds a copy of the view
        // instead of this.
        auto self = *this;
        row.push_back(AnyView(Button(AnyView(Text(productText("Acknowledgements"))), [self] {
                          self.showAcknowledgements();
                      })).fixedSize(true, true));
    }
    auto open = content.openURL;
    auto website = content.websiteURL;
    row.push_back(AnyView(Button(AnyView(Text(productText("Visit Website"))), [open, website] {
                      // openURL may be an empty function when the content was not made by
                      // fromMainBundle(), and calling that would throw.
                      if (open)
                          open(website);
                  })).fixedSize(true, true));
    // The row is as wide as the two columns above it together, and so is the divider, so the three
    // parts line up.
    AnyView buttons = AnyView(HStack(VerticalAlignment::center, std::nullopt, std::move(row)))
                          .padding(edgesHorizontal, 20)
                          .frame(kIconColumnWidth + kTextColumnWidth, 50)
                          .background(AnyView(Color::system(ui::SystemColor::windowBackground)));
    AnyView divider = AnyView(Color::quaternaryLabel()).frame(kIconColumnWidth + kTextColumnWidth, 1);
    // The content sits in the full-size window moved 20 points up into the title bar's inset. The
    // hosting view here gives its content no such inset (the content starts at the window's top
    // edge), so the top padding is what is left of the title bar's height.
    return AnyView(VStack(HorizontalAlignment::center, 0, {panel, divider, buttons}))
        .padding(edgeTop, ui::Window::titlebarHeight - kTitlebarOffset)
        .background(material(Effect::Material::underWindowBackground))
        .fixedSize(true, true);
}

} // namespace pelwarn
