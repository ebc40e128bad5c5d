/*
 * Turns the stored steps into a tree of views, built anew from the step values on each update. The
 * body asks for a page per step, the page's builder is picked by the step's kind, and each builder
 * puts the shared action button at the end of its page. A press runs a closure that either raises
 * `currentPage` or calls the completion; a new page number gives the strip a new offset, the pages
 * new environment flags and the indicator a new wide dot. `currentPage` is the one value changed
 * here, and the outer spacings come from `configuration`.
 */
#include "PelwarnProduct/Onboarding/OnboardingView.hpp"

#include "PelwarnProduct/Onboarding/OnboardingFeatureRow.hpp"
#include "PelwarnProduct/Onboarding/OnboardingPageIsCurrentKey.hpp"
#include "PelwarnProduct/Onboarding/PrimaryButtonStyle.hpp"
#include "PelwarnProduct/Onboarding/VideoPlayerView.hpp"
#include "PelwarnProduct/Shared/IsEnabled.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/TextCase.hpp"

namespace pelwarn {

using namespace platform::declarative;

namespace {

// Upper limits in points, not fixed widths. In the standard configuration a page has 480 - 2 * 40
// = 400 points inside its padding, so 392 nearly fills it and 330 sets highlight descriptions
// visibly narrower.
constexpr double kCustomTextMaxWidth = 392;
constexpr double kHighlightDescriptionMaxWidth = 330;

std::string upperCased(const std::string& text) {
    return platform::foundation::uppercased(text);
}

// Centred lines wrapping to their full height, at most `maxWidth` wide.
AnyView wrapping(AnyView text, std::optional<double> maxWidth = std::nullopt) {
    // The text accepts the width it is offered but insists on its own height, so a crowded page
    // cannot cut it to fewer lines. Clearing the line limit also undoes one inherited from
    // outside.
    AnyView out =
        text.multilineTextAlignment(TextAlignment::center).lineLimit(std::nullopt).fixedSize(false, true);
    // The cap goes around the finished text, so the lines are broken, and their height worked out,
    // at the capped width.
    return maxWidth ? out.frame(FlexibleFrame{.maxWidth = *maxWidth}) : out;
}

// Takes the state and the callback instead of the view, so a button's closure can carry just these
// two. The page number is not compared with the number of steps here: the caller must pass
// `isLast` as true for the last page.
void advancePage(const State<int>& page, const std::function<void()>& onComplete, bool isLast) {
    if (isLast) {
        // Calling an empty `std::function` would throw, so an onboarding made without a completion
        // has a last button that does nothing. The page number stays as it is in either case.
        if (onComplete)
            onComplete();
        return;
    }
    // The page number is read at the press, not when the button was built. With three steps the
    // presses go 0 to 1, 1 to 2, and the third one completes.
    withAnimation(Animation(), [&] { page.set(page.get() + 1); });
}

} // namespace

// Inside the parentheses each name means the parameter, which is left moved-from afterwards. The
// title is tested for presence, not for content: an empty string passed in stays the title, and
// the localised text is looked up just when there is none.
OnboardingView::OnboardingView(std::string appName, std::shared_ptr<const platform::graphics::Image> appIcon,
                               std::vector<OnboardingStep> steps, std::function<void()> onComplete,
                               std::optional<std::string> completeButtonTitle,
                               OnboardingViewConfiguration configuration)
    : appName(std::move(appName)), appIcon(std::move(appIcon)), steps(std::move(steps)),
      onComplete(std::move(onComplete)),
      completeButtonTitle(completeButtonTitle ? std::move(*completeButtonTitle)
                                              : productLocalizedString("Get Started")),
      configuration(std::move(configuration)) {}

// Shares `advancePage` with the button closures, so a call from code has the same effect as a
// press.
void OnboardingView::advance(bool isLast) const {
    advancePage(currentPage, onComplete, isLast);
}

AnyView OnboardingView::body() const {
    // Read once per build, so the offset and the flags of the pages agree on which page shows.
    const int current = currentPage.get();
    const auto animation = Animation::easeInOut(configuration.pageAnimationDuration);
    OnboardingView self = *this; // the pages are built from a copy: the value moves between updates
    // The width is known only inside the reader; it sets both the width of each page and the
    // distance the strip moves.
    AnyView strip = GeometryReader([self, current, animation](const GeometryProxy& proxy) {
        const double width = proxy.size().width;
        // A step's position serves as its identity. New steps handed in by the caller therefore
        // update the page at the same position instead of replacing it.
        std::vector<std::size_t> indices(self.steps.size());
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = i;
        AnyView pages =
            HStack(VerticalAlignment::center, 0,
                   {AnyView(ForEach(
                       indices, [](std::size_t i) { return std::int64_t(i); },
                       [&](std::size_t i) {
                           // The pages beside the current one are built too and stay in the tree;
                           // this flag is how their content can tell that it is not showing.
                           return self.page(i)
                               .environment<OnboardingPageIsCurrentKey>(std::int64_t(i) == current)
                               .frame(width, std::nullopt);
                       }))});
        // At a width of 480, page 2 gives an offset of -960, which brings the third page's left
        // edge to 0. The animation is tied to `current`, so a change of width or of a step's flags
        // does not slide the strip.
        return pages.offset(-double(current) * width, 0).animation(animation, current);
    });
    // The indicator is laid over the strip after the offset, so it stays put while the pages move.
    // The clip has to follow the frame: it cuts to the final size and hides the neighbouring
    // pages, which lie outside it.
    return strip.overlay(pageIndicator(), Alignment::bottom())
        .frame(configuration.size.width, configuration.size.height)
        .clipShape(AnyShape(Rectangle{}), false);
}

// The index must be below the number of steps; the body passes positions counted from that same
// list.
AnyView OnboardingView::page(std::size_t index) const {
    const bool isLast = index + 1 == steps.size();
    const auto& step = steps[index];
    // `kind()` is the variant's index cast to the enum, so each `std::get` matches its case only
    // while the enumerators and the variant's alternatives stand in the same order. Reordering one
    // of them alone would make `std::get` throw.
    switch (step.kind()) {
    case OnboardingStep::Kind::intro:
        return introPage(std::get<std::vector<OnboardingFeature>>(step.payload), isLast);
    case OnboardingStep::Kind::highlight:
        return highlightPage(std::get<OnboardingHighlight>(step.payload), isLast);
    case OnboardingStep::Kind::custom:
        return customPage(std::get<OnboardingCustomStep>(step.payload), isLast);
    case OnboardingStep::Kind::content:
        return contentPage(std::get<OnboardingCustomContentStep>(step.payload), isLast);
    }
    // Reached when the index matches no enumerator, as with a variant left valueless by an
    // exception.
    return AnyView(EmptyView());
}

AnyView OnboardingView::actionButton(const std::optional<std::string>& primaryTitle, bool isEnabled,
                                     bool isLast) const {
    // The completion title wins on the last page even over the step's own title: a step with the
    // title "Continue" shows it on an earlier page, but not when it comes last.
    const std::string title = isLast         ? completeButtonTitle
                              : primaryTitle ? *primaryTitle
                                             : productLocalizedString("Next");
    // The closure outlives this call and perhaps this view value, so it holds copies and not
    // `this`.
    State<int> page = currentPage;
    std::function<void()> done = onComplete;
    AnyView button = buttonStyle(
        AnyView(Button(AnyView(Text(title)), [page, done, isLast] { advancePage(page, done, isLast); })),
        PrimaryButtonStyle{});
    // Disabling wraps the styled button because the style's body reads the enabled state from its
    // environment. Without a maximum width the frame takes all the width offered.
    return disabled(button, !isEnabled)
        .frame(FlexibleFrame{.maxWidth = configuration.actionMaxWidth.value_or(infinity)});
}

AnyView OnboardingView::introPage(const std::vector<OnboardingFeature>& features, bool isLast) const {
    const auto& c = configuration;
    // Without an icon the hero holds just the two texts, and no gap is left for the missing image.
    std::vector<AnyView> hero;
    if (appIcon) {
        // The image must be resizable before the frame, or it would keep its own size inside it.
        // Clipping after the frame applies the corner radius at the displayed size.
        AnyView icon = AnyView(Image(appIcon).resizable())
                           .frame(c.introIconSize, c.introIconSize)
                           .clipShape(AnyShape(
                               RoundedRectangle(c.introIconCornerRadius, RoundedCornerStyle::continuous)));
        // The shadow is added after the clip, which would otherwise cut it off. The padding may be
        // negative: the standard -10 pulls the icon up into the page's padding.
        hero.push_back(
            shadow(icon, Color::black().opacity(0.1), 8, 0, 4).padding(edgeTop, c.introTopPadding));
    }
    hero.push_back(VStack(
        HorizontalAlignment::center, c.introTitleSpacing,
        {wrapping(AnyView(Text(productText("Welcome to %@", {appName})).font(Font::largeTitle().bold()))
                      .foregroundColor(Color::label())),
         wrapping(
             AnyView(Text(productText("Let's start enhancing your Mac experience!")).font(Font::title3()))
                 .foregroundColor(Color::label())
                 .opacity(0.7))}));
    // Rows are identified by the feature's id, so the ids within one list must differ.
    AnyView featureList =
        AnyView(VStack(HorizontalAlignment::center, c.introFeatureSpacing,
                       {AnyView(ForEach(
                           features, [](const OnboardingFeature& f) { return f.id.uuidString(); },
                           [](const OnboardingFeature& f) { return OnboardingFeatureRow(f); }))}))
            .frame(FlexibleFrame{.maxWidth = c.introFeatureMaxWidth});
    // Welcome steps carry no button settings, so their button is always enabled and uses the
    // default titles.
    return AnyView(VStack(HorizontalAlignment::center, c.introSectionSpacing,
                          {AnyView(VStack(HorizontalAlignment::center, c.introHeroSpacing, hero)),
                           featureList, actionButton(std::nullopt, true, isLast)}))
        .padding(c.pagePadding);
}

// Chooses the picture in a fixed order: the video, then the caller's view, then a drawn gradient
// card. Each gets the same configured height, so the texts below start at the same place.
AnyView OnboardingView::artwork(const OnboardingHighlight& highlight) const {
    const double height = configuration.highlightArtworkHeight;
    const RoundedRectangle corners(20, RoundedCornerStyle::continuous);
    AnyView art;
    std::optional<std::filesystem::path> video;
    // Stays empty without a path or when the bundle lookup gives nothing; the choice then passes
    // to the next kind of artwork.
    if (highlight.videoPath)
        video = Bundle::main().pathForResource(*highlight.videoPath);
    if (video || highlight.artworkView) {
        // The dereference of `artworkView` is reached only without a video, and the condition
        // above then guarantees that it has a value.
        AnyView picture = video ? AnyView(VideoPlayerView(platform::foundation::URL::fileURL(*video)))
                                : *highlight.artworkView;
        // The picture is stretched to the page's width, fixed in height and clipped last, so
        // whatever overflows the frame is cut at the rounded corners.
        art = picture.frame(FlexibleFrame{.maxWidth = infinity})
                  .frame(std::nullopt, height)
                  .clipShape(AnyShape(corners));
    } else {
        // The subtitle appears on this card alone; a highlight showing a video or its own view
        // does not display it.
        std::vector<AnyView> label;
        if (highlight.artworkSystemName) {
            label.push_back(AnyView(Image::systemName(*highlight.artworkSystemName))
                                .font(Font::system(48, FontWeight::thin))
                                .foregroundColor(Color::white()));
        }
        label.push_back(
            AnyView(Text(highlight.subtitle).font(Font::title2().withWeight(FontWeight::semibold)))
                .foregroundColor(Color::white()));
        art = corners
                  .fill(ShapeStyle(LinearGradient{Gradient::evenly(highlight.artworkGradient),
                                                  UnitPoint::topLeading(), UnitPoint::bottomTrailing()}))
                  .overlay(AnyView(VStack(HorizontalAlignment::center, 12, label)))
                  .frame(std::nullopt, height);
    }
    // Applied outside both branches, after any clip, so each kind of artwork casts the same
    // shadow.
    return shadow(art, Color::black().opacity(0.1), 10, 0, 5);
}

AnyView OnboardingView::highlightPage(const OnboardingHighlight& highlight, bool isLast) const {
    const auto& c = configuration;
    std::vector<AnyView> heading;
    if (highlight.badge) {
        heading.push_back(AnyView(Text(*highlight.badge).font(Font::caption().bold()))
                              .foregroundColor(Color::white())
                              .padding(edgesHorizontal, 8)
                              .padding(edgesVertical, 4)
                              .background(AnyView(Rectangle{}.fill(ShapeStyle(LinearGradient{
                                  Gradient::evenly({Color::blue(), Color::blue().opacity(0.8)}),
                                  UnitPoint::topLeading(), UnitPoint::bottomTrailing()}))))
                              .clipShape(AnyShape(RoundedRectangle(6, RoundedCornerStyle::continuous))));
    }
    heading.push_back(
        wrapping(AnyView(Text(highlight.title).font(Font::title().bold())).foregroundColor(Color::label())));
    AnyView texts = VStack(HorizontalAlignment::center, 16,
                           {AnyView(VStack(HorizontalAlignment::center, 10, heading)),
                            wrapping(AnyView(Text(highlight.description).font(Font::title3()))
                                         .foregroundColor(Color::label())
                                         .opacity(0.8),
                                     kHighlightDescriptionMaxWidth)});
    // The frame takes all the height left and holds the button at its bottom, so the button does
    // not move with the length of the texts. In the standard size 540 - 80 = 460 points are
    // available; the artwork takes 220, the gap 28 and the button 44 + 16, which leaves 152 for
    // the texts.
    AnyView button = actionButton(std::nullopt, true, isLast)
                         .padding(edgeTop, 16)
                         .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::bottom()});
    return AnyView(VStack(HorizontalAlignment::center, 0,
                          {AnyView(VStack(HorizontalAlignment::center, c.highlightSectionSpacing,
                                          {artwork(highlight), texts})),
                           button}))
        .padding(c.pagePadding);
}

