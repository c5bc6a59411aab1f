// Pure helpers of the interface, without a browser.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // A guard against a test that hangs, not a measure: a busy machine must not fail a test.
    testTimeout: 60_000,
  },
});
