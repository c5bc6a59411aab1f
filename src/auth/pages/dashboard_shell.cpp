#include "auth/pages/dashboard_shell.h"

#include "auth/pages/avatar_initials.h"
#include "auth/pages/dashboard_texts.h"
#include "auth/pages/escape.h"
#include "auth/pages/frame.h"
#include "auth/pages/html_out.h"
#include "auth/pages/visible_text.h"

namespace quarn::pages {

namespace {

// 16 by 16 line icons.
#define QUARN_ICON(paths)                                                                        \
  "<svg width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" stroke=\"currentColor\" fill=\"none\" " \
  "stroke-width=\"1.4\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "                     \
  "aria-hidden=\"true\">" paths "</svg>"

constexpr std::string_view kIconGrid = QUARN_ICON(
    R"~(<rect x="2" y="2" width="5" height="5"/><rect x="9" y="2" width="5" height="5"/>)~"
    R"~(<rect x="2" y="9" width="5" height="5"/><rect x="9" y="9" width="5" height="5"/>)~");
constexpr std::string_view kIconList = QUARN_ICON(R"~(<path d="M2.5 4h11M2.5 8h11M2.5 12h11"/>)~");
constexpr std::string_view kIconDownload =
    QUARN_ICON(R"~(<path d="M8 2.5v7.5M4.75 6.75 8 10l3.25-3.25M2.5 13.5h11"/>)~");
constexpr std::string_view kIconChevronUp = QUARN_ICON(R"~(<path d="M4.5 9.75 8 6.25l3.5 3.5"/>)~");
constexpr std::string_view kIconGlobe = QUARN_ICON(
    R"~(<circle cx="8" cy="8" r="5.75"/><path d="M2.25 8h11.5M8 2.25c1.6 1.6 2.4 3.5 2.4 5.75)~"
    R"~(S9.6 12.15 8 13.75M8 2.25C6.4 3.85 5.6 5.75 5.6 8s.8 4.15 2.4 5.75"/>)~");
constexpr std::string_view kIconSliders = QUARN_ICON(
    R"~(<path d="M2.5 5h6M12.5 5h1M2.5 11h1M7.5 11h6"/><circle cx="10.5" cy="5" r="1.6"/>)~"
    R"~(<circle cx="5.5" cy="11" r="1.6"/>)~");
constexpr std::string_view kIconSignOut =
    QUARN_ICON(R"~(<path d="M6.5 2.5h-4v11h4M10.25 5 13.25 8l-3 3M13.25 8H6"/>)~");
constexpr std::string_view kIconPerson = QUARN_ICON(
    R"~(<circle cx="8" cy="5.25" r="2.6"/><path d="M2.75 13.75c.6-2.7 2.6-4.1 5.25-4.1s4.65 1.4 )~"
    R"~(5.25 4.1"/>)~");
constexpr std::string_view kIconTray =
    QUARN_ICON(R"~(<path d="M8 2.25v7M5 6.25l3 3 3-3M2.25 9.75v4h11.5v-4"/>)~");

#undef QUARN_ICON

