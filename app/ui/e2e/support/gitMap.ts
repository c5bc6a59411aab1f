// The 36 files a report of git/git draws on its map, with their changes and scores: long and short
// names, deep folders, names alike but for their ends, extensions from ".c" to ".bash".
import type { FileMetrics } from '../../src/app/records';
import { makeFile } from './reportFixture';

const FILES: [string, number, number][] = [
  ['Makefile', 2355, 80.2],
  ['diff.c', 1193, 72.5],
  ['revision.c', 779, 68.4],
  ['setup.c', 428, 67.6],
  ['refs.c', 1082, 67.4],
  ['sequencer.c', 766, 66.0],
  ['builtin/log.c', 431, 65.2],
  ['read-cache.c', 618, 64.2],
  ['gitweb/gitweb.perl', 713, 63.4],
  ['contrib/completion/git-completion.bash', 831, 62.2],
  ['t/t4014-format-patch.sh', 170, 62.1],
  ['config.c', 677, 62.0],
  ['builtin/pack-objects.c', 497, 61.9],
  ['object-file.c', 291, 60.5],
  ['git-svn.perl', 569, 60.2],
  ['dir.c', 518, 59.9],
  ['commit.c', 522, 59.8],
  ['remote.c', 471, 59.7],
  ['builtin/fetch.c', 469, 59.5],
  ['t/test-lib.sh', 555, 59.3],
  ['git.c', 570, 58.9],
  ['http.c', 384, 58.8],
  ['builtin/submodule--helper.c', 408, 58.7],
  ['builtin/gc.c', 336, 58.5],
  ['builtin/checkout.c', 452, 58.0],
  ['log-tree.c', 318, 57.2],
  ['git-compat-util.h', 441, 57.0],
  ['transport.c', 410, 56.9],
  ['git-send-email.perl', 385, 56.8],
  ['wt-status.c', 417, 56.6],
  ['apply.c', 315, 56.3],
  ['packfile.c', 341, 56.3],
  ['builtin/commit.c', 444, 56.1],
  ['submodule.c', 401, 56.0],
  ['unpack-trees.c', 417, 55.9],
  ['compat/mingw.c', 298, 55.7],
];

export function gitMapFiles(): FileMetrics[] {
  return FILES.map(([path, changes, riskScore]) =>
    makeFile(path, { changes, riskScore, severity: riskScore >= 70 ? 'critical' : 'high' }),
  );
}
