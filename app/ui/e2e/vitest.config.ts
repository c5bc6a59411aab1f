// The user interface in Debian's chromium, driven by playwright-core, against the UI test harness
// (the real dispatcher on the headless shell). QUARN_UI_HARNESS names the harness program.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['e2e/support/builtPage.global.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // expect.poll's own default (one second) is shorter than a frame can take on a busy 2-core
    // machine; the limit only bounds a failing check.
    expect: { poll: { timeout: 30_000 } },
    pool: 'forks',
    maxWorkers: 2,
    minWorkers: 1,
  },
});
