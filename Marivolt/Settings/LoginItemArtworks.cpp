/*
 * Builds the pictures of the approval card and runs the timers that move them.
 * LoginItemPreviewLoop walks through its phases and writes published values;
 * AnimatedLoginItemPreview draws from those values and starts and stops the loop in its appear and
 * disappear handlers. CompletionArtwork needs a single change, so it arms one timer that sets a
 * state flag. Both timers do no more in the clock's callback than post to an executor, and the
 * values the views read are written there.
 */
#include "Marivolt/Settings/LoginItemArtworks.hpp"

#include "Marivolt/Settings/SettingsStyle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/SystemColor.hpp"

#include <chrono>

namespace marivolt {

namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

namespace {

using Phase = LoginItemPreviewLoop::AnimationPhase;

// A duration held as a double does not convert implicitly to one counted in whole ticks, hence the
// cast, which cuts off whatever is finer than the clock's tick.
platform::core::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(value));
}

// A symbol drawn in the colours of `fill` (a gradient or material), or in the foreground.
AnyView symbolFilled(const std::string& name, double side, int weight, std::optional<AnyView> fill) {
    AnyView symbol = AnyView(declarative::Image::systemName(name)).font(Font::system(side, weight)).frame(side, side);
    if (!fill)
        return symbol;
    // The fill gets the same square as the symbol so that the two line up: the fill supplies the
    // colour and the symbol's shape decides where it shows. Without a fill the symbol is returned
    // uncoloured, which leaves a caller free to set a foreground colour.
    return declarative::mask(fill->frame(side, side), std::move(symbol));
}