AnyView OnboardingView::customPage(const OnboardingCustomStep& step, bool isLast) const {
    const auto& c = configuration;
    // Decides the role of the subtitle: with a title it is a small upper-case line above it,
    // without one it becomes the heading itself.
    const bool hasTitle = !step.title.empty();
    std::vector<AnyView> header;
    if (step.subtitle) {
        if (hasTitle) {
            header.push_back(AnyView(Text(upperCased(*step.subtitle))
                                         .font(Font::system(11, FontWeight::semibold))
                                         .tracking(0.6))
                                 .foregroundColor(Color::secondaryLabel()));
        } else {
            // The extra 4 points add to the stack's spacing of 10, putting the description 14
            // points below this heading.
            header.push_back(
                wrapping(AnyView(Text(*step.subtitle).font(Font::system(24, FontWeight::semibold)))
                             .foregroundColor(Color::primary()),
                         kCustomTextMaxWidth)
                    .padding(edgeBottom, 4));
        }
    }
    if (hasTitle) {
        header.push_back(wrapping(AnyView(Text(step.title).font(Font::system(30, FontWeight::bold)))
                                      .foregroundColor(Color::label()),
                                  kCustomTextMaxWidth));
    }
    header.push_back(wrapping(
        AnyView(Text(step.description).font(Font::title3())).foregroundColor(Color::label()).opacity(0.8),
        kCustomTextMaxWidth));
    // `customHeaderSpacing` counts only for a page with a title; otherwise the gap above the
    // content is 28, whatever the configuration says.
    AnyView top =
        VStack(HorizontalAlignment::center, hasTitle ? c.customHeaderSpacing : 28,
               {AnyView(VStack(HorizontalAlignment::center, 10, header)),
                step.contentView.frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::top()})});
    std::vector<AnyView> action;
    // The message exists only while the button is disabled, so the block loses a row when the
    // button becomes enabled.
    if (step.validationMessage && !step.isPrimaryButtonEnabled) {
        action.push_back(AnyView(Text(*step.validationMessage).font(Font::system(12)))
                             .foregroundColor(Color::secondaryLabel())
                             .multilineTextAlignment(TextAlignment::center));
    }
    action.push_back(actionButton(step.primaryButtonTitle, step.isPrimaryButtonEnabled, isLast));
    // The alignment shows when `actionMaxWidth` keeps the button narrower than the page; a button
    // filling the width leaves nothing to align.
    AnyView block = AnyView(VStack(HorizontalAlignment::center, c.validationSpacing, action))
                        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = c.actionAlignment});
    // The spacer takes the height the content leaves free, which keeps the action block at the
    // bottom.
    return AnyView(VStack(HorizontalAlignment::center, 0, {top, AnyView(Spacer(24)), block}))
        .padding(c.pagePadding);
}

