// What the window tests use to answer the editor's own GTK dialogs, which
// WebDriver cannot reach. Only a window started with --automation looks at
// FILMWICK_AUTOMATION_HOOKS; any other start ignores it.
#pragma once

#include <optional>
#include <string>

namespace filmwick {

struct AutomationHooks {
    // The folder the tests write their answers into:
    //   choose-path    the path the next chooser answers (empty: cancelled);
    //                  taken once, the chooser itself is not shown
    //   dialog-answer  the label of the button to press in the next
    //                  confirmation box, which is shown first and recorded in
    //                  dialog.json (title, text, buttons) and dialog.png
    std::optional<std::string> folder;
};

}  // namespace filmwick
