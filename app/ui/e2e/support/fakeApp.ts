// One browser per test file with the page served from a fresh build; each test opens the page
// in a context of its own, with its own stand-in shell and a fake clock it can pause and move on.
import { chromium, type Browser, type Page } from 'playwright-core';
import { chromiumOptions } from './browser';
import { installFake, type Answer, type FakeShell } from './stubShell';
import { serveBuiltPage, type StaticPage } from './staticPage';

export const TIME_ZONE = 'America/New_York';
// 2024-03-01 12:00 UTC: the page's clock starts here in every test.
export const START_TIME = 1709294400000;

export interface FakeApp {
  page: Page;
  fake: FakeShell;
  // Stops the page's clock; from then on only `advance` moves it.
  pause(): Promise<void>;
  advance(ms: number): Promise<void>;
}

export class FakeAppHost {
  private browser: Browser | null = null;
  private served: StaticPage | null = null;
  private pages: Page[] = [];

  // `uiRoot`: the interface's folder to build, when not this one; `scrollbars`: shown, as the
  // desktop window draws them.
  constructor(private readonly options: { uiRoot?: string; scrollbars?: boolean } = {}) {}

  async start(): Promise<void> {
    this.served = await serveBuiltPage(this.options.uiRoot);
    // Each context below starts from a fresh profile.
    this.browser = await chromium.launch(chromiumOptions(this.options));
  }

  // `realClock` leaves the page's own timers and clocks alone, for measuring.
  async open(
    answers: Record<string, Answer | Answer[]>,
    size = { width: 1280, height: 820 },
    options: { realClock?: boolean } = {},
  ): Promise<FakeApp> {
    const context = await this.browser!.newContext({ viewport: size, timezoneId: TIME_ZONE });
    const page = await context.newPage();
    this.pages.push(page);
    if (!options.realClock) await page.clock.install({ time: START_TIME });
    const fake = await installFake(page, { answers });
    await page.goto(this.served!.url);
    return {
      page,
      fake,
      pause: async () => page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000),
      advance: (ms) => page.clock.runFor(ms),
    };
  }

  async closePages(): Promise<void> {
    for (const page of this.pages.splice(0)) await page.context().close();
  }

  async stop(): Promise<void> {
    await this.browser?.close();
    await this.served?.close();
  }
}
