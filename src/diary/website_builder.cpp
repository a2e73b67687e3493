#include "diary/website_builder.h"

namespace filmwick {

Status build_website(const Diary&) { return {}; }

void update_website(Diary& diary) {
    auto built = build_website(diary);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

std::string escape_html(std::string_view text) { return std::string(text); }

}  // namespace filmwick
