/*
 * Wraps body markup into a complete HTML document with the style sheet inlined, and supplies the
 * logo and a simple notice page. message_page escapes its two texts, puts the brand above them and
 * hands the result to page_document, which escapes nothing.
 */
#include "auth/pages/frame.h"

#include "auth/pages/escape.h"
#include "auth/pages/style_sheet.h"

namespace quarn::pages {

namespace {

std::string make_brand_svg() {
  std::string svg =
      R"(<svg width="15" height="15" viewBox="0 0 11 11" fill="none" aria-hidden="true">)";
  // Squares of 3 units start at 0, 4 and 8, leaving gaps of 1 and ending at 8 + 3 = 11, the
  // viewBox size.
  for (std::string_view y : {"0", "4", "8"}) {
    for (std::string_view x : {"0", "4", "8"}) {
      // One square, right column middle row, carries the accent colour.
      bool accent = x == "8" && y == "4";
      svg += "<rect x=\"";
      svg += x;
      svg += "\" y=\"";
      svg += y;
      svg += accent ? R"(" width="3" height="3" fill="#e5484d"/>)"
                    : R"(" width="3" height="3" fill="#ededed" opacity="0.3"/>)";
    }
  }
  svg += "</svg>";
  return svg;
}

}  // namespace

std::string_view brand_svg() {
  // Built on the first call and kept until the program ends, so the returned view stays valid.
  static const std::string svg = make_brand_svg();
  return svg;
}

std::string_view brand_mark() {
  static const std::string mark = R"(<div class="brand">)" + std::string(brand_svg()) +
                                  R"(<span>Quarn <span class="sub">Trovik</span></span></div>)";
  return mark;
}

std::string page_document(std::string_view title, std::string_view body_html, Lang lang) {
  std::string_view css = style_sheet();
  std::string out;
  // 256 covers the fixed tags, which take under 200 bytes, so the appends need no further
  // allocation.
  out.reserve(css.size() + body_html.size() + title.size() + 256);
  out += lang == Lang::de ? R"(<!doctype html><html lang="de">)"
                          : R"(<!doctype html><html lang="en">)";
  out += R"(<head><meta charset="utf-8">)";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  out += title;
  out += "</title><style>";
  out += css;
  out += "</style></head><body>";
  out += body_html;
  out += "</body></html>";
  return out;
}

std::string message_page(std::string_view message, std::string_view heading, Lang lang) {
  std::string body = R"(<div class="center"><div class="card note">)";
  body += brand_mark();
  body += R"(<div class="big">)";
  body += html_escape(heading);
  body += "</div><p>";
  body += html_escape(message);
  body += "</p></div></div>";
  return page_document(kProductName, body, lang);
}

}  // namespace quarn::pages
