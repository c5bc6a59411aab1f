/*
 * Builds the HTML of the sign-in, registration, password reset and app approval pages as strings;
 * it handles no request and keeps no state. Each page function appends its content piece by piece,
 * and card_page puts that into a centred card under the brand mark and hands it to page_document.
 * Values from the caller pass through html_escape where they land in text or attributes and
 * through url_encode where they land in a link's query, while fixed texts go in as they stand. The
 * app's state value travels through the pages as a hidden field or a query parameter, so it comes
 * back with the next request.
 */
#include "auth/pages/signin_pages.h"

#include "auth/pages/escape.h"
#include "auth/pages/frame.h"
#include "auth/pages/html_out.h"
#include "auth/pages/reset_link_lifetime.h"

namespace quarn::pages {

namespace {

// Opens a span and leaves it open: each use appends the note and the closing tag itself. The
// inline style keeps the note from inheriting capitals or letter spacing from its label.
constexpr std::string_view kLabelNote = R"(<span style="text-transform:none;letter-spacing:0">)";

// Hidden from screen readers, since the link's own words "Continue with Google" already name it.
constexpr std::string_view kGoogleMark =
    R"(<svg width="14" height="14" viewBox="0 0 48 48" aria-hidden="true">)"
    R"(<path fill="#4285F4" d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z"/>)"
    R"(<path fill="#34A853" d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z"/>)"
    R"(<path fill="#FBBC05" d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.98-6.19z"/>)"
    R"(<path fill="#EA4335" d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z"/>)"
    R"(</svg>)";

// The tabs of the sign-in page switch forms in the browser, without a request. They say which one
// is selected; the selected one is the Tab stop, and the arrows move to the other.
constexpr std::string_view kSetModeScript =
    "<script>function setMode(m,focus){for(const n of ['signin','create']){"
    "const on=n===m,t=document.getElementById('t-'+n);"
    "t.className=on?'active':'';t.setAttribute('aria-selected',on);t.tabIndex=on?0:-1;"
    "document.getElementById('f-'+n).className=on?'active':'';"
    "document.getElementById('p-'+n).hidden=!on;if(on&&focus)t.focus();}}"
    "document.querySelector('.tabs').addEventListener('keydown',function(e){"
    "if(['ArrowLeft','ArrowRight','Home','End'].indexOf(e.key)<0)return;e.preventDefault();"
    "const n=e.key==='Home'?'signin':e.key==='End'?'create':"
    "document.getElementById('t-signin').tabIndex===0?'create':'signin';setMode(n,true);});"
    "</script>";

// The id of a form's error, which its fields name as their description.
constexpr std::string_view kErrorId = "form-error";

// Waits 1.2 seconds so the message can be read first. Browsers commonly refuse to close a tab that
// no script opened, which is why the page using this also tells the user to close it.
constexpr std::string_view kCloseTabScript =
    "<script>setTimeout(function(){try{window.close();}catch(e){}},1200);</script>";

// A centred card; `card_class` is "card" for the form pages, "card note" for the notices.
std::string card_page(std::string_view title, std::string_view card_class, std::string_view content,
                      std::string_view after_card = {}, Lang lang = Lang::en) {
  // The content and the part after the card are inserted as markup, unescaped, so callers must
  // escape values before they get here. The second part goes behind the card because a script
  // there runs as soon as it is parsed and must find the card's elements already in place.
  std::string body = R"(<div class="center"><div class=")";
  body += card_class;
  body += "\">";
  body += brand_mark();
  body += content;
  body += "</div></div>";
  body += after_card;
  return page_document(title, body, lang);
}

// An alert: a screen reader says it as the page comes, before the field with the focus.
void append_error_box(std::string& out, const std::optional<FormError>& error) {
  // Without an error no box is written, and error_attributes then writes no reference to its id
  // either; both must keep testing the same condition, or a field would name a description that is
  // not on the page. The id is fixed, so a page may hold only one such box.
  if (!error) return;
  add(out, {R"(<div class="err" id=")", kErrorId, R"(" role="alert">)", html_escape(error->text),
            "</div>"});
}

// What a field says while `error` stands over its form: that the error describes it, and that it
// is invalid when the error refuses what was typed. Nothing without an error.
std::string error_attributes(const std::optional<FormError>& error) {
  // The result starts with a space, so it can directly follow the closing quote of another
  // attribute. With `fields` set it reads: aria-describedby="form-error" aria-invalid="true".
  // Without it, only the first of the two is written, for an error that does not blame the typed
  // values.
  if (!error) return {};
  std::string out = R"( aria-describedby=")";
  out += kErrorId;
  out += error->fields ? R"(" aria-invalid="true")" : R"(")";
  return out;
}

