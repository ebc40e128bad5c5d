#pragma once

// The target of File > Import Scene…: picks a scene package and imports it into the library.

#include "Platform/core/TaskHandle.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace marivolt {

class AppServices;

class SceneMenuActions {
public:
    static constexpr const char* panelMessage = "Choose a scene package folder or a .fepkg file.";

    // The process's one instance; it lives as long as the process.
    static SceneMenuActions& shared();

    // The container the import reaches (AppServices::shared() when empty).
    std::function<std::shared_ptr<AppServices>()> services;

    // Shows the open panel (folders and files, one selection); a confirmed choice is imported in
    // a main-executor task. A cancelled panel does nothing.
    void importScene();
    // The import of one picked package: the library's importScene, then the library route and
    // the log line "Scene imported: <title>"; a failure shows the error's alert and changes
    // nothing else.
    platform::core::TaskHandle<void> importScene(std::filesystem::path picked);

private:
    std::shared_ptr<AppServices> container() const;
};

} // namespace marivolt
