// Opens the interface library's resource bundle with the main bundle at argv[1] and prints where
// it was found and the text of argv[2] in the language argv[3]; stops as the library does when
// no candidate holds the bundle.

#include "MarivoltUI/Resources/ResourceBundle.hpp"

#include <iostream>

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    pelwarn::Bundle::setMainBundlePathForTesting(std::filesystem::path(argv[1]));
    const auto& bundle = marivolt::uiModuleResources();
    std::cout << bundle.bundlePath().string() << "\n"
              << marivolt::uiLocalizedString(argv[2], argv[3]) << "\n";
    return 0;
}
