#include "desktop/history_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/unique_fd.h"
#include "desktop_fixture.h"
#include "process/spawn.h"
#include "report/analysis_schema.h"
#include "report/json_report.h"
#include "report/scan_index.h"

namespace quarn::desktop {
namespace {

namespace fs = std::filesystem;
using test::file_names;
using test::read_file;
using test::small_report;
using test::write_file;

// Milliseconds of a present-day clock reading; each test starts far above the ids issued by the
// tests before it, as ids only ever grow within one process.
int64_t fresh_millis() {
  static int64_t next = 2'100'000'000'000;
  next += 10'000'000;
  return next;
}

// Files of this process cannot grow beyond `bytes` while it lives: a write past that fails with
// EFBIG (also for root, to whom permissions are no obstacle).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

class HistoryStore : public ::testing::Test {
 protected:
  test::TempFolder temp;
  test::StubHandle app{temp.path() / "com.quarn.trovik"};
  fs::path history = temp.path() / "com.quarn.trovik" / "history";

  std::vector<report::ScanEntry> index() {
    auto entries = read_index(app);
    EXPECT_TRUE(entries.ok());
    return entries.ok() ? *entries : std::vector<report::ScanEntry>{};
  }

  // `count` entries with ids from `first_id` down, each with its scan file.
  void seed_index(int64_t first_id, size_t count) {
    fs::create_directories(history);
    std::vector<report::ScanEntry> entries;
    for (size_t i = 0; i < count; ++i) {
      std::string id = std::to_string(first_id - static_cast<int64_t>(i));
      entries.push_back(report::make_scan_entry(small_report("/r", 1), id, 1, true));
      write_file(history / (id + ".json"), report::report_to_json(small_report("/r", 1)));
    }
    write_file(history / "index.json", report::scan_entries_to_pretty_json(entries));
  }
};

// The history names repositories and their authors' addresses: with the common umask 022 the
// folders are made 0700 and the files 0600, and a history folder left open is closed again.
TEST_F(HistoryStore, TheHistoryIsReadableByItsUserAlone) {
  const mode_t old_mask = ::umask(022);
  auto mode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  auto entry = save_scan(app, small_report("/work/app", 1), true, FixedClock(fresh_millis()));
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(mode(history.parent_path()), 0700u);
  EXPECT_EQ(mode(history), 0700u);
  EXPECT_EQ(mode(history / (entry->id + ".json")), 0600u);
  EXPECT_EQ(mode(history / "index.json"), 0600u);
  EXPECT_EQ(mode(history.parent_path() / "history.lock"), 0600u);

  fs::permissions(history, fs::perms(0755));
  EXPECT_TRUE(read_index(app).ok());
  EXPECT_EQ(mode(history), 0700u);
  ::umask(old_mask);
}

TEST_F(HistoryStore, FirstSaveCreatesFolderAndWritesScanAndIndexBytes) {
  EXPECT_TRUE(index().empty());
  EXPECT_TRUE(fs::is_directory(history));  // a read creates the folder too

  int64_t millis = fresh_millis() + 123;
  FixedClock clock(millis);
  report::Report report = small_report("/work/app", 1);
  auto entry = save_scan(app, report, true, clock);
  ASSERT_TRUE(entry.ok()) << entry.error();

  const std::string id = std::to_string(millis);
  const std::string seconds = std::to_string(millis / 1000);
  EXPECT_EQ(entry->id, id);
  EXPECT_EQ(entry->scanned_at, millis / 1000);
  EXPECT_EQ(read_file(history / (id + ".json")), report::report_to_json(report));
  EXPECT_EQ(read_file(history / "index.json"), R"([
  {
    "id": ")" + id + R"(",
    "repoPath": "/work/app",
    "repoName": "app",
    "headBranch": "main",
    "scannedAt": )" + seconds + R"(,
    "analyzedCommits": 42,
    "codeOnly": true,
    "durationMs": 1250,
    "summary": {
      "trackedFiles": 1,
      "critical": 0,
      "high": 1,
      "medium": 0,
      "low": 0,
      "contributors": 3,
      "bugfixCommits": 0,
      "bugfixRatio": 0.0,
      "mergeCommits": 0,
      "conflictedMerges": 0,
      "testedChanges": 0,
      "measuredChanges": 0,
      "knowledgeRiskFiles": 0
    },
    "topHotspots": [
      {
        "path": "src/file0.cpp",
        "severity": "critical",
        "riskScore": 90.0
      }
    ]
  }
])");
  // Nothing but the scan file and the index is left behind by the writes.
  EXPECT_EQ(file_names(history), (std::vector<std::string>{id + ".json", "index.json"}));
}

TEST_F(HistoryStore, EntryCopiesTheReportAndPreviewsItsFirstThreeFiles) {
  FixedClock clock(fresh_millis());
  for (size_t files : {0u, 2u, 5u}) {
    report::Report report = small_report("/work/app", files);
    auto entry = save_scan(app, report, false, clock);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(entry->top_hotspots.size(), std::min<size_t>(files, 3));
    for (size_t i = 0; i < entry->top_hotspots.size(); ++i) {
      EXPECT_EQ(entry->top_hotspots[i].path, report.files[i].path);
      EXPECT_EQ(entry->top_hotspots[i].risk_score, report.files[i].risk_score);
      EXPECT_EQ(entry->top_hotspots[i].severity, report.files[i].severity);
    }
    EXPECT_FALSE(entry->code_only);
    EXPECT_EQ(entry->summary, report.summary);
    EXPECT_EQ(entry->analyzed_commits, 42u);
    EXPECT_EQ(entry->duration_ms, 1250u);
    EXPECT_EQ(index().front(), *entry);
  }
}

TEST_F(HistoryStore, RepoNameIsTheLastNamedFolderOfEitherSeparator) {
  struct Case {
    const char* repo_path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\work\\app\\", "app"},
      {"C:/work/app", "app"},
      {"/home/ada/proj/", "proj"},
      {"/home/ada/proj", "proj"},
      {"mixed\\a/b\\", "b"},
      {"single", "single"},
      {"///", "///"},
      {"\\\\", "\\\\"},
      {"", ""},
  };
  FixedClock clock(fresh_millis());
  for (const Case& c : cases) {
    auto entry = save_scan(app, small_report(c.repo_path, 1), true, clock);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(entry->repo_name, c.name) << c.repo_path;
    EXPECT_EQ(entry->repo_path, c.repo_path);
  }
}

TEST_F(HistoryStore, SixtyFirstSaveDropsExactlyTheOldestScan) {
  int64_t start = fresh_millis();
  FixedClock clock(start);
  std::vector<std::string> ids;
  for (int i = 0; i < 61; ++i) {
    auto entry = save_scan(app, small_report("/r", 1), true, clock);
    ASSERT_TRUE(entry.ok()) << entry.error();
    ids.push_back(entry->id);
    clock.advance(std::chrono::milliseconds(7));
  }
  auto entries = index();
  ASSERT_EQ(entries.size(), 60u);
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(entries[i].id, ids[60 - i]);  // newest first
  EXPECT_FALSE(fs::exists(history / (ids[0] + ".json")));
  EXPECT_TRUE(fs::exists(history / (ids[1] + ".json")));
  EXPECT_EQ(file_names(history).size(), 61u);  // 60 scans and the index
}

TEST_F(HistoryStore, OverlongIndexIsCutToSixtyAtTheNextSave) {
  seed_index(1'000'099, 100);
  FixedClock clock(fresh_millis());
  auto entry = save_scan(app, small_report("/r", 1), true, clock);
  ASSERT_TRUE(entry.ok()) << entry.error();
  auto entries = index();
  ASSERT_EQ(entries.size(), 60u);
  EXPECT_EQ(entries[0].id, entry->id);
  EXPECT_EQ(entries[59].id, "1000041");
  for (int id = 1'000'000; id <= 1'000'040; ++id) {
    EXPECT_FALSE(fs::exists(history / (std::to_string(id) + ".json"))) << id;
  }
  EXPECT_TRUE(fs::exists(history / "1000041.json"));
  EXPECT_EQ(file_names(history).size(), 61u);
}

TEST_F(HistoryStore, DroppingAnEntryKeepsAFileThatAKeptEntryStillNames) {
  seed_index(2'000'059, 60);
  // The oldest entry names the same file as the newest one.
  auto entries = index();
  entries[59].id = "2000059";
  write_file(history / "index.json", report::scan_entries_to_pretty_json(entries));
  FixedClock clock(fresh_millis());
  ASSERT_TRUE(save_scan(app, small_report("/r", 1), true, clock).ok());
  EXPECT_TRUE(fs::exists(history / "2000059.json"));
  EXPECT_TRUE(load_scan(app, "2000059").ok());
}

TEST_F(HistoryStore, SavesInOneMillisecondKeepBothScans) {
  FixedClock clock(fresh_millis());
  auto first = save_scan(app, small_report("/first", 1), true, clock);
  auto second = save_scan(app, small_report("/second", 1), true, clock);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(std::stoll(second->id), std::stoll(first->id) + 1);
  EXPECT_EQ(load_scan(app, first->id)->repo_path, "/first");
  EXPECT_EQ(load_scan(app, second->id)->repo_path, "/second");
  EXPECT_EQ(index().size(), 2u);
}

TEST_F(HistoryStore, ConcurrentSavesLoseNoEntry) {
  constexpr int kThreads = 4;
  constexpr int kSaves = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        auto saved = save_scan(app, small_report("/t" + std::to_string(t), 1), true);
        EXPECT_TRUE(saved.ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  auto entries = index();
  ASSERT_EQ(entries.size(), size_t{kThreads * kSaves});
  std::set<std::string> ids;
  for (const auto& e : entries) {
    ids.insert(e.id);
    EXPECT_TRUE(fs::exists(history / (e.id + ".json")));
  }
  EXPECT_EQ(ids.size(), entries.size());
}

TEST_F(HistoryStore, UnreadableIndexReadsAsEmptyAndIsReplacedByTheNextChange) {
  for (const char* text : {"", "not json", "{}", "[1]", "[{\"id\": \"1\"}]", "[] trailing"}) {
    fs::create_directories(history);
    write_file(history / "index.json", text);
    write_file(history / "5.json", "kept");
    EXPECT_TRUE(index().empty()) << text;
  }
  FixedClock clock(fresh_millis());
  auto entry = save_scan(app, small_report("/r", 1), true, clock);
  ASSERT_TRUE(entry.ok());
  ASSERT_EQ(index().size(), 1u);
  EXPECT_EQ(read_file(history / "5.json"), "kept");
}

TEST_F(HistoryStore, LoadReadsTheFileNamedByTheIdsDigits) {
  fs::create_directories(history);
  report::Report report = small_report("/r", 2);
  write_file(history / "123.json", report::report_to_json(report));
  write_file(history / ".json", report::report_to_json(small_report("/digitless", 0)));

  EXPECT_EQ(load_scan(app, "12a3").value(), report);
  EXPECT_EQ(load_scan(app, "123").value(), report);
  EXPECT_EQ(load_scan(app, "abc")->repo_path, "/digitless");
  EXPECT_EQ(scan_id_digits("1٣2x"), "12");  // only ASCII digits count

  EXPECT_EQ(load_scan(app, "999").error(), "This scan is no longer stored.");
  fs::remove(history / ".json");
  EXPECT_EQ(load_scan(app, "").error(), "This scan is no longer stored.");
  write_file(history / "7.json", "{}");
  EXPECT_EQ(load_scan(app, "7").error(),
            "Stored scan is unreadable: missing field `repoPath` at line 1 column 2");
}

// The command's answer: the stored bytes themselves when the store wrote them, the Report written
// again when the file holds it in any other readable form, and load_scan's errors.
TEST_F(HistoryStore, LoadAsJsonHandsOnTheStoredTextOrWritesTheReportAgain) {
  fs::create_directories(history);
  const report::Report report = small_report("/r/\xC3\xBCn\"i\"", 3);
  const std::string written = report::report_to_json(report);
  struct Case {
    const char* what;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"as the store writes it", written},
      {"indented", report::record_to_json(report, true)},
      {"with a member the Report does not have", "{\"extra\":[1,2]," + written.substr(1)},
  };
  for (const Case& c : cases) {
    write_file(history / "5.json", c.stored);
    auto answer = load_scan_json(app, "5");
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
    EXPECT_EQ(*answer, written) << c.what;
  }
  EXPECT_EQ(load_scan_json(app, "6").error(), "This scan is no longer stored.");
  write_file(history / "7.json", "{\"repoPath\":1}");
  EXPECT_EQ(load_scan_json(app, "7").error(),
            "Stored scan is unreadable: invalid type: integer `1`, expected a string at line 1 "
            "column 13");
}

TEST_F(HistoryStore, DeleteRemovesEveryMatchingEntryAndTheFile) {
  seed_index(3'000'002, 3);
  auto entries = index();
  entries.push_back(entries[1]);  // listed twice
  write_file(history / "index.json", report::scan_entries_to_pretty_json(entries));

  ASSERT_TRUE(delete_scan(app, "3000001").ok());
  auto left = index();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, "3000002");
  EXPECT_EQ(left[1].id, "3000000");
  EXPECT_FALSE(fs::exists(history / "3000001.json"));