// Opens and closes the user menu and the settings dialog; fills the language switch's return
// address with the current page. The focus follows what a keyboard user sees: it goes into the
// dialog when it opens and stays there (Tab wraps around), goes back to what opened it when it
// closes, and leaves the menu for the user button when the menu closes around it, so that no
// hidden item keeps it (a Space would press that item).
// The user menu is a menu as assistive technology knows one: opened from the keyboard (Enter,
// Space, the arrows) it takes the focus to its first item (its last for the up arrow), the arrows,
// Home and End move within it, and it closes when the focus leaves it (Tab) or on Escape. The
// settings tabs and the sign-in tabs say which one is selected, and the arrows move along them.
constexpr std::string_view kScript =
    "<script>"
    "var quarnOpener=null;"
    "function quarnMenu(){return document.getElementById('umenu')}"
    "function quarnDialog(){return document.getElementById('settings-modal')}"
    "function quarnUser(){return document.querySelector('.suser')}"
    "function quarnItems(){return Array.prototype.slice.call(quarnMenu().querySelectorAll("
    "'[role=menuitem]'))}"
    // `stay`: the focus is on its way elsewhere (Tab), not back to the user button.
    "function quarnSetMenu(open,stay){var m=quarnMenu(),u=quarnUser();if(!m)return;"
    "var had=m.contains(document.activeElement);m.classList.toggle('open',open);"
    "if(u){u.setAttribute('aria-expanded',open?'true':'false');if(!open&&had&&!stay)u.focus()}}"
    // `at`: the item to focus, by its place (-1 the last); none leaves the focus where it is.
    "function quarnOpenMenu(at){quarnSetMenu(true);if(at===undefined)return;var i=quarnItems();"
    "i[(at+i.length)%i.length].focus()}"
    // Opened from the keyboard (a click without a pointer), the menu takes the focus.
    "function quarnToggleMenu(e){e.stopPropagation();var m=quarnMenu();if(!m)return;"
    "if(m.classList.contains('open'))quarnSetMenu(false);else "
    "quarnOpenMenu(e.detail===0?0:undefined)}"
    "function quarnMenuKey(e){if(e.key==='Tab'){quarnSetMenu(false,true);return}"
    "var i=quarnItems(),n=i.indexOf(document.activeElement),"
    "k={ArrowDown:n+1,ArrowUp:n-1,Home:0,End:-1}[e.key];if(k===undefined)return;"
    "e.preventDefault();i[(k+i.length)%i.length].focus()}"
    "function quarnUserKey(e){if(e.key==='ArrowDown'||e.key==='ArrowUp'){e.preventDefault();"
    "quarnOpenMenu(e.key==='ArrowDown'?0:-1)}}"
    "function quarnTab(n,focus){document.querySelectorAll('.mtab').forEach(function(t){"
    "var on=t.getAttribute('data-tab')===n;t.classList.toggle('active',on);"
    "t.setAttribute('aria-selected',on?'true':'false');t.tabIndex=on?0:-1;if(on&&focus)t.focus()});"
    "document.querySelectorAll('.mtabpane').forEach(function(p){p.classList.toggle('active',"
    "p.id==='pane-'+n)})}"
    // The arrows move along a tab list and select the tab they come to.
    "function quarnTabKey(e,tabs,select){var n=tabs.indexOf(e.target),"
    "k={ArrowDown:n+1,ArrowRight:n+1,ArrowUp:n-1,ArrowLeft:n-1,Home:0,End:-1}[e.key];"
    "if(n<0||k===undefined)return;e.preventDefault();select(tabs[(k+tabs.length)%tabs.length])}"
    "function quarnStops(){return Array.prototype.filter.call(quarnDialog().querySelectorAll("
    "'button,a[href],input:not([type=hidden])'),function(x){return x.tabIndex>=0&&"
    "x.getClientRects().length>0})}"
    "function quarnOpenSettings(tab){var a=document.activeElement,m=quarnMenu();"
    "quarnOpener=m&&m.contains(a)?quarnUser():a;quarnSetMenu(false);quarnTab(tab||'account');"
    "quarnDialog().classList.add('open');var t=quarnDialog().querySelector('.mtab.active');"
    "if(t)t.focus()}"
    "function quarnCloseSettings(){var d=quarnDialog();if(!d.classList.contains('open'))return;"
    "d.classList.remove('open');if(quarnOpener&&quarnOpener.focus)quarnOpener.focus();"
    "quarnOpener=null}"
    "function quarnBackdrop(e){if(e.target===e.currentTarget)quarnCloseSettings()}"
    "document.addEventListener('click',function(){quarnSetMenu(false)});"
    // The focus gone from the user button and its menu closes the menu.
    "document.querySelector('.suserwrap').addEventListener('focusout',function(e){"
    "if(!e.currentTarget.contains(e.relatedTarget))quarnSetMenu(false)});"
    "quarnMenu().addEventListener('keydown',quarnMenuKey);"
    "quarnUser().addEventListener('keydown',quarnUserKey);"
    "document.querySelector('.mtabs').addEventListener('keydown',function(e){"
    "quarnTabKey(e,Array.prototype.slice.call(e.currentTarget.querySelectorAll('.mtab')),"
    "function(t){quarnTab(t.getAttribute('data-tab'),true)})});"
    "document.addEventListener('keydown',function(e){if(e.key==='Escape'){quarnCloseSettings();"
    "quarnSetMenu(false);return}"
    "if(e.key!=='Tab'||!quarnDialog().classList.contains('open'))return;"
    "var s=quarnStops(),a=document.activeElement;if(!s.length)return;"
    "var first=s[0],last=s[s.length-1];"
    "if(!quarnDialog().contains(a)){e.preventDefault();first.focus()}"
    "else if(e.shiftKey&&a===first){e.preventDefault();last.focus()}"
    "else if(!e.shiftKey&&a===last){e.preventDefault();first.focus()}});"
    "document.querySelectorAll('.lang-to').forEach(function(i){i.value=location.pathname+"
    "location.search});"
    "</script>";

