// The run modes with a stand-in for the window system: which failures reach
// a dialog and which only the exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "main/run_modes.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Points the instance guard at a runtime folder that cannot exist, for the
// life of the object.
class UncreatableGuard {
public:
    explicit UncreatableGuard(const TempFolder& root) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        write_file(root / "not-a-folder", "");
        setenv("XDG_RUNTIME_DIR", (root / "not-a-folder/run").c_str(), 1);
    }
    ~UncreatableGuard() {
        if (saved_)
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> saved_;
};

TEST(RunModes, GuardThatCannotBeCreatedOpensADialogOnlyForTheEditor) {
    TempFolder root;
    UncreatableGuard guard(root);
    std::vector<std::string> shown;
    bool window_ran = false;
    DesktopHost host{
        .show_error = [&](const std::string& text) { shown.push_back(text); },
        .run_window = [&](Diary) -> Status {
            window_ran = true;
            return {};
        },
    };

    // A diary command blocks no one on a dialog: exit code 1, nothing shown.
    EXPECT_EQ(run_program({"filmwick", "--diary-command", root / "req.json", "--output", root / "out.json"}, host), 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(run_program({"filmwick", "--diary-command"}, host), 1);
    EXPECT_TRUE(shown.empty());

    // The editor's start tells the person in front of it.
    EXPECT_EQ(run_program({"filmwick"}, host), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"Unable to start the desktop editor."});
    EXPECT_FALSE(window_ran);
}

}  // namespace
}  // namespace filmwick::testing
