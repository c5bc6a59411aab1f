#include "auth/records/detail_report.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "common/random.h"
#include "json/deserializer.h"
#include "json/read.h"

namespace quarn::auth {

namespace {

using json::Deserializer;
using json::FieldSpec;
using json::StructSpec;
constexpr json::Presence kDefault = json::Presence::kDefaulted;

constexpr std::array<FieldSpec, 10> kSummaryFields{{
    {"critical"},
    {"high"},
    {"medium"},
    {"low"},
    {"trackedFiles"},
    {"contributors"},
    {"bugfixCommits"},
    {"testedChanges", kDefault},
    {"measuredChanges", kDefault},
    {"knowledgeRiskFiles", kDefault},
}};

constexpr std::array<FieldSpec, 6> kFactorFields{{
    {"changeFrequency"},
    {"bugfixPressure"},
    {"authorSpread"},
    {"conflictRate"},
    {"recency"},
    {"complexity", kDefault},
}};

constexpr std::array<FieldSpec, 3> kWorstFunctionFields{{{"name"}, {"lines"}, {"decisions"}}};
constexpr std::array<FieldSpec, 3> kOwnershipFields{
    {{"owner"}, {"share"}, {"silentDays", kDefault}}};
constexpr std::array<FieldSpec, 3> kAuthorShareFields{{{"author"}, {"changes"}, {"share"}}};
constexpr std::array<FieldSpec, 3> kCouplingFields{{{"path"}, {"together"}, {"strength"}}};
constexpr std::array<FieldSpec, 1> kReasonFields{{{"text"}}};

constexpr std::array<FieldSpec, 27> kFileFields{{
    {"path"},
    {"kind", kDefault},
    {"changes"},
    {"bugfixes"},
    {"authors"},
    {"conflicts"},
    {"lines", kDefault},
    {"maxNesting", kDefault},
    {"decisions", kDefault},
    {"worstFunction", kDefault},
    {"lastChange", kDefault},
    {"riskScore"},
    {"severity"},
    {"activity", kDefault},
    {"pressure", kDefault},
    {"trend"},
    {"trendRatio", kDefault},
    {"factors", kDefault},
    {"topAuthors", kDefault},
    {"couplings", kDefault},
    {"testedChanges", kDefault},
    {"testCochange", kDefault},
    {"hasDedicatedTest", kDefault},
    {"carriesOwnTests", kDefault},
    {"ownership", kDefault},
    {"reasons", kDefault},
    {"recommendations", kDefault},
}};

constexpr std::array<FieldSpec, 2> kReportFields{{{"summary"}, {"files"}}};

bool read_summary(Deserializer& d, DetailSummary& s) {
  return d.read_struct({"DetailSummary", kSummaryFields}, [&s](Deserializer& f, size_t i) {
    uint32_t* fields[] = {&s.critical,         &s.high,
                          &s.medium,           &s.low,
                          &s.tracked_files,    &s.contributors,
                          &s.bugfix_commits,   &s.tested_changes,
                          &s.measured_changes, &s.knowledge_risk_files};
    return f.read_u32(*fields[i]);
  });
}

bool read_factors(Deserializer& d, Factors& x) {
  return d.read_struct({"Factors", kFactorFields}, [&x](Deserializer& f, size_t i) {
    double* fields[] = {&x.change_frequency, &x.bugfix_pressure, &x.author_spread,
                        &x.conflict_rate,    &x.recency,         &x.complexity};
    return f.read_f64(*fields[i]);
  });
}

bool read_worst_function(Deserializer& d, DetailWorstFunction& w) {
  return d.read_struct({"DetailWorstFunction", kWorstFunctionFields},
                       [&w](Deserializer& f, size_t i) {
                         if (i == 0) return f.read_string(w.name);
                         return f.read_u32(i == 1 ? w.lines : w.decisions);
                       });
}

bool read_ownership(Deserializer& d, DetailOwnership& o) {
  return d.read_struct({"DetailOwnership", kOwnershipFields}, [&o](Deserializer& f, size_t i) {
    if (i == 0) return f.read_string(o.owner);
    return f.read_f64(i == 1 ? o.share : o.silent_days);
  });
}

bool read_author_share(Deserializer& d, AuthorShare& a) {
  return d.read_struct({"AuthorShare", kAuthorShareFields}, [&a](Deserializer& f, size_t i) {
    if (i == 0) return f.read_string(a.author);
    if (i == 1) return f.read_u32(a.changes);
    return f.read_f64(a.share);
  });
}

bool read_coupling(Deserializer& d, Coupling& c) {
  return d.read_struct({"Coupling", kCouplingFields}, [&c](Deserializer& f, size_t i) {
    if (i == 0) return f.read_string(c.path);
    if (i == 1) return f.read_u32(c.together);
    return f.read_f64(c.strength);
  });
}

bool read_reason(Deserializer& d, Reason& r) {
  return d.read_struct({"Reason", kReasonFields},
                       [&r](Deserializer& f, size_t) { return f.read_string(r.text); });
}

// Which fields of a file are kept (bit i for field i); the others are read into a scratch
// record that is overwritten file after file, so they are checked but cost no allocations.
constexpr uint32_t kAllFields = (uint32_t{1} << 27) - 1;
constexpr uint32_t kRankingFields =
    1u << 0 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 11 | 1u << 12 | 1u << 15;

struct FileReader {
  uint32_t keep = kAllFields;
  DetailFile scratch;

