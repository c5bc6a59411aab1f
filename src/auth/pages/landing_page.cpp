/*
 * Assembles the public home page from constant markup templates and constant tables. landing_html
 * appends the sections from top to bottom. The row builders (sample_rows, pairs, cards, steps) run
 * fill once per table entry and return the joined rows, which then go into a hole of the
 * surrounding section. Because fill inserts values as given, escaping is up to its caller: list
 * texts and the user's name go through html_escape, finished markup does not. Only the navigation
 * and the hero's second button depend on the visitor.
 */
#include "auth/pages/landing_page.h"

#include <array>
#include <initializer_list>
#include <span>

#include "auth/pages/avatar_initials.h"
#include "auth/pages/escape.h"
#include "auth/pages/frame.h"
#include "auth/pages/legal_pages.h"

namespace quarn::pages {

namespace {

// Replaces each "{}" of `pattern`, in order, with the next value (inserted as given).
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  // The 256 is only a first guess for the inserted values; longer ones, such as a whole list of
  // rows, make the string grow.
  out.reserve(pattern.size() + 256);
  auto value = values.begin();
  for (std::size_t at = 0;;) {
    std::size_t hole = pattern.find("{}", at);
    // This ends the loop in both cases: no hole is left, or the values have run out. With too few
    // values the remaining {} stay in the page as text; with too many the surplus is ignored. So a
    // template and its value list must be changed together.
    if (hole == std::string_view::npos || value == values.end()) {
      out += pattern.substr(at);
      return out;
    }
    out += pattern.substr(at, hole - at);
    out += *value++;
    // The search goes on behind the hole in the pattern, not in the output, so a {} inside a value
    // is never filled. Pattern "a{}b{}" with the values "{}" and "x" gives "a{}bx": holes at 1 and
    // 4, then at is 6, the pattern's length, where substr still returns an empty tail.
    at = hole + 2;
  }
}

// One line of the hero's example table, with the fields in the order of kSampleRow's holes.
// Everything is ready-made text, percent signs included; colour is the name of a CSS custom
// property that ends up inside var().
struct SampleRow {
  std::string_view dir, file, colour, score, level, changes, tested, fixes, conflicts;
};
// The figures are typed in, not computed, and the first row is quoted elsewhere: 392 changes, 81
// fixes and 22 conflicts return in the hero's explanation, and 81 of 392 in kComparison. Its 55%
// is the 216 of 392 named in the hero and in kBeyondTheScore (216 / 392 = 0.551). Change them
// together.
constexpr std::array<SampleRow, 4> kSampleRows{{
    {"lib/", "response.js", "--crit", "89.8", "critical", "392", "55%", "81", "22"},
    {"lib/", "request.js", "--crit", "70.9", "critical", "177", "45%", "21", "7"},
    {"lib/", "application.js", "--high", "69.8", "high", "180", "38%", "27", "10"},
    {"lib/", "utils.js", "--high", "60.9", "high", "107", "52%", "14", "14"},
}};

// Two plain texts that pairs escapes and puts into a two-hole pattern. What they mean depends on
// the table: figure and caption, the linter's question and this program's, or question and answer.
struct Pair {
  std::string_view first, second;
};
// 6,157 and 3.2s also stand in the hero's title bar, 6,157 again in kQuestions, and 485 in the
// second card.
constexpr std::array<Pair, 4> kNumbers{{
    {"6,157", "commits replayed"},
    {"485", "merges re-run to recover conflicts"},
    {"3.2s", "for the whole repository"},
    {"0", "lines of code uploaded"},
}};

// What a linter asks, and what this program asks instead.
constexpr std::array<Pair, 4> kComparison{{
    {"Is this line formatted correctly?", "Has this file been repaired 81 times in 392 changes?"},
    {"Is this function longer than 50 lines?",
     "Do its parts ever change independently, or always together?"},
    {"Is this variable unused?", "Did 80 different people have to touch it?"},
    {"Does the code pass today's rules?",
     "Is this file getting worse, or is the rest of the repository getting better?"},
}};

// Title and text are plain text and get escaped in cards; colour is a CSS custom property name and
// goes in unchanged.
struct Card {
  std::string_view colour, title, text;
};
// The order here is the order on the page, and cards derives the printed number from it, so moving
// an entry renumbers the rest. The heading in kMeasures says "Six signals" as fixed text and has
// to follow the count.
constexpr std::array<Card, 6> kCards{{
    {"--crit", "It reads behaviour, not style",
     "A linter sees the code as it is today. Quarn sees how it has been treated: what gets "
     "changed constantly, what keeps being repaired, who touches it. That is what predicts the "
     "next bug."},
    {"--high", "Merge conflicts, recomputed",
     "Git stores the result of a merge, not the conflict. Quarn replays every merge against its "
     "base to recover the files people actually had to untangle by hand — 95 of express's 485 "
     "merges."},
    {"--med", "Churn crossed with complexity",
     "A config file that changes daily is not a problem; a 1,050-line file with 106 branch "
     "points that changes daily is. Quarn measures both and only flags the intersection."},
    {"--crit", "It can tell you not to refactor",
     "Mapping past changes onto functions shows whether a file's parts move independently. When "
     "they always move together, it says keep it as one — an answer no size metric can give."},
    {"--high", "Pressure over time",
     "Every score is replayed across the project's history against today's yardstick, so a "
     "rising line means this file got worse — not that the rest of the repo improved."},
    {"--med", "Nothing is uploaded",
     "The analysis runs entirely on your machine. Only the summary you choose to sync ever "
     "reaches the dashboard — never your code."},
}};

// Unlike a card, a step carries its number as text, so reordering kSteps means editing the numbers
// too.
struct Step {
  std::string_view number, title, text;
};
constexpr std::array<Step, 3> kSteps{{
    {"01", "Point it at a repository",
     "Open any local Git repository. No configuration, no CI job, nothing to add to the project "
     "itself."},
    {"02", "It replays the history",
     "Commits, diffs and merges are re-run to measure how every file has actually been treated "
     "over time."},
    {"03", "You get a ranked report",
     "The riskiest files first, the reason behind each score, and what to do about it — split, "
     "cover with tests, or leave alone."},
}};

// Plain text, not markup: a tag written here would show up as visible characters, because pairs
// escapes both halves. Non-ASCII characters such as the dash pass through html_escape unchanged.
constexpr std::array<Pair, 6> kQuestions{{
    {"Does my code leave my machine?",
     "No. The analysis runs entirely on your computer. Only the summary you choose to sync — "
     "file names, scores and counts — reaches the dashboard. The contents of your files never "
     "do."},
    {"Which languages does it work with?",
     "The history analysis works on any file, in any language. Complexity and structure are "
     "measured for Python, JavaScript and TypeScript (including Svelte and Vue), Rust, Go, Java, "
     "Kotlin, Scala, C#, and C, C++ and Objective-C."},
    {"How large a repository can it handle?",
     "It reads the full history rather than a sample. express, at 6,157 commits, takes about "
     "three seconds on a laptop; a larger repository takes proportionally longer."},
    {"Do I need a server or a CI pipeline?",
     "Neither. It is a desktop application that reads the repository already on your disk. You "
     "sign in once so that scans can sync to your dashboard and build up history."},
    {"How can it judge tests without running them?",
     "It does not run anything. It reads how often a file changed in a commit that also touched "
     "a test, which answers a question coverage percentages do not: whether anyone actually "
     "adjusts the tests when this code moves. Where a language keeps unit tests inside the file "
     "they cover, as Rust does, it says so instead of reporting a false gap."},
    {"Do you collect my colleagues' names?",
     "Author names come from the commits in your own repository and are used to work out who "
     "holds a file. They are part of the scan summary you choose to sync, and they stay in your "
     "dashboard — never shared, never used for anything else."},
}};

// The first hole takes the brand mark, the second either the sign-in link or the whole kSignedIn
// block.
constexpr std::string_view kNav =
    R"(<nav class="nav"><div class="wrap">{}<span class="spacer"></span>)"
    R"(<a class="signin" href="/download" style="border:none">Download</a>{}</div></nav>)";

// Holes: initials, then name, both already escaped. Signing out is a form that posts to /logout,
// while the dashboard is an ordinary link.
constexpr std::string_view kSignedIn =
    R"(<div class="who"><span class="av">{}</span><span class="nm">{}</span>)"
    R"(<a class="signin" href="/dashboard">Dashboard</a>)"
    R"(<form class="lf" method="post" action="/logout">)"
    R"(<button class="out" type="submit">Sign out</button></form></div>)";

// The first hole, beside the download button, takes the sign-in button or nothing; the second
// takes the table rows. The header row has seven columns, matching the seven cells of kSampleRow,
// and the class "hide" sits on the last two in both places, so a column has to be changed in
// header and row alike.
constexpr std::string_view kHero =
    R"(<header class="hero"><div class="wrap"><div class="eyebrow"><b>Windows</b><span>·</span>)"
    R"(works on any Git repository</div><h1>Your codebase already knows where the bugs live.</h1>)"
    R"(<p>Quarn Trovik reads your Git history and finds the files behind a disproportionate share )"
    R"(of the bugs, merge conflicts and rework — and tells you what to do about each one.</p>)"
    R"(<div class="ctas"><a class="btn fill" href="/download">Download for Windows</a>{}</div>)"
    R"(<div class="shot"><div class="shot-bar"><span class="dot"></span><span class="ttl">)"
    R"(express · 6,157 commits · analysed in 3.2s</span></div><table><thead><tr><th>File</th>)"
    R"(<th style="text-align:right">Risk</th><th></th><th style="text-align:right">Changes</th>)"
    R"(<th style="text-align:right">Tested</th><th class="hide" style="text-align:right">Fixes)"
    R"(</th><th class="hide" style="text-align:right">Conflicts</th></tr></thead><tbody>{})"
    R"(</tbody></table><div class="why"><b>Why response.js:</b> 81 of 392 changes were fixes · )"
    R"(22 real merge conflicts · 80 different developers · the function <b>send()</b> is 108 )"
    R"(lines with 22 branch points.<br><b>Safe to touch?</b> 216 of those 392 changes came with )"
    R"(a test change — better covered than the risk score alone suggests.<br><b>What to do:</b> )"
    R"(start with send() — extracting it is where a refactor pays off first.</div></div></div>)"
    R"(</header>)";

// Nine holes for seven cells: folder and file share the first, and the colour goes into the style
// of the second. The ~ delimiter is needed because var({})" contains the two characters that would
// end a plain raw string.
constexpr std::string_view kSampleRow =
    R"~(<tr><td class="p"><span class="dir">{}</span>{}</td><td class="s" style="color:var({})">)~"
    R"({}</td><td class="l">{}</td><td class="n">{}</td><td class="n">{}</td>)"
    R"(<td class="n hide">{}</td><td class="n hide">{}</td></tr>)";

constexpr std::string_view kNumbersSection =
    R"(<section class="section tight"><div class="wrap"><div class="stats">{}</div>)"
    R"(<p class="statnote">Measured on expressjs/express — a public repository you can run it )"
    R"(against yourself.</p></div></section>)";

// Has no holes and is appended without fill. As in kSampleRow, the pieces containing var(...)"
// need the ~ delimiter.
constexpr std::string_view kBeyondTheScore =
    R"(<section class="section"><div class="wrap"><div class="shead"><div class="k">Beyond the )"
    R"(score</div><h2>Two things a risk number cannot tell you</h2><p>How much trouble a file )"
    R"(has caused is one question. Whether you can safely change it is another.</p></div>)"
    R"(<div class="pair"><div class="pcard"><h3>Is anyone testing it?</h3><p>Read from the )"
    R"(history rather than from a coverage run: how often a file changed in a commit that also )"
    R"(touched a test. No test runner, no build, no CI — and it works whatever the language.</p>)"
    R"(<div class="ex"><span class="exl">express · lib/express.js</span><span class="exv" )"
    R"~(style="color:var(--crit)">33 of 153</span><span class="exn">changes came with a test )~"
    R"(change. Its neighbour response.js manages 216 of 392.</span></div></div>)"
    R"(<div class="pcard"><h3>Who is the only one who knows?</h3><p>A file everyone edits is one )"
    R"(risk. A file one person wrote and then left behind is a worse one — and it is invisible )"
    R"(to any metric that merely counts authors.</p><div class="ex"><span class="exl">express · )"
    R"~(lib/view.js</span><span class="exv" style="color:var(--high)">84% one author</span>)~"
    R"(<span class="exn">who has not committed to the project in over twelve years.</span>)"
    R"(</div></div></div></div></section>)";

// The two headings come first, then the hole for the pairs, whose halves follow the same order:
// linter on the first side, this program on the second.
constexpr std::string_view kDifference =
    R"(<section class="section"><div class="wrap"><div class="shead"><div class="k">The )"
    R"(difference</div><h2>Why this finds what linters miss</h2><p>Static analysis reads the )"
    R"(code as it is today. Quarn reads what has happened to it.</p></div><div class="vs">)"
    R"(<div class="vh">A linter asks</div><div class="vh on">Quarn asks</div>{}</div></div>)"
    R"(</section>)";

constexpr std::string_view kMeasures =
    R"(<section class="section"><div class="wrap"><div class="shead"><div class="k">What it )"
    R"(measures</div><h2>Six signals, crossed against each other</h2><p>No single number says )"
    R"(much on its own. The report is built from all of them together.</p></div>)"
    R"(<div class="grid">{}</div></div></section>)";

constexpr std::string_view kHowItWorks =
    R"(<section class="section alt"><div class="wrap"><div class="shead"><div class="k">How it )"
    R"(works</div><h2>Three steps, about a minute</h2></div><div class="steps">{}</div></div>)"
    R"(</section>)";

constexpr std::string_view kQuestionsSection =
    R"(<section class="section"><div class="wrap"><div class="shead"><div class="k">Questions)"
    R"(</div><h2>Before you download</h2></div><div class="faq">{}</div></div></section>)";

constexpr std::string_view kCallToAction =
    R"(<section class="section alt cta"><div class="wrap"><h2 class="ctah">Point it at your )"
    R"(repository.</h2><div class="ctas"><a class="btn fill" href="/download">Download for )"
    R"(Windows</a></div></div></section>)";

constexpr std::string_view kFooter =
    R"(<footer class="foot"><div class="wrap"><div class="fl"><a href="/download">Download</a>)"
    R"(<a href="/login">Sign in</a></div><div class="fnote">The analysis runs entirely on your )"
    R"(machine. No code ever leaves your computer.</div><span class="mono">Quarn Trovik</span>)"
    R"({}</div></footer>)";

std::string sample_rows() {
  std::string rows;
  for (const SampleRow& r : kSampleRows) {
    // The values go in unescaped, so kSampleRows must stay free of &, < and quotes that are meant
    // literally.
    rows += fill(kSampleRow, {r.dir, r.file, r.colour, r.score, r.level, r.changes, r.tested,
                              r.fixes, r.conflicts});
  }
  return rows;
}

// List texts are escaped as they go in, so their apostrophes come out as &#39;.
std::string pairs(std::span<const Pair> items, std::string_view pattern) {
  // The pattern must have exactly two holes, for first and second in that order. The escaped
  // temporaries live until the end of the statement, long enough for fill to copy them.
  std::string out;
  for (const Pair& p : items) out += fill(pattern, {html_escape(p.first), html_escape(p.second)});
  return out;
}

std::string cards() {
  std::string out;
  for (std::size_t i = 0; i < kCards.size(); ++i) {
    const Card& c = kCards[i];
    // Pads to two digits: index 0 gives "01", and a tenth card would give "10".
    std::string position = i + 1 < 10 ? "0" : "";
    position += std::to_string(i + 1);
    out += fill(R"(<div class="feature"><div class="fh"><span class="dot" )"
                R"~(style="background:var({})"></span><h3>{}</h3><span class="ix">{}</span>)~"
                R"(</div><p>{}</p></div>)",
                {c.colour, html_escape(c.title), position, html_escape(c.text)});
  }
  return out;
}

std::string steps() {
  std::string out;
  for (const Step& s : kSteps) {
    // Three holes in the order number, title, text, with all three escaped.
    out += fill(R"(<div class="step"><div class="n">{}</div><h3>{}</h3><p>{}</p></div>)",
                {html_escape(s.number), html_escape(s.title), html_escape(s.text)});
  }
  return out;
}

}  // namespace