// Escaping keeps a quote in the value from ending the attribute early; the browser decodes it
// again, so the form posts the original value. The field is written even when the value is empty.
void append_state_field(std::string& out, std::string_view app_state) {
  out += R"(<input type="hidden" name="state" value=")";
  out += html_escape(app_state);
  out += "\">";
}

// Each label names its field (`for`), so that a screen reader says what the field is for.
// `error`: the attributes of error_attributes.
void append_email_input(std::string& out, std::string_view id, std::string_view email,
                        bool autofocus, std::string_view error = {}) {
  // The id appears twice, in the label and in the input, and must be unique on the page; the
  // sign-in page therefore gives its two address fields different ids. Only the address is
  // escaped: the id and the error attributes are inserted raw and must come from fixed text. The
  // tag stays open until the last line so that the optional attributes can be added.
  add(out, {R"(<label for=")", id, R"(">Email</label><input id=")", id,
            R"(" type="email" name="email" value=")"});
  out += html_escape(email);
  out += R"(" autocomplete="email" required)";
  out += error;
  out += autofocus ? " autofocus>" : ">";
}

// A tab of the sign-in page and the panel it shows: `name` is "signin" or "create".
void append_tab(std::string& out, std::string_view name, std::string_view label, bool current) {
  // The name builds everything the script looks up: "create" gives the id t-create, the panel
  // p-create and the call setMode('create'). A new name would also have to be added to the
  // script's list. The raw strings with "~" are needed because the call's end contains a
  // parenthesis followed by a quote, which would end a plain raw string.
  add(out, {R"(<button type="button" id="t-)", name, R"(" class=")", current ? "active" : "",
            R"(" role="tab" aria-selected=")", current ? "true" : "false", R"(" aria-controls="p-)",
            name, R"(" tabindex=")", current ? "0" : "-1", R"~(" onclick="setMode(')~", name,
            R"~(')">)~", label, "</button>"});
}

// Leaves the panel open, so the caller must close it after the form. The hidden attribute is the
// same one the script switches, so the state sent by the server and the one set in the browser
// agree.
void open_panel(std::string& out, std::string_view name, bool current) {
  add(out, {R"(<div id="p-)", name, R"(" role="tabpanel" aria-labelledby="t-)", name,
            current ? R"(">)" : R"(" hidden>)"});
}

void append_signed_in_heading(std::string& out, std::string_view display_name) {
  out += R"(<div class="check">✓</div><div class="big">Signed in as )";
  out += html_escape(display_name);
  out += "</div>";
}

}  // namespace

