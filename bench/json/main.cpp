// Writes and reads back a Report-sized document (10,000 records shaped like FileMetrics) with the
// JSON core and with nlohmann::json on the same data, and prints the timings of both.
//
//   quarn-json-bench [records] [rounds] [core]   ("core": time the core alone, for profiling)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "json/deserializer.h"
#include "json/read.h"
#include "json/writer.h"

namespace {

using quarn::json::Deserializer;
using quarn::json::FieldSpec;
using quarn::json::Presence;
using quarn::json::StructSpec;
using quarn::json::Writer;

// ---- The data: a copy of the shape of the analysis records, private to this benchmark. ----

constexpr std::string_view kKinds[] = {"code", "docs", "config", "test"};
constexpr std::string_view kSeverities[] = {"critical", "high", "medium", "low"};
constexpr std::string_view kTrends[] = {"rising", "stable", "cooling", "dormant"};

struct Worst {
  std::string name;
  std::uint32_t lines = 0, decisions = 0;
  bool operator==(const Worst&) const = default;
};
struct Factors {
  double change_frequency = 0, bugfix_pressure = 0, author_spread = 0, conflict_rate = 0,
         recency = 0, complexity = 0;
  bool operator==(const Factors&) const = default;
};
struct Author {
  std::string author;
  std::uint32_t changes = 0;
  double share = 0;
  std::int64_t last_change = 0;
  bool operator==(const Author&) const = default;
};
struct Coupling {
  std::string path;
  std::uint32_t together = 0;
  double strength = 0;
  bool operator==(const Coupling&) const = default;
};
struct Owner {
  std::string owner;
  double share = 0;
  std::int64_t last_seen = 0;
  double silent_days = 0;
  bool operator==(const Owner&) const = default;
};
struct Reason {
  std::string kind, text;
  double impact = 0;
  bool operator==(const Reason&) const = default;
};
struct File {
  std::string path;
  std::size_t kind = 0;
  std::uint32_t changes = 0, bugfixes = 0;
  double bugfix_ratio = 0;
  std::uint32_t authors = 0, conflicts = 0, lines = 0, max_nesting = 0, decisions = 0;
  std::optional<Worst> worst_function;
  std::uint32_t recent_changes = 0;
  std::int64_t first_change = 0, last_change = 0;
  double risk_score = 0;
  std::size_t severity = 0;
  std::vector<std::uint32_t> activity;
  std::vector<double> pressure;
  std::size_t trend = 0;
  double trend_ratio = 0;
  Factors factors;
  std::vector<Author> top_authors;
  std::vector<Coupling> couplings;
  std::uint32_t tested_changes = 0;
  double test_cochange = 0;
  bool has_dedicated_test = false, carries_own_tests = false;
  std::optional<Owner> ownership;
  std::vector<Reason> reasons;
  std::vector<std::string> recommendations;
  bool operator==(const File&) const = default;
};
struct Report {
  std::string repo_path, head_branch;
  std::uint32_t analyzed_commits = 0;
  std::int64_t first_commit = 0, last_commit = 0;
  std::vector<File> files;
  std::uint64_t duration_ms = 0;
  bool operator==(const Report&) const = default;
};

Report make_report(std::size_t count) {
  std::mt19937_64 rng(42);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<>(lo, hi)(rng);
  };
  auto integer = [&](std::uint32_t hi) { return static_cast<std::uint32_t>(rng() % hi); };
  const char* names[] = {"alice", "bob", "Zoë Müller", "dan \"the man\"", "eve"};
  Report r;
  r.repo_path = "/home/user/projects/quarn";
  r.head_branch = "main";
  r.analyzed_commits = 25000;
  r.first_commit = 1500000000;
  r.last_commit = 1700000000;
  r.duration_ms = 1234;
  for (std::size_t i = 0; i < count; ++i) {
    File f;
    f.path = "src/module" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".rs";
    f.kind = i % 4;
    f.changes = integer(500) + 2;
    f.bugfixes = integer(f.changes);
    f.bugfix_ratio = static_cast<double>(f.bugfixes) / f.changes;
    f.authors = integer(20) + 1;
    f.conflicts = integer(5);
    f.lines = integer(5000);
    f.max_nesting = integer(12);
    f.decisions = integer(400);
    if (i % 3 != 0)
      f.worst_function = Worst{"fn_" + std::to_string(i) + "_parse", integer(300), integer(60)};
    f.recent_changes = integer(50);
    f.first_change = 1500000000 + integer(100000000);
    f.last_change = f.first_change + integer(100000000);
    f.risk_score = std::round(uniform(0, 100) * 10) / 10;
    f.severity = i % 4;
    for (int b = 0; b < 12; ++b) f.activity.push_back(integer(40));
    for (int b = 0; b < 12; ++b) f.pressure.push_back(std::round(uniform(0, 100) * 10) / 10);
    f.trend = (i / 4) % 4;
    f.trend_ratio = std::round(uniform(0, 5) * 100) / 100;
    f.factors = {uniform(0, 1), uniform(0, 1), uniform(0, 1),
                 uniform(0, 1), uniform(0, 1), uniform(0, 1)};
    for (int a = 0; a < 3; ++a) {
      f.top_authors.push_back(
          {names[(i + a) % 5], integer(100), uniform(0, 1), 1600000000 + integer(10000000)});
    }
    for (int c = 0; c < 3; ++c) {
      f.couplings.push_back(
          {"src/other/peer_" + std::to_string(integer(9999)) + ".rs", integer(60), uniform(0, 1)});
    }
    f.tested_changes = integer(f.changes);
    f.test_cochange = static_cast<double>(f.tested_changes) / f.changes;
    f.has_dedicated_test = i % 2 == 0;
    f.carries_own_tests = i % 5 == 0;
    if (i % 4 != 1) {
      f.ownership =
          Owner{names[i % 5], uniform(0, 1), 1600000000 + integer(1000000), uniform(0, 900)};
    }
    f.reasons.push_back({"change_frequency",
                         "Changed " + std::to_string(f.changes) + " times, more than 90% of files.",
                         uniform(0, 30)});
    f.reasons.push_back(
        {"knowledge_concentrated", "One author wrote 80%\nof the changes.", uniform(0, 30)});
    f.recommendations = {"Split the file along its function groups.",
                         "Add a test that covers \"parse\" paths."};
    r.files.push_back(std::move(f));
  }
  return r;
}

