// The sign-in and notice pages: what they offer for each configuration, and that no outside
// value can break out of its place.
#include "auth/pages/signin_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn::pages {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds the five characters that HTML escaping has to change: double quote, greater-than,
// less-than, apostrophe and ampersand. The leading quote and bracket would close a quoted
// attribute and its tag, and what follows would then run as a script.
constexpr std::string_view kHostile = R"("><script>alert('x')</script>&)";
// The same text as kHostile after escaping, written out by hand, so the two must be changed
// together. The slash and the parentheses stay as they are; the apostrophe is expected in its
// numeric form, &#39;.
constexpr std::string_view kHostileEscaped =
    "&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;";

// Sets the base address alone and leaves google and smtp at their defaults, which is what "not
// configured" means to the login form tests.
auth::ServiceConfig plain_config() { return auth::ServiceConfig{"http://127.0.0.1:8465"}; }

// Builds on plain_config, so the two differ in google and smtp and in nothing else. A difference
// between their pages therefore comes from those two settings.
auth::ServiceConfig full_config() {
  auth::ServiceConfig config = plain_config();
  config.google = auth::GoogleConfig{"id", "secret"};
  config.smtp = auth::SmtpConfig{"mail.example", 587, "u", "p", "from@example", true};
  return config;
}

// Used where HasSubstr is too weak because the number of matches matters. The search resumes one
// character after the last match, so overlapping matches count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SignInPages, LoginFormOffersGoogleAndResetOnlyWhenConfigured) {
  // The empty state and address and the missing error give the barest form, the baseline for the
  // checks on what is left out.
  std::string plain = login_form_page(plain_config(), "", SignInTab::sign_in, "", std::nullopt);
  EXPECT_THAT(plain, HasSubstr("<title>Sign in — Quarn Trovik</title>"));
  EXPECT_THAT(plain,
              AllOf(Not(HasSubstr("/auth/google")), Not(HasSubstr("class=\"divider\"")),
                    Not(HasSubstr("Forgot your password?")), Not(HasSubstr("class=\"err\""))));
  // The form that is not selected still carries an empty class attribute. These are exact text
  // matches, so dropping the attribute or reordering the others fails the test even if a browser
  // would show the same page.
  EXPECT_THAT(
      plain,
      AllOf(HasSubstr(R"(<form id="f-signin" class="active" method="post" action="/login">)"),
            HasSubstr(R"(<form id="f-create" class="" method="post" action="/register">)")));
  // No desktop sign-in waits: both forms still send an empty state.
  EXPECT_EQ(count(plain, R"(<input type="hidden" name="state" value="">)"), 2u);

  // Same arguments as the plain page, with only the configuration changed. With no desktop sign-in
  // waiting, the Google link keeps its state parameter and leaves it empty, just as the hidden
  // fields do.
  std::string full = login_form_page(full_config(), "", SignInTab::sign_in, "", std::nullopt);
  EXPECT_THAT(full, AllOf(HasSubstr(R"(<a class="google" href="/auth/google?state=">)"),
                          HasSubstr(R"(<div class="divider">or</div>)"),
                          HasSubstr(R"(<a href="/forgot" )"), HasSubstr("Forgot your password?")));
}