  // An id the index does not list: the index is rewritten unchanged and the call succeeds.
  std::string before = read_file(history / "index.json");
  ASSERT_TRUE(delete_scan(app, "42").ok());
  EXPECT_EQ(read_file(history / "index.json"), before);
}

// Clearing leaves none of the history's scans, listed or not (one that no entry names may hold
// paths and addresses the user can no longer see), nor the temporaries of interrupted writes;
// files of other names stay.
TEST_F(HistoryStore, ClearRemovesEveryScanFileAndWritesAnEmptyIndex) {
  EXPECT_TRUE(clear_scans(app).ok());
  EXPECT_EQ(read_file(history / "index.json"), "[]");

  seed_index(4'000'001, 2);
  write_file(history / "77.json", "not listed");
  write_file(history / "78.json.tmp-12-0", "{\"repoPath\"");
  write_file(history / "index.json.tmp-12-1", "[");
  write_file(history / "77.md", "mine");
  write_file(history / "77.json.tmp-x", "mine");
  write_file(history / ".json", "mine");
  ASSERT_TRUE(clear_scans(app).ok());
  EXPECT_EQ(read_file(history / "index.json"), "[]");
  EXPECT_EQ(file_names(history),
            (std::vector<std::string>{".json", "77.json.tmp-x", "77.md", "index.json"}));

  // A damaged index is no reason to keep anything when the user asks to clear.
  write_file(history / "index.json", "[{\"id\": ");
  write_file(history / "79.json", "listed once");
  ASSERT_TRUE(clear_scans(app).ok());
  EXPECT_FALSE(fs::exists(history / "79.json"));
}

