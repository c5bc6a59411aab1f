/*
 * Builds the password reset, address confirmation and Google sign-in mails as finished subject and
 * body pairs. Each builder first joins its link from the public URL, then picks the German or
 * English pattern and has the placeholders replaced in order. Nothing is sent or stored here, and
 * the token is taken as given, so creating it and delivering the mail are up to the caller. The
 * two languages are separate literals, so a change of wording or of placeholder order has to be
 * made in both.
 */
#include "auth/pages/mail_texts.h"

#include "auth/pages/reset_link_lifetime.h"

namespace quarn::pages {
namespace {

// Shared by the reset mail and the Google account mail, so a new wording changes both.
constexpr std::string_view kResetSubjectEn = "Reset your Quarn Trovik password";
constexpr std::string_view kResetSubjectDe = "Passwort für Quarn Trovik zurücksetzen";

// Fills each "{}" of `pattern` with the next value.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  // The result is built apart from the pattern, so a "{}" inside an inserted value is copied as
  // text and not filled in turn.
  std::string out;
  auto value = values.begin();
  std::size_t start = 0;
  // Stops at whichever runs out first: with too few values the remaining "{}" stay in the text,
  // with too many the extra ones are dropped.
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos && value != values.end();
       at = pattern.find("{}", start)) {
    out += pattern.substr(start, at - start);
    out += *value++;
    // Skips the two characters of "{}". In "a {} b" the placeholder is at 2, so "a " and the value
    // are written and copying resumes at 4, with " b".
    start = at + 2;
  }
  // The text after the last filled placeholder, or the whole pattern if it has none.
  out += pattern.substr(start);
  return out;
}

// Adds no separator between the pieces, so `path` has to bring its own leading "/" and the
// "?token=" before a token.
std::string link(std::string_view public_url, std::string_view path, std::string_view token) {
  std::string out(public_url);
  out += path;
  out += token;
  return out;
}

}  // namespace

MailText reset_mail_text(std::string_view public_url, std::string_view token, Lang lang) {
  const std::string url = link(public_url, "/reset?token=", token);
  // German is the only language tested for; any other value gets the English text.
  if (lang == Lang::de) {
    return {std::string(kResetSubjectDe),
            fill("Für diese Adresse wurde ein neues Passwort angefordert.\n\n"
                 "Über diesen Link kannst du eins vergeben:\n{}\n\n"
                 "Der Link funktioniert einmal und läuft in {} Minuten ab.\n\n"
                 "Warst du das nicht, kannst du diese Nachricht ignorieren — dein Passwort wurde "
                 "nicht geändert. Mit dieser Mail allein kommt niemand in dein Konto.\n\n"
                 "— Quarn Trovik\n",
                 {url, kResetLinkMinutes})};
  }
  return {std::string(kResetSubjectEn),
          fill("Someone asked to reset the password for this address.\n\n"
               "Open this link to choose a new one:\n{}\n\n"
               "The link works once and expires in {} minutes.\n\n"
               "If this was not you, you can ignore this message — your password has not "
               "changed. Nobody can get in with this mail alone.\n\n"
               "— Quarn Trovik\n",
               {url, kResetLinkMinutes})};
}

MailText confirmation_mail_text(std::string_view public_url, std::string_view token, Lang lang) {
  const std::string url = link(public_url, "/verify?token=", token);
  if (lang == Lang::de) {
    return {"Bestätige deine E-Mail-Adresse",
            fill("Willkommen bei Quarn Trovik.\n\n"
                 "Bestätige diese Adresse, damit du über sie wieder in dein Konto kommst, falls "
                 "du dein Passwort einmal vergisst:\n{}\n\n"
                 "Hast du dieses Konto nicht angelegt, kannst du diese Nachricht ignorieren.\n\n"
                 "— Quarn Trovik\n",
                 {url})};
  }
  return {"Confirm your email address",
          fill("Welcome to Quarn Trovik.\n\n"
               "Confirm this address so it can be used to get back into your account if you "
               "ever forget your password:\n{}\n\n"
               "If you did not create this account, you can ignore this message.\n\n"
               "— Quarn Trovik\n",
               {url})};
}

// Takes no token, because this mail only points to the login page and offers no way to set a
// password.
MailText google_account_mail_text(std::string_view public_url, Lang lang) {
  const std::string url = link(public_url, "/login", "");
  if (lang == Lang::de) {
    return {std::string(kResetSubjectDe),
            fill("Für diese Adresse wurde ein neues Passwort angefordert.\n\n"
                 "Dieses Konto hat kein Passwort — es meldet sich über Google an. Nutze dort "
                 "\"Mit Google fortfahren\":\n{}\n\n"
                 "Warst du das nicht, kannst du diese Nachricht ignorieren.\n\n"
                 "— Quarn Trovik\n",
                 {url})};
  }
  return {std::string(kResetSubjectEn),
          fill("Someone asked to reset the password for this address.\n\n"
               "This account has no password — it signs in through Google. Use \"Continue with "
               "Google\" here:\n{}\n\n"
               "If this was not you, you can ignore this message.\n\n"
               "— Quarn Trovik\n",
               {url})};
}

}  // namespace quarn::pages
