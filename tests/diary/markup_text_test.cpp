// Reviews kept with light markup become plain text for a note.
#include <gtest/gtest.h>

#include "diary/markup_text.h"

namespace filmwick {
namespace {

TEST(MarkupText, RemovesTagsAndDecodesReferences) {
    struct Case {
        std::string_view markup, text;
    };
    const Case cases[] = {
        {"<i>Heat</i> is <b>great</b>", "Heat is great"},
        {"<a href=\"https://example.com/?a=1&b=2\">link</a>", "link"},
        {"one<br>two<br/>three<BR />four", "one\ntwo\nthree\nfour"},
        {"<p>first</p><p>second</p>", "first\n\nsecond\n\n"},
        {"<blockquote>quoted</blockquote>after", "quoted\n\nafter"},
        {"<!-- hidden -->shown", "shown"},
        {"Tom &amp; Jerry &lt;3 &quot;x&quot; &apos;y&apos;", "Tom & Jerry <3 \"x\" 'y'"},
        {"Stanton&#8217;s &#x2014; &#X41;", "Stanton\xE2\x80\x99s \xE2\x80\x94 A"},
        {"wait&hellip; &nbsp;", "wait\xE2\x80\xA6 \xC2\xA0"},
        // An escaped tag is text after decoding, not removed.
        {"&lt;i&gt;not markup&lt;/i&gt;", "<i>not markup</i>"},
        // What opens no tag, and references that name nothing, stay as written.
        {"3 < 4 and 5 > 2", "3 < 4 and 5 > 2"},
        {"a <b unclosed", "a <b unclosed"},
        {"AT&T &unknown; &#; &#xZZ; & alone", "AT&T &unknown; &#; &#xZZ; & alone"},
        // A reference to no character becomes the replacement character.
        {"&#0; &#xD800; &#1114112; &#99999999999999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xAC"},
    };
    for (const auto& [markup, text] : cases) EXPECT_EQ(plain_text_from_markup(markup), text) << markup;
}

}  // namespace
}  // namespace filmwick
