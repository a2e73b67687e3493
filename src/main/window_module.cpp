/*
 * Finds the window module's file, loads it and calls its entry function for the WindowModule
 * table; load_window_module keeps the outcome for later callers.
 */
#include "main/window_module.h"

#include "diary/disk.h"
#include "platform/file_system.h"
#include "platform/module.h"

#ifndef FILMWICK_WINDOW_MODULE_FOLDER
#define FILMWICK_WINDOW_MODULE_FOLDER "../lib/filmwick"
#endif

namespace filmwick {

namespace {

Result<const WindowModule*> find_and_load() {
    auto folder = platform::executable_folder();
    if (!folder) return std::unexpected("The editor window module cannot be found: the program's own folder is unknown.");
    // The build folder keeps the module beside the program; an installed
    // program finds it in its library folder.
    std::string beside = join_path(*folder, window_module_file);
    std::string installed = join_path(join_path(*folder, FILMWICK_WINDOW_MODULE_FOLDER), window_module_file);
    // With neither file present, the installed path is still tried, and the failure comes from the
    // loading step.
    std::string path = platform::files().entry_exists(beside) ? beside : installed;
    auto entry = platform::load_module_symbol(path, window_module_entry);
    if (!entry) return std::unexpected("The editor window module cannot be loaded: " + entry.error());
    using Entry = const WindowModule* (*)();
    // The cast is unchecked: Entry must match the signature of filmwick_window_module.
    const WindowModule* module = reinterpret_cast<Entry>(*entry)();
    if (!module) return std::unexpected("The editor window module cannot be loaded: " + path);
    return module;
}

}  // namespace

Result<const WindowModule*> load_window_module() {
    // A failure is kept too, so a module put in place later is not picked up until the program
    // starts again.
    static const Result<const WindowModule*> loaded = find_and_load();
    return loaded;
}

}  // namespace filmwick