AnyView OnboardingView::contentPage(const OnboardingCustomContentStep& step, bool isLast) const {
    const auto& c = configuration;
    std::vector<AnyView> action;
    const bool hasMessage = step.validationMessage.has_value();
    // The line is added when its space is reserved, or when there is a message and the button is
    // disabled. A message with an enabled button and no reserved space adds nothing.
    if ((hasMessage && (step.reservesValidationMessageSpace || !step.isPrimaryButtonEnabled)) ||
        (!hasMessage && step.reservesValidationMessageSpace)) {
        const bool visible = hasMessage && !step.isPrimaryButtonEnabled;
        // A single space stands in for a missing message. With one line and a fixed height of 16,
        // the row measures the same whether it shows a message or not.
        AnyView line =
            AnyView(Text(hasMessage ? *step.validationMessage : std::string(" ")).font(Font::system(12)))
                .foregroundColor(Color::secondaryLabel())
                .multilineTextAlignment(TextAlignment::center)
                .lineLimit(1)
                .frame(std::nullopt, 16)
                .opacity(visible ? 1 : 0);
        // A transparent view is still in the tree, so it is hidden from assistive technologies as
        // well.
        action.push_back(accessibilityHidden(line, !visible));
    }
    action.push_back(actionButton(step.primaryButtonTitle, step.isPrimaryButtonEnabled, isLast));
    AnyView block = AnyView(VStack(HorizontalAlignment::center, c.validationSpacing, action))
                        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = c.actionAlignment});
    // The content gets all the height the block leaves, so a row coming or going would resize it.
    // In the standard configuration that is 460 - 24 - 44 = 392 points without the message row and
    // 392 - 16 - 10 = 366 with it.
    return AnyView(VStack(HorizontalAlignment::center, c.actionSpacing,
                          {step.contentView.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}),
                           block}))
        .padding(c.pagePadding);
}