// ---- The core: writer and struct reader. ----

void write_file(Writer& w, const File& f) {
  w.begin_object();
  w.field_string("path", f.path);
  w.field_string("kind", kKinds[f.kind]);
  w.field_u64("changes", f.changes);
  w.field_u64("bugfixes", f.bugfixes);
  w.field_f64("bugfixRatio", f.bugfix_ratio);
  w.field_u64("authors", f.authors);
  w.field_u64("conflicts", f.conflicts);
  w.field_u64("lines", f.lines);
  w.field_u64("maxNesting", f.max_nesting);
  w.field_u64("decisions", f.decisions);
  w.key("worstFunction");
  if (f.worst_function) {
    w.begin_object();
    w.field_string("name", f.worst_function->name);
    w.field_u64("lines", f.worst_function->lines);
    w.field_u64("decisions", f.worst_function->decisions);
    w.end_object();
  } else {
    w.null();
  }
  w.field_u64("recentChanges", f.recent_changes);
  w.field_i64("firstChange", f.first_change);
  w.field_i64("lastChange", f.last_change);
  w.field_f64("riskScore", f.risk_score);
  w.field_string("severity", kSeverities[f.severity]);
  w.field("activity", f.activity);
  w.field("pressure", f.pressure);
  w.field_string("trend", kTrends[f.trend]);
  w.field_f64("trendRatio", f.trend_ratio);
  w.key("factors");
  w.begin_object();
  w.field_f64("changeFrequency", f.factors.change_frequency);
  w.field_f64("bugfixPressure", f.factors.bugfix_pressure);
  w.field_f64("authorSpread", f.factors.author_spread);
  w.field_f64("conflictRate", f.factors.conflict_rate);
  w.field_f64("recency", f.factors.recency);
  w.field_f64("complexity", f.factors.complexity);
  w.end_object();
  w.key("topAuthors");
  w.begin_array();
  for (const Author& a : f.top_authors) {
    w.begin_object();
    w.field_string("author", a.author);
    w.field_u64("changes", a.changes);
    w.field_f64("share", a.share);
    w.field_i64("lastChange", a.last_change);
    w.end_object();
  }
  w.end_array();
  w.key("couplings");
  w.begin_array();
  for (const Coupling& c : f.couplings) {
    w.begin_object();
    w.field_string("path", c.path);
    w.field_u64("together", c.together);
    w.field_f64("strength", c.strength);
    w.end_object();
  }
  w.end_array();
  w.field_u64("testedChanges", f.tested_changes);
  w.field_f64("testCochange", f.test_cochange);
  w.field_bool("hasDedicatedTest", f.has_dedicated_test);
  w.field_bool("carriesOwnTests", f.carries_own_tests);
  w.key("ownership");
  if (f.ownership) {
    w.begin_object();
    w.field_string("owner", f.ownership->owner);
    w.field_f64("share", f.ownership->share);
    w.field_i64("lastSeen", f.ownership->last_seen);
    w.field_f64("silentDays", f.ownership->silent_days);
    w.end_object();
  } else {
    w.null();
  }
  w.key("reasons");
  w.begin_array();
  for (const Reason& r : f.reasons) {
    w.begin_object();
    w.field_string("kind", r.kind);
    w.field_string("text", r.text);
    w.field_f64("impact", r.impact);
    w.end_object();
  }
  w.end_array();
  w.field("recommendations", f.recommendations);
  w.end_object();
}