TEST(SignInPages, LoginFormKeepsStateAndEmailAndShowsTheErrorFirst) {
  // The state has a space and a slash because these tell the two encodings apart: in a link they
  // become %20 and %2F, while in a hidden field they stay as they are. The address mixes upper and
  // lower case to show that it comes back as typed.
  std::string page = login_form_page(full_config(), "ab 12/", SignInTab::create, "Ada@X.org",
                                     FormError{"An account with this email already exists."});
  EXPECT_THAT(page, HasSubstr(R"(<a class="google" href="/auth/google?state=ab%2012%2F">)"));
  // Two matches mean one hidden field in each form, so the state survives whichever tab the user
  // submits.
  EXPECT_EQ(count(page, R"(<input type="hidden" name="state" value="ab 12/">)"), 2u);
  // The address typed into one form is filled into both, so switching tabs after an error does not
  // lose it.
  EXPECT_EQ(count(page, R"(name="email" value="Ada@X.org")"), 2u);
  EXPECT_THAT(page, AllOf(HasSubstr(R"(id="t-create" class="active")"),
                          HasSubstr(R"(<form id="f-create" class="active")"),
                          HasSubstr(R"(<form id="f-signin" class="")")));
  // The tabs say which one is selected and which panel each shows; the other panel is hidden.
  EXPECT_THAT(page,
              AllOf(HasSubstr(R"(<div class="tabs" role="tablist" )"),
                    HasSubstr(R"(id="t-signin" class="" role="tab" aria-selected="false" )"
                              R"(aria-controls="p-signin" tabindex="-1")"),
                    HasSubstr(R"(id="t-create" class="active" role="tab" )"
                              R"(aria-selected="true" aria-controls="p-create" tabindex="0")"),
                    HasSubstr(R"(<div id="p-signin" role="tabpanel" aria-labelledby="t-signin" )"
                              R"(hidden><form id="f-signin")"),
                    HasSubstr(R"(<div id="p-create" role="tabpanel" aria-labelledby="t-create">)"
                              R"(<form id="f-create")")));
  // The position is kept, not just the presence, because the next checks compare it with where the
  // Google link and the first form begin.
  std::size_t error = page.find(R"(<div class="err" id="form-error" role="alert">)"
                                "An account with this email already exists.</div>");
  ASSERT_NE(error, std::string::npos);
  // If the link were missing, find would return npos, the largest value, and this comparison would
  // pass. The earlier checks that the link and both forms exist are what give these two
  // comparisons their meaning.
  EXPECT_LT(error, page.find("class=\"google\""));
  EXPECT_LT(error, page.find("<form"));
  // The shown form's address and password are described by the error and refused; the focus is
  // on its address. The hidden form's fields are neither.
  EXPECT_THAT(page, HasSubstr(R"(<input id="create-email" type="email" name="email" )"
                              R"(value="Ada@X.org" autocomplete="email" required )"
                              R"(aria-describedby="form-error" aria-invalid="true" autofocus>)"));
  // The address field was matched above by its id; this fragment is the password field, recognised
  // by its minlength.
  EXPECT_THAT(page,
              HasSubstr(R"(minlength="8" aria-describedby="form-error" aria-invalid="true">)"));
  // Two uses are already accounted for by the address and password of the create form, so a total
  // of two proves that the hidden sign-in form has none. The single autofocus works the same way.
  EXPECT_EQ(count(page, "aria-describedby"), 2u);
  EXPECT_EQ(count(page, "autofocus"), 1u);
  // An error that refuses the attempt, not what was typed, leaves the fields valid.
  const std::string busy = login_form_page(full_config(), "", SignInTab::sign_in, "",
                                           FormError{"Too many attempts.", false});
  // The second FormError argument is false here. The field still points to the message through
  // aria-describedby, but aria-invalid must be absent from the whole page, not just from this
  // field.
  EXPECT_THAT(busy, AllOf(HasSubstr(R"(required aria-describedby="form-error" autofocus>)"),
                          Not(HasSubstr("aria-invalid"))));
}

TEST(SignInPages, OutsideValuesAreEscapedInEveryPage) {
  const std::string escaped(kHostileEscaped);
  // Each outside value is hostile at once: state, address, name, token and error text. The order
  // matters, since the link checks after the loop pick the login form as pages[0] and the approval
  // page as pages[1].
  const std::string pages[] = {
      login_form_page(full_config(), kHostile, SignInTab::sign_in, kHostile, FormError{kHostile}),
      approve_app_login_page(Lang::en, kHostile, kHostile),
      signed_in_page(kHostile),
      site_signed_in_page(kHostile),
      reset_form_page(kHostile, FormError{kHostile}),
      forgot_form_page(FormError{kHostile}, kHostile),
  };
  for (const std::string& page : pages) {
    // Looks for the script tag together with alert, because a page may hold a script of its own,
    // as the signed-in page does to close its tab.
    EXPECT_THAT(page, Not(HasSubstr("<script>alert"))) << page;
    EXPECT_THAT(page, Not(HasSubstr("\"><script"))) << page;
    // Without this, a page that simply dropped the value would pass the two checks above.
    EXPECT_THAT(page, HasSubstr(escaped));
  }
  // In links the state is URL-encoded instead.
  EXPECT_THAT(pages[0], HasSubstr("/auth/google?state=%22%3E%3Cscript%3Ealert%28%27x%27%29"));
  // The quote becomes %22, the brackets %3E and %3C, the parentheses %28 and %29, and the
  // apostrophe %27. The expected text stops after alert('x') because it is a prefix: in this link
  // another parameter follows the state.
  EXPECT_THAT(pages[1], HasSubstr("/login?state=%22%3E%3Cscript%3Ealert%28%27x%27%29"));
}

