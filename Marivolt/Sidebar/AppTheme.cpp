/*
 * Builds the default set of three surface materials by positional aggregate initialization, so the
 * values in each row must follow MaterialModel's field order.
 */
#include "Marivolt/Sidebar/AppTheme.hpp"

namespace marivolt {

namespace graphics = platform::graphics;

AppTheme::Model AppTheme::Model::standard() {
    return {
        {"sidebar", 30, 1.8, 0.0, 0.4, 0.15, graphics::Color::sRGB(0.5, 0.5, 0.5), false},
        {"background", 60, 1.4, -0.05, 0.3, 0.6, graphics::Color::sRGB(0.08, 0.08, 0.1), true},
        {"content", 20, 1.2, 0.0, 0.2, 0.0, graphics::Color::sRGB(0, 0, 0, 0), false},
    };
}

} // namespace marivolt
