// The window's two URI schemes: filmwick for the page's own assets and
// diary-image for the diary's local posters.
#pragma once

#include <webkit2/webkit2.h>

#include "main/shared_diary.h"

namespace filmwick {

// REQUIRES: shared outlives every request of the context, that is, the
// window's main loop.
void register_web_schemes(WebKitWebContext* context, SharedDiary& shared);

}  // namespace filmwick