std::string core_write(const Report& r) {
  Writer w;
  w.begin_object();
  w.field_string("repoPath", r.repo_path);
  w.field_string("headBranch", r.head_branch);
  w.field_u64("analyzedCommits", r.analyzed_commits);
  w.field_i64("firstCommit", r.first_commit);
  w.field_i64("lastCommit", r.last_commit);
  w.key("files");
  w.begin_array();
  for (const File& f : r.files) write_file(w, f);
  w.end_array();
  w.field_u64("durationMs", r.duration_ms);
  w.end_object();
  return w.take();
}

constexpr FieldSpec kWorstFields[] = {{"name"}, {"lines"}, {"decisions"}};
constexpr StructSpec kWorst{"WorstFunction", kWorstFields};
constexpr FieldSpec kFactorFields[] = {{"changeFrequency"}, {"bugfixPressure"}, {"authorSpread"},
                                       {"conflictRate"},    {"recency"},        {"complexity"}};
constexpr StructSpec kFactors{"RiskFactors", kFactorFields};
constexpr FieldSpec kAuthorFields[] = {
    {"author"}, {"changes"}, {"share"}, {"lastChange", Presence::kDefaulted}};
constexpr StructSpec kAuthor{"AuthorShare", kAuthorFields};
constexpr FieldSpec kCouplingFields[] = {{"path"}, {"together"}, {"strength"}};
constexpr StructSpec kCoupling{"Coupling", kCouplingFields};
constexpr FieldSpec kOwnerFields[] = {{"owner"}, {"share"}, {"lastSeen"}, {"silentDays"}};
constexpr StructSpec kOwner{"Ownership", kOwnerFields};
constexpr FieldSpec kReasonFields[] = {{"kind"}, {"text"}, {"impact"}};
constexpr StructSpec kReason{"Reason", kReasonFields};
constexpr FieldSpec kFileFields[] = {{"path"},
                                     {"kind"},
                                     {"changes"},
                                     {"bugfixes"},
                                     {"bugfixRatio"},
                                     {"authors"},
                                     {"conflicts"},
                                     {"lines"},
                                     {"maxNesting"},
                                     {"decisions"},
                                     {"worstFunction", Presence::kObjectOnly},
                                     {"recentChanges"},
                                     {"firstChange"},
                                     {"lastChange"},
                                     {"riskScore"},
                                     {"severity"},
                                     {"activity"},
                                     {"pressure"},
                                     {"trend"},
                                     {"trendRatio"},
                                     {"factors"},
                                     {"topAuthors"},
                                     {"couplings"},
                                     {"testedChanges", Presence::kDefaulted},
                                     {"testCochange", Presence::kDefaulted},
                                     {"hasDedicatedTest", Presence::kDefaulted},
                                     {"carriesOwnTests", Presence::kDefaulted},
                                     {"ownership", Presence::kDefaulted},
                                     {"reasons"},
                                     {"recommendations"}};
