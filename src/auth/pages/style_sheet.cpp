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
input:focus,select:focus,textarea:focus{border-color:var(--line2)}
input::placeholder{color:var(--faint)}
label{display:block;color:var(--faint);font-size:11px;text-transform:uppercase;letter-spacing:0.06em;margin-bottom:4px}
table{border-collapse:collapse;width:100%}
th{color:var(--faint);font-weight:500;font-size:11px;text-transform:uppercase;letter-spacing:0.06em;text-align:left;padding:6px 10px;border-bottom:1px solid var(--line)}
td{padding:7px 10px;border-bottom:1px solid var(--line);vertical-align:top}
hr{border:0;border-top:1px solid var(--line);margin:16px 0}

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
.primary{display:block;width:100%;background:var(--fg);color:var(--base);border:1px solid var(--fg);padding:9px 12px;font-weight:600;text-align:center}
.primary:hover{background:#ffffff;text-decoration:none}
.ghost{display:inline-block;background:transparent;color:var(--dim);border:1px solid var(--line2);padding:8px 12px;text-align:center}
.ghost:hover{color:var(--fg);border-color:var(--faint);text-decoration:none}
.google{display:flex;align-items:center;justify-content:center;gap:8px;width:100%;background:var(--raised);border:1px solid var(--line2);padding:9px 12px;color:var(--fg)}
.google:hover{border-color:var(--faint);text-decoration:none}
.divider{display:flex;align-items:center;gap:10px;color:var(--faint);font-size:11px;text-transform:uppercase;letter-spacing:0.06em;margin:14px 0}
.divider::before,.divider::after{content:"";flex:1;border-top:1px solid var(--line)}
.err{border:1px solid var(--crit);color:var(--crit);background:rgba(229,72,77,0.08);padding:8px 10px;margin-bottom:12px}
.hint{color:var(--faint);font-size:12px}
.lf{display:flex;justify-content:space-between;align-items:center;gap:10px;margin-top:12px;font-size:12px;color:var(--muted)}
.lf a{color:var(--dim)}

/* legal pages */
.nav{display:flex;align-items:center;gap:16px;height:52px;padding:0 24px;border-bottom:1px solid var(--line)}
.nav a{color:var(--dim)}
.nav a:hover{color:var(--fg)}
.spacer{flex:1}
.signin{border:1px solid var(--line2);padding:5px 12px;color:var(--fg)}
.signin:hover{border-color:var(--faint);text-decoration:none}
.wrap{max-width:760px;margin:0 auto;padding:40px 24px 64px}
.prose h1{font-size:26px;margin-bottom:6px}
.prose h2{font-size:15px;margin:28px 0 8px}
.prose p,.prose li{color:var(--dim)}
.prose ul{padding-left:18px}
.prose a{text-decoration:underline;text-underline-offset:2px}
.updated{color:var(--faint);font-size:12px;margin-bottom:24px}
.todo{border:1px solid var(--high);border-left-width:3px;background:rgba(203,187,69,0.07);color:var(--fg);padding:12px 14px;margin:16px 0}
.todo b{color:var(--high)}
.addr{font-style:normal;font-family:var(--mono);font-size:12px;color:var(--fg);line-height:1.7;margin:8px 0 16px}
.legal{display:flex;gap:16px;justify-content:center;padding:24px;border-top:1px solid var(--line);color:var(--faint);font-size:12px}
.legal a{color:var(--muted)}

/* landing page */
.hero{max-width:1040px;margin:0 auto;padding:88px 24px 56px;display:grid;grid-template-columns:1.1fr 1fr;gap:40px;align-items:center}
.hero h1{font-size:40px;line-height:1.1;letter-spacing:-0.03em}
.hero p{color:var(--dim);font-size:15px;margin-top:14px}
.ctas{display:flex;flex-wrap:wrap;gap:10px;margin-top:22px}
.btn{display:inline-block;padding:9px 16px;border:1px solid var(--line2);color:var(--fg);font-weight:500}
.btn:hover{border-color:var(--faint);text-decoration:none}
.btn.primary{width:auto;display:inline-block}
.section{max-width:1040px;margin:0 auto;padding:56px 24px;border-top:1px solid var(--line)}
.section>h2{font-size:22px;margin-bottom:8px}
.section>p{color:var(--dim);max-width:640px}
.shot{border:1px solid var(--line2);background:var(--panel);aspect-ratio:16/10;overflow:hidden}
.shot img,.shot svg{display:block;width:100%;height:100%}
.features{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:0;border:1px solid var(--line);margin-top:24px}
.feature{padding:18px;border-right:1px solid var(--line);border-bottom:1px solid var(--line)}
.feature h3{margin-bottom:6px}
.feature p{color:var(--dim);margin:0}
.stats{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));border:1px solid var(--line);margin-top:24px}
.stats div{padding:16px}
.stats div+div{border-left:1px solid var(--line)}
.stats b{display:block;font-family:var(--mono);font-size:24px}
.stats span{color:var(--faint);font-size:12px}
.pair{display:grid;grid-template-columns:1fr 1fr;gap:32px;align-items:center}
.steps{counter-reset:step;list-style:none;margin:24px 0 0;padding:0;display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:16px}
.steps li{counter-increment:step;border-top:1px solid var(--line2);padding-top:12px;color:var(--dim)}
.steps li::before{content:counter(step,decimal-leading-zero);display:block;font-family:var(--mono);color:var(--faint);margin-bottom:6px}
.faq{margin-top:20px;border-top:1px solid var(--line)}
.faq details{border-bottom:1px solid var(--line);padding:12px 0}
.faq summary{cursor:pointer;font-weight:500}
.faq p{color:var(--dim);margin:8px 0 0}
.foot{max-width:1040px;margin:0 auto;padding:28px 24px;border-top:1px solid var(--line);display:flex;flex-wrap:wrap;gap:16px;color:var(--faint);font-size:12px}
.foot a{color:var(--muted)}

@media (max-width:860px){
.hero,.pair,.features{grid-template-columns:1fr}
.hero h1{font-size:32px}
.stats{grid-template-columns:repeat(2,minmax(0,1fr))}
.stats div+div{border-left:0}
.stats div{border-top:1px solid var(--line)}
.steps{grid-template-columns:1fr}
}
)css";

}  // namespace

std::string_view style_sheet() {
  // The signed-in pages' rules live beside their builders; the page head carries both as one.
  static const std::string sheet = std::string(kStyleSheet) + std::string(signed_in_style());
  return sheet;
}

}  // namespace quarn::pages
