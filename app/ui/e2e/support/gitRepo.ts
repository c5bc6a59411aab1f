// A small Git repository made for a test, with distinct commit times.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function makeRepository(files: Record<string, string[]>): string {
  const dir = mkdtempSync(join(tmpdir(), 'quarn-repo-'));
  const git = (args: string[], time?: number) =>
    execFileSync('git', args, {
      cwd: dir,
      env: {
        ...process.env,
        GIT_AUTHOR_NAME: 'Ada',
        GIT_AUTHOR_EMAIL: 'ada@example.com',
        GIT_COMMITTER_NAME: 'Ada',
        GIT_COMMITTER_EMAIL: 'ada@example.com',
        ...(time ? { GIT_AUTHOR_DATE: `${time} +0000`, GIT_COMMITTER_DATE: `${time} +0000` } : {}),
      },
    });
  git(['init', '-q', '-b', 'main']);
  let time = 1_700_000_000;
  const versions = Math.max(...Object.values(files).map((v) => v.length));
  for (let i = 0; i < versions; i++) {
    for (const [path, contents] of Object.entries(files)) {
      if (i < contents.length) writeFileSync(join(dir, path), contents[i]);
    }
    git(['add', '-A']);
    git(['commit', '-q', '-m', i === 0 ? 'start' : `fix: change ${i}`], (time += 3600));
  }
  return dir;
}