constexpr StructSpec kFile{"FileMetrics", kFileFields};
constexpr FieldSpec kReportFields[] = {{"repoPath"},    {"headBranch"}, {"analyzedCommits"},
                                       {"firstCommit"}, {"lastCommit"}, {"files"},
                                       {"durationMs"}};
constexpr StructSpec kReport{"Report", kReportFields};

bool read_worst(Deserializer& d, Worst& w) {
  return d.read_struct(kWorst, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(w.name);
      case 1:
        return d.read_u32(w.lines);
      default:
        return d.read_u32(w.decisions);
    }
  });
}
bool read_factors(Deserializer& d, Factors& f) {
  double* fields[] = {&f.change_frequency, &f.bugfix_pressure, &f.author_spread,
                      &f.conflict_rate,    &f.recency,         &f.complexity};
  return d.read_struct(kFactors,
                       [&](Deserializer& d, std::size_t i) { return d.read_f64(*fields[i]); });
}
bool read_author(Deserializer& d, Author& a) {
  return d.read_struct(kAuthor, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(a.author);
      case 1:
        return d.read_u32(a.changes);
      case 2:
        return d.read_f64(a.share);
      default:
        return d.read_i64(a.last_change);
    }
  });
}
bool read_coupling(Deserializer& d, Coupling& c) {
  return d.read_struct(kCoupling, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(c.path);
      case 1:
        return d.read_u32(c.together);
      default:
        return d.read_f64(c.strength);
    }
  });
}
bool read_owner(Deserializer& d, Owner& o) {
  return d.read_struct(kOwner, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(o.owner);
      case 1:
        return d.read_f64(o.share);
      case 2:
        return d.read_i64(o.last_seen);
      default:
        return d.read_f64(o.silent_days);
    }
  });
}
bool read_reason(Deserializer& d, Reason& r) {
  return d.read_struct(kReason, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(r.kind);
      case 1:
        return d.read_string(r.text);
      default:
        return d.read_f64(r.impact);
    }
  });
}
bool read_word(Deserializer& d, std::span<const std::string_view> words, std::size_t& out) {
  return d.read_enum(words, out);
}
bool read_file(Deserializer& d, File& f) {
  return d.read_struct(kFile, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(f.path);
      case 1:
        return read_word(d, kKinds, f.kind);
      case 2:
        return d.read_u32(f.changes);
      case 3:
        return d.read_u32(f.bugfixes);
      case 4:
        return d.read_f64(f.bugfix_ratio);
      case 5:
        return d.read_u32(f.authors);
      case 6:
        return d.read_u32(f.conflicts);
      case 7:
        return d.read_u32(f.lines);
      case 8:
        return d.read_u32(f.max_nesting);
      case 9:
        return d.read_u32(f.decisions);
      case 10:
        return d.read_optional(f.worst_function, read_worst);
      case 11:
        return d.read_u32(f.recent_changes);
      case 12:
        return d.read_i64(f.first_change);
      case 13:
        return d.read_i64(f.last_change);
      case 14:
        return d.read_f64(f.risk_score);
      case 15:
        return read_word(d, kSeverities, f.severity);
      case 16:
        return d.read_list(f.activity, quarn::json::read_u32);
      case 17:
        return d.read_list(f.pressure, quarn::json::read_f64);
      case 18:
        return read_word(d, kTrends, f.trend);
      case 19:
        return d.read_f64(f.trend_ratio);
      case 20:
        return read_factors(d, f.factors);
      case 21:
        return d.read_list(f.top_authors, read_author);
      case 22:
        return d.read_list(f.couplings, read_coupling);
      case 23:
        return d.read_u32(f.tested_changes);
      case 24:
        return d.read_f64(f.test_cochange);
      case 25:
        return d.read_bool(f.has_dedicated_test);
      case 26:
        return d.read_bool(f.carries_own_tests);
      case 27:
        return d.read_optional(f.ownership, read_owner);
      case 28:
        return d.read_list(f.reasons, read_reason);
      default:
        return d.read_list(f.recommendations, quarn::json::read_string);
    }
  });
}
bool read_report(Deserializer& d, Report& r) {
  return d.read_struct(kReport, [&](Deserializer& d, std::size_t i) {
    switch (i) {
      case 0:
        return d.read_string(r.repo_path);
      case 1:
        return d.read_string(r.head_branch);
      case 2:
        return d.read_u32(r.analyzed_commits);
      case 3:
        return d.read_i64(r.first_commit);
      case 4:
        return d.read_i64(r.last_commit);
      case 5:
        return d.read_list(r.files, read_file);
      default:
        return d.read_u64(r.duration_ms);
    }
  });
}