TEST_F(HistoryStore, FolderErrorsReachEveryOperation) {
  FixedClock clock(fresh_millis());
  report::Report report = small_report("/r", 1);

  app.data_dir_error = "HOME is not set";
  const std::string no_dir = "No app data directory: HOME is not set";
  EXPECT_EQ(read_index(app).error(), no_dir);
  EXPECT_EQ(save_scan(app, report, true, clock).error(), no_dir);
  EXPECT_EQ(load_scan(app, "1").error(), no_dir);
  EXPECT_EQ(delete_scan(app, "1").error(), no_dir);
  EXPECT_EQ(clear_scans(app).error(), no_dir);

  // The data folder is a plain file, so history/ cannot be made inside it.
  app.data_dir_error.clear();
  write_file(temp.path() / "com.quarn.trovik", "");
  const std::string cannot = "Could not create '" + history.string() + "': Not a directory";
  EXPECT_EQ(read_index(app).error(), cannot);
  EXPECT_EQ(save_scan(app, report, true, clock).error(), cannot);
  EXPECT_EQ(load_scan(app, "1").error(), cannot);
  EXPECT_EQ(write_index(app, {}).error(), cannot);
}

TEST_F(HistoryStore, WriteFailuresLeaveWhatTheyMust) {
  FixedClock clock(fresh_millis());
  std::string id = std::to_string(clock.now_unix_millis());
  seed_index(5'000'000, 1);
  std::string index_before = read_file(history / "index.json");

  // The scan file cannot be written in full: nothing else changes, and no part of it stays.
  {
    FileSizeLimit limit(100);
    auto failed = save_scan(app, small_report("/r", 1), true, clock);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Could not save scan: File too large");
  }
  EXPECT_EQ(read_file(history / "index.json"), index_before);
  EXPECT_EQ(file_names(history), (std::vector<std::string>{"5000000.json", "index.json"}));

  // The index cannot be replaced: the new scan file stays, and so does a deleted scan's file.
  fs::remove(history / "index.json");
  fs::create_directory(history / "index.json");
  fs::create_directory(history / "index.json" / "blocker");
  auto unindexed = save_scan(app, small_report("/r", 1), true, clock);
  ASSERT_FALSE(unindexed.ok());
  EXPECT_EQ(unindexed.error().rfind("Could not write scan index: ", 0), 0u) << unindexed.error();
  std::vector<std::string> scans{"5000000.json", id + ".json"};
  std::sort(scans.begin(), scans.end());
  EXPECT_EQ(file_names(history), scans);
  EXPECT_FALSE(delete_scan(app, "5000000").ok());
  EXPECT_TRUE(fs::exists(history / "5000000.json"));
}