void nav_item(std::string& out, bool current, std::string_view href, std::string_view icon,
              std::string_view label) {
  add(out, {R"~(<a class=")~", current ? "navitem active" : "navitem", R"~(" href=")~", href,
            R"~(">)~", icon, "<span>", label, "</span></a>"});
}

// `item`: the attributes that make its button an item of the user menu (empty elsewhere).
void sign_out_form(std::string& out, const DashboardTexts& t, std::string_view item = {}) {
  add(out, {R"~(<form class="lf" method="post" action="/logout"><button class="um-item" )~", item,
            R"~(type="submit">)~", kIconSignOut, "<span>", t.sign_out, "</span></button></form>"});
}

void user_block(std::string& out, const DashboardTexts& t, Lang lang, std::string_view initials,
                std::string_view name, std::string_view email) {
  std::string identity;
  add(identity,
      {R"~(<span class="nm">)~", name, R"~(</span><span class="em">)~", email, "</span>"});
  // The menu's head repeats who the user button names: assistive technology hears it there.
  constexpr std::string_view kItem = R"~(role="menuitem" tabindex="-1" )~";
  add(out, {R"~(<div class="suserwrap"><button class="suser" type="button" )~",
            R"~(onclick="quarnToggleMenu(event)" aria-haspopup="menu" aria-controls="umenu" )~",
            R"~(aria-expanded="false"><span class="av">)~", initials,
            R"~(</span><span class="sumeta">)~", identity, R"~(</span><span class="ucaret">)~",
            kIconChevronUp, "</span></button>"});
  add(out, {R"~(<div class="umenu" id="umenu" role="menu" aria-label=")~",
            name,
            R"~(" onclick="event.stopPropagation()">)~",
            R"~(<div class="um-head" aria-hidden="true"><span class="av">)~",
            initials,
            R"~(</span><span class="um-id">)~",
            identity,
            "</span></div>",
            R"~(<button class="um-item" )~",
            kItem,
            R"~(type="button" onclick="quarnOpenSettings('prefs')">)~",
            kIconGlobe,
            "<span>",
            t.menu_language,
            R"~(</span><span class="um-val">)~",
            lang == Lang::de ? "Deutsch" : "English",
            "</span></button>",
            R"~(<button class="um-item" )~",
            kItem,
            R"~(type="button" onclick="quarnOpenSettings('account')">)~",
            kIconSliders,
            "<span>",
            t.menu_settings,
            "</span></button>"});
  sign_out_form(out, t, kItem);
  out += "</div></div>";
}

