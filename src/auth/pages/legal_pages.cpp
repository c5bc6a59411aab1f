/*
 * Builds the imprint, the privacy text and the terms in English or German, and wraps such a text
 * into a full page. imprint_body, operator_address (the privacy text) and operator_name_or_todo
 * (the terms) each return a fragment starting with its h1; legal_page places a fragment unchanged
 * between navigation and legal links. Operator details are escaped as they are inserted, while the
 * fixed texts are markup and go in as they stand. Without operator details all three show
 * kTodoBox, but only the imprint ends there.
 */
#include "auth/pages/legal_pages.h"

#include "auth/pages/escape.h"
#include "auth/pages/frame.h"
#include "common/unicode.h"

namespace quarn::pages {

namespace {

// A text for each page language.
struct Text {
  std::string_view en, de;
  // Any language other than de gets the English text. Text{"Phone", "Telefon"}(Lang::de) yields
  // "Telefon". The view points into the string literal, so it outlives the temporary Text it was
  // taken from.
  std::string_view operator()(Lang lang) const { return lang == Lang::de ? de : en; }
};

// Shown wherever operator details would stand. It is finished markup and must not be escaped, or
// its tags would become visible.
constexpr Text kTodoBox{
    R"(<div class="todo"><b>This page is not finished.</b><br>The operator details have not )"
    R"(been filled in yet. Add a <code>legal</code> block to <code>auth.json</code> (operator, )"
    R"(street, city, country, email) and this page will render them.</div>)",
    R"(<div class="todo"><b>Diese Seite ist noch nicht fertig.</b><br>Die Betreiberangaben )"
    R"(fehlen noch. Trage einen <code>legal</code>-Block in <code>auth.json</code> ein )"
    R"((operator, street, city, country, email), dann stehen sie hier.</div>)"};

// The address of the European Commission's platform for online dispute resolution.
constexpr std::string_view kDisputePlatform =
    R"(<a href="https://ec.europa.eu/consumers/odr/">ec.europa.eu/consumers/odr/</a>)";

// Writes both arguments as they are, so the text must already be HTML. The tag is used for the
// opening and the closing part, which means a bare name such as "h2" and no attributes.
void add_heading(std::string& out, std::string_view tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  out += text;
  out += "</";
  out += tag;
  out += '>';
}

void add_mail_link(std::string& out, std::string_view address) {
  // Escaped once and used twice, as the quoted href and as the visible text. A quote in the
  // address becomes &quot; and so cannot end the attribute.
  const std::string escaped = html_escape(address);
  out += R"(<a href="mailto:)";
  out += escaped;
  out += R"(">)";
  out += escaped;
  out += "</a>";
}

// Operator, street, city and country on lines of their own.
void add_postal_lines(std::string& out, const auth_config::LegalConfig& legal) {
  out += html_escape(legal.operator_name);
  // The break goes before each line, so the block ends right after the country and a caller that
  // adds more must write its own <br>. There is no check for blank values here: an empty street
  // leaves an empty line.
  for (const std::string* line : {&legal.street, &legal.city, &legal.country}) {
    out += "<br>";
    out += html_escape(*line);
  }
}

}  // namespace

// The title reaches page_document unescaped and has to be HTML-safe, as does body_html. "Imprint"
// becomes "Imprint — Quarn Trovik" in the window title; the visible heading is not added here but
// comes with the body.
std::string legal_page(std::string_view title, std::string_view body_html, Lang lang) {
  // The home link is named: on narrow windows the style sheet hides the brand's words, and the
  // logo is hidden from assistive technology.
  std::string body =
      R"(<nav class="nav"><div class="wrap"><a href="/" style="text-decoration:none" )"
      R"(aria-label="Quarn Trovik">)";
  body += brand_mark();
  body += R"(</a><span class="spacer"></span><a class="signin" href="/">Back</a></div></nav>)";
  body += R"(<div class="prose">)";
  body += body_html;
  // Inside the prose block, after the text, so the links to the legal pages follow whichever page
  // is shown.
  body += kLegalLinks;
  body += "</div>";
  std::string full_title(title);
  full_title += " — ";
  full_title += kProductName;
  return page_document(full_title, body, lang);
}

