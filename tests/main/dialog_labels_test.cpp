// The action button of the editor's own confirmation box.
#include "main/dialog_labels.h"

#include <gtest/gtest.h>

namespace filmwick::testing {
namespace {

// Runs a table of messages through confirm_action_label. Opening with "Delete " or "Replace " and
// more words gives that verb; other questions, a bare "Delete?", a lower-case verb, a statement
// and an empty text all give OK.
TEST(DialogLabels, TheActionIsTheQuestionsOpeningVerb) {
    struct Case {
        const char* message;
        const char* label;
    };
    for (const Case& c : {
             Case{"Delete “Dune” and its note from your diary and website?", "Delete"},
             Case{"Replace the diary in this folder?", "Replace"},
             Case{"Are you sure?", "OK"},
             Case{"Should this be kept?", "OK"},
             Case{"Delete?", "OK"},
             Case{"Saved.", "OK"},
             Case{"delete “Dune”?", "OK"},
             Case{"", "OK"},
         })
        EXPECT_EQ(confirm_action_label(c.message), c.label) << c.message;
}

}  // namespace
}  // namespace filmwick::testing
