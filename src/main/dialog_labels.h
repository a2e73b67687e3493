// Words for the buttons of the editor's own confirmation box.
#pragma once

#include <string>
#include <string_view>

namespace filmwick {

// The button that carries out what a page's confirmation asks: its first
// word when the text is a question that starts with a verb in capitals
// ("Delete “Dune” and its note…?" gives "Delete"), else "OK".
std::string confirm_action_label(std::string_view message);

}  // namespace filmwick
