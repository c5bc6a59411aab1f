// The upload body read the fast way (the report kept as checked text, written in its stored form
// only after the token check, and kept byte for byte when it already is in that form) against the
// way it was read before: the report built into a generic value, then written out again. Both
// must give the same answer to every body (status and text of a refusal, or the same fields and
// the same stored report bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "auth/records/scan_upload.h"
#include "auth/server/app_scans.h"
#include "auth/server/extract.h"
#include "json/read.h"
#include "json/value.h"
#include "random_json.h"

namespace quarn::auth {
namespace {

// The reader as it was: the same record, the report parsed into a Value.
namespace before {

struct Upload {
  records::UploadScan scan;  // every field but the report
  json::Value report;
};

constexpr std::array<json::FieldSpec, 5> kSummaryFields{
    {{"critical"}, {"high"}, {"medium"}, {"low"}, {"trackedFiles"}}};
constexpr std::array<json::FieldSpec, 10> kScanFields{{{"id"},
                                                       {"repoName"},
                                                       {"repoPath"},
                                                       {"headBranch"},
                                                       {"scannedAt"},
                                                       {"analyzedCommits"},
                                                       {"codeOnly"},
                                                       {"durationMs"},
                                                       {"summary"},
                                                       {"report"}}};

bool read(json::Deserializer& d, Upload& up) {
  records::UploadScan& u = up.scan;
  return d.read_struct({"UploadScan", kScanFields}, [&](json::Deserializer& f, size_t i) {
    switch (i) {
      case 0:
        return f.read_string(u.id);
      case 1:
        return f.read_string(u.repo_name);
      case 2:
        return f.read_string(u.repo_path);
      case 3:
        return f.read_string(u.head_branch);
      case 4:
        return f.read_i64(u.scanned_at);
      case 5:
        return f.read_u32(u.analyzed_commits);
      case 6:
        return f.read_bool(u.code_only);
      case 7:
        return f.read_u64(u.duration_ms);
      case 8:
        return f.read_struct(
            {"UploadSummary", kSummaryFields}, [&s = u.summary](json::Deserializer& g, size_t k) {
              uint32_t* counts[] = {&s.critical, &s.high, &s.medium, &s.low, &s.tracked_files};
              return g.read_u32(*counts[k]);
            });
      default:
        return f.read_value(up.report);
    }
  });
}

}  // namespace before

std::string fields_of(const records::UploadScan& u) {
  const records::UploadSummary& s = u.summary;
  return u.id + "|" + u.repo_name + "|" + u.repo_path + "|" + u.head_branch + "|" +
         std::to_string(u.scanned_at) + "|" + std::to_string(u.analyzed_commits) + "|" +
         (u.code_only ? "true" : "false") + "|" + std::to_string(u.duration_ms) + "|" +
         std::to_string(s.critical) + "," + std::to_string(s.high) + "," +
         std::to_string(s.medium) + "," + std::to_string(s.low) + "," +
         std::to_string(s.tracked_files);
}

// A refusal as "{status} {text}"; an accepted body as its fields and the report bytes stored.
std::string answer_now(const std::string& body) {
  records::UploadScan scan;
  auto read = server::read_json_body(
      body, [&](json::Deserializer& d) { return records::read_upload_scan(d, scan); });
  if (!read) return std::to_string(read.error().status) + " " + read.error().body;
  if (auto refusal = server::refuse_overlong_upload(scan)) {
    return std::to_string(refusal->status) + " " + refusal->body;
  }
  std::string storage;
  return "stored " + fields_of(scan) + " " + std::string(scan.report.stored_text(storage));
}

std::string answer_before(const std::string& body) {
  before::Upload up;
  auto read =
      server::read_json_body(body, [&](json::Deserializer& d) { return before::read(d, up); });
  if (!read) return std::to_string(read.error().status) + " " + read.error().body;
  if (auto refusal = server::refuse_overlong_upload(up.scan)) {
    return std::to_string(refusal->status) + " " + refusal->body;
  }
  return "stored " + fields_of(up.scan) + " " + json::to_json(up.report);
}

using Members = std::vector<std::pair<std::string, std::string>>;

Members desktop_members(std::string report) {
  return {{"analyzedCommits", "42"},
          {"codeOnly", "true"},
          {"durationMs", "1234"},
          {"headBranch", R"("main")"},
          {"id", R"("1700000000123")"},
          {"repoName", R"("r")"},
          {"repoPath", R"("/w/r")"},
          {"report", std::move(report)},
          {"scannedAt", "1700000000"},
          {"summary", R"({"critical":1,"high":2,"low":4,"medium":3,"trackedFiles":50})"},
          {"topHotspots", R"([{"path":"a","riskScore":9.5,"severity":"high"}])"}};
}

std::string object_of(const Members& members, std::string_view space = "") {
  std::string out = "{";
  for (const auto& [k, v] : members) {
    if (out.size() > 1) out += ",";
    out += std::string(space) + "\"" + k + "\"" + std::string(space) + ":" + std::string(space) + v;
  }
  return out + std::string(space) + "}";
}

std::string nested(int depth, std::string_view inner) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += i % 2 ? "[" : R"({"k":)";
  s += inner;
  for (int i = depth; i-- > 0;) s += i % 2 ? "]" : "}";
  return s;
}

TEST(UploadDecoders, TrickyBodiesGetTheSameAnswer) {
  std::vector<std::string> bodies;
  auto with_report = [&](std::string report) {
    bodies.push_back(object_of(desktop_members(std::move(report))));
  };
  with_report("null");
  with_report("17");
  with_report(R"("text")");
  with_report(R"([{"b":1,"a":2},[],{}])");
  // Repeated keys at every level, keys out of order, white space.
  with_report(R"({"b":{"y":1,"x":2,"y":3},"a":[{"k":1,"k":2}],"b":{"z":0}})");
  with_report(" {\n \"files\" : [ { \"path\" : \"a\" , \"path\" : \"b\" } ] \t} ");
  // Escapes, multi-byte text, control bytes, a slash.
  with_report(R"({"caf\u00e9":"\u00e9\/\"\\\b\f\n\r\t\u0001\u001F\ud83d\ude00 ✓"})");
  with_report("{\"\xC3\xA9\":1,\"z\":\"\xF0\x9F\x98\x80\x7f\"}");
  // Numbers in every layout.
  with_report(
      "[1.0,1.50,1.5E0,1e5,-0,-0.0,0.00001,1e-7,3,18446744073709551615,"
      "18446744073709551616,-9223372036854775808,-9223372036854775809,5e-324,"
      "1.7976931348623157e308,0.30000000000000004,1" +
      std::string(300, '0') + "]");
  with_report("[1e400]");
  with_report("[1" + std::string(400, '0') + "]");
  with_report("[0." + std::string(400, '0') + "1]");
  // As deep as the body may nest (the body itself is the first level), and one more.
  with_report(nested(126, "1"));
  with_report(nested(126, "[]"));
  with_report(nested(125, R"({"b":1,"a":2})"));
  // Already in the stored form, as the desktop program sends it.
  with_report(R"({"a":[true,false,null],"b":{"c":"d"},"e":-0.5,"f":100.0})");