// Both forms are always in the page and `tab` only decides which one is visible at first, so
// switching needs no request. The given address is filled into both, and so is the app's state,
// which means either form can be sent with them.
std::string login_form_page(const auth::ServiceConfig& config, std::string_view app_state,
                            SignInTab tab, std::string_view email, std::optional<FormError> error) {
  const bool signin = tab == SignInTab::sign_in;
  const bool create = tab == SignInTab::create;
  const std::string_view signin_class = signin ? "active" : "";
  const std::string_view create_class = create ? "active" : "";
  // The error is the shown form's; the focus is on that form's address.
  const std::string signin_error = signin ? error_attributes(error) : std::string();
  // Only the form that was sent gets the error attributes; the fields of the other one stay
  // unmarked when the user switches to it.
  const std::string create_error = create ? error_attributes(error) : std::string();

  std::string c = R"(<div class="tabs" role="tablist" aria-label="Sign in or create an account">)";
  append_tab(c, "signin", "Sign in", signin);
  append_tab(c, "create", "Create account", create);
  c += "</div>";
  // The box stands between the tabs and the panels, outside both forms, so the single fixed id
  // serves whichever form is shown.
  append_error_box(c, error);

  // The state is encoded for a query here, not escaped as in the forms, so that a "&" in it cannot
  // begin another parameter. The "or" divider belongs to this branch, since without the Google
  // link there is nothing to divide.
  if (config.google) {
    c += R"(<a class="google" href="/auth/google?state=)";
    c += url_encode(app_state);
    c += "\">";
    c += kGoogleMark;
    c += R"( Continue with Google</a><div class="divider">or</div>)";
  }

  open_panel(c, "signin", signin);
  // The form's class repeats what the panel's hidden attribute says, and setMode changes both
  // together; keep them in step here too.
  c += R"(<form id="f-signin" class=")";
  c += signin_class;
  c += R"(" method="post" action="/login">)";
  append_state_field(c, app_state);
  append_email_input(c, "signin-email", email, signin, signin_error);
  c += R"(<label for="signin-password">Password</label><input id="signin-password" )"
       R"(type="password" name="password" )"
       R"(autocomplete="current-password" required)";
  c += signin_error;
  c += R"(><button type="submit" class="primary">Sign in</button>)";
  // A reset link reaches the user by mail, so the way to ask for one is offered only when mail is
  // configured.
  if (config.smtp) {
    c += R"(<a href="/forgot" style="font-size:11px;color:var(--faint);text-align:center">)"
         R"(Forgot your password?</a>)";
  }
  c += "</form></div>";

  open_panel(c, "create", create);
  c += R"(<form id="f-create" class=")";
  c += create_class;
  c += R"(" method="post" action="/register">)";
  append_state_field(c, app_state);
  // The name may stay empty: it has no required attribute, and the error attributes go only to the
  // address and the password.
  c += R"(<label for="create-name">Name )";
  c += kLabelNote;
  c += R"((optional)</span></label><input id="create-name" type="text" name="display_name" )"
       R"(autocomplete="name">)";
  append_email_input(c, "create-email", email, create, create_error);
  c += R"(<label for="create-password">Password )";
  c += kLabelNote;
  // The 8 stands in the label and in minlength, and again in reset_form_page; change all of them
  // together, or the text promises something other than what the browser checks.
  c += R"((min 8 characters)</span></label><input id="create-password" type="password" )"
       R"(name="password" )"
       R"(autocomplete="new-password" required minlength="8")";
  c += create_error;
  c += R"(><button type="submit" class="primary">Create account</button></form></div>)";

  c += R"(<p class="hint">Served locally by Quarn Trovik on your machine. · )"
       R"~(<a href="/" style="color:var(--faint)">Back</a></p>)~";
  // The script goes after the card because it attaches its key handler to the tab list
  // immediately, which would fail if the list had not been parsed yet.
  return card_page("Sign in — Quarn Trovik", "card", c, kSetModeScript);
}

// The token comes back with the post as a hidden field, so the request can name its reset link
// without a token in the address. When the form is shown again after an error the caller must pass
// the token again, or the next post would carry an empty one.
std::string reset_form_page(std::string_view token, std::optional<FormError> error) {
  std::string c;
  append_error_box(c, error);
  c += R"(<form class="stack" method="post" action="/reset">)"
       R"(<input type="hidden" name="token" value=")";
  c += html_escape(token);
  c += R"("><label for="reset-password">New password )";
  c += kLabelNote;
  c += R"((min 8 characters)</span></label><input id="reset-password" type="password" )"
       R"(name="password" )"
       R"(autocomplete="new-password" required minlength="8")";
  // The password is the only visible field, so it takes both the error description and the focus.
  c += error_attributes(error);
  c +=
      R"( autofocus><button type="submit" class="primary">Set password and sign in</button></form>)"
      R"(<p class="hint">Setting a new password signs out every other browser.</p>)";
  return card_page("Choose a new password — Quarn Trovik", "card", c);
}

// Passing the typed address back in fills the field again after an error, so it can be corrected
// rather than retyped.
std::string forgot_form_page(std::optional<FormError> error, std::string_view email) {
  std::string c;
  append_error_box(c, error);
  c += R"(<form class="stack" method="post" action="/forgot">)";
  append_email_input(c, "forgot-email", email, true, error_attributes(error));
  c +=
      R"(<button type="submit" class="primary">Send a reset link</button></form>)"
      R"~(<p class="hint">Remembered it? <a href="/login" style="color:var(--faint)">Sign in</a></p>)~";
  return card_page("Reset your password — Quarn Trovik", "card", c);
}

// Takes no arguments, so the page reads the same whether or not the address has an account and
// cannot give that away.
std::string check_inbox_page() {
  std::string c = R"(<div class="big">Check your inbox</div>)"
                  "<p>If that address has an account, a reset link is on its way. It works once "
                  "and expires in ";
  // The lifetime must be text: adding an integer to a std::string would append one character with
  // that code instead of its digits. The expired-link page uses the same constant, so the two
  // pages name the same number.
  c += kResetLinkMinutes;
  c += " minutes.</p><p>Nothing arrived? Check the spam folder, then try again.</p>"
       R"(<div><a class="ghost" href="/login">Back to sign in</a></div>)";
  return card_page("Check your inbox — Quarn Trovik", "card note", c);
}

