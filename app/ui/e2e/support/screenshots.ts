// Pictures of views to look at: saved only when QUARN_SCREENSHOT_DIR names a folder. Transitions
// are shown at their end: the picture is of the state, not of a moment on the way.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';

export async function saveScreenshot(page: Page, name: string): Promise<void> {
  const dir = process.env.QUARN_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`), animations: 'disabled' });
}
