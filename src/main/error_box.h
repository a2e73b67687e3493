#pragma once

#include <string>

namespace filmwick {

// A modal GTK error dialog titled "Filmwick", run until closed. Without a
// display the text goes to standard error, the only output the program
// ever writes there.
void show_error_box(const std::string& text);

}  // namespace filmwick