void sidebar(std::string& out, const DashboardTexts& t, Lang lang, std::string_view active,
             std::string_view initials, std::string_view name, std::string_view email) {
  // The home link is named: on narrow windows the style sheet hides its words, and the logo is
  // hidden from assistive technology.
  add(out, {R"~(<aside class="sidebar"><a class="sbrand" href="/" aria-label="Quarn Trovik">)~",
            brand_svg(), R"~(<span>Quarn <i>Trovik</i></span></a><nav class="snav">)~"});
  nav_item(out, active == "overview", "/dashboard", kIconGrid, t.nav_overview);
  nav_item(out, active == "scans", "/dashboard/scans", kIconList, "Scans");
  add(out,
      {R"~(</nav><div class="sspacer"></div><nav class="snav"><a class="navitem" )~",
       R"~(href="/download">)~", kIconDownload, "<span>", t.download_app, "</span></a></nav>"});
  user_block(out, t, lang, initials, name, email);
  out += "</aside>";
}

void language_switch(std::string& out, Lang lang) {
  const bool de = lang == Lang::de;
  add(out, {R"~(<form class="langtoggle" method="post" action="/prefs/language">)~",
            R"~(<input type="hidden" name="to" class="lang-to"><button class=")~",
            de ? "langbtn" : "langbtn active",
            R"~(" name="lang" value="en" type="submit">English</button><button class=")~",
            de ? "langbtn active" : "langbtn",
            R"~(" name="lang" value="de" type="submit">Deutsch</button></form>)~"});
}

// A tab of the settings dialog: it says whether it is the selected one, and only the selected
// one is a Tab stop (the arrows move along them).
void tab_button(std::string& out, std::string_view tab, bool current, std::string_view icon,
                std::string_view label) {
  add(out, {R"~(<button class=")~", current ? "mtab active" : "mtab", R"~(" data-tab=")~", tab,
            R"~(" id="tab-)~", tab, R"~(" role="tab" aria-selected=")~", current ? "true" : "false",
            R"~(" aria-controls="pane-)~", tab, R"~(" tabindex=")~", current ? "0" : "-1",
            R"~(" type="button" onclick="quarnTab(')~", tab, R"~(')">)~", icon, "<span>", label,
            "</span></button>"});
}

