import { expect, test } from 'vitest';
import { exportFileName, notARepositoryText } from './texts';

test.each([
  ['/home/ada/work/engine', 'engine-hotspots.md'],
  ['/home/ada/work/engine/', 'engine-hotspots.md'],
  ['C:\\Users\\ada\\proj', 'proj-hotspots.md'],
  ['C:\\Users\\ada\\proj\\\\', 'proj-hotspots.md'],
  ['/', 'report-hotspots.md'],
  ['', 'report-hotspots.md'],
])('the export of %j is offered as %j', (repoPath, name) => {
  expect(exportFileName(repoPath)).toBe(name);
});

test('a folder without a repository is named between straight quotes', () => {
  expect(notARepositoryText('/x')).toBe('There is no Git repository in "/x".');
});