Report core_read(const std::string& text) {
  auto r = quarn::json::from_text<Report>(text, read_report);
  if (!r) {
    std::fprintf(stderr, "core read failed: %s\n", r.error().text().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

// ---- nlohmann::json on the same records. ----

using nlohmann::json;

json word_json(std::string_view w) { return json(std::string(w)); }
std::size_t word_index(const json& j, std::span<const std::string_view> words) {
  const auto& s = j.get_ref<const std::string&>();
  return static_cast<std::size_t>(std::find(words.begin(), words.end(), s) - words.begin());
}

json file_json(const File& f) {
  json j = json::object();
  j["path"] = f.path;
  j["kind"] = word_json(kKinds[f.kind]);
  j["changes"] = f.changes;
  j["bugfixes"] = f.bugfixes;
  j["bugfixRatio"] = f.bugfix_ratio;
  j["authors"] = f.authors;
  j["conflicts"] = f.conflicts;
  j["lines"] = f.lines;
  j["maxNesting"] = f.max_nesting;
  j["decisions"] = f.decisions;
  j["worstFunction"] = f.worst_function ? json{{"name", f.worst_function->name},
                                               {"lines", f.worst_function->lines},
                                               {"decisions", f.worst_function->decisions}}
                                        : json(nullptr);
  j["recentChanges"] = f.recent_changes;
  j["firstChange"] = f.first_change;
  j["lastChange"] = f.last_change;
  j["riskScore"] = f.risk_score;
  j["severity"] = word_json(kSeverities[f.severity]);
  j["activity"] = f.activity;
  j["pressure"] = f.pressure;
  j["trend"] = word_json(kTrends[f.trend]);
  j["trendRatio"] = f.trend_ratio;
  j["factors"] = {{"changeFrequency", f.factors.change_frequency},
                  {"bugfixPressure", f.factors.bugfix_pressure},
                  {"authorSpread", f.factors.author_spread},
                  {"conflictRate", f.factors.conflict_rate},
                  {"recency", f.factors.recency},
                  {"complexity", f.factors.complexity}};
  json authors = json::array();
  for (const Author& a : f.top_authors) {
    authors.push_back({{"author", a.author},
                       {"changes", a.changes},
                       {"share", a.share},
                       {"lastChange", a.last_change}});
  }
  j["topAuthors"] = std::move(authors);
  json couplings = json::array();
  for (const Coupling& c : f.couplings) {
    couplings.push_back({{"path", c.path}, {"together", c.together}, {"strength", c.strength}});
  }
  j["couplings"] = std::move(couplings);
  j["testedChanges"] = f.tested_changes;
  j["testCochange"] = f.test_cochange;
  j["hasDedicatedTest"] = f.has_dedicated_test;
  j["carriesOwnTests"] = f.carries_own_tests;
  j["ownership"] = f.ownership ? json{{"owner", f.ownership->owner},
                                      {"share", f.ownership->share},
                                      {"lastSeen", f.ownership->last_seen},
                                      {"silentDays", f.ownership->silent_days}}
                               : json(nullptr);
  json reasons = json::array();
  for (const Reason& r : f.reasons) {
    reasons.push_back({{"kind", r.kind}, {"text", r.text}, {"impact", r.impact}});
  }
  j["reasons"] = std::move(reasons);
  j["recommendations"] = f.recommendations;
  return j;
}

std::string nlohmann_write(const Report& r) {
  json j = json::object();
  j["repoPath"] = r.repo_path;
  j["headBranch"] = r.head_branch;
  j["analyzedCommits"] = r.analyzed_commits;
  j["firstCommit"] = r.first_commit;
  j["lastCommit"] = r.last_commit;
  json files = json::array();
  for (const File& f : r.files) files.push_back(file_json(f));
  j["files"] = std::move(files);
  j["durationMs"] = r.duration_ms;
  return j.dump();
}

File file_from(const json& j) {
  File f;
  f.path = j.at("path").get<std::string>();
  f.kind = word_index(j.at("kind"), kKinds);
  f.changes = j.at("changes").get<std::uint32_t>();
  f.bugfixes = j.at("bugfixes").get<std::uint32_t>();
  f.bugfix_ratio = j.at("bugfixRatio").get<double>();
  f.authors = j.at("authors").get<std::uint32_t>();
  f.conflicts = j.at("conflicts").get<std::uint32_t>();
  f.lines = j.at("lines").get<std::uint32_t>();
  f.max_nesting = j.at("maxNesting").get<std::uint32_t>();
  f.decisions = j.at("decisions").get<std::uint32_t>();
  if (const json& w = j.at("worstFunction"); !w.is_null()) {
    f.worst_function = Worst{w.at("name").get<std::string>(), w.at("lines").get<std::uint32_t>(),
                             w.at("decisions").get<std::uint32_t>()};
  }
  f.recent_changes = j.at("recentChanges").get<std::uint32_t>();
  f.first_change = j.at("firstChange").get<std::int64_t>();
  f.last_change = j.at("lastChange").get<std::int64_t>();
  f.risk_score = j.at("riskScore").get<double>();
  f.severity = word_index(j.at("severity"), kSeverities);
  f.activity = j.at("activity").get<std::vector<std::uint32_t>>();
  f.pressure = j.at("pressure").get<std::vector<double>>();
  f.trend = word_index(j.at("trend"), kTrends);
  f.trend_ratio = j.at("trendRatio").get<double>();
  const json& fa = j.at("factors");
  f.factors = {fa.at("changeFrequency").get<double>(), fa.at("bugfixPressure").get<double>(),
               fa.at("authorSpread").get<double>(),    fa.at("conflictRate").get<double>(),
               fa.at("recency").get<double>(),         fa.at("complexity").get<double>()};
  for (const json& a : j.at("topAuthors")) {
    f.top_authors.push_back({a.at("author").get<std::string>(),
                             a.at("changes").get<std::uint32_t>(), a.at("share").get<double>(),
                             a.at("lastChange").get<std::int64_t>()});
  }
  for (const json& c : j.at("couplings")) {
    f.couplings.push_back({c.at("path").get<std::string>(), c.at("together").get<std::uint32_t>(),
                           c.at("strength").get<double>()});
  }
  f.tested_changes = j.at("testedChanges").get<std::uint32_t>();
  f.test_cochange = j.at("testCochange").get<double>();
  f.has_dedicated_test = j.at("hasDedicatedTest").get<bool>();
  f.carries_own_tests = j.at("carriesOwnTests").get<bool>();
  if (const json& o = j.at("ownership"); !o.is_null()) {
    f.ownership = Owner{o.at("owner").get<std::string>(), o.at("share").get<double>(),
                        o.at("lastSeen").get<std::int64_t>(), o.at("silentDays").get<double>()};
  }
  for (const json& r : j.at("reasons")) {
    f.reasons.push_back({r.at("kind").get<std::string>(), r.at("text").get<std::string>(),
                         r.at("impact").get<double>()});
  }
  f.recommendations = j.at("recommendations").get<std::vector<std::string>>();
  return f;
}

Report nlohmann_read(const std::string& text) {
  json j = json::parse(text);
  Report r;
  r.repo_path = j.at("repoPath").get<std::string>();
  r.head_branch = j.at("headBranch").get<std::string>();
  r.analyzed_commits = j.at("analyzedCommits").get<std::uint32_t>();
  r.first_commit = j.at("firstCommit").get<std::int64_t>();
  r.last_commit = j.at("lastCommit").get<std::int64_t>();
  for (const json& f : j.at("files")) r.files.push_back(file_from(f));
  r.duration_ms = j.at("durationMs").get<std::uint64_t>();
  return r;
}

// ---- Timing ----

template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

void print_row(const char* name, double write_s, double read_s, std::size_t bytes) {
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-10s write %8.2f ms (%7.1f MB/s)   read %8.2f ms (%7.1f MB/s)   total %8.2f ms\n",
              name, write_s * 1e3, mb / write_s, read_s * 1e3, mb / read_s,
              (write_s + read_s) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const Report report = make_report(records);

  std::string core_text, nl_text;
  Report core_back, nl_back;
  double core_write_s = best_seconds(rounds, [&] { core_text = core_write(report); });
  double core_read_s = best_seconds(rounds, [&] { core_back = core_read(core_text); });
  if (argc > 3 && std::string_view(argv[3]) == "core") {
    print_row("core", core_write_s, core_read_s, core_text.size());
    return core_back == report ? 0 : 1;
  }
  double nl_write_s = best_seconds(rounds, [&] { nl_text = nlohmann_write(report); });
  double nl_read_s = best_seconds(rounds, [&] { nl_back = nlohmann_read(nl_text); });

  if (!(core_back == report) || !(nl_back == report)) {
    std::fprintf(stderr, "round trip changed the data (core %d, nlohmann %d)\n",
                 core_back == report, nl_back == report);
    return 1;
  }
  // Both texts must be readable by the other side too.
  if (!(nlohmann_read(core_text) == report) || !(core_read(nl_text) == report)) {
    std::fprintf(stderr, "the two texts do not read back alike\n");
    return 1;
  }

  std::printf("%zu records, core text %.2f MB, nlohmann text %.2f MB, best of %d rounds\n", records,
              core_text.size() / 1e6, nl_text.size() / 1e6, rounds);
  print_row("core", core_write_s, core_read_s, core_text.size());
  print_row("nlohmann", nl_write_s, nl_read_s, nl_text.size());
  std::printf("core / nlohmann: write %.2fx, read %.2fx, total %.2fx faster\n",
              nl_write_s / core_write_s, nl_read_s / core_read_s,
              (nl_write_s + nl_read_s) / (core_write_s + core_read_s));
  return 0;
}
