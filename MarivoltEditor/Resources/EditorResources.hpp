#pragma once

// The editor's own resource bundle, "MarivoltKit_MarivoltEditor.bundle", with its strings table:
// every text the editor and its video encoder show is an English key looked up in its default
// table for the current language, the key itself when no translation exists.

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

inline constexpr const char* editorModuleResourceBundleName = "MarivoltKit_MarivoltEditor.bundle";

// The bundle, found once per process (concurrent first calls wait for the one lookup) in the main
// bundle's resource folder, the resource folder of the bundle holding the editor's code and the
// main bundle's own folder, in that order. When none opens, the process stops with
// "unable to find bundle named MarivoltKit_MarivoltEditor".
const pelwarn::Bundle& editorModuleResources();

// The candidate folders, in order; a bundle without a resource folder offers none for it.
std::vector<std::filesystem::path> editorModuleResourceFolders(const pelwarn::Bundle& mainBundle,
                                                               const pelwarn::Bundle& codeBundle);
// The editor's bundle in the first folder where one opens.
std::optional<pelwarn::Bundle> findEditorModuleResources(const std::vector<std::filesystem::path>& folders);

// A text of the editor's strings table for the current language (or the one given).
std::string editorLocalizedString(const std::string& key);
std::string editorLocalizedString(const std::string& key, const std::string& language);
// The same for a key with one "%lld", the number standing in its place.
std::string editorLocalizedFormat(const std::string& key, long long number);

// Puts `number` in place of the first "%lld" of `format`.
std::string substituteNumber(const std::string& format, long long number);

} // namespace marivolt
