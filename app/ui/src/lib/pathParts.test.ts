import { expect, test } from 'vitest';
import { namesCutAtTheirEnd, narrowReadings, pathParts, readingsByCodePoint } from './pathParts';

test.each([
  ['revision.c', '', 'revis', 'ion.c'],
  ['src/server.h', 'src/', 'ser', 'ver.h'],
  ['builtin/commit-graph.c', 'builtin/', 'commit-gr', 'aph.c'],
  ['t/t7004-tag.sh', 't/', 't7004-t', 'ag.sh'],
  ['Documentation/RelNotes/2.45.0.txt', 'Documentation/RelNotes/', '2.45.', '0.txt'],
  ['contrib/git-completion.bash', 'contrib/', 'git-completion', '.bash'],
  ['a/b/archive.tar.gz', 'a/b/', 'archive.t', 'ar.gz'],
  ['hooks/pre-commit.sample', 'hooks/', 'pre-commit.sam', 'ple'],
  ['Makefile', '', 'Makef', 'ile'],
  ['.gitignore', '', '.gitign', 'ore'],
  ['a.c', '', '', 'a.c'],
  ['ab.c', '', '', 'ab.c'],
  ['abcd.c', '', 'ab', 'cd.c'],
  ['dir/', 'dir/', '', ''],
  ['', '', '', ''],
  ['src/😀😀😀😀😀😀.c', 'src/', '😀😀😀', '😀😀😀.c'],
  ['evil\u202Egnp.js', '', 'evil\u202Eg', 'np.js'],
  ['evil\u202Egnp.c', '', 'evil\u202E', 'gnp.c'],
  ['ab\u200B.c', '', 'ab\u200B', '.c'],
])('pathParts(%j)', (path, folder, head, tail) => {
  expect(pathParts(path)).toEqual({ folder, head, tail });
  expect(folder + head + tail).toBe(path);
});

test('a name is cut at its end where its middle cut reads like another name and its end cut does not', () => {
  const paths = [
    'Documentation/RelNotes/2.44.0.adoc',
    'Documentation/RelNotes/2.45.0.adoc',
    'revision.c',
    'revision.h',
    'builtin/commit-graph.c',
    'builtin/commit-reach.c',
    // Alike either way: the middle cut, which keeps the extension.
    'a/Makefile.am',
    'b/Makefile.am',
    'src/db.c',
  ];
  expect([...namesCutAtTheirEnd(paths)]).toEqual(['Documentation/RelNotes/2.44.0.adoc', 'Documentation/RelNotes/2.45.0.adoc']);
  expect(namesCutAtTheirEnd([])).toEqual(new Set());
});

test('plain paths read in the narrowest cell as they read walked by code points', () => {
  const folders = ['', 't/', 'ab/', 'src/', 'a.b/', 'Documentation/RelNotes/'];
  const names = [''];
  for (const stem of ['a', 'ab', 'abc', 'abcd', 'abcdefg', 'abcdefgh', 'abcdefghijklmn', '.git', 'x.y']) {
    for (const extension of ['', '.c', '.sh', '.adoc', '.sample', '.']) names.push(stem + extension);
  }
  for (const folder of folders) {
    for (const name of names) {
      const path = folder + name;
      expect(narrowReadings(path), path).toEqual(readingsByCodePoint(path));
    }
  }
  // Beyond plain ASCII, the walk by code points decides.
  expect(narrowReadings('src/😀😀😀😀😀😀.c')).toEqual({ middle: '…/😀…😀😀😀.c', end: '…/😀😀😀😀😀😀…' });
});