  bool operator()(Deserializer& d, DetailFile& file) { return read(d, file); }
  bool read(Deserializer& d, DetailFile& file);
};

bool FileReader::read(Deserializer& d, DetailFile& file) {
  return d.read_struct({"DetailFile", kFileFields}, [&](Deserializer& f, size_t i) {
    DetailFile& x = (keep >> i) & 1 ? file : scratch;
    switch (i) {
      case 0:
        return f.read_string(x.path);
      case 1:
        return f.read_string(x.kind);
      case 2:
        return f.read_u32(x.changes);
      case 3:
        return f.read_u32(x.bugfixes);
      case 4:
        return f.read_u32(x.authors);
      case 5:
        return f.read_u32(x.conflicts);
      case 6:
        return f.read_u32(x.lines);
      case 7:
        return f.read_u32(x.max_nesting);
      case 8:
        return f.read_u32(x.decisions);
      case 9:
        return f.read_optional(x.worst_function, read_worst_function);
      case 10:
        return f.read_i64(x.last_change);
      case 11:
        return f.read_f64(x.risk_score);
      case 12:
        return f.read_string(x.severity);
      case 13:
        return f.read_list(x.activity, json::read_u32);
      case 14:
        return f.read_list(x.pressure, json::read_f64);
      case 15:
        return f.read_string(x.trend);
      case 16:
        return f.read_f64(x.trend_ratio);
      case 17:
        return read_factors(f, x.factors);
      case 18:
        return f.read_list(x.top_authors, read_author_share);
      case 19:
        return f.read_list(x.couplings, read_coupling);
      case 20:
        return f.read_u32(x.tested_changes);
      case 21:
        return f.read_optional(x.test_cochange, json::read_f64);
      case 22:
        return f.read_bool(x.has_dedicated_test);
      case 23:
        return f.read_bool(x.carries_own_tests);
      case 24:
        return f.read_optional(x.ownership, read_ownership);
      case 25:
        return f.read_list(x.reasons, read_reason);
      default:
        return f.read_list(x.recommendations, json::read_string);
    }
  });
}

bool read_report(Deserializer& d, DetailReport& r, FileReader& files) {
  return d.read_struct({"DetailReport", kReportFields}, [&](Deserializer& f, size_t i) {
    if (i == 0) return read_summary(f, r.summary);
    return f.read_list(r.files, files);
  });
}

Result<DetailReport, json::Error> read_whole(std::string_view text, uint32_t keep) {
  FileReader files{keep};
  return json::from_text<DetailReport>(
      text, [&](Deserializer& d, DetailReport& r) { return read_report(d, r, files); });
}

// Below this size a report is read in one pass; above it, its files are read in parts on
// several threads (the text of a few hundred files).
constexpr std::size_t kSplitFrom = 256 * 1024;
constexpr std::size_t kParts = 4;

// Where a file of the array most likely begins after `from`: the desktop program writes each
// file's keys in byte order ("activity" first) or in declaration order ("path" first); a
// plain "},{" may also sit inside a file's lists. A wrong guess only costs the split.
std::size_t next_cut(std::string_view text, std::size_t from) {
  for (std::string_view start : {R"(},{"activity":)", R"(},{"path":)"}) {
    const std::size_t at = text.find(start, from);
    if (at != std::string_view::npos) return at;
  }
  return text.find("},{", from);
}

// A split read of `text`, or none when the text does not lend itself to one or any part does
// not read (the one-pass read then has the last word). The text is cut, without scanning it,
// at "},{" near equal offsets of the files array, and read as:
//   - every part but the last: "[[" part "]]", the part's files at the nesting depth the
//     whole read gives them; each part must hold at least one file;
//   - the whole text with those parts left out and a marker file in their place, so the top
//     level, the last part and the end of the array are read exactly as in the whole text.
// The marker's path is random and new for each read: when it comes back as the first file,
// the cut began the top-level files array, and the text is the marker text with the marker
// replaced by the parts' files, so it reads the same whole.
std::optional<DetailReport> read_in_parts(std::string_view text, uint32_t keep) {
  constexpr std::string_view kFilesKey = R"("files":[)";
  const std::size_t key = text.find(kFilesKey);
  if (key == std::string_view::npos) return std::nullopt;
  const std::size_t open = key + kFilesKey.size() - 1;
  std::vector<std::size_t> cuts;  // the commas between the parts
  for (std::size_t i = 1; i < kParts; ++i) {
    const std::size_t from =
        std::max(open + (text.size() - open) * i / kParts, cuts.empty() ? open : cuts.back() + 1);
    const std::size_t at = next_cut(text, from);
    if (at == std::string_view::npos) break;
    cuts.push_back(at + 1);
  }
  if (cuts.empty()) return std::nullopt;

  const std::string marker_path = "\\u0000" + random_hex(16);
  std::string marked(text.substr(0, open + 1));
  marked += R"({"path":")" + marker_path +
            R"(","changes":0,"bugfixes":0,"authors":0,"conflicts":0,"riskScore":0,)"
            R"("severity":"","trend":""})";
  marked += text.substr(cuts.back());

