#include "Marivolt/Shell/MainWindowPage.hpp"

#include "MarivoltUI/Effects/Aurora.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView MainWindowPage::body() const {
    declarative::AnyView page = declarative::AnyView(declarative::Color::clear())
                                    .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                                      .maxHeight = declarative::infinity});
    return shellAuroraBackground(std::move(page), leadingInset);
}

} // namespace marivolt