// What counts is whether a name is present, not what it holds: an empty but present name still
// gives the signed-in page. The page is passed on without a language, so page_document's default,
// English, applies.
std::string landing_html(std::optional<std::string_view> display_name) {
  std::string nav_end = R"(<a class="signin" href="/login">Sign in</a>)";
  std::string second_button = R"(<a class="btn ghost" href="/login">Sign in</a>)";
  if (display_name) {
    // The initials are taken from the raw name and escaped afterwards; the other way round, the
    // characters of an entity such as &amp; could be mistaken for letters of the name.
    nav_end =
        fill(kSignedIn, {html_escape(avatar_initials(*display_name)), html_escape(*display_name)});
    // A signed-in user needs no sign-in button. The empty value still has to be passed to fill, or
    // the table rows would land in the first hole of kHero.
    second_button.clear();
  }
  std::string body = fill(kNav, {brand_mark(), nav_end});
  body += fill(kHero, {second_button, sample_rows()});
  body += fill(kNumbersSection,
               {pairs(kNumbers, R"(<div class="stat"><b>{}</b><span>{}</span></div>)")});
  body += kBeyondTheScore;
  body += fill(kDifference,
               {pairs(kComparison, R"(<div class="vc">{}</div><div class="vc on">{}</div>)")});
  body += fill(kMeasures, {cards()});
  body += fill(kHowItWorks, {steps()});
  body +=
      fill(kQuestionsSection, {pairs(kQuestions, R"(<div class="qa"><h3>{}</h3><p>{}</p></div>)")});
  body += kCallToAction;
  body += fill(kFooter, {kLegalLinks});
  // The title is not escaped by page_document, so this text must remain valid HTML as written.
  return page_document("Quarn Trovik — find the files that slow your project down", body);
}

}  // namespace quarn::pages