  std::vector<std::vector<DetailFile>> parts(cuts.size());
  std::atomic<bool> failed{false};
  auto read_part = [&](std::size_t i) {
    const std::size_t from = i == 0 ? open + 1 : cuts[i - 1] + 1;
    std::string wrapped = "[[";
    wrapped += text.substr(from, cuts[i] - from);
    wrapped += "]]";
    // Exactly one inner list: a part holding "],[" must not pass for two.
    std::size_t lists = 0;
    FileReader files{keep};
    auto status = json::read_whole_text(wrapped, [&](Deserializer& d) {
      return d.read_sequence([&](Deserializer& e) {
        ++lists;
        return e.read_list(parts[i], files);
      });
    });
    if (!status || lists != 1 || parts[i].empty()) failed = true;
  };
  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    try {
      workers.emplace_back(read_part, i);
    } catch (const std::system_error&) {
      read_part(i);  // no thread to be had: this one reads the part
    }
  }
  auto rest = read_whole(marked, keep | 1u);  // the marker is known by its path
  workers.clear();                            // joins
  if (failed || !rest || rest->files.empty()) return std::nullopt;
  // The marker's path as read: a NUL and the random hex.
  if (rest->files.front().path != std::string(1, '\0') + marker_path.substr(6)) return std::nullopt;

  DetailReport report;
  report.summary = rest->summary;
  std::size_t total = rest->files.size() - 1;
  for (const auto& part : parts) total += part.size();
  report.files.reserve(total);
  for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(report.files));
  std::move(rest->files.begin() + 1, rest->files.end(), std::back_inserter(report.files));
  return report;
}

Result<DetailReport, json::Error> read_keeping(std::string_view text, uint32_t keep) {
  if (text.size() >= kSplitFrom) {
    if (std::optional<DetailReport> report = read_in_parts(text, keep)) return std::move(*report);
  }
  return read_whole(text, keep);
}

}  // namespace

Result<DetailReport, json::Error> parse_detail_report_in_one_pass(std::string_view stored_text) {
  return read_whole(stored_text, kAllFields);
}

Result<DetailReport, json::Error> parse_detail_report(std::string_view stored_text) {
  return read_keeping(stored_text, kAllFields);
}

Result<DetailFileAt, json::Error> parse_detail_file(std::string_view stored_text,
                                                    std::size_t index) {
  DetailFileAt found;
  DetailSummary summary;
  FileReader kept{kAllFields};
  FileReader checked{0};  // every field into its scratch record
  DetailFile unused;
  auto status = json::read_whole_text(stored_text, [&](Deserializer& d) {
    return d.read_struct({"DetailReport", kReportFields}, [&](Deserializer& f, size_t i) {
      if (i == 0) return read_summary(f, summary);
      found = {};
      return f.read_sequence([&](Deserializer& e) {
        if (found.files++ != index) return checked.read(e, unused);
        found.file.emplace();
        return kept.read(e, *found.file);
      });
    });
  });
  if (!status) return err(std::move(status).error());
  return found;
}

Result<DetailReport, json::Error> parse_detail_ranking(std::string_view stored_text) {
  return read_keeping(stored_text, kRankingFields);
}

}  // namespace quarn::auth