// Order matters for the reader: the later section on responsibility refers to "the address above",
// so the postal block has to stay ahead of it.
std::string imprint_body(const OptionalLegal& legal, Lang lang) {
  std::string out;
  add_heading(out, "h1", Text{"Imprint", "Impressum"}(lang));
  // Everything below dereferences legal without asking again and relies on this return. The result
  // is then just the heading and the box.
  if (!legal) {
    out += kTodoBox(lang);
    return out;
  }
  out += R"(<p class="updated">)";
  out += Text{"Information according to § 5 DDG", "Angaben gemäß § 5 DDG"}(lang);
  out += R"(</p><p class="addr">)";
  add_postal_lines(out, *legal);
  out += "</p>";
  add_heading(out, "h2", Text{"Contact", "Kontakt"}(lang));
  out += R"(<p class="addr">)";
  out += Text{"Email", "E-Mail"}(lang);
  out += ": ";
  add_mail_link(out, legal->email);
  // The phone is optional and disappears together with its label and line break; the email before
  // it is written without such a check.
  if (!is_blank(legal->phone)) {
    out += "<br>";
    out += Text{"Phone", "Telefon"}(lang);
    out += ": ";
    out += html_escape(legal->phone);
  }
  out += "</p>";
  // Label and value for the details an operator may not have, in page order. The pointers refer to
  // strings inside legal, which the caller keeps alive during the call, so nothing is copied. A
  // further optional detail needs only another row here.
  const std::pair<Text, const std::string*> optional_lines[] = {
      {{"Represented by:", "Vertreten durch:"}, &legal->represented_by},
      {{"Register:", "Registereintrag:"}, &legal->trade_register},
      {{"VAT identification number:", "Umsatzsteuer-Identifikationsnummer:"}, &legal->vat_id},
  };
  for (const auto& [label, value] : optional_lines) {
    // Skips the label along with the value. With only vat_id filled in, the German page gets a
    // single paragraph, "Umsatzsteuer-Identifikationsnummer:" and the number.
    if (is_blank(*value)) continue;
    out += "<p><b>";
    out += label(lang);
    out += "</b> ";
    out += html_escape(*value);
    out += "</p>";
  }
  add_heading(out, "h2",
              Text{"Responsible for the content", "Verantwortlich für den Inhalt"}(lang));
  out += "<p>";
  out += html_escape(legal->operator_name);
  out += ", ";
  out += Text{"at the address above.", "unter der oben genannten Anschrift."}(lang);
  out += "</p>";
  add_heading(out, "h2", Text{"Dispute resolution", "Streitschlichtung"}(lang));
  out += "<p>";
  // The sentence is cut around the link, which is the same in both languages. The first part
  // therefore ends with a space and the next begins with the full stop; both wordings must keep
  // the link at the end of the first sentence.
  out += Text{"The European Commission provides a platform for online dispute resolution at ",
              "Die Europäische Kommission stellt eine Plattform zur Online-Streitbeilegung "
              "bereit: "}(lang);
  out += kDisputePlatform;
  out += Text{
      ". We are neither obliged nor willing to take part in dispute resolution proceedings "
      "before a consumer arbitration board.",
      ". Wir sind nicht bereit und nicht verpflichtet, an Streitbeilegungsverfahren vor einer "
      "Verbraucherschlichtungsstelle teilzunehmen."}(lang);
  out += "</p>";
  return out;
}

