// A report that looks like one of a real project, for pictures and layout checks: nested paths
// of every length, all severities and trends, couplings, authors and a long recommendation.
import type { FileMetrics, Severity, Trend } from '../../src/app/records';
import { BUCKET_STARTS, HISTORY_START, makeFile, makeReport } from './reportFixture';

const PATHS = [
  'src/server/replication/replica_sync.c',
  'src/server/cluster.c',
  'src/networking.c',
  'src/modules/scripting/lua/eval_engine_with_a_rather_long_name.c',
  'src/db.c',
  'src/config.c',
  'src/t_stream.c',
  'src/aof.c',
  'src/rdb.c',
  'src/sentinel.c',
  'deps/hiredis/async.c',
  'src/server.h',
  'src/object.c',
  'src/module.c',
  'src/util.c',
  'src/blocked.c',
  'tests/unit/type/stream.tcl',
  'src/redis-cli.c',
  'src/acl.c',
  'src/multi.c',
  'src/expire.c',
  'src/latency.c',
  'utils/create-cluster/create-cluster',
  'src/ziplist.c',
  'src/quicklist.c',
  'src/listpack.c',
  'src/dict.c',
  'src/sds.c',
  'src/zmalloc.c',
  'src/anet.c',
  'README.md',
  'redis.conf',
  'src/Makefile',
  'src/ae.c',
  'src/bio.c',
  'src/crc64.c',
  'src/geo.c',
  'src/hyperloglog.c',
  'src/lazyfree.c',
  'src/sort.c',
];

const SEVERITY: Severity[] = ['critical', 'critical', 'high', 'high', 'high', 'medium'];
const TRENDS: Trend[] = ['rising', 'stable', 'cooling', 'dormant'];

export function realisticReport() {
  const files: FileMetrics[] = PATHS.map((path, i) => {
    const changes = Math.max(1, Math.round(420 / (1 + i * 0.45)));
    return makeFile(path, {
      kind: path.endsWith('.md') ? 'docs' : path.endsWith('.conf') ? 'config' : path.startsWith('tests/') ? 'test' : 'code',
      changes,
      bugfixes: Math.round(changes * 0.22),
      conflicts: i % 3 === 0 ? Math.round(changes * 0.05) : 0,
      authors: 3 + ((i * 7) % 40),
      lines: 400 + ((i * 977) % 9000),
      maxNesting: 3 + (i % 7),
      decisions: 40 + ((i * 131) % 900),
      worstFunction: { name: i === 3 ? 'evalGenericCommandWithAVeryLongFunctionName' : `process${i}Command`, lines: 120 + i, decisions: 20 + i },
      riskScore: Math.round((92 - i * 2.1) * 10) / 10,
      severity: SEVERITY[i] ?? (i < 18 ? 'medium' : 'low'),
      trend: TRENDS[i % 4],
      trendRatio: 1.8,
      activity: BUCKET_STARTS.map((_, b) => ((b * 7 + i * 3) % 11) * (1 + (i % 3))),
      pressure: BUCKET_STARTS.map((_, b) => Math.max(0, 20 + b * 3 - i + ((b * 5) % 9))),
      couplings: [
        { path: 'src/server.h', together: Math.round(changes * 0.4), strength: 0.41 },
        { path: 'src/server/replication/replica_sync_helpers_for_the_long_path.h', together: 12, strength: 0.18 },
      ],
      topAuthors: [
        { author: 'antirez@example.com', changes: Math.round(changes * 0.5), share: 0.5 },
        { author: 'oran.agra.with.a.long.address@example.com', changes: Math.round(changes * 0.3), share: 0.3 },
        { author: 'yossi@example.com', changes: Math.round(changes * 0.2), share: 0.2 },
      ],
      testedChanges: Math.round(changes * 0.08),
      testCochange: 0.08,
      hasDedicatedTest: i % 2 === 0,
      ownership: i === 0 ? { owner: 'antirez@example.com', share: 0.82, lastSeen: HISTORY_START, silentDays: 420 } : null,
      reasons: [
        { kind: 'churn', text: `Changed in ${changes} commits, more than 95% of files.`, impact: 1 },
        { kind: 'fixes', text: 'About a fifth of its changes were bug fixes.', impact: 0.6 },
        { kind: 'complexity', text: 'Deeply nested code with many branch points.', impact: 0.4 },
      ],
      recommendations: [
        'Split the replication handshake out of this file; its functions change apart from the rest.',
        'Add a test that exercises the partial resynchronisation path before the next change.',
      ],
    });
  });
  return makeReport(files, {
    repoPath: '/home/ada/src/projects/in-memory-data-store-with-a-long-folder-name',
    headBranch: 'unstable',
    analyzedCommits: 12842,
    ignoreRules: 4,
    durationMs: 8420,
    summary: {
      trackedFiles: 1620,
      contributors: 713,
      bugfixCommits: 2311,
      bugfixRatio: 0.18,
      mergeCommits: 1422,
      conflictedMerges: 211,
      testedChanges: 4200,
      measuredChanges: 21000,
      knowledgeRiskFiles: 37,
    },
  });
}

// Files with long unbroken names, as real histories have them now and then: a 255-character file
// name, a deep folder, a file beside the repository root, a function name of 300 characters, and
// reasons, recommendations, couplings and authors that name them. Among the short paths,
// `lib/request.js`, whose folder is shorter than a file name beside it.
export function longNamesReport() {
  const longName = `${'x'.repeat(251)}.cpp`;
  const deepFolder = `${Array.from({ length: 12 }, (_, i) => `module_${i}_with_a_long_folder_name`).join('/')}/`;
  const longFunction = `handle${'VeryLongFunctionNamePart'.repeat(12)}`.slice(0, 300);
  const paths = [
    `src/${longName}`,
    `${deepFolder}index.ts`,
    longName,
    'lib/request.js',
    `lib/${'request_handler_for_the_public_api'.repeat(3)}.js`,
    'a/b.c',
  ];
  const files = paths.map((path, i) =>
    makeFile(path, {
      riskScore: 90 - i * 7,
      severity: i < 2 ? 'critical' : i < 4 ? 'high' : 'medium',
      worstFunction: { name: longFunction, lines: 412, decisions: 97 },
      couplings: [{ path: paths[(i + 1) % paths.length], together: 9, strength: 0.4 }],
      topAuthors: [{ author: `${'someone.with.a.very.long.address'.repeat(3)}@example.com`, changes: 9, share: 0.9 }],
      reasons: [{ kind: 'churn', text: `Changed together with ${paths[(i + 2) % paths.length]} in most commits.`, impact: 1 }],
      recommendations: [`Split ${longFunction}() out of ${path} before the next change.`],
    }),
  );
  return makeReport(files, { repoPath: `/home/ada/src/${'r'.repeat(255)}`, headBranch: `feature/${'b'.repeat(200)}` });
}
