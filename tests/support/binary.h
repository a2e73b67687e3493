// Runs the real filmwick binary on temporary folders, as the film agent does.
#pragma once

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace filmwick::testing {

// An application home, a default website folder and a runtime folder of its
// own for the instance guard, all under one temporary folder.
struct BinaryWorld {
    TempFolder root;
    std::string home = root / "home";
    std::string site = root / "site";
    std::string runtime = root / "run";

    BinaryWorld();
    // Runs the binary with these arguments (the program path is added) in
    // the temporary folder and answers its exit code.
    int run(const std::vector<std::string>& arguments) const;
    // Writes the request, runs "--diary-command req.json --output out.json"
    // and answers the exit code; the response is then in response().
    int request(const std::string& json) const;
    std::string response() const;
};

}  // namespace filmwick::testing