TEST(SignInPages, HandOffAndSignedInPages) {
  // Shared by the English and German checks, since the form's target and hidden state must not
  // change with the language.
  const std::string form = R"(<form class="lf" method="post" action="/login/approve">)"
                           R"(<input type="hidden" name="state" value="f00d">)";
  // The name holds a less-than sign, so the heading and the button must both show it as &lt;. The
  // ampersand before "other" in the link is likewise written as &amp;, being inside an attribute.
  std::string approve = approve_app_login_page(Lang::en, "Ada <3", "f00d");
  EXPECT_THAT(approve, AllOf(HasSubstr("<title>Sign in to the app — Quarn Trovik</title>"),
                             HasSubstr("Sign in to the app as Ada &lt;3?"),
                             HasSubstr("A desktop program is asking for access to your account."),
                             HasSubstr("in Quarn Trovik on your own computer, just now."),
                             HasSubstr("If someone sent you this link, close this page"),
                             HasSubstr(form), HasSubstr("Continue as Ada &lt;3</button>"),
                             HasSubstr(R"(<a href="/login?state=f00d&amp;other=1">)"
                                       "Use a different account</a>")));
  EXPECT_THAT(approve, HasSubstr(R"(<html lang="en">)"));
  // Same name and state as the English page, so the form and link target must match while the
  // wording and the lang attribute change.
  std::string german = approve_app_login_page(Lang::de, "Ada <3", "f00d");
  EXPECT_THAT(german, HasSubstr(R"(<html lang="de">)"));
  EXPECT_THAT(german, AllOf(HasSubstr("<title>In der App anmelden — Quarn Trovik</title>"),
                            HasSubstr("Als Ada &lt;3 in der App anmelden?"),
                            HasSubstr("Ein Desktop-Programm bittet um Zugriff auf Ihr Konto."),
                            HasSubstr("auf Ihrem eigenen Computer begonnen haben."),
                            HasSubstr("Hat Ihnen jemand diesen Link geschickt"), HasSubstr(form),
                            HasSubstr("Weiter als Ada &lt;3</button>"),
                            HasSubstr(R"(<a href="/login?state=f00d&amp;other=1">)"
                                      "Anderes Konto verwenden</a>")));

  std::string done = signed_in_page("Ada");
  EXPECT_THAT(done, AllOf(HasSubstr("<title>Signed in — Quarn Trovik</title>"),
                          HasSubstr("Signed in as Ada"),
                          HasSubstr("You can close this tab and return to Quarn Trovik."),
                          HasSubstr("window.close()"), HasSubstr("1200")));

  // Unlike the page above, this one stays open and leads on to the dashboard, so it must contain
  // no script at all. Signing out goes through a form and button, not a link.
  std::string site = site_signed_in_page("Ada");
  EXPECT_THAT(site, AllOf(HasSubstr("<title>Signed in — Quarn Trovik</title>"),
                          HasSubstr("You are signed in on this site."),
                          HasSubstr(R"(<a class="primary" href="/dashboard">Open dashboard</a>)"),
                          HasSubstr(R"(action="/logout">)"), HasSubstr(">Sign out</button>"),
                          Not(HasSubstr("<script"))));
}

TEST(SignInPages, ResetNotices) {
  EXPECT_THAT(check_inbox_page(),
              AllOf(HasSubstr("<title>Check your inbox — Quarn Trovik</title>"),
                    HasSubstr("It works once and expires in 60 minutes."),
                    HasSubstr(R"(<a class="ghost" href="/login">Back to sign in</a>)")));
  EXPECT_THAT(link_expired_page(),
              AllOf(HasSubstr("<title>Link expired — Quarn Trovik</title>"),
                    HasSubstr("Reset links expire after 60 minutes and can only be used once."),
                    HasSubstr(R"(<a class="primary" href="/forgot">Request a new one</a>)")));
  // The token travels back in a hidden field, which is how the submitted form can name the reset
  // it belongs to. With no error given, no error box may appear.
  EXPECT_THAT(reset_form_page("t0k", std::nullopt),
              AllOf(HasSubstr(R"(<input type="hidden" name="token" value="t0k">)"),
                    HasSubstr("Set password and sign in"), Not(HasSubstr("class=\"err\""))));
  // The error comes first and the address second here, whereas reset_form_page takes its token
  // first and its error second.
  EXPECT_THAT(forgot_form_page(std::nullopt, "a@b"),
              AllOf(HasSubstr(R"(action="/forgot")"), HasSubstr(R"(value="a@b")"),
                    HasSubstr("Send a reset link")));
}

}  // namespace
}  // namespace quarn::pages