TEST_F(HistoryStore, ASaveNeverTakesANameThatIsInUse) {
  struct Case {
    const char* what;
    std::function<void(const std::string& taken)> take;
  };
  const Case cases[] = {
      {"a scan file the index does not list",
       [&](const std::string& taken) { write_file(history / (taken + ".json"), "not ours"); }},
      {"a folder",
       [&](const std::string& taken) { fs::create_directory(history / (taken + ".json")); }},
      {"an entry whose file is gone",
       [&](const std::string& taken) {
         auto entry = report::make_scan_entry(small_report("/gone", 1), taken, 1, true);
         write_file(history / "index.json", report::scan_entries_to_pretty_json({entry}));
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(history);
    fs::create_directories(history);
    const int64_t millis = fresh_millis();
    const std::string taken = std::to_string(millis);
    c.take(taken);
    FixedClock clock(millis);
    auto entry = save_scan(app, small_report("/new", 1), true, clock);
    ASSERT_TRUE(entry.ok()) << c.what << ": " << entry.error();
    EXPECT_EQ(entry->id, std::to_string(millis + 1)) << c.what;
    EXPECT_EQ(load_scan(app, entry->id)->repo_path, "/new") << c.what;
    EXPECT_EQ(index().front().id, entry->id) << c.what;
    // What held the name is left as it was.
    if (fs::is_regular_file(history / (taken + ".json"))) {
      EXPECT_EQ(read_file(history / (taken + ".json")), "not ours") << c.what;
    }
  }
}

TEST_F(HistoryStore, AnEntryThatDoesNotReadCostsNoOtherEntry) {
  fs::create_directories(history);
  auto first = report::make_scan_entry(small_report("/first", 1), "1001", 1, true);
  auto bad = report::make_scan_entry(small_report("/MARKER", 1), "1002", 1, true);
  auto last = report::make_scan_entry(small_report("/last", 1), "1003", 1, true);
  std::string text = report::scan_entries_to_pretty_json({first, bad, last});
  // A folder name that is not UTF-8, as earlier versions wrote it, and an entry lacking keys.
  text.replace(text.find("/MARKER"), 7, "/caf\xE9");
  text.insert(text.rfind(']'), ",\n  {\"id\": \"1004\"}");
  write_file(history / "index.json", text);

  EXPECT_EQ(index(), (std::vector<report::ScanEntry>{first, last}));

  // The next change keeps them; what it cannot read it cannot keep.
  FixedClock clock(fresh_millis());
  auto saved = save_scan(app, small_report("/new", 1), true, clock);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(index(), (std::vector<report::ScanEntry>{*saved, first, last}));
}

TEST_F(HistoryStore, SpecialFilesInPlaceOfHistoryFilesReadAsMissing) {
  fs::create_directories(history);
  ASSERT_EQ(::mkfifo((history / "7.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", history / "8.json");
  for (const char* id : {"7", "8"}) {
    EXPECT_EQ(load_scan(app, id).error(), "This scan is no longer stored.") << id;
  }

  ASSERT_EQ(::mkfifo((history / "index.json").c_str(), 0600), 0);
  EXPECT_TRUE(index().empty());
  fs::remove(history / "index.json");
  fs::create_symlink("/dev/zero", history / "index.json");
  EXPECT_TRUE(index().empty());

  // A save replaces such an index with a real one.
  FixedClock clock(fresh_millis());
  auto saved = save_scan(app, small_report("/r", 1), true, clock);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(index(), std::vector<report::ScanEntry>{*saved});
}

// An index cut short (here in the middle of its second entry) loses the entries it no longer
// holds, never their scans: the next save takes every whole scan file back into the index, its
// entry made again from its report at its place by id, and so does every save after it. A scan
// file that does not read stays where it is, and nothing of another name is touched.
TEST_F(HistoryStore, ADamagedIndexCostsNoWholeScan) {
  const int64_t millis = fresh_millis();
  // The oldest scan, analysed with codeOnly false: its files, not all code, say so again.
  report::Report mixed = small_report("/repos/mixed", 2);
  mixed.files[1].kind = report::FileKind::docs;
  auto mixed_entry = save_scan(app, mixed, false, FixedClock(millis - 5000));
  ASSERT_TRUE(mixed_entry.ok()) << mixed_entry.error();
  std::vector<report::ScanEntry> saved;  // oldest first
  for (int i = 0; i < 4; ++i) {
    auto entry = save_scan(app, small_report("/repos/" + std::to_string(i), 3), true,
                           FixedClock(millis + 1000 * i));
    ASSERT_TRUE(entry.ok()) << entry.error();
    saved.push_back(*entry);
  }

  const std::string whole = read_file(history / "index.json");
  const size_t second = whole.find("\"id\"", whole.find("\"id\"") + 1);
  write_file(history / "index.json", whole.substr(0, second + 20));
  write_file(history / "17.json", "{\"repoPath\": \"/cut");
  write_file(history / "notes.json.txt", "mine");
  ASSERT_EQ(index().size(), 1u);  // the newest entry alone still reads

  for (int later = 0; later < 2; ++later) {
    auto next = save_scan(app, small_report("/repos/new" + std::to_string(later), 1), true,
                          FixedClock(millis + 10'000 + later));
    ASSERT_TRUE(next.ok()) << next.error();
    saved.push_back(*next);
    std::vector<report::ScanEntry> expected(saved.rbegin(), saved.rend());
    expected.push_back(*mixed_entry);
    EXPECT_EQ(index(), expected) << "after save " << later;
    EXPECT_EQ(read_file(history / "17.json"), "{\"repoPath\": \"/cut");
    EXPECT_EQ(read_file(history / "notes.json.txt"), "mine");
  }
}

// A change waits for another's only so long: the lock held by another holder (here another
// description of the file, as another process holds it) costs a bounded wait and a sentence that
// says so; a thread of this process holding it keeps the others out as well.
TEST_F(HistoryStore, AHeldLockCostsABoundedWaitAndASentence) {
  ASSERT_TRUE(read_index(app).ok());
  UniqueFd other(::open((temp.path() / "com.quarn.trovik" / "history.lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(other.valid());
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  const auto started = std::chrono::steady_clock::now();
  auto refused = lock_history(app, std::chrono::milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kHistoryInUse);
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(3));
  ::flock(other.get(), LOCK_UN);

  auto held = lock_history(app, std::chrono::milliseconds(200));
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_TRUE(held->across_processes());
  std::thread([&] {
    auto busy = lock_history(app, std::chrono::milliseconds(100));
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error(), kHistoryInUse);
  }).join();
}

// Starts the save worker (see history_save_worker.cpp) with its output going to `out`.
pid_t spawn_save_worker(std::vector<std::string> worker_args, const fs::path& out) {
  worker_args.insert(worker_args.begin(), QUARN_HISTORY_SAVE_WORKER);
  return quarn::test::spawn_program(std::move(worker_args), out);
}

// Runs the save worker in `count` processes at once, each saving `saves` scans with a clock
// standing at `millis`; returns each process's lines "ID REPO_PATH".
std::vector<std::string> save_from_processes(const fs::path& data_dir, const fs::path& out_dir,
                                             int count, int saves, int64_t millis) {
  std::vector<pid_t> pids;
  for (int p = 0; p < count; ++p) {
    pids.push_back(spawn_save_worker(
        {data_dir.string(), std::to_string(saves), "p" + std::to_string(p), std::to_string(millis)},
        out_dir / ("worker-" + std::to_string(p))));
  }
  std::vector<std::string> lines;
  for (int p = 0; p < count; ++p) {
    int status = quarn::test::wait_for_exit(pids[p]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << p;
    std::istringstream out(read_file(out_dir / ("worker-" + std::to_string(p))));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
  }
  return lines;
}

// A save whose process is killed while it writes the scan file (at a chosen size, as a signal
// would end it part-way) leaves no scan file cut short under a scan's name; the next save removes
// what it left (a temporary), and leaves a scan file an earlier version left cut short alone.
TEST_F(HistoryStore, ASaveCutOffPartWayLeavesNoCutScanAndTheNextSaveRemovesItsRest) {
  seed_index(6'000'000, 1);
  const std::string index_before = read_file(history / "index.json");
  const int64_t millis = fresh_millis();
  const std::string cut_id = std::to_string(millis);
  const size_t whole = report::report_to_json(small_report("/cut/0", 40)).size();
  test::TempFolder outputs;
  pid_t worker = spawn_save_worker(
      {(temp.path() / "com.quarn.trovik").string(), "1", "cut", cut_id, std::to_string(whole / 2)},
      outputs.path() / "worker");
  int status = quarn::test::wait_for_exit(worker);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  EXPECT_EQ(read_file(history / "index.json"), index_before);
  EXPECT_FALSE(fs::exists(history / (cut_id + ".json")));
  std::vector<std::string> names = file_names(history);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].rfind(cut_id + ".json.tmp-", 0), 0u) << names[0];
  EXPECT_EQ(fs::file_size(history / names[0]), whole / 2);

  // What else may lie there: an earlier version's scan file cut short, which no entry names, and
  // files of other names, which are not the history's to remove.
  write_file(history / "5999999.json", "{\"repoPath\": \"/cut");
  write_file(history / "notes.txt", "mine");
  write_file(history / "6000000.md", "mine");
  write_file(history / "index.json.bak", "mine");
  fs::create_directory(history / "42.json");
  FixedClock clock(fresh_millis());
  auto saved = save_scan(app, small_report("/r", 1), true, clock);
  ASSERT_TRUE(saved.ok()) << saved.error();
  std::vector<std::string> expected{"5999999.json",     "6000000.json",   "6000000.md",
                                    "index.json",       "index.json.bak", "notes.txt",
                                    saved->id + ".json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(file_names(history), expected);
  EXPECT_TRUE(fs::is_directory(history / "42.json"));
}

TEST_F(HistoryStore, SavesFromManyProcessesAtOnceAreAllKept) {
  constexpr int kProcesses = 16;
  constexpr int kSaves = 4;
  test::TempFolder outputs;
  std::vector<std::string> lines = save_from_processes(
      temp.path() / "com.quarn.trovik", outputs.path(), kProcesses, kSaves, fresh_millis());
  ASSERT_EQ(lines.size(), size_t{kProcesses * kSaves});
  std::map<std::string, std::string> saved;  // id -> repository path
  for (const std::string& line : lines) {
    size_t space = line.find(' ');
    saved[line.substr(0, space)] = line.substr(space + 1);
  }
  EXPECT_EQ(saved.size(), lines.size()) << "two saves were given one id";

  // 64 saves: the index keeps the newest 60, each naming its own scan, and the four it dropped
  // have their files removed.
  auto entries = index();
  ASSERT_EQ(entries.size(), kMaxStoredScans);
  std::set<std::string> listed;
  for (const report::ScanEntry& e : entries) {
    listed.insert(e.id);
    ASSERT_EQ(saved.count(e.id), 1u) << e.id;
    EXPECT_EQ(e.repo_path, saved[e.id]);
    auto stored = load_scan(app, e.id);
    ASSERT_TRUE(stored.ok()) << e.id << ": " << stored.error();
    EXPECT_EQ(stored->repo_path, saved[e.id]);
  }
  EXPECT_EQ(listed.size(), kMaxStoredScans);
  EXPECT_EQ(file_names(history).size(), kMaxStoredScans + 1);  // the scans and the index
}

}  // namespace
}  // namespace quarn::desktop
