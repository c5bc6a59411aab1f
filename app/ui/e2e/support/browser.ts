// Debian's chromium, headless, with a fresh profile, as the tests look at pages.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export interface Browser {
  page: Page;
  context: BrowserContext;
  close(): Promise<void>;
}

// How every test starts chromium.
export const CHROMIUM = {
  executablePath: process.env.QUARN_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
};

// Headless chromium hides scroll bars; the desktop window's web engine draws them (11 px wide,
// from the theme) and they take room from what they scroll. Layout checks run both ways.
export function chromiumOptions(options: { scrollbars?: boolean } = {}) {
  return options.scrollbars ? { ...CHROMIUM, ignoreDefaultArgs: ['--hide-scrollbars'] } : CHROMIUM;
}

export async function openBrowser(
  size = { width: 1280, height: 820 },
  options: { scrollbars?: boolean } = {},
): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'quarn-chromium-'));
  const context = await chromium.launchPersistentContext(profile, { ...chromiumOptions(options), viewport: size });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    page,
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The page's window as tests reach into it from page scripts: the shell's message channel.
export interface ShellWindow {
  webkit: { messageHandlers: { quarn: { postMessage(message: string): Promise<string> } } };
}
