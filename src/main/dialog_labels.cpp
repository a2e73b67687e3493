/*
 * Picks a button label from a question by looking at the characters of its first word, and falls
 * back to "OK" when that word does not look like an action.
 */
#include "main/dialog_labels.h"

#include <algorithm>
#include <array>

namespace filmwick {

namespace {

// Questions that open so ask, they do not name an action.
constexpr std::array<std::string_view, 21> asking_words = {
    "Are", "Is", "Do", "Does", "Did", "Should", "Can", "Could", "Will", "Would", "Shall",
    "May", "Have", "Has", "What", "Why", "How", "Who", "Where", "When", "Which"};

}  // namespace

std::string confirm_action_label(std::string_view message) {
    while (!message.empty() && (message.back() == ' ' || message.back() == '\n')) message.remove_suffix(1);
    if (!message.ends_with('?')) return "OK";
    std::size_t end = 0;
    // Counts leading ASCII letters, a capital only in first place: "Delete “Dune”?" stops at the
    // space with end at 6.
    while (end < message.size() && ((message[end] >= 'a' && message[end] <= 'z') || (end == 0 && message[end] >= 'A' && message[end] <= 'Z')))
        ++end;
    bool capital = !message.empty() && message[0] >= 'A' && message[0] <= 'Z';
    bool word_ends = end < message.size() && message[end] == ' ';
    // "Delete?" gives "OK" because no space follows the word, and "A film?" because one letter is
    // too short.
    if (!capital || !word_ends || end < 2 || end > 20) return "OK";
    std::string_view word = message.substr(0, end);
    if (std::ranges::find(asking_words, word) != asking_words.end()) return "OK";
    return std::string(word);
}

}  // namespace filmwick
