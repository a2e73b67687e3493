#include "main/host.h"

namespace filmwick {

// The window joins later; until then the desktop mode opens the diary and ends.
Status run_editor_window(Diary, const std::vector<std::string>&) { return {}; }

}  // namespace filmwick
