/*
 * Holds the site's CSS as one raw string and hands it out joined with the signed-in pages' rules.
 * Colours and font stacks are custom properties on :root, so a change there reaches the rules that
 * use var(); a few colours are written out and must be changed by hand, such as the .err tint,
 * which repeats --crit (#e5484d) as 229,72,77. The text runs from element defaults through cards,
 * public pages and the landing page to the width queries, which stand last, from 860px down to
 * 359px, because a later rule wins at equal specificity.
 */
#include "auth/pages/style_sheet.h"

#include <string>

#include "auth/pages/signed_in_style.h"

namespace quarn::pages {

namespace {

// A dark, flat look: square corners, one-pixel rules instead of shadows. Pages and their
// inline styles use the custom properties on :root. Rules that behaviour depends on are marked.
constexpr std::string_view kStyleSheet = R"css(
:root{--base:#0a0a0a;--panel:#141414;--raised:#1f1f1f;--line:#262626;--line2:#3a3a3a;--fg:#ededed;--dim:#b4b4b4;--muted:#8f8f8f;--faint:#6b6b6b;--crit:#e5484d;--high:#cbbb45;--med:#5b9dd9;--mono:"JetBrains Mono","SF Mono",ui-monospace,Menlo,Consolas,monospace;--sans:"Inter",ui-sans-serif,system-ui,"Segoe UI",sans-serif}
*,*::before,*::after{box-sizing:border-box}
html,body{margin:0;padding:0}
body{background:var(--base);color:var(--fg);font-family:var(--sans);font-size:13px;line-height:1.5;-webkit-font-smoothing:antialiased}
a{color:var(--fg);text-decoration:none}
a:hover{text-decoration:underline}
h1,h2,h3,h4{margin:0;font-weight:600;letter-spacing:-0.01em}
h1{font-size:22px}h2{font-size:17px}h3{font-size:14px}
p{margin:0 0 10px}
code,kbd,.mono{font-family:var(--mono);font-size:12px}
button{font:inherit;color:inherit;cursor:pointer}
input,select,textarea{font:inherit;color:var(--fg);background:var(--panel);border:1px solid var(--line);border-radius:0;padding:8px 10px;width:100%;outline:none}
/* A focused field is plainly marked: a two-pixel ring drawn inside its box, where no parent clips it. */
input:focus,select:focus,textarea:focus{border-color:var(--dim);outline:1px solid var(--dim);outline-offset:-2px}
input::placeholder{color:var(--faint)}
label{display:block;color:var(--faint);font-size:11px;text-transform:uppercase;letter-spacing:0.06em;margin-bottom:4px}
table{border-collapse:collapse;width:100%}
th{color:var(--faint);font-weight:500;font-size:11px;text-transform:uppercase;letter-spacing:0.06em;text-align:left;padding:6px 10px;border-bottom:1px solid var(--line)}
td{padding:7px 10px;border-bottom:1px solid var(--line);vertical-align:top}
hr{border:0;border-top:1px solid var(--line);margin:16px 0}
/* For assistive technology alone (what a colour or a place says to the eye, a cut name whole):
   one clipped pixel that takes no room, whatever the rules around it say. */
.spoken{position:absolute!important;width:1px!important;height:1px!important;overflow:hidden!important;clip-path:inset(50%)!important;white-space:nowrap!important;padding:0!important;margin:0!important}

/* centred card pages */
.center{min-height:100vh;display:flex;align-items:center;justify-content:center;padding:24px}
.card{width:100%;max-width:380px;background:var(--panel);border:1px solid var(--line);padding:28px}
.card.note{text-align:center}
.card .brand{margin-bottom:20px}
.card.note .brand{justify-content:center}
.big{font-size:18px;font-weight:600;margin:6px 0 10px}
.check{width:38px;height:38px;border-radius:50%;border:1px solid var(--line2);display:flex;align-items:center;justify-content:center;margin:0 auto 12px;color:var(--fg);font-size:18px}
.brand{display:flex;align-items:center;gap:8px;font-weight:600;font-size:14px;letter-spacing:-0.01em}
.brand svg{flex:none}
.sub{color:var(--muted);font-weight:400}
.tabs{display:flex;border:1px solid var(--line);margin-bottom:16px}
.tabs button{flex:1;background:transparent;border:0;padding:8px 0;color:var(--muted)}
.tabs button+button{border-left:1px solid var(--line)}
.tabs button.active{background:var(--raised);color:var(--fg)}
#f-signin,#f-create{display:none}
#f-signin.active,#f-create.active{display:flex;flex-direction:column;gap:9px}
.stack{display:flex;flex-direction:column;gap:9px}
#f-signin>label,#f-create>label,.stack>label{margin:6px 0 -5px}
#f-signin>label:first-child,#f-create>label:first-child,.stack>label:first-child{margin-top:0}
.primary{display:block;width:100%;background:var(--fg);color:var(--base);border:1px solid var(--fg);padding:9px 12px;font-weight:600;text-align:center}
.primary:hover{background:#ffffff;text-decoration:none}
.ghost{display:inline-block;background:transparent;color:var(--dim);border:1px solid var(--line2);padding:8px 12px;text-align:center}
.ghost:hover{color:var(--fg);border-color:var(--faint);text-decoration:none}
.google{display:flex;align-items:center;justify-content:center;gap:8px;width:100%;background:var(--raised);border:1px solid var(--line2);padding:9px 12px;color:var(--fg)}
.google:hover{border-color:var(--faint);text-decoration:none}
.divider{display:flex;align-items:center;gap:10px;color:var(--faint);font-size:11px;text-transform:uppercase;letter-spacing:0.06em;margin:14px 0}
.divider::before,.divider::after{content:"";flex:1;border-top:1px solid var(--line)}
/* The red text on its tint reads at 4.56:1 (on a tint of 0.08 it read at 4.38:1). */
.err{border:1px solid var(--crit);color:var(--crit);background:rgba(229,72,77,0.04);padding:8px 10px;margin-bottom:12px}
.hint{color:var(--faint);font-size:12px}
.lf{display:flex;justify-content:space-between;align-items:center;gap:10px;margin-top:12px;font-size:12px;color:var(--muted)}
.lf a{color:var(--dim)}

/* public pages: navigation bar, legal reading column */
.wrap{max-width:1080px;margin:0 auto;padding:0 24px}
.nav{border-bottom:1px solid var(--line);background:var(--base);position:sticky;top:0;z-index:10}
.nav .wrap{display:flex;flex-wrap:wrap;align-items:center;gap:8px 16px;min-height:56px;padding-top:8px;padding-bottom:8px}
.nav a{color:var(--dim)}
.nav a:hover{color:var(--fg)}
.nav .brand{color:var(--fg)}
.spacer{flex:1}
.signin{border:1px solid var(--line2);padding:5px 12px;color:var(--fg)}
.nav a.signin{color:var(--fg)}
.signin:hover{border-color:var(--faint);text-decoration:none}
.who{display:flex;align-items:center;gap:10px;min-width:0}
.who .nm{color:var(--dim);max-width:180px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.who .lf{margin:0}
.out{background:transparent;border:0;padding:5px 0;color:var(--muted)}
.out:hover{color:var(--fg)}
.prose{max-width:760px;margin:0 auto;padding:44px 24px 24px}
.prose h1{font-size:26px;margin-bottom:6px;overflow-wrap:break-word}
.prose h2{font-size:15px;margin:28px 0 8px}
.prose p,.prose li{color:var(--dim)}
.prose ul{padding-left:18px}
.prose a{text-decoration:underline;text-underline-offset:2px}
.prose .legal a{text-decoration:none}
.updated{color:var(--faint);font-size:12px;margin-bottom:24px}
.todo{border:1px solid var(--high);border-left-width:3px;background:rgba(203,187,69,0.07);color:var(--fg);padding:12px 14px;margin:16px 0}
.todo b{color:var(--high)}
.addr{font-style:normal;font-family:var(--mono);font-size:12px;color:var(--fg);line-height:1.7;margin:8px 0 16px}
.prose .addr{color:var(--fg)}
.legal{display:flex;flex-wrap:wrap;gap:16px;justify-content:center;padding:24px 0;border-top:1px solid var(--line);color:var(--faint);font-size:12px}
.legal a{color:var(--muted)}

/* landing page */
.hero{padding:80px 0 64px}
.eyebrow{display:inline-flex;gap:8px;align-items:center;border:1px solid var(--line);padding:4px 10px;color:var(--muted);font-size:12px;margin-bottom:22px}
.eyebrow b{color:var(--fg);font-weight:600}
.hero h1{font-size:44px;line-height:1.08;letter-spacing:-0.03em;max-width:760px}
.hero .wrap>p{color:var(--dim);font-size:16px;margin-top:16px;max-width:640px}
.ctas{display:flex;flex-wrap:wrap;gap:10px;margin-top:26px}
.btn{display:inline-block;padding:10px 18px;border:1px solid var(--line2);color:var(--fg);font-weight:500}
.btn:hover{border-color:var(--faint);text-decoration:none}
.btn.fill{background:var(--fg);border-color:var(--fg);color:var(--base);font-weight:600}
.btn.fill:hover{background:#ffffff}
.btn.ghost{color:var(--fg)}
.shot{margin-top:48px;border:1px solid var(--line2);background:var(--panel);overflow-x:auto}
.shot-bar{display:flex;align-items:center;gap:10px;padding:9px 14px;border-bottom:1px solid var(--line);background:var(--base)}
.shot-bar .dot{width:8px;height:8px;background:var(--crit)}
.shot-bar .ttl{font-family:var(--mono);font-size:11px;color:var(--muted)}
.shot table{font-size:12px}
.shot th{padding:8px 14px}
.shot td{padding:8px 14px;white-space:nowrap;vertical-align:middle}
.shot .p{font-family:var(--mono);width:100%}
.shot .dir{color:var(--faint)}
.shot .s{font-family:var(--mono);font-weight:600;text-align:right}
.shot .l{color:var(--muted);font-size:11px;text-transform:uppercase;letter-spacing:0.06em}
.shot .n{font-family:var(--mono);text-align:right;color:var(--dim)}
.why{padding:14px;border-top:1px solid var(--line);color:var(--dim);line-height:1.7}
.why b{color:var(--fg)}
.section{padding:72px 0;border-top:1px solid var(--line)}
.section.tight{padding:40px 0}
.section.alt{background:#0f0f0f}
.shead{max-width:640px;margin-bottom:28px}
.shead .k{color:var(--faint);font-family:var(--mono);font-size:11px;text-transform:uppercase;letter-spacing:0.08em;margin-bottom:10px}
.shead h2{font-size:26px;line-height:1.25;letter-spacing:-0.02em}
.shead p{color:var(--dim);font-size:14px;margin-top:10px}
.stats{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));border:1px solid var(--line)}
.stat{padding:18px 20px}
.stat+.stat{border-left:1px solid var(--line)}
.stat b{display:block;font-family:var(--mono);font-size:26px;font-weight:600}
.stat span{color:var(--muted);font-size:12px}
.statnote{color:var(--faint);font-size:12px;margin-top:12px}
.pair{display:grid;grid-template-columns:1fr 1fr;gap:16px}
.pcard{border:1px solid var(--line);background:var(--panel);padding:22px;display:flex;flex-direction:column;gap:10px}
.pcard p{color:var(--dim);margin:0}
.ex{display:flex;flex-direction:column;gap:2px;border-top:1px solid var(--line);padding-top:12px;margin-top:auto}
.exl{font-family:var(--mono);font-size:11px;color:var(--faint)}
.exv{font-family:var(--mono);font-size:20px;font-weight:600}
.exn{color:var(--muted);font-size:12px}
.vs{display:grid;grid-template-columns:1fr 1fr;border:1px solid var(--line)}
.vh{padding:10px 16px;color:var(--faint);font-size:11px;text-transform:uppercase;letter-spacing:0.06em;border-bottom:1px solid var(--line)}
.vc{padding:14px 16px;color:var(--muted);border-bottom:1px solid var(--line)}
.vh.on,.vc.on{border-left:1px solid var(--line);color:var(--fg)}
.vh.on{color:var(--dim)}
.vc:nth-last-child(-n+2){border-bottom:0}
.grid{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));border-top:1px solid var(--line);border-left:1px solid var(--line)}
.feature{padding:20px;border-right:1px solid var(--line);border-bottom:1px solid var(--line)}
.fh{display:flex;align-items:center;gap:10px;margin-bottom:8px}
.fh .dot{flex:none;width:8px;height:8px}
.fh h3{flex:1}
.fh .ix{font-family:var(--mono);font-size:11px;color:var(--faint)}
.feature p{color:var(--dim);margin:0}
.steps{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:16px}
.step{border-top:1px solid var(--line2);padding-top:14px}
.step .n{font-family:var(--mono);color:var(--faint);margin-bottom:8px}
.step h3{margin-bottom:6px}
.step p{color:var(--dim);margin:0}
.faq{display:grid;grid-template-columns:1fr 1fr;gap:0 32px}
.qa{border-top:1px solid var(--line);padding:16px 0}
.qa h3{margin-bottom:6px}
.qa p{color:var(--dim);margin:0}
.cta{text-align:center}
.ctah{font-size:30px;letter-spacing:-0.02em}
.cta .ctas{justify-content:center}
.foot{border-top:1px solid var(--line);padding:32px 0 8px;color:var(--faint);font-size:12px}
.foot .wrap{display:flex;flex-direction:column;gap:10px}
.fl{display:flex;gap:16px}
.fl a{color:var(--dim)}
.foot .mono{color:var(--muted)}
.foot .legal{margin-top:24px !important}

@media (max-width:860px){
.pair,.grid,.steps,.faq,.vs{grid-template-columns:1fr}
.hero h1{font-size:34px}
.vh{display:none}
.vc{border-bottom:0}
.vc.on{border-left:0;border-bottom:1px solid var(--line);padding-top:2px}
.vc.on:last-child{border-bottom:0}
.vc::before{content:"A linter asks: ";color:var(--faint)}
.vc.on::before{content:"Quarn asks: "}
.stats{grid-template-columns:repeat(2,minmax(0,1fr))}
.stat+.stat{border-left:0}
.stat:nth-child(n+3){border-top:1px solid var(--line)}
.stat:nth-child(even){border-left:1px solid var(--line)}
}
@media (max-width:720px){
.nav .wrap{gap:8px 10px}
.nav .brand>span{display:none}
.hero{padding:48px 0 40px}
.hero h1{font-size:30px}
.shot .hide,.who .nm{display:none}
.section{padding:48px 0}
.prose h1{font-size:22px}
}
/* Phones: the sample table fits without scrolling sideways (the score's colour tells its level),
   each folder above its file name. */
@media (max-width:560px){
.wrap{padding:0 16px}
.shot th,.shot td{padding:8px 6px}
.shot th{letter-spacing:0}
.shot .dir{display:block}
.shot th:nth-child(3),.shot td.l{display:none}
}
@media (max-width:359px){
.shot table{font-size:11px}
}
)css";

}  // namespace

// The order of the joined text decides which rule wins. On a 700px window .hero h1 is given 44px,
// then 34px by the 860px block, then 30px by the 720px block, and the last one holds; with those
// two blocks swapped it would be 34px. The signed-in rules follow all of this, so at equal
// specificity they win even over the width queries. Page markup has its part too: #f-signin and
// #f-create are display:none until they carry the class active, so a page that gives it to neither
// shows no form.
std::string_view style_sheet() {
  // The signed-in pages' rules live beside their builders; the page head carries both as one.
  static const std::string sheet = std::string(kStyleSheet) + std::string(signed_in_style());
  // The view points into the static string, which is built on the first call, once even when
  // several threads arrive together, and is never changed afterwards. Callers may therefore keep
  // the view while the program runs, and no call after the first joins or copies the text. Were
  // the string an ordinary local, the view would dangle as soon as the function returned.
  return sheet;
}

}  // namespace quarn::pages