AnyView gradient(Color top, Color bottom, declarative::UnitPoint start = declarative::UnitPoint::top(),
                 declarative::UnitPoint end = declarative::UnitPoint::bottom()) {
    return AnyView(declarative::Rectangle().fill(
        declarative::LinearGradient{declarative::Gradient::evenly({std::move(top), std::move(bottom)}), start, end}));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The preview's loop

LoginItemPreviewLoop::LoginItemPreviewLoop(platform::core::Clock* clock, platform::core::Executor* executor)
    : clock_(clock ? clock : &platform::core::defaultClock()),
      executor_(executor ? executor : &platform::core::MainExecutor::shared()) {}

// A step may already have left the timer and be waiting on the executor, where cancelling the
// handle does not reach it. Such a step holds only a weak reference to the flag, so it finds the
// flag false or gone and does not touch the destroyed loop.
LoginItemPreviewLoop::~LoginItemPreviewLoop() {
    *alive_ = false;
    pending_.cancel();
}

// Resumes at the phase the loop was left in rather than at the beginning. If it stopped with the
// phase at click, the pointer is still pressed, and the first step 0.3 s later releases it and
// turns the switch on.
void LoginItemPreviewLoop::appeared() {
    if (isRunning())
        return;
    scheduleAnimationStep(firstStepDelay);
}

void LoginItemPreviewLoop::disappeared() {
    pending_.cancel();
    // The empty handle makes isRunning() false, so the next appeared() can start a chain again.
    pending_ = {};
}

// The delays leave room for the animations their steps start: 1.2 s covers the 1.0 s glide and a
// 0.2 s rest, 0.2 s covers the press, and 0.6 s covers the fade. The 2.0 s is the time the switch
// is seen on. One round takes 1.2 + 0.2 + 2.0 + 0.6 + 0.3 = 4.3 s, so a longer animation needs a
// longer delay here.
double LoginItemPreviewLoop::delayAfter(AnimationPhase step) {
    switch (step) {
    case Phase::idle:
        return 1.2;
    case Phase::moveCursorIn:
        return 0.2;
    case Phase::click:
        return 2.0;
    case Phase::pause:
        return 0.6;
    case Phase::fadeOut:
        return 0.3;
    }
    return 0.3;
}

void LoginItemPreviewLoop::scheduleAnimationStep(double delay) {
    // The timer only posts: the step runs on the executor, never on the clock's thread.
    std::weak_ptr<bool> alive = alive_;
    // The executor is copied out of the loop so that the clock's callback reads no member; `self`
    // is used only after the flag has been checked. The executor itself is held by plain pointer
    // and has to outlive the timer.
    auto* executor = executor_;
    auto* self = this;
    pending_ = clock_->callAfter(seconds(delay), [alive, executor, self] {
        executor->post([alive, self] {
            if (auto live = alive.lock(); live && *live)
                self->runAnimationStep();
        });
    });
}

void LoginItemPreviewLoop::runAnimationStep() {
    // The phase is copied first because each case moves `phase` on, while the delay at the end
    // belongs to the step just performed. From idle, for example, the phase becomes moveCursorIn,
    // but the wait is idle's 1.2 s and not 0.2 s.
    const Phase step = phase.get();
    switch (step) {
    case Phase::idle:
        // Set outside the animation, so the pointer is there at once and only its movement to the
        // switch is animated.
        showCursor.set(true);
        declarative::withAnimation(declarative::Animation::easeInOut(1.0),
                                   [this] { cursorPosition.set(switchCursor); });
        phase.set(Phase::moveCursorIn);
        break;
    case Phase::moveCursorIn:
        clickDown.set(true);
        phase.set(Phase::click);
        break;
    case Phase::click:
        clickDown.set(false);
        isOn.set(true);
        phase.set(Phase::pause);
        break;
    case Phase::pause:
        declarative::withAnimation(declarative::Animation::easeOut(0.6), [this] {
            showCursor.set(false);
            isOn.set(false);
        });
        phase.set(Phase::fadeOut);
        break;
    case Phase::fadeOut:
        // The pointer goes back without an animation, after the previous step has hidden it, so
        // the jump from (320, 35) to (50, 20) is not drawn. The next idle step shows it at the
        // resting place.
        cursorPosition.set(restingCursor);
        phase.set(Phase::idle);
        break;
    }
    scheduleAnimationStep(delayAfter(step));
}

// ---------------------------------------------------------------------------------------------
// The pieces

AnyView LoginItemCellView::body() const {
    AnyView icon(declarative::ZStack(
        {AnyView(declarative::Image::systemName("shield.fill"))
             .font(Font::system(42))
             .frame(42, 42)
             .foregroundColor(Color::gray().opacity(0.2)),
         symbolFilled("drop.fill", 25, 400, gradient(Color::blue(), Color::system(platform::ui::SystemColor::systemCyan)))}));
    AnyView texts(declarative::VStack(
        declarative::HorizontalAlignment::leading, 2,
        {AnyView(declarative::Text(declarative::LocalizedStringKey("Marivolt")))
             .font(Font::system(13, declarative::FontWeight::semibold)),
         AnyView(declarative::Text(declarative::LocalizedStringKey("1 item: 1 item affects all users")))
             .font(Font::system(11))
             .foregroundColor(Color::secondaryLabel())}));
    // The texts are measured before the flexible space: offered only an equal share with it, the
    // second line wrapped onto three lines in the preview's 360 points.
    texts = texts.layoutPriority(1);
    // A switch per value (0 on, 1 off), so a change inside an animation swaps the two instances.
    AnyView toggle = declarative::toggleStyle(
                         AnyView(declarative::Toggle(AnyView(declarative::EmptyView()),
                                                     declarative::Binding<bool>::constant(isOn))),
                         declarative::ToggleStyle::switchStyle)
                         .scaleEffect(0.8)
                         .allowsHitTesting(false)
                         .id(declarative::IdentityValue(std::int64_t(isOn ? 0 : 1)));
    // With the 42-point icon as its tallest part, the row comes to 42 + 2 x 6 of its own padding +
    // 2 x 8 of the card's inset = 70 points, the height of the animated preview. A change to one
    // of these needs the others, and the pointer's target, adjusted too.
    AnyView row(declarative::HStack(declarative::VerticalAlignment::center, 12,
                                    {std::move(icon), std::move(texts), AnyView(declarative::Spacer()),
                                     std::move(toggle)}));
    return declarative::shadow(materialGroupBox(row.padding(declarative::edgesVertical, 6)
                                                    .padding(declarative::edgesHorizontal, 8)),
                               Color::black().opacity(0.1), 6, 0, 3);
}

// The heavy white arrow lies underneath and shows around the thin black one as an outline, which
// keeps the pointer visible on dark and light rows alike.
AnyView CursorView::body() const {
    return declarative::shadow(
        AnyView(declarative::ZStack(
            {AnyView(declarative::Image::systemName("cursorarrow"))
                 .font(Font::system(20, declarative::FontWeight::heavy))
                 .foregroundColor(Color::white())
                 .offset(0.5, 0),
             AnyView(declarative::Image::systemName("cursorarrow"))
                 .font(Font::system(20, declarative::FontWeight::light))
                 .foregroundColor(Color::black())})),
        Color::black().opacity(0.5), 3, 0, 0);
}

AnyView SymbolArtwork::body() const {
    // The group is composited before the shadow is applied, so the shadow follows the finished
    // symbol and not the separate layers of its fill and mask.
    return declarative::shadow(declarative::compositingGroup(symbolFilled(systemName, side, declarative::FontWeight::light, fill)),
                               Color::black().opacity(0.35), 10, 0, 2);
}

AnyView materialEmblem() {
    auto material = [](declarative::Material m) {
        return declarative::materialFill(declarative::AnyShape(declarative::Rectangle()), m);
    };
    // The drop is drawn at 0.6 of the shield's size, 54 of 90 points, to sit inside it. The light
    // scheme is fixed for both, so the materials do not follow the surrounding appearance.
    return AnyView(declarative::ZStack(
                       {AnyView(SymbolArtwork("shield.fill", material(declarative::Material::ultraThin))),
                        AnyView(SymbolArtwork("drop.fill", material(declarative::Material::thick))).scaleEffect(0.6)}))
        .environment<declarative::ColorSchemeKey>(declarative::ColorScheme::light)
        .frame(SymbolArtwork::side, SymbolArtwork::side);
}

// ---------------------------------------------------------------------------------------------
// The preview and the completion picture

AnimatedLoginItemPreview::AnimatedLoginItemPreview(platform::core::Clock* clock, platform::core::Executor* executor)
    : loop([clock, executor] { return std::make_shared<LoginItemPreviewLoop>(clock, executor); }) {}

AnyView AnimatedLoginItemPreview::body() const {
    auto& state = loop.get();
    std::vector<AnyView> layers{AnyView(LoginItemCellView(state.isOn.get()))};
    // A hidden pointer is left out of the stack altogether. Its removal happens inside the loop's
    // fade, while its return in the idle step is immediate.
    if (state.showCursor.get()) {
        const auto at = state.cursorPosition.get();
        // The press animation is tied to clickDown and stands before the offset: the pointer
        // shrinks to 0.8 over 0.2 s, while its position follows the 1.0 s glide the loop starts.
        // The offset counts from the top left corner, as the stack and the frame are both aligned
        // there.
        layers.push_back(AnyView(CursorView())
                             .frame(24, 24)
                             .scaleEffect(state.clickDown.get() ? 0.8 : 1.0)
                             .animation(declarative::Animation::easeInOut(0.2), state.clickDown.get())
                             .offset(at.x, at.y));
    }
    // The handlers hold the loop weakly, so a handler that outlives the view does not keep the
    // loop and its timer going.
    std::weak_ptr<LoginItemPreviewLoop> weak = loop.object();
    return AnyView(declarative::ZStack(declarative::Alignment::topLeading(), std::move(layers)))
        .frame(width, height, declarative::Alignment::topLeading())
        .onAppear([weak] {
            if (auto l = weak.lock())
                l->appeared();
        })
        .onDisappear([weak] {
            if (auto l = weak.lock())
                l->disappeared();
        });
}

AnyView CompletionArtwork::body() const {
    const bool checked = showCheckmark.get();
    AnyView emblemFill = checked ? gradient(Color::green(), Color::system(platform::ui::SystemColor::systemMint))
                                 : gradient(Color::primary(), Color::secondaryLabel());
    // Emblem and checkmark are both in the stack in either state and trade places through opacity
    // and scale. One flag drives the two, so the emblem grows to 1.5 and fades as the checkmark
    // rises from 0.7 to full size.
    AnyView emblem =
        AnyView(declarative::ZStack({AnyView(SymbolArtwork("shield.fill", emblemFill)),
                                     AnyView(SymbolArtwork("drop.fill", emblemFill)).scaleEffect(0.6)}))
            .opacity(checked ? 0 : 1)
            .scaleEffect(checked ? 1.5 : 1.0)
            .animation(declarative::Animation::easeInOut(0.4), checked);
    // The shield's body in the primary colour, its checkmark layer green blended towards mint.
    const auto green = platform::ui::systemColor(platform::ui::SystemColor::systemGreen, true);
    const auto mint = platform::ui::systemColor(platform::ui::SystemColor::systemMint, true);
    // Each channel is four fifths green and one fifth mint: 0.5 in green and 1.0 in mint would
    // give 0.4 + 0.2 = 0.6.
    const auto blended = graphics::Color::sRGB(green.red * 0.8 + mint.red * 0.2, green.green * 0.8 + mint.green * 0.2,
                                               green.blue * 0.8 + mint.blue * 0.2, 1);
    AnyView checkFill = AnyView(declarative::ZStack(
        {gradient(Color::primary(), Color::primary()),
         gradient(Color::green(), Color(blended), declarative::UnitPoint::center(), declarative::UnitPoint::bottom())
             .opacity(0.9)}));
    AnyView checkmark = AnyView(SymbolArtwork("checkmark.shield.fill", checkFill))
                            .opacity(checked ? 1 : 0)
                            .scaleEffect(checked ? 1.0 : 0.7)
                            .animation(declarative::Animation::spring(0.5, 0.6, 0), checked);

    auto flag = showCheckmark;
    auto holder = timer.object();
    auto* chosen = clock ? clock : &platform::core::defaultClock();
    std::weak_ptr<Timer> weak = holder;
    return AnyView(declarative::ZStack({std::move(emblem), std::move(checkmark)}))
        .frame(side, side)
        .environment<declarative::ColorSchemeKey>(declarative::ColorScheme::dark)
        .onAppear([weak, flag, chosen]() mutable {
            auto t = weak.lock();
            if (!t)
                return;
            // Cancelling first keeps a repeated appearance from leaving two timers armed. A
            // picture that disappeared before its second was up waits the full 1.0 s again; one
            // already checked stays checked, as nothing here sets the flag back.
            t->pending.cancel();
            t->pending = chosen->callAfter(seconds(checkmarkDelay), [weak, flag]() mutable {
                platform::core::MainExecutor::shared().post([weak, flag]() mutable {
                    if (weak.lock())
                        flag.set(true);
                });
            });
        })
        .onDisappear([weak] {
            if (auto t = weak.lock())
                t->pending.cancel();
        });
}

} // namespace marivolt
