// The page's alert and confirmation prompts as the editor's own dialog,
// titled "Filmwick", with buttons that say what they do.
#pragma once

#include <webkit2/webkit2.h>

#include "main/automation_hooks.h"

namespace filmwick {

// REQUIRES: hooks outlives the view.
void use_own_script_dialogs(WebKitWebView* view, const AutomationHooks& hooks);

}  // namespace filmwick
