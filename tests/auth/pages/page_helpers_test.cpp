/*
 * Tables of inputs and expected outputs pin down the small text helpers behind the account pages:
 * escaping, cookie reading, ages, initials, path cutting and the page frame. Most tests loop over
 * a local Case array and stream the input into the check, so a failure names its row. The helpers
 * are called directly, without server or database, and relative_age gets a FixedClock instead of
 * the real time. Expected markup is compared as exact text, so a change of spacing or attribute
 * order in the pages fails here too.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/pages/avatar_initials.h"
#include "auth/pages/cookies.h"
#include "auth/pages/escape.h"
#include "auth/pages/frame.h"
#include "auth/pages/path_cut.h"
#include "auth/pages/relative_age.h"
#include "auth/pages/style_sheet.h"
#include "auth/pages/visible_text.h"

namespace quarn::pages {
namespace {

// The ampersand is replaced like the other four characters, with no look at what follows it, so
// "a&lt;" becomes "a&amp;lt;". Escaping twice therefore shows entities to the reader; text must
// pass through once. Control bytes such as \x01 are not touched here, which is the difference from
// visible_html.
TEST(PageEncoders, HtmlEscape) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"a&lt;", "a&amp;lt;"},  // already escaped text is escaped again
      {"plain text, é ü \x01", "plain text, é ü \x01"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

// Encoding works on bytes, not characters: é is the two bytes C3 A9 and gives "%C3%A9", with
// upper-case hex digits. A space becomes %20 and a literal plus %2B, so neither can be mistaken
// for the other in a form body. The explicit length 2 keeps the NUL byte in the input; built from
// the bare literal, the string would end before it.
TEST(PageEncoders, UrlEncode) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b/c", "a%20b%2Fc"},           {"-._~AZaz09", "-._~AZaz09"},         {"é", "%C3%A9"},
      {"+&=?#%", "%2B%26%3D%3F%23%25"}, {std::string("\0\xff", 2), "%00%FF"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

// Both functions escape markup and replace invisible characters by their code point in brackets,
// padded to at least four hex digits: a tab gives U+0009, the bytes F3 A0 80 81 give U+E0001. They
// differ only in the span around the mark, which visible_plain leaves out for places where tags
// can't stand.
TEST(VisibleText, InvisibleAndControlCharactersBecomeMarks) {
  struct Case {
    // The literal with \xC3 is split before the b because a hex escape takes in all hex digits
    // that follow, and b is one.
    std::string in, html, plain;
  } cases[] = {
      {"src/evil\u202Egnp.js", R"~(src/evil<span class="ctrl">⟨U+202E⟩</span>gnp.js)~",
       "src/evil⟨U+202E⟩gnp.js"},
      {"a\tb\nc\r",
       R"~(a<span class="ctrl">⟨U+0009⟩</span>b<span class="ctrl">⟨U+000A⟩</span>)~"
       R"~(c<span class="ctrl">⟨U+000D⟩</span>)~",
       "a⟨U+0009⟩b⟨U+000A⟩c⟨U+000D⟩"},
      // Marks in a row, at both ends, a tag character beyond the first plane, and markup around.
      {"\u200E\u200F<b>\xF3\xA0\x80\x81",
       R"~(<span class="ctrl">⟨U+200E⟩</span><span class="ctrl">⟨U+200F⟩</span>&lt;b&gt;)~"
       R"~(<span class="ctrl">⟨U+E0001⟩</span>)~",
       "⟨U+200E⟩⟨U+200F⟩&lt;b&gt;⟨U+E0001⟩"},
      {std::string("nul\0", 4), R"~(nul<span class="ctrl">⟨U+0000⟩</span>)~", "nul⟨U+0000⟩"},
      // Text that draws itself stays: accents, other scripts, no-break and ideographic spaces.
      {"é 中 א ا \u00A0\u3000 \"q\" & 'a'", "é 中 א ا \u00A0\u3000 &quot;q&quot; &amp; &#39;a&#39;",
       "é 中 א ا \u00A0\u3000 &quot;q&quot; &amp; &#39;a&#39;"},
      // Bytes that are not UTF-8 pass as they came, as escaping leaves them.
      {"a\xFF\xC3"
       "b",
       "a\xFF\xC3"
       "b",
       "a\xFF\xC3"
       "b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_html(c.in), c.html) << c.in;
    EXPECT_EQ(visible_plain(c.in), c.plain) << c.in;
  }
}

// Builds the usual case of a single Cookie header. Rows with two headers, none, or a differently
// cased name spell out their Headers instead.
http::Headers cookie(std::string value) { return http::Headers{{"Cookie", std::move(value)}}; }

// The value must be exactly "de", in lower case and under the exact cookie name; anything else
// means English. An empty value does not count as the first one, but "en" does, so a later "de"
// can't override it.
TEST(CookieReaders, LanguageCookie) {
  struct Case {
    http::Headers headers;
    bool german;
  } cases[] = {
      {cookie("quarn_lang=de"), true},
      {cookie("other=1;quarn_lang=de"), true},          // no space after ';'
      {cookie("  quarn_lang=de ;"), true},              // spaces around, trailing ';'
      {cookie("quarn_lang=;quarn_lang=de"), true},      // an empty value is passed over
      {cookie("quarn_lang=en; quarn_lang=de"), false},  // the first one decides
      {cookie("xquarn_lang=de"), false},                // a longer name
      {cookie("quarn_lang=de-AT"), false},
      {cookie("quarn_lang=DE"), false},
      {cookie("QUARN_LANG=de"), false},
      {cookie("quarn_lang=de; n=\xc3\xa9"), false},  // a byte above 126 anywhere
      {http::Headers{}, false},
      {http::Headers{{"Cookie", "a=1"}, {"Cookie", "quarn_lang=de"}}, false},  // first header only
      {http::Headers{{"cOoKiE", "quarn_lang=de"}}, true},  // header names ignore case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prefers_german(c.headers), c.german) << c.headers.items().front().value;
    // page_lang has to agree with prefers_german on the same headers, with English as the
    // fallback.
    EXPECT_EQ(page_lang(c.headers), c.german ? Lang::de : Lang::en);
  }
}

// The session reader follows the same rules as the language reader: empty values are passed over,
// a byte above 126 spoils the header, and a second Cookie header is not read. The pair splits at
// its first '=', so "quarn_session=a=b%20c " yields "a=b%20c". A missing and an empty cookie both
// give nullopt, not an empty token.
TEST(CookieReaders, SessionCookie) {
  struct Case {
    http::Headers headers;
    std::optional<std::string> token;
  } cases[] = {
      {cookie("quarn_session=abc"), "abc"},
      {cookie("quarn_session=; quarn_session=second"), "second"},
      {cookie("quarn_session"), std::nullopt},
      {cookie("quarn_session="), std::nullopt},
      {cookie("a=b;\tquarn_session=a=b%20c "), "a=b%20c"},  // kept undecoded, trimmed
      {cookie("quarn_session=abc\x7f"), std::nullopt},
      {http::Headers{{"Cookie", "a=1"}, {"Cookie", "quarn_session=abc"}}, std::nullopt},
      {http::Headers{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The last row has no header at all, so the message may take the first item only when there is
    // one.
    EXPECT_EQ(session_token_from_cookie(c.headers), c.token)
        << (c.headers.empty() ? "" : c.headers.items().front().value);
  }
}

// The rows sit on both sides of the unit limits: 45 seconds, an hour, a day and 30 days. Division
// rounds down, so 45 seconds read "0m ago" and 2592000 / 604800 = 4.28 gives "4w ago". A moment in
// the future (age -3600) counts as "just now".
TEST(RelativeAge, EnglishAndGerman) {
  // The product with 1000 below, 1.8e12, needs 64 bits. The clock takes milliseconds while
  // relative_age takes the moment in seconds.
  constexpr int64_t now = 1'800'000'000;
  FixedClock clock(now * 1000);
  struct Case {
    int64_t age;
    const char* en;
    const char* de;
  } cases[] = {
      {44, "just now", "gerade eben"},   {45, "0m ago", "vor 0 Min."},
      {60, "1m ago", "vor 1 Min."},      {3599, "59m ago", "vor 59 Min."},
      {3600, "1h ago", "vor 1 Std."},    {86399, "23h ago", "vor 23 Std."},
      {86400, "1d ago", "vor 1 T."},     {2591999, "29d ago", "vor 29 T."},
      {2592000, "4w ago", "vor 4 W."},   {-3600, "just now", "gerade eben"},
      {now, "2976w ago", "vor 2976 W."},  // the epoch itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_age(Lang::en, now - c.age, clock), c.en) << c.age;
    EXPECT_EQ(relative_age(Lang::de, now - c.age, clock), c.de) << c.age;
  }
  // A moment so far back that the age does not fit must not wrap into the future.
  EXPECT_EQ(relative_age(Lang::en, INT64_MIN, clock), std::to_string(INT64_MAX / 604800) + "w ago");
}

// Two or more words give the first letters of the first and the last; a single word gives its
// first two letters. Upper-casing may lengthen the result: in "ßigrid" the ß becomes SS and the i
// becomes I, hence three letters. Callers can't rely on a width of two.
TEST(AvatarInitials, Names) {
  struct Case {
    std::string name, initials;
  } cases[] = {
      {"ada lovelace", "AL"},
      {"Ada King Lovelace", "AL"},  // middle words ignored
      {"  ada \t\n lovelace  ", "AL"},
      {"ada", "AD"},
      {"a", "A"},
      {"", "?"},
      {" \t\u3000", "?"},  // Unicode white space only
      {"ßigrid", "SSI"},   // full upper-case mapping
      {"élodie ürsel", "ÉÜ"},
      {"x\u2003y", "XY"},  // an em space separates words
  };
  for (const Case& c : cases) EXPECT_EQ(avatar_initials(c.name), c.initials) << c.name;
}

// The body is inserted as markup, unescaped, so callers must escape their own text first. Without
// a third argument the page is marked as English.
TEST(PageFrame, DocumentHeadInOrder) {
  std::string page = page_document("Sign in — Quarn Trovik", "<p>x</p>");
  std::string head =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\"><title>Sign in — Quarn "
      "Trovik</title><style>";
  EXPECT_TRUE(page.starts_with(head));
  EXPECT_TRUE(page.ends_with("</style></head><body><p>x</p></body></html>"));
  // The style sheet has to be embedded whole and unaltered, as the page carries its own styles
  // inline.
  EXPECT_NE(page.find(style_sheet()), std::string::npos);
  EXPECT_TRUE(
      page_document("Impressum", "", Lang::de).starts_with(R"(<!doctype html><html lang="de">)"));
}

// The desktop window's cases (app/ui/src/lib/pathParts.test.ts): both cut a name alike.
TEST(PathCut, NamePartsAsTheWindowCutsThem) {
  // Head and tail join back to the name in each row. With a short extension the tail aims at five
  // characters, dot and extension included ("revis" + "ion.c"); without one it is three ("Makef" +
  // "ile"). Short names give the tail less: "abcd.c" keeps two of its four letters in the head. A
  // change to these numbers must be made in the window's code as well.
  struct Case {
    std::string name, head, tail;
  } cases[] = {
      {"revision.c", "revis", "ion.c"},
      {"server.h", "ser", "ver.h"},
      {"commit-graph.c", "commit-gr", "aph.c"},
      {"2.45.0.txt", "2.45.", "0.txt"},
      {"git-completion.bash", "git-completion", ".bash"},
      {"archive.tar.gz", "archive.t", "ar.gz"},
      {"pre-commit.sample", "pre-commit.sam", "ple"},  // a long "extension" is part of the name
      {"Makefile", "Makef", "ile"},
      {".gitignore", ".gitign", "ore"},
      {"a.c", "", "a.c"},
      {"ab.c", "", "ab.c"},  // a head of one character stays with the tail
      {"abcd.c", "ab", "cd.c"},
      {"", "", ""},
      {"😀😀😀😀😀😀.c", "😀😀😀", "😀😀😀.c"},  // by characters, never inside one
      {"evil\u202Egnp.js", "evil\u202Eg", "np.js"},
      {"evil\u202Egnp.c", "evil\u202E", "gnp.c"},  // a mark stays with the head
      {"ab\u200B.c", "ab\u200B", ".c"},
  };
  for (const Case& c : cases) {
    const NameParts parts = name_parts(c.name);
    EXPECT_EQ(parts.head, c.head) << c.name;
    EXPECT_EQ(parts.tail, c.tail) << c.name;
  }
}

// The pieces for the eye, hidden from assistive technology, which reads the whole path in one
// piece before them (its marks as plain text).
TEST(PathCut, FolderAndNameSpans) {
  // add_cut_path appends to the string it is given, which is why it is cleared before the second
  // path; otherwise the first result would still stand in front.
  std::string out;
  add_cut_path(out, "src/a<b>/main.rs");
  EXPECT_EQ(out, R"(<span class="spoken">src/a&lt;b&gt;/main.rs</span><span class="dir" )"
                 R"(aria-hidden="true"><span>src/a&lt;b&gt;/</span></span><span class="fn" )"
                 R"(aria-hidden="true"><span class="fn-h">ma</span><span class="fn-t">in.rs</span>)"
                 R"(</span>)");
  out.clear();
  // A path without a slash gets no folder span. The mark is plain text in the spoken copy but
  // wrapped in its own span in the visible head.
  add_cut_path(out, "x\u202E.c");
  EXPECT_EQ(out, R"(<span class="spoken">x⟨U+202E⟩.c</span><span class="fn" aria-hidden="true">)"
                 R"(<span class="fn-h">x<span class="ctrl">⟨U+202E⟩</span></span>)"
                 R"(<span class="fn-t">.c</span></span>)");
}

// Only rules that the pages depend on are looked for, such as those that hide the inactive form,
// dialogs and tabs until something opens them. The search is literal, so reformatting the style
// sheet breaks it.
TEST(PageFrame, StyleSheetKeepsBehaviourRules) {
  std::string_view css = style_sheet();
  for (const char* rule : {"--base:#0a0a0a", "--crit:#e5484d", "--high:#cbbb45", "--med:#5b9dd9",
                           "#f-signin,#f-create{display:none}", ".modal-back{display:none}",
                           ".mtabpane{display:none}", ".umenu.open{", "@media (max-width:860px)",
                           "@media (max-width:720px)", "@media (max-width:640px)"}) {
    EXPECT_NE(css.find(rule), std::string_view::npos) << rule;
  }
}

TEST(PageFrame, MessagePageShowsMarkupAsText) {
  std::string page = message_page("<script>alert('x')</script> & more");
  EXPECT_NE(page.find("<title>Quarn Trovik</title>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"center\"><div class=\"card note\"><div class=\"brand\">"),
            std::string::npos);
  EXPECT_NE(page.find("<div class=\"big\">One moment</div><p>&lt;script&gt;alert(&#39;x&#39;)"
                      "&lt;/script&gt; &amp; more</p></div></div>"),
            std::string::npos);
  // The raw tag may stand nowhere in the page, which also rules out a second, unescaped copy of
  // the message.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST(PageFrame, BrandMarkAccentSquare) {
  std::string_view mark = brand_mark();
  EXPECT_NE(
      mark.find(
          R"(<svg width="15" height="15" viewBox="0 0 11 11" fill="none" aria-hidden="true">)"),
      std::string_view::npos);
  // The accent square ends at the right edge of the 11-unit view box (8 + 3 = 11), and its colour
  // is the same value as --crit in the style sheet.
  EXPECT_NE(mark.find(R"(<rect x="8" y="4" width="3" height="3" fill="#e5484d"/>)"),
            std::string_view::npos);
  std::size_t grey = 0;
  // Stepping p forward by one after a hit keeps find from returning the same match forever.
  for (std::size_t p = 0; (p = mark.find("opacity=\"0.3\"", p)) != std::string_view::npos; ++p)
    ++grey;
  EXPECT_EQ(grey, 8u);
  EXPECT_TRUE(mark.ends_with(R"(<span>Quarn <span class="sub">Trovik</span></span></div>)"));
}

}  // namespace
}  // namespace quarn::pages
