// Whether the hero media's extension applies in a process of its own, whose environment (the
// performance mode, the system's version) the test sets: prints "applies 0|1" for an enabled
// extension and for a disabled one.

#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"

#include <iostream>

int main() {
    std::cout << "applies " << marivolt::AtmosphericHeroMediaExtension{true, 100}.applies() << " "
              << marivolt::AtmosphericHeroMediaExtension{false, 100}.applies() << "\n";
    return 0;
}
