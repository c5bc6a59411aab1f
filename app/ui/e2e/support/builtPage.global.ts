// Builds the interface once for the whole run: every test file that brings its own stand-in shell
// serves this one build (QUARN_UI_BUILT) instead of building its own.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildPage } from './staticPage';

export default async function setup(): Promise<() => void> {
  const out = mkdtempSync(join(tmpdir(), 'quarn-ui-dist-'));
  await buildPage(out);
  process.env.QUARN_UI_BUILT = out;
  return () => rmSync(out, { recursive: true, force: true });
}