AnyView OnboardingView::pageIndicator() const {
    // With no step or a single one there is nothing to choose between, so the indicator is left
    // out even when it is switched on.
    if (!configuration.showsPageIndicator || steps.size() < 2)
        return AnyView(EmptyView());
    const int current = currentPage.get();
    const auto animation = Animation::easeInOut(configuration.pageAnimationDuration);
    std::vector<std::int64_t> indices(steps.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = std::int64_t(i);
    AnyView dots = HStack(VerticalAlignment::center, 7,
                          {AnyView(ForEach(
                              indices, [](std::int64_t i) { return i; },
                              [&](std::int64_t i) {
                                  const bool isCurrent = i == current;
                                  // One dot is 16 wide and the others 6, so the row keeps its
                                  // width as the page changes: for three steps 16 + 6 + 6 + 2 * 7
                                  // = 42. The dots use the strip's duration and curve, and so move
                                  // in step with it.
                                  return Capsule{{}, RoundedCornerStyle::continuous}
                                      .fill(ShapeStyle(Color::label().opacity(isCurrent ? 0.75 : 0.22)))
                                      .frame(isCurrent ? 16 : 6, 6)
                                      .animation(animation, current);
                              }))});
    // The indicator lies over the bottom of the pages, so it lets clicks through to what is below.
    return dots.padding(edgeBottom, configuration.pageIndicatorBottomPadding).allowsHitTesting(false);
}

} // namespace pelwarn
