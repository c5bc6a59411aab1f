// The types of findings.mjs, for the window's browser tests (TypeScript).
import type { Page } from 'playwright-core';

export function accessibilityFindings(page: Page, options?: { within?: string; exempt?: Set<string> }): Promise<string[]>;