// One page covers both a link that is too old and one already used, and offers a new request as
// the way on.
std::string link_expired_page() {
  std::string c = R"(<div class="big">This link no longer works</div>)"
                  "<p>Reset links expire after ";
  c += kResetLinkMinutes;
  c += " minutes and can only be used once.</p>"
       R"(<div><a class="primary" href="/forgot">Request a new one</a></div>)";
  return card_page("Link expired — Quarn Trovik", "card note", c);
}

// Asks before an account is opened to a desktop program. Showing the page approves nothing by
// itself: the approval is sent only when the button posts the form.
std::string approve_app_login_page(Lang lang, std::string_view display_name,
                                   std::string_view app_state) {
  // The question is split around the name because the word order differs: "Sign in to the app as
  // Ana?" ends right after it, while "Als Ana in der App anmelden?" goes on. The texts below fill
  // these fields by position, so a new field needs its text at the same place in both languages.
  struct Texts {
    std::string_view title, question, question_end, asking, only_if, sent, continue_as, other;
  };
  static constexpr Texts kEnglish{
      "Sign in to the app — Quarn Trovik",
      "Sign in to the app as ",
      "?",
      "A desktop program is asking for access to your account.",
      "Continue only if you started this sign-in yourself, in Quarn Trovik on your own "
      "computer, just now.",
      "If someone sent you this link, close this page: continuing would let them into your "
      "account.",
      "Continue as ",
      "Use a different account"};
  static constexpr Texts kGerman{
      "In der App anmelden — Quarn Trovik",
      "Als ",
      " in der App anmelden?",
      "Ein Desktop-Programm bittet um Zugriff auf Ihr Konto.",
      "Fahren Sie nur fort, wenn Sie diese Anmeldung gerade selbst in Quarn Trovik auf Ihrem "
      "eigenen Computer begonnen haben.",
      "Hat Ihnen jemand diesen Link geschickt, schließen Sie diese Seite: Wer fortfährt, gibt "
      "dieser Person Zugang zu Ihrem Konto.",
      "Weiter als ",
      "Anderes Konto verwenden"};
  // Any language other than German gets the English texts.
  const Texts& t = lang == Lang::de ? kGerman : kEnglish;
  // Escaped once and used twice, in the question and on the button; escaping it again at either
  // place would show the entities themselves.
  const std::string name = html_escape(display_name);
  std::string c = R"(<div class="big">)";
  c += t.question;
  c += name;
  c += t.question_end;
  c += "</div><p><strong>";
  c += t.asking;
  c += "</strong> ";
  c += t.only_if;
  c += "</p><p>";
  c += t.sent;
  c += R"(</p><form class="lf" method="post" action="/login/approve">)";
  append_state_field(c, app_state);
  c += R"(<button type="submit" class="primary">)";
  c += t.continue_as;
  c += name;
  // The link keeps the state, so signing in with another account still belongs to the same app
  // request. The "&" before "other" is written as an entity because it stands in an attribute; the
  // browser follows it as a plain "&".
  c += R"(</button></form><p class="hint"><a href="/login?state=)";
  c += url_encode(app_state);
  c += R"(&amp;other=1">)";
  c += t.other;
  c += "</a></p>";
  // The empty argument skips the part after the card to reach the language. The other pages here
  // leave the language out and so are sent as English.
  return card_page(t.title, "card note", c, {}, lang);
}

// For a sign-in that began in the program: the tab has done its work, so the script tries to close
// it, and the text covers the case where the browser does not allow that.
std::string signed_in_page(std::string_view display_name) {
  std::string c;
  append_signed_in_heading(c, display_name);
  c += "<p>You can close this tab and return to Quarn Trovik.</p>";
  return card_page("Signed in — Quarn Trovik", "card note", c, kCloseTabScript);
}

// The counterpart for a sign-in on the site itself, where the user goes on in this tab, so no
// closing script is added. Signing out is a form that posts, not a link, so that merely following
// or preloading an address does not end the session.
std::string site_signed_in_page(std::string_view display_name) {
  std::string c;
  append_signed_in_heading(c, display_name);
  c += "<p>You are signed in on this site.</p>"
       R"(<div><a class="primary" href="/dashboard">Open dashboard</a>)"
       R"(<form class="lf" method="post" action="/logout">)"
       R"(<button type="submit" class="ghost">Sign out</button></form></div>)";
  return card_page("Signed in — Quarn Trovik", "card note", c);
}

}  // namespace quarn::pages
