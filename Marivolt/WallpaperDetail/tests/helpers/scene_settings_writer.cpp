// Another process writing the scene settings suite, as the agent or a second window would:
//   scene_settings_writer <suite name> <suite file> <wallpaper id> <setting name> <JSON value>
// stores that one value for the wallpaper (nothing else of the suite changes) and exits 0.
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: scene_settings_writer suite file wallpaper setting json\n");
        return 2;
    }
    platform::foundation::UserDefaults suite(argv[1], argv[2]);
    auto preferences = marivolt::SceneSettingsPreferences::make(suite);
    auto values = preferences->values.get()[argv[3]];
    values.insert_or_assign(argv[4],
                            marivolt::SettingValue::fromJSON(platform::foundation::parseJson(argv[5])));
    preferences->setValues(values, argv[3]);
    return 0;
}