// Returns the complete privacy text, not just an address. Missing operator details replace only
// the address block with kTodoBox; the rest of the text is the same either way.
std::string operator_address(const OptionalLegal& legal, Lang lang) {
  std::string out;
  add_heading(out, "h1", Text{"Privacy", "Datenschutz"}(lang));
  out += R"(<p class="updated">)";
  out += Text{"A plain description of what this service stores and why.",
              "Was dieser Dienst speichert — und warum."}(lang);
  out += "</p>";
  // This note does not depend on legal: it appears whether or not the operator details are filled
  // in.
  out += Text{
      R"(<div class="todo"><b>Draft.</b> This text describes what the software actually does, )"
      R"(but it has not been reviewed by a lawyer. Please have it checked before you rely on )"
      R"(it.</div>)",
      R"(<div class="todo"><b>Entwurf.</b> Dieser Text beschreibt zutreffend, was die Software )"
      R"(tut, wurde aber nicht anwaltlich geprüft. Bitte lass ihn prüfen, bevor du dich darauf )"
      R"(verlässt.</div>)"}(lang);
  add_heading(out, "h2", Text{"Who is responsible", "Verantwortlich"}(lang));
  if (legal) {
    out += R"(<p class="addr">)";
    add_postal_lines(out, *legal);
    // add_postal_lines ends without a break, so this one puts the email on its own line.
    out += "<br>";
    add_mail_link(out, legal->email);
    out += "</p>";
  } else {
    out += kTodoBox(lang);
  }
  // One long literal per language, joined from pieces; the single comma between them separates
  // English from German. Without it both would merge into the English text and the German one
  // would be empty. The cookie names, the 30 days and the 15 minutes are typed here, not read from
  // the code that applies them, so a change there must be repeated here in both languages. The
  // closing sentence relies on the address block standing earlier on the page.
  out += Text{
      R"(<h2>Your code never leaves your machine</h2><p>The analysis runs entirely on your own )"
      R"(computer, against your own Git repository. No source code, no file contents and no )"
      R"(repository data are ever uploaded.</p><p>When you are signed in, the <i>result</i> of )"
      R"(a scan is synced to your dashboard: file paths, the statistics derived from the Git )"
      R"(history (such as change counts, fix ratios, authors and risk scores), the repository )"
      R"(name and branch, and timestamps. You can delete any scan, or all of them, at any )"
      R"(time.</p>)"
      R"(<h2>What an account stores</h2><ul><li>Your email address and display name.</li>)"
      R"(<li>Your password, only as an Argon2 hash; the password itself is never stored.</li>)"
      R"(<li>If you sign in with Google: the account identifier, name and picture address )"
      R"(Google returns.</li><li>When the account was created and when you last signed in.</li>)"
      R"(<li>For each signed-in browser: a hash of the session token and when it expires.</li>)"
      R"(</ul>)"
      R"(<h2>Cookies</h2><p>There are two cookies. Both are strictly necessary; none is used )"
      R"(for tracking, and no third party sets any.</p><ul><li><code>quarn_session</code> keeps )"
      R"(you signed in; it expires after 30 days.</li><li><code>quarn_lang</code> remembers )"
      R"(whether you read the site in English or German.</li></ul>)"
      R"(<h2>Server logs and abuse prevention</h2><p>Failed sign-in attempts are counted per IP )"
      R"(address, in memory only, for 15 minutes. They are gone when the service restarts.</p>)"
      R"(<h2>How long things are kept</h2><p>Account data is kept until you delete the account; )"
      R"(scans until you delete them. Expired sessions and used email links are removed )"
      R"(automatically.</p>)"
      R"(<h2>Your rights</h2><p>You can download everything held about you as a JSON file, and )"
      R"(delete your account, both in the settings of the dashboard. You also have the right to )"
      R"(rectification and restriction of processing, and to lodge a complaint with a )"
      R"(supervisory authority; write to the address above.</p>)",
      R"(<h2>Dein Code verlässt deinen Rechner nicht</h2><p>Die Analyse läuft vollständig auf )"
      R"(deinem eigenen Computer, an deinem eigenen Git-Repository. Es werden niemals Quellcode, )"
      R"(Dateiinhalte oder Repository-Daten hochgeladen.</p><p>Wenn du angemeldet bist, wird )"
      R"(das <i>Ergebnis</i> eines Scans mit deinem Dashboard synchronisiert: Dateipfade, die )"
      R"(aus der Git-Historie abgeleiteten Kennzahlen (etwa Anzahl der Änderungen, Anteil der )"
      R"(Fehlerbehebungen, Autorinnen und Autoren, Risikowerte), Name und Branch des )"
      R"(Repositorys sowie Zeitstempel. Du kannst jeden Scan oder alle jederzeit löschen.</p>)"
      R"(<h2>Was ein Konto speichert</h2><ul><li>Deine E-Mail-Adresse und deinen )"
      R"(Anzeigenamen.</li><li>Dein Passwort nur als Argon2-Hash; das Passwort selbst wird nie )"
      R"(gespeichert.</li><li>Bei Anmeldung mit Google: die Kontokennung, den Namen und die )"
      R"(Bildadresse, die Google liefert.</li><li>Wann das Konto angelegt wurde und wann du )"
      R"(dich zuletzt angemeldet hast.</li><li>Für jeden angemeldeten Browser: einen Hash des )"
      R"(Sitzungstokens und dessen Ablaufzeit.</li></ul>)"
      R"(<h2>Cookies</h2><p>Es gibt zwei Cookies. Beide sind unbedingt erforderlich; keines )"
      R"(dient dem Tracking, und kein Dritter setzt welche.</p><ul><li><code>quarn_session</code> )"
      R"(hält dich angemeldet; es läuft nach 30 Tagen ab.</li><li><code>quarn_lang</code> )"
      R"(merkt sich, ob du die Seite auf Englisch oder Deutsch liest.</li></ul>)"
      R"(<h2>Missbrauchsschutz</h2><p>Fehlgeschlagene Anmeldeversuche werden pro IP-Adresse )"
      R"(gezählt, nur im Arbeitsspeicher und für 15 Minuten. Nach einem Neustart des Dienstes )"
      R"(sind sie verschwunden.</p>)"
      R"(<h2>Speicherdauer</h2><p>Kontodaten bleiben gespeichert, bis du das Konto löschst; )"
      R"(Scans, bis du sie löschst. Abgelaufene Sitzungen und benutzte E-Mail-Links werden )"
      R"(automatisch entfernt.</p>)"
      R"(<h2>Deine Rechte</h2><p>Du kannst alles, was über dich gespeichert ist, als JSON-Datei )"
      R"(herunterladen und dein Konto löschen, beides in den Einstellungen des Dashboards. )"
      R"(Außerdem hast du das Recht auf Berichtigung und Einschränkung der Verarbeitung sowie )"
      R"(auf Beschwerde bei einer Aufsichtsbehörde; schreib dazu an die oben genannte )"
      R"(Adresse.</p>)"}(lang);
  return out;
}

