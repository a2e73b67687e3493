// The page's window.filmwick.invoke, carried by a script message channel
// with reply.
#pragma once

#include <webkit2/webkit2.h>

#include "main/desktop_requests.h"
#include "main/shared_diary.h"

namespace filmwick {

// Injects the bridge script into the page at document start and answers its
// messages; the requests only the window answers go to desktop. REQUIRES:
// shared and desktop outlive the window's main loop.
void install_bridge(WebKitUserContentManager* manager, SharedDiary& shared, DesktopRequests& desktop);

}  // namespace filmwick
