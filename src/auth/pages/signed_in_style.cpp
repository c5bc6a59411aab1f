/*
 * Keeps the style rules of the signed-in pages in one raw string literal built into the program,
 * and hands out a view of it. Colours and the monospace font come from custom properties such as
 * --line, --crit and --mono, which the rules use but do not set, so they depend on a sheet that
 * sets them. Order matters: the media and container blocks near the end win over earlier rules of
 * equal specificity only because they come later, so a new base rule belongs above them. The menu,
 * the dialog and its panes show only while their elements carry the class "open" or "active".
 */
#include "auth/pages/signed_in_style.h"

namespace quarn::pages {

namespace {

// Rules marked "behaviour" are what the menu, the dialog and its tabs rely on.
constexpr std::string_view kSignedIn = R"css(
/* signed-in frame */
.app{display:grid;grid-template-columns:224px minmax(0,1fr);min-height:100vh}
.sidebar{border-right:1px solid var(--line);display:flex;flex-direction:column;padding:14px 10px;position:sticky;top:0;height:100vh;background:var(--base)}
.sbrand{display:flex;align-items:center;gap:9px;padding:4px 8px 18px;font-weight:600;font-size:14px;letter-spacing:-0.01em}
.sbrand:hover{text-decoration:none}
.sbrand i{font-style:normal;color:var(--muted);font-weight:400}
.snav{display:flex;flex-direction:column;gap:2px}
.sspacer{flex:1}
.navitem{display:flex;align-items:center;gap:9px;padding:7px 8px;color:var(--muted)}
.navitem svg{flex:none}
.navitem:hover{background:var(--panel);color:var(--fg);text-decoration:none}
.navitem.active{background:var(--raised);color:var(--fg)}
.suserwrap{position:relative;border-top:1px solid var(--line);margin-top:10px;padding-top:10px}
.suser{display:flex;align-items:center;gap:9px;width:100%;background:transparent;border:0;padding:6px 8px;text-align:left;color:var(--fg)}
.suser:hover{background:var(--panel)}
.sumeta{display:flex;flex-direction:column;min-width:0;flex:1}
.sumeta .nm,.um-id .nm,.sc-id .nm{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.sumeta .em,.um-id .em{color:var(--faint);font-size:11px;font-family:var(--mono);overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.ucaret{color:var(--faint);display:flex}
.av{flex:none;width:28px;height:28px;display:flex;align-items:center;justify-content:center;background:var(--raised);border:1px solid var(--line2);font-size:11px;font-weight:600;overflow:hidden}
/* behaviour: the menu is hidden and 4px lower unless open, fades in over 0.12s, opens upward */
.umenu{position:absolute;left:0;right:0;bottom:calc(100% + 6px);background:var(--panel);border:1px solid var(--line2);box-shadow:0 10px 30px rgba(0,0,0,0.55);padding:6px;opacity:0;visibility:hidden;pointer-events:none;transform:translateY(4px);transition:opacity .12s ease,transform .12s ease,visibility 0s linear .12s;z-index:20}
.umenu.open{opacity:1;visibility:visible;pointer-events:auto;transform:translateY(0);transition:opacity .12s ease,transform .12s ease}
.um-head{display:flex;align-items:center;gap:9px;padding:6px 6px 10px;margin-bottom:4px;border-bottom:1px solid var(--line)}
.um-id{display:flex;flex-direction:column;min-width:0}
.um-item{display:flex;align-items:center;gap:9px;width:100%;background:transparent;border:0;text-align:left;padding:7px 8px;color:var(--dim)}
.um-item:hover{background:var(--raised);color:var(--fg)}
.um-item span:first-of-type{flex:1}
.um-val{color:var(--faint);font-size:12px;flex:none!important}
.umenu .lf,.modal-navfoot .lf{display:block;margin:0}
.main{min-width:0;display:flex;flex-direction:column}
.topbar{display:flex;align-items:center;justify-content:space-between;gap:12px;min-height:52px;padding:0 24px;border-bottom:1px solid var(--line)}
.topbar h1{font-size:15px;min-width:0;overflow-wrap:anywhere;padding:8px 0}
/* The action (a back link) takes up to half the bar. Neither it nor the title is ever cut: a long
   name wraps, so that it reads whole on every screen (a tooltip is no help on a phone). */
.topbar>div{flex:none;min-width:0;max-width:50%}
.back{display:block;color:var(--muted);font-size:12px;word-break:break-all;padding:8px 0}
.back:hover{color:var(--fg);text-decoration:none}
/* The page's own room: the panels below lay themselves out by it (container queries at the end),
   since beside the sidebar it is 272 pixels narrower than the window. */
.content{padding:22px 24px 48px;display:flex;flex-direction:column;gap:16px;max-width:1180px;width:100%;container:content/inline-size}
.vbanner{display:flex;align-items:center;gap:12px;border:1px solid var(--high);border-left-width:3px;background:rgba(203,187,69,0.07);padding:9px 12px}
.vbanner span{flex:1}
.vbanner form{margin:0}
.vbanner button{background:transparent;border:1px solid var(--high);color:var(--high);padding:5px 10px;white-space:nowrap}
/* behaviour: the dialog's backdrop shows only while open, above everything else */
.modal-back{display:none}
.modal-back.open{display:flex;position:fixed;inset:0;background:rgba(0,0,0,0.62);align-items:center;justify-content:center;z-index:50;padding:24px}
.modal{position:relative;width:100%;max-width:700px;max-height:calc(100vh - 48px);overflow:auto;background:var(--base);border:1px solid var(--line2);display:grid;grid-template-columns:180px minmax(0,1fr)}
.modal-nav{border-right:1px solid var(--line);padding:14px 8px;display:flex;flex-direction:column;gap:2px}
.modal-title{font-weight:600;padding:2px 9px 12px}
.mtabs{display:flex;flex-direction:column;gap:2px}
.modal-navfoot{margin-top:auto;padding-top:12px;border-top:1px solid var(--line)}
.modal-pane{padding:22px 24px;min-height:360px}
.modal-x{position:absolute;top:8px;right:10px;background:transparent;border:0;color:var(--muted);font-size:20px;line-height:1}
.modal-x:hover{color:var(--fg)}
.mtab{display:flex;align-items:center;gap:9px;width:100%;background:transparent;border:0;text-align:left;padding:7px 9px;color:var(--muted)}
.mtab:hover{color:var(--fg)}
.mtab.active{background:var(--raised);color:var(--fg)}
/* behaviour: only the current pane is shown */
.mtabpane{display:none}
.mtabpane.active{display:block}
.mtabpane h3{font-size:15px;margin-bottom:2px}
.psub{color:var(--muted);margin-bottom:16px}
.mfield{margin-bottom:16px}
.mrow{display:flex;gap:8px}
.mrow .primary{width:auto;padding:8px 14px}
.mkv{display:flex;justify-content:space-between;gap:12px;padding:9px 0;border-top:1px solid var(--line)}
.mkv span{color:var(--muted)}
.mkv b{font-weight:500;overflow:hidden;text-overflow:ellipsis}
.mprefrow{display:flex;align-items:center;justify-content:space-between;gap:12px;padding-bottom:12px}
.plabel{color:var(--muted)}
.langtoggle{display:flex;border:1px solid var(--line);margin:0}
.langbtn{background:transparent;border:0;padding:5px 12px;color:var(--muted);font-size:12px}
.langbtn+.langbtn{border-left:1px solid var(--line)}
.langbtn.active{background:var(--raised);color:var(--fg)}
.danger{border:1px solid rgba(229,72,77,0.5);padding:14px;margin-top:20px}
.danger h3{color:var(--crit);margin-bottom:6px}
.danger p{color:var(--dim)}
/* Dark text on the destructive red: white on it reads at 3.9:1 only. */
.danger button{background:var(--crit);border:1px solid var(--crit);color:var(--base);padding:8px 12px;font-weight:600}

/* panels, key figures, charts */
.panel{background:var(--panel);border:1px solid var(--line);min-width:0}
.ph{display:flex;align-items:baseline;justify-content:space-between;gap:12px;padding:12px 16px;border-bottom:1px solid var(--line)}
.ph h2{font-size:13px;font-weight:600}
.count{color:var(--faint);font-family:var(--mono);font-weight:400;margin-left:4px}
.chint{color:var(--faint);font-size:12px}
.more{color:var(--muted);font-size:12px}
.more:hover{color:var(--fg);text-decoration:none}
.empty{color:var(--muted);text-align:center;padding:36px 16px;margin:0}
.kpis{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));border:1px solid var(--line);background:var(--panel)}
.kpi{padding:14px 16px;min-width:0}
.kpi+.kpi{border-left:1px solid var(--line)}
.kpi b{display:block;font-family:var(--mono);font-size:24px;font-weight:500;line-height:1.2}
.kpi label{margin:4px 0 0;color:var(--faint)}
.kpi .note{margin-left:8px;color:var(--high);text-transform:none;letter-spacing:0;font-family:var(--mono)}
.grid2{display:grid;grid-template-columns:minmax(0,1fr) minmax(0,1.4fr);gap:16px}
.donutwrap{display:flex;align-items:center;gap:24px;padding:18px 20px}
.donut{width:132px;height:132px;flex:none}
.dtot{fill:var(--fg);font-family:var(--mono);font-size:20px;text-anchor:middle}
.dlbl{fill:var(--faint);font-size:10px;text-anchor:middle;text-transform:uppercase;letter-spacing:0.06em}
.legend{display:flex;flex-direction:column;gap:6px;flex:1;min-width:0}
.lrow{display:flex;align-items:center;gap:8px}
.legend .sw{width:9px;height:9px;flex:none}
.ll{flex:1;color:var(--dim)}
.ln{font-family:var(--mono)}
.rbars{display:flex;flex-direction:column;gap:8px;padding:14px 16px}
.rbar{display:grid;grid-template-columns:minmax(0,1fr) minmax(60px,1.4fr) 64px 54px;gap:12px;align-items:center;font-size:12px}
.rn{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.rt{display:flex;height:6px;background:var(--raised);overflow:hidden}
.rt i{display:block;height:100%}
.rv{font-family:var(--mono);text-align:right;color:var(--crit)}
.rvs{color:var(--high)}
.rspark{display:block;width:54px;height:16px}

/* scan rows */
/* The rows share the list's columns, so the figures line up and each column is as wide as its
   widest text (German commit counts and ages are longer than English ones). */
.scanlist{display:grid;grid-template-columns:minmax(0,1fr) auto minmax(150px,auto) auto;column-gap:16px}
.scanrow{grid-column:1/-1;display:grid;grid-template-columns:subgrid;align-items:center;padding:10px 16px;color:var(--fg)}
.scanrow+.scanrow{border-top:1px solid var(--line)}
.scanrow:hover{background:var(--raised);text-decoration:none}
/* A long name takes a line of its own; the branch keeps at least twelve characters and moves to
   the next line when they do not fit beside the name, so neither vanishes beside the other. */
.sc-id{display:flex;flex-wrap:wrap;align-items:baseline;gap:0 10px;min-width:0}
.sc-id .nm{font-weight:600;flex:0 1 auto;min-width:0;max-width:100%}
.sc-id .branch{flex:1 1 12ch;min-width:0;max-width:max-content}
.branch{font-family:var(--mono);font-size:12px;color:var(--muted);overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.tag{flex:none;font-size:10px;text-transform:uppercase;letter-spacing:0.06em;color:var(--dim);border:1px solid var(--line2);padding:0 5px}
.mix{display:flex;gap:12px;font-family:var(--mono);font-size:12px;color:var(--dim)}
.mix .sw{display:inline-flex;align-items:center;gap:5px;min-width:30px}
.mix .sw i{display:block;flex:none;width:7px;height:7px}
.sc-meta{display:flex;align-items:baseline;gap:5px;justify-content:flex-end;font-size:12px;white-space:nowrap}
.num{font-family:var(--mono)}
.lbl{color:var(--faint)}
.when{color:var(--muted);margin-left:8px}
.chev{color:var(--faint)}

/* scan page */
.scanhead{display:flex;flex-wrap:wrap;align-items:baseline;gap:8px 12px}
.scanhead .branch{font-size:13px;color:var(--fg);min-width:0;max-width:100%;white-space:normal;overflow-wrap:anywhere}
.scanhead .sub{color:var(--muted);font-family:var(--mono);font-size:12px;font-weight:400}
.path2{font-family:var(--mono);font-size:12px;color:var(--dim);word-break:break-all;margin:0}
.path2 .dir,.files .dir{color:var(--faint)}
.tiles{display:grid;grid-template-columns:repeat(auto-fit,minmax(104px,1fr));border:1px solid var(--line);background:var(--panel)}
.tile{padding:10px 14px;border-left:1px solid var(--line);margin-left:-1px;min-width:0}
/* The scan's tiles fill their rows, each at least as wide as its longest word (German labels are
   single long words), so no label runs out of its tile. */
.content>.tiles{display:flex;flex-wrap:wrap}
.content>.tiles>.tile{flex:1 1 104px;min-width:min-content}
.tile b{display:block;font-family:var(--mono);font-size:18px;font-weight:500}
.tile span{color:var(--faint);font-size:11px;text-transform:uppercase;letter-spacing:0.05em}
.panel .tiles{background:transparent}
.cmp-body{padding:14px 16px;display:flex;flex-direction:column;gap:12px}
.cmp-counts{display:flex;gap:8px}
.cmp-chip{font-family:var(--mono);font-size:12px;padding:2px 8px;border:1px solid var(--line2)}
/* Columns of equal share whatever their paths' lengths (a path is cut, never widens them). */
.cmp-cols{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:16px}
.cmp-h{font-size:11px;text-transform:uppercase;letter-spacing:0.06em;color:var(--faint);font-weight:500;margin-bottom:6px}
.cmp-list{list-style:none;margin:0;padding:0}
.cmp-list li{display:flex;align-items:baseline;gap:10px;padding:5px 0;border-top:1px solid var(--line);font-size:12px}
.cmp-d{font-family:var(--mono);width:40px;flex:none;text-align:right}
.cp{flex:1;min-width:0;font-family:var(--mono);overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.cmp-tag{font-size:10px;text-transform:uppercase;letter-spacing:0.06em;color:var(--dim);border:1px solid var(--line2);padding:0 5px}
.cmp-sc{font-family:var(--mono);color:var(--muted);white-space:nowrap}
.cmp-none{color:var(--muted);margin:0}
/* A path in one line, cut as the desktop window cuts it (path_cut.h): the folder gives way first,
   cut at its start down to "…/"; then the name, cut in its middle so that its tail stays. */
.pathcut{display:flex;min-width:0;overflow:hidden;white-space:nowrap}
.pathcut .dir{flex:0 1 auto;min-width:2ch;overflow:hidden;text-overflow:ellipsis;direction:rtl}
.pathcut .dir>span{direction:ltr;unicode-bidi:isolate}
.pathcut .fn{display:flex;flex:none;max-width:100%;overflow:hidden}
.pathcut .dir+.fn{max-width:calc(100% - 2ch)}
.fn-h{flex:0 1 auto;min-width:2ch;overflow:hidden;text-overflow:ellipsis}
.fn-t{flex:none}
.tablewrap{overflow-x:auto}
.files{width:100%}
.files th{padding:8px 10px}
.files td{padding:6px 10px;border-bottom:1px solid var(--line);vertical-align:middle;white-space:nowrap}
.files tr:last-child td{border-bottom:0}
.files th.path,.files td.path{width:100%}
.frow{cursor:pointer}
.frow:hover td{background:var(--raised)}
.files td.path{font-family:var(--mono);font-size:12px;max-width:0;overflow:hidden}
.files td.path a:hover{text-decoration:none}
.files .n{color:var(--faint);font-family:var(--mono);text-align:right}
.score{font-family:var(--mono);font-weight:600;text-align:right}
.sev,.trend{color:var(--muted);font-size:12px}
.files td.num{text-align:right;color:var(--dim)}
/* The heads of the counts stand over their figures, at the right. */
.files th:nth-child(n+5):nth-child(-n+8){text-align:right}

/* file page */
.fhead{display:flex;align-items:center;gap:16px}
.fscore{font-family:var(--mono);font-size:40px;font-weight:600;line-height:1}
.fmeta2{display:flex;flex-direction:column}
.fsev{font-weight:600;text-transform:uppercase;letter-spacing:0.06em;font-size:12px}
.fkind{color:var(--faint);font-size:12px}
.fsub{color:var(--muted);font-size:12px;margin:0;overflow-wrap:anywhere}
.panel>.fsub:last-child{padding-bottom:16px}
.pbody{padding:14px 16px}
.spark{display:block;width:100%;height:64px}
.trendline{display:flex;justify-content:space-between;gap:12px;margin-top:8px;font-size:12px}
.muted{color:var(--muted)}
.reasons,.recs,.couplings{list-style:none;margin:0;padding:4px 16px 8px}
.reasons li,.recs li{padding:7px 0;border-top:1px solid var(--line);color:var(--dim);overflow-wrap:anywhere}
.reasons li:first-child,.recs li:first-child,.couplings li:first-child{border-top:0}
.couplings li{display:flex;align-items:baseline;gap:12px;padding:6px 0;border-top:1px solid var(--line);font-size:12px}
.pct{font-family:var(--mono);width:40px;flex:none;text-align:right;color:var(--dim)}
.tg{font-family:var(--mono);color:var(--muted)}
.fbars{display:flex;flex-direction:column;gap:8px;padding:14px 16px}
.fbar{display:grid;grid-template-columns:140px minmax(0,1fr) 36px;gap:12px;align-items:center;font-size:12px}
.fbar .fl{color:var(--dim)}
.ft{height:6px;background:var(--raised)}
.ft i{display:block;height:100%}
.fv{font-family:var(--mono);text-align:right}

/* invisible and control characters in names, shown as marks: muted, on a chip of their own so
   they stand apart from a faint folder as well */
.ctrl{color:var(--faint);background:var(--raised);padding:0 2px;font-family:var(--mono);font-size:0.85em;font-weight:400;font-style:normal;letter-spacing:0;white-space:nowrap}

@media (max-width:860px){
.kpis{grid-template-columns:repeat(2,minmax(0,1fr))}
.kpi+.kpi{border-left:0}
.kpi:nth-child(even){border-left:1px solid var(--line)}
.kpi:nth-child(n+3){border-top:1px solid var(--line)}
.grid2{grid-template-columns:minmax(0,1fr)}
}
@media (max-width:720px){
.app{grid-template-columns:minmax(0,1fr);grid-template-rows:auto 1fr}
.sidebar{position:relative;height:auto;flex-direction:row;flex-wrap:wrap;align-items:center;gap:6px;border-right:0;border-bottom:1px solid var(--line);padding:8px 10px;z-index:30}
.sbrand{padding:4px 6px}
.sbrand span{display:none}
.snav{flex-direction:row;flex-wrap:wrap}
.sspacer{flex:1}
/* The menu hangs from the bar's right end, wherever the user button has wrapped to. */
.suserwrap{position:static;border-top:0;margin-top:0;padding-top:0}
.suser{padding:4px}
.sumeta{display:none}
.umenu{left:auto;right:10px;bottom:auto;top:calc(100% + 6px);width:240px;max-width:calc(100% - 20px)}
.modal{grid-template-columns:minmax(0,1fr)}
.modal-nav{border-right:0;border-bottom:1px solid var(--line);flex-direction:row;flex-wrap:wrap}
.modal-title{width:100%}
.mtabs{flex-direction:row;flex-wrap:wrap}
.modal-navfoot{margin-top:0;padding-top:0;border-top:0;margin-left:auto}
/* Four columns, each as wide as its longest word needs, so labels wrap only between words. */
.tiles,.content>.tiles{display:grid;grid-template-columns:repeat(4,auto)}
.content{padding:16px 12px 40px}
.topbar{padding:0 12px}
.tile{padding:8px;min-width:auto}
.rbar{grid-template-columns:minmax(0,1fr) minmax(40px,1fr) 48px 54px;gap:8px}
.fbar{grid-template-columns:110px minmax(0,1fr) 30px}
.donutwrap{gap:16px}
}
@media (max-width:640px){
.cmp-cols{grid-template-columns:minmax(0,1fr)}
}
/* By the content's room, whatever the window: */
@container content (max-width:700px){
/* Tile labels in their own case take less room than in capitals. */
.tile span{display:block;font-size:11px;text-transform:none;letter-spacing:0;line-height:1.35;overflow-wrap:break-word}
/* Name and branch get a line of their own; the level mix and the figures share the next one,
   or take one each when they do not fit beside each other. */
.scanrow{display:flex;flex-wrap:wrap;align-items:center;gap:6px 16px}
.scanrow .sc-id{flex:1 1 100%}
.scanrow .mix{flex:none}
.scanrow .sc-meta{margin-left:auto}
.chev{display:none}
}
@container content (max-width:660px){
.cmp-cols{grid-template-columns:minmax(0,1fr)}
/* The hotspot table stacks: the path on a line of its own, whole, and the figures below it. Each
   row is a grid of its own: columns of fixed widths keep every figure under its head, whatever
   the trend word and the other figures of its row. */
.files,.files thead,.files tbody{display:block}
.files tr{display:grid;grid-template-columns:28px minmax(0,1fr) repeat(4,32px) 56px;gap:2px 6px;padding:7px 12px;border-bottom:1px solid var(--line)}
.files tbody tr:last-child{border-bottom:0}
.files th,.files td{padding:0;border:0}
.files th:first-child,.files td.n{grid-column:1;text-align:right}
.files th.path,.files td.path{grid-column:2/-1;width:auto;max-width:none;overflow:visible;white-space:normal;overflow-wrap:anywhere}
.files td.path .pathcut{display:block;white-space:normal}
.files td.path .pathcut span{display:inline;direction:ltr;overflow:visible}
/* The file name moves to a line of its own rather than break, and breaks only where it is longer
   than a line, never in its tail (the extension and the few characters before it). */
.files td.path .pathcut .fn{display:inline-block;max-width:100%;vertical-align:top}
.files td.path .pathcut .fn-t{white-space:nowrap}
.files th:nth-child(3),.files td.score{grid-column:1}
.frow:hover{background:var(--raised)}
.frow:hover td{background:transparent}
}
/* Two charts side by side need room for the donut and its legend's figures. */
@container content (max-width:780px){
.grid2{grid-template-columns:minmax(0,1fr)}
}
/* Narrower than four tiles' longest words: the columns share the width and a word breaks. */
@media (max-width:359px){
.tile{min-width:0}
.tile span{overflow-wrap:anywhere}
.files tr{grid-template-columns:24px minmax(0,1fr) repeat(4,28px) 52px;gap:2px 4px;padding:7px 8px}
.files th{letter-spacing:0}
}
)css";

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run and
// nothing is copied. When changing breakpoints, remember that the content's width does not simply
// shrink with the window. At a window of 721 pixels the sidebar and padding leave 721 - 272 = 449,
// so the hotspot table is stacked (660 or less). At 720 the sidebar moves to the top and the
// padding falls to 24, leaving 696, so the table has its columns again; it stacks once more from
// 684 down. Test both sides of 720 after an edit.
std::string_view signed_in_style() { return kSignedIn; }

}  // namespace quarn::pages
