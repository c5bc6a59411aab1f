/*
 * Reads a stored report's JSON into records, whole or in part. Each record has a table of field
 * names, and its reader receives a field's position in that table, so the table and the reader's
 * order must change together. Three entry points share these readers: one keeps every field, one
 * keeps only the ranking fields of each file, and one keeps a single file and counts them all.
 * Fields that are not kept are still parsed into a scratch record, so a malformed one fails the
 * partial reads too.
 */
#include "auth/records/detail_report.h"

#include <array>
#include <optional>

#include "json/deserializer.h"
#include "json/read.h"

namespace quarn::records {

namespace {

using json::Deserializer;
using json::FieldSpec;
using json::StructSpec;
constexpr json::Presence kDefault = json::Presence::kDefaulted;

// The order is that of the pointer array in read_summary: position 7, testedChanges, lands in
// tested_changes.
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

// A field's position here is both its case in FileReader::read and its bit in the keep masks.
// Inserting a name in the middle shifts all three, so the case numbers, kRankingFields and the
// width of kAllFields have to follow.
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
    // Indexed by table position, so it needs one pointer for each name in kSummaryFields; a name
    // added without its pointer would read past the end.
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
    // Same order as kFactorFields, from changeFrequency at 0 to complexity at 5.
    double* fields[] = {&x.change_frequency, &x.bugfix_pressure, &x.author_spread,
                        &x.conflict_rate,    &x.recency,         &x.complexity};
    return f.read_f64(*fields[i]);
  });
}

bool read_worst_function(Deserializer& d, DetailWorstFunction& w) {
  return d.read_struct({"DetailWorstFunction", kWorstFunctionFields},
                       [&w](Deserializer& f, size_t i) {
                         if (i == 0) return f.read_string(w.name);
                         // Position 1 is lines; the only one left is 2, decisions.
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
  // With a single field in the table the position is always 0, so it is ignored.
  return d.read_struct({"Reason", kReasonFields},
                       [&r](Deserializer& f, size_t) { return f.read_string(r.text); });
}

// Which fields of a file are kept (bit i for field i); the others are read into a scratch
// record that is overwritten file after file, so they are checked but cost no allocations.
constexpr uint32_t kAllFields = (uint32_t{1} << 27) - 1;
// Positions 0, 2, 3, 4, 5, 11, 12 and 15 of kFileFields: path, changes, bugfixes, authors,
// conflicts, riskScore, severity and trend. In a ranking the other members of a file are not
// filled from the text.
constexpr uint32_t kRankingFields =
    1u << 0 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 11 | 1u << 12 | 1u << 15;

// One reader serves all the files of a text, so its scratch record is reused from one file to the
// next. What scratch holds is a mixture of leftovers and must not be read as a result.
struct FileReader {
  uint32_t keep = kAllFields;
  DetailFile scratch;

  // Lets the reader be handed to read_list as the element function. It is not const because
  // reading writes into scratch.
  bool operator()(Deserializer& d, DetailFile& file) { return read(d, file); }
  bool read(Deserializer& d, DetailFile& file);
};

bool FileReader::read(Deserializer& d, DetailFile& file) {
  return d.read_struct({"DetailFile", kFileFields}, [&](Deserializer& f, size_t i) {
    // The target is chosen anew for each field. With kRankingFields, position 1 (kind) finds its
    // bit clear and goes to scratch, while position 2 (changes) finds it set and goes to file. The
    // mask has 32 bits, so the table cannot grow past 32 fields without a wider type.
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
      // Stands for position 26, recommendations, and gives the lambda a return on every path. A
      // new field without its own case would end up here and be read as a list of strings.
      default:
        return f.read_list(x.recommendations, json::read_string);
    }
  });
}

// The reader comes in by reference, so the caller's keep mask decides what each file in the list
// retains.
bool read_report(Deserializer& d, DetailReport& r, FileReader& files) {
  return d.read_struct({"DetailReport", kReportFields}, [&](Deserializer& f, size_t i) {
    if (i == 0) return read_summary(f, r.summary);
    return f.read_list(r.files, files);
  });
}

// The reader is created for each call, so no scratch data is shared between two parses.
Result<DetailReport, json::Error> read_whole(std::string_view text, uint32_t keep) {
  FileReader files{keep};
  return json::from_text<DetailReport>(
      text, [&](Deserializer& d, DetailReport& r) { return read_report(d, r, files); });
}

}  // namespace

Result<DetailReport, json::Error> parse_detail_report(std::string_view stored_text) {
  return read_whole(stored_text, kAllFields);
}

// Walks the whole list even after the wanted file is read, because the count needs every entry and
// a fault in a later file must still fail the call. An index past the end is no error: file stays
// empty, and files tells how many there were.
Result<DetailFileAt, json::Error> parse_detail_file(std::string_view stored_text,
                                                    std::size_t index) {
  DetailFileAt found;
  DetailSummary summary;
  FileReader kept{kAllFields};
  // With no bit set, nothing is ever written to the record passed in, which is why one unused
  // record can serve for all the skipped files.
  FileReader checked{0};  // every field into its scratch record
  DetailFile unused;
  auto status = json::read_whole_text(stored_text, [&](Deserializer& d) {
    return d.read_struct({"DetailReport", kReportFields}, [&](Deserializer& f, size_t i) {
      if (i == 0) return read_summary(f, summary);
      // Starts the count and the kept file afresh whenever the files field is read.
      found = {};
      return f.read_sequence([&](Deserializer& e) {
        // Compares the position before counting it. For index 2 in a list of five, the first two
        // files are only checked, the third is kept, the last two are checked, and files ends at
        // 5.
        if (found.files++ != index) return checked.read(e, unused);
        found.file.emplace();
        return kept.read(e, *found.file);
      });
    });
  });
  // A failure anywhere in the text discards the file already found, so the caller never gets one
  // from a malformed report.
  if (!status) return err(std::move(status).error());
  return found;
}

// Gives a DetailReport like the full parse, with the summary complete but only the ranking fields
// filled in each file; a caller that needs reasons or factors must use one of the other two
// functions.
Result<DetailReport, json::Error> parse_detail_ranking(std::string_view stored_text) {
  return read_whole(stored_text, kRankingFields);
}

}  // namespace quarn::records