void settings_dialog(std::string& out, const DashboardTexts& t, Lang lang, bool google,
                     std::string_view name, std::string_view email) {
  add(out, {R"~(<div class="modal-back" id="settings-modal" onclick="quarnBackdrop(event)">)~",
            R"~(<div class="modal" role="dialog" aria-modal="true" )~",
            R"~(aria-labelledby="settings-title"><aside class="modal-nav">)~",
            R"~(<div class="modal-title" id="settings-title">)~", t.settings_title, "</div>"});
  out += R"~(<div class="mtabs" role="tablist" aria-labelledby="settings-title">)~";
  tab_button(out, "account", true, kIconPerson, t.tab_account);
  tab_button(out, "prefs", false, kIconSliders, t.tab_preferences);
  tab_button(out, "data", false, kIconTray, t.tab_data);
  out += R"~(</div><div class="modal-navfoot">)~";
  sign_out_form(out, t);
  add(out, {R"~(</div></aside><div class="modal-pane"><button class="modal-x" type="button" )~",
            R"~(onclick="quarnCloseSettings()" aria-label=")~", t.close, R"~(">×</button>)~"});
  // Account
  add(out, {R"~(<section class="mtabpane active" id="pane-account" role="tabpanel" )~",
            R"~(aria-labelledby="tab-account"><h3>)~",
            t.tab_account,
            R"~(</h3><p class="psub">)~",
            t.account_subtitle,
            "</p>",
            R"~(<form class="mfield" method="post" action="/account/name">)~",
            R"~(<label for="settings-name">)~",
            t.display_name,
            R"~(</label><div class="mrow"><input id="settings-name" type="text" )~",
            R"~(name="display_name" value=")~",
            name,
            R"~(" maxlength="120" required><button class="primary" type="submit">)~",
            t.save,
            "</button></div></form>",
            R"~(<div class="mkv"><span>)~",
            t.email,
            "</span><b>",
            email,
            "</b></div>",
            R"~(<div class="mkv"><span>)~",
            t.sign_in_method,
            "</span><b>",
            google ? t.method_google : t.method_password,
            "</b></div></section>"});
  // Preferences
  add(out, {R"~(<section class="mtabpane" id="pane-prefs" role="tabpanel" )~",
            R"~(aria-labelledby="tab-prefs"><h3>)~", t.tab_preferences,
            R"~(</h3><p class="psub">)~", t.prefs_subtitle, "</p>",
            R"~(<div class="mprefrow"><div class="plabel">)~", t.prefs_language, "</div>"});
  language_switch(out, lang);
  add(out, {R"~(</div><div class="mkv"><span>)~", t.appearance, "</span><b>", t.appearance_dark,
            "</b></div></section>"});
  // Your data
  add(out, {R"~(<section class="mtabpane" id="pane-data" role="tabpanel" )~",
            R"~(aria-labelledby="tab-data"><h3>)~",
            t.tab_data,
            R"~(</h3><p class="psub">)~",
            t.data_subtitle,
            R"~(</p><p class="psub">)~",
            t.download_my_data_hint,
            "</p>",
            R"~(<a class="primary" href="/account/export" style="display:inline-block;)~",
            R"~(line-height:32px;padding:0 16px;text-decoration:none">)~",
            t.download_my_data,
            "</a>",
            R"~(<div class="danger"><h3>)~",
            t.delete_account,
            "</h3><p>",
            t.delete_account_warning,
            "</p>",
            R"~(<form class="stack" method="post" action="/account/delete">)~",
            R"~(<label for="delete-confirmation">)~",
            google ? t.confirm_with_email : t.confirm_with_password,
            R"~(</label><input id="delete-confirmation" type=")~",
            google ? "email" : "password",
            R"~(" name="confirmation" required autocomplete="off"><button type="submit">)~",
            t.delete_my_account,
            "</button></form></div></section>"});
  out += "</div></div></div>";
}

}  // namespace

std::string dashboard_shell(const records::UserProfile& user, std::string_view active,
                            std::string_view title, std::string_view actions,
                            std::string_view content, Lang lang) {
  const DashboardTexts& t = dashboard_texts(lang);
  // The title may be a name from a scan (a repository, a file).
  const std::string title_html = visible_html(title);
  const std::string name = html_escape(user.display_name);
  const std::string email = html_escape(user.email);
  const std::string initials = html_escape(avatar_initials(user.display_name));
  const bool google = user.provider == "google";

  std::string body;
  body.reserve(content.size() + actions.size() + 12000);
  body += R"~(<div class="app">)~";
  sidebar(body, t, lang, active, initials, name, email);
  add(body, {R"~(<div class="main"><header class="topbar"><h1>)~", title_html, "</h1><div>",
             actions, R"~(</div></header><div class="content">)~", content, "</div></div></div>"});
  settings_dialog(body, t, lang, google, name, email);
  body += kScript;
  return page_document(visible_plain(title) + " — Quarn Trovik", body, lang);
}

ShellParts dashboard_shell_parts(const records::UserProfile& user, std::string_view active,
                                 std::string_view title, std::string_view actions, Lang lang) {
  // No control character reaches the frame but this mark: every text from outside is shown
  // with such characters marked.
  constexpr std::string_view kMark = "\x01content\x01";
  std::string page = dashboard_shell(user, active, title, actions, kMark, lang);
  const std::size_t at = page.find(kMark);
  return ShellParts{page.substr(0, at), page.substr(at + kMark.size())};
}

}  // namespace quarn::pages