// Returns the complete terms, not just a name. The name appears once, in the line under the
// heading; the sections below it are fixed text.
std::string operator_name_or_todo(const OptionalLegal& legal, Lang lang) {
  // The configured name is escaped, the substitute is fixed text. The German substitute is in the
  // dative because it continues "zwischen dir und": without details the line reads "Die
  // Vereinbarung zwischen dir und dem Betreiber über die Nutzung von Quarn Trovik." The explicit
  // std::string gives both branches the same owning type.
  const std::string name = legal ? html_escape(legal->operator_name)
                                 : std::string(Text{"the operator", "dem Betreiber"}(lang));
  std::string out;
  add_heading(out, "h1", Text{"Terms", "Allgemeine Geschäftsbedingungen"}(lang));
  out += R"(<p class="updated">)";
  out += Text{"The agreement between you and ", "Die Vereinbarung zwischen dir und "}(lang);
  out += name;
  out += Text{" for the use of Quarn Trovik.", " über die Nutzung von Quarn Trovik."}(lang);
  out += "</p>";
  out += Text{
      R"(<div class="todo"><b>Draft.</b> These terms describe how the product actually )"
      R"(behaves, but they have not been reviewed by a lawyer. Please have them checked before )"
      R"(you rely on them.</div>)",
      R"(<div class="todo"><b>Entwurf.</b> Diese Bedingungen beschreiben, wie sich das Produkt )"
      R"(tatsächlich verhält, wurden aber nicht anwaltlich geprüft. Bitte lass sie prüfen, )"
      R"(bevor du dich darauf verlässt.</div>)"}(lang);
  // Here the box is an addition rather than a replacement: the terms still follow, since they read
  // correctly with the substitute name.
  if (!legal) out += kTodoBox(lang);
  // As in the privacy text, the headings are part of the literal, and both languages must keep the
  // same sections in the same order. Joined pieces get no separator, so a piece that ends between
  // two words has to end with a space.
  out += Text{
      R"(<h2>What the service is</h2><p>Quarn Trovik is a desktop application that analyses )"
      R"(the Git history of your own repositories and ranks the files that cause the most )"
      R"(friction. The analysis runs locally on your computer. This website stores your account )"
      R"(and, when you are signed in, the results of your scans.</p>)"
      R"(<h2>Your account</h2><p>Keep your password to yourself and tell us if you suspect )"
      R"(that someone else is using your account. You are responsible for what happens under )"
      R"(your account.</p>)"
      R"(<h2>Availability</h2><p>The desktop application works whether or not this website is )"
      R"(reachable. We do not promise any particular uptime for the website.</p>)"
      R"(<h2>Liability</h2><p>The analysis is statistics offered as an aid, not advice; the )"
      R"(decisions about your code stay with you. Our liability is limited as far as the law )"
      R"(allows. This does not limit liability for injury to life, body or health, or for )"
      R"(intent and gross negligence.</p>)"
      R"(<h2>Changes</h2><p>Changes to these terms that affect you are announced by email )"
      R"(before they take effect.</p>)",
      R"(<h2>Was der Dienst ist</h2><p>Quarn Trovik ist eine Desktop-Anwendung, die die )"
      R"(Git-Historie deiner eigenen Repositorys analysiert und die Dateien einordnet, die am )"
      R"(meisten Reibung verursachen. Die Analyse läuft lokal auf deinem Computer. Diese Website )"
      R"(speichert dein Konto und, wenn du angemeldet bist, die Ergebnisse deiner Scans.</p>)"
      R"(<h2>Dein Konto</h2><p>Halte dein Passwort geheim und sag uns Bescheid, wenn du )"
      R"(vermutest, dass jemand anderes dein Konto nutzt. Du bist für das verantwortlich, was )"
      R"(unter deinem Konto geschieht.</p>)"
      R"(<h2>Verfügbarkeit</h2><p>Die Desktop-Anwendung funktioniert unabhängig davon, ob diese )"
      R"(Website erreichbar ist. Für die Website sagen wir keine bestimmte Verfügbarkeit zu.</p>)"
      R"(<h2>Haftung</h2><p>Die Analyse ist Statistik, als Hilfe gedacht, keine Beratung; die )"
      R"(Entscheidungen über deinen Code bleiben bei dir. Unsere Haftung ist beschränkt, soweit )"
      R"(das Gesetz es zulässt. Unberührt bleibt die Haftung für Schäden aus der Verletzung des )"
      R"(Lebens, des Körpers oder der Gesundheit sowie für Vorsatz und grobe )"
      R"(Fahrlässigkeit.</p>)"
      R"(<h2>Änderungen</h2><p>Änderungen dieser Bedingungen, die dich betreffen, kündigen wir )"
      R"(per E-Mail an, bevor sie wirksam werden.</p>)"}(lang);
  return out;
}

}  // namespace quarn::pages