  Members m = desktop_members("{}");
  std::reverse(m.begin(), m.end());
  bodies.push_back(object_of(m, " "));
  // Missing, repeated and unknown members, of the record and of its summary.
  for (std::size_t i = 0; i + 1 < m.size(); ++i) {
    Members without = m;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    bodies.push_back(object_of(without));
    Members twice = m;
    twice.push_back(m[i]);
    bodies.push_back(object_of(twice));
  }
  for (std::string summary :
       {R"({"critical":1,"high":2,"medium":3,"low":4})",
        R"({"low":1,"low":2,"critical":1,"high":2,"medium":3,"trackedFiles":5})", R"([1,2,3,4,5])",
        R"([1,2,3,4])", R"([1,2,3,4,5,6])", "7", "null"}) {
    Members s = desktop_members("{}");
    s[9].second = summary;
    bodies.push_back(object_of(s));
  }
  // The array layout.
  bodies.push_back(R"(["k","n","/p","b",-5,4294967295,false,0,[9,8,7,6,5],{"b":1,"a":1}])");
  bodies.push_back(R"(["k","n","/p","b",1,1,true,1,[1,2,3,4,5]])");
  bodies.push_back(R"(["k","n","/p","b",1,1,true,1,[1,2,3,4,5],null,"more"])");
  // Values of the wrong type or width, texts too long for their columns, trailing text.
  for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"id", "1700000000123"},
           {"id", "\"" + std::string(65, 'k') + "\""},
           {"repoName", "\"" + std::string(256, 'r') + "\""},
           {"analyzedCommits", "4294967296"},
           {"analyzedCommits", "-1"},
           {"durationMs", "1.0"},
           {"scannedAt", "9223372036854775808"},
           {"codeOnly", "1"}}) {
    Members w = desktop_members(R"({"b":1,"a":2})");
    for (auto& [k, v] : w) {
      if (k == key) v = value;
    }
    bodies.push_back(object_of(w));
  }
  bodies.push_back(object_of(desktop_members("{}")) + " x");
  bodies.push_back(object_of(desktop_members(R"({"a":1,})")));
  bodies.push_back("[]");
  bodies.push_back("");

  for (const std::string& body : bodies) EXPECT_EQ(answer_now(body), answer_before(body)) << body;
}

TEST(UploadDecoders, GeneratedBodiesGetTheSameAnswer) {
  json::test::RandomJson gen(7);
  const std::string values[] = {R"("1700000000123")",
                                R"("")",
                                "0",
                                "-1",
                                "4294967295",
                                "4294967296",
                                "1.0",
                                "true",
                                "null",
                                "[]",
                                "{}",
                                R"("\u00e9\/")",
                                "9223372036854775808",
                                "18446744073709551615"};
  int stored = 0, syntax = 0, shape = 0;
  for (int i = 0; i < 2500; ++i) {
    std::string report = gen.text(6);
    if (gen.pick(3) == 0) {
      // Mostly as the desktop program sends it, in the stored form.
      auto v = json::parse(report);
      if (v) report = json::to_json(*v);
    }
    if (gen.pick(8) == 0) report = gen.spoil(report);
    Members m = desktop_members(report);
    switch (gen.pick(8)) {
      case 0:
        std::swap(m[static_cast<std::size_t>(gen.pick(11))], m[7]);
        break;
      case 1:
        m.emplace_back(gen.pick(2) ? "topHotspots" : "report", gen.text(3));
        break;
      case 2:
        m[static_cast<std::size_t>(gen.pick(11))].second = values[gen.pick(std::size(values))];
        break;
      case 3:
        m.erase(m.begin() + gen.pick(11));
        break;
      default:
        break;
    }
    std::string body = object_of(m, gen.pick(4) ? "" : " ");
    if (gen.pick(10) == 0) body = gen.spoil(body);
    const std::string expected = answer_before(body);
    EXPECT_EQ(answer_now(body), expected) << body;
    stored += expected.starts_with("stored");
    syntax += expected.starts_with("400");
    shape += expected.starts_with("422");
    if (::testing::Test::HasFailure()) break;
  }
  // Every outcome is met many times.
  EXPECT_GT(stored, 500);
  EXPECT_GT(syntax, 100);
  EXPECT_GT(shape, 100);
}

}  // namespace
}  // namespace quarn::auth
