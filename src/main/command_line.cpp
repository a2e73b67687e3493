/*
 * Answers the informational questions with ready text and leaves the printing to the caller. Only
 * the argument right after the program path is looked at, so a --help further along is not taken
 * as a question.
 */
#include "main/command_line.h"

namespace filmwick {

namespace {

std::string usage_text() {
    // The raw literal becomes a std::string first, because + cannot join two C strings.
    return std::string(R"(Usage:
  filmwick                 open the editor window
  filmwick --diary-command REQUEST --output RESPONSE
                           run one diary request without a window
  filmwick --help          show this help
  filmwick --version       show the version

Filmwick keeps a diary of the films and series you watch in a website folder
and rebuilds a static website there on every save.

Diary command:
  REQUEST   a JSON file {"route": "...", "method": "...", "data": ...}
  RESPONSE  where the answer is written: {"ok": true, "data": ...} or
            {"ok": false, "error": "..."}
  The exit code is 0 when the request succeeded, 1 otherwise. It is refused
  while the editor is open.

Environment:
  TAV_FILM_APP_HOME  the application home (settings, private history,
                     backups); default $XDG_DATA_HOME/Filmwick, that is
                     ~/.local/share/Filmwick
  TAV_FILM_HOME      the website folder taken when there is no settings.json
                     yet; default Filmwick in your documents folder

The film agent's guide: )") +
           FILMWICK_GUIDE_PATH + "\n";
}

}  // namespace

std::optional<std::string> information_text(const std::vector<std::string>& arguments) {
    // The first element is the program path, so a plain start has size 1 and must leave here
    // before arguments[1] is read.
    if (arguments.size() < 2) return std::nullopt;
    if (arguments[1] == "--help" || arguments[1] == "-h") return usage_text();
    if (arguments[1] == "--version") return std::string("filmwick ") + FILMWICK_VERSION + "\n";
    return std::nullopt;
}

}  // namespace filmwick
