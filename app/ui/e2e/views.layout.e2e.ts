// The overview, scans and account views over a long history (60 scans of 8 repositories) at the
// window's first size and at its smallest, with scroll bars hidden and shown (as the desktop
// window draws them): nothing wider than its column, no figure cut off, no two parts of a row on
// top of each other. With QUARN_SCREENSHOT_DIR set, each view is also saved as a picture to look
// at.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { fakeShellSuite } from './support/fakeShell';
import { manyScans } from './support/scans';
import { saveScreenshot } from './support/screenshots';

const NOW = 1_750_000_000;
const SIZES = [
  { width: 1280, height: 820 },
  { width: 900, height: 600 },
];

const MODES = [
  { label: 'hidden', suffix: '', suite: fakeShellSuite(NOW) },
  { label: 'shown', suffix: '-scrollbars', suite: fakeShellSuite(NOW, undefined, { scrollbars: true }) },
];

// What the page shows that does not fit: elements outside their view's column, parts of a fixed
// size that are cut, and neighbours within a row that overlap.
function layoutFaults(page: Page, fixed: string[], rows: string[]) {
  return page.evaluate(
    ([fixedSelectors, rowSelectors]) => {
      const faults: string[] = [];
      const name = (element: Element) => `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
      if (document.documentElement.scrollWidth > window.innerWidth) faults.push('the page scrolls sideways');
      for (const column of document.querySelectorAll('.scroll-column')) {
        const box = column.getBoundingClientRect();
        if (column.scrollWidth > column.clientWidth) faults.push(`${name(column)} is wider than its space`);
        for (const element of column.querySelectorAll('*')) {
          const rect = element.getBoundingClientRect();
          if (rect.width === 0 && rect.height === 0) continue;
          if (rect.left < box.left - 0.5 || rect.right > box.right + 0.5) faults.push(`${name(element)} leaves its column`);
        }
      }
      // Cut: its text is wider than its box, or the box sticks out of the one holding it.
      for (const selector of fixedSelectors) {
        for (const element of document.querySelectorAll(selector)) {
          const rect = element.getBoundingClientRect();
          const holder = element.parentElement!.getBoundingClientRect();
          const outside = rect.left < holder.left - 0.5 || rect.right > holder.right + 0.5;
          if (element.scrollWidth > element.clientWidth + 0.5 || outside) {
            faults.push(`${name(element)} is cut: ${element.textContent}`);
          }
        }
      }
      for (const selector of rowSelectors) {
        for (const row of document.querySelectorAll(selector)) {
          // Words for assistive technology alone take no room.
          const parts = [...row.children]
            .filter((child) => !child.matches('.spoken'))
            .map((child) => child.getBoundingClientRect())
            .filter((rect) => rect.width > 0);
          for (let i = 1; i < parts.length; i++) {
            if (parts[i].left < parts[i - 1].right - 0.5) faults.push(`parts of ${name(row)} overlap`);
          }
        }
      }
      return faults;
    },
    [fixed, rows] as const,
  );
}

describe.each(MODES)('with scroll bars $label', ({ suffix, suite }) => {
  describe.each(SIZES)('at $width × $height with 60 scans of 8 repositories', (size) => {
    const tag = `${size.width}x${size.height}${suffix}`;

    test('overview, scans and account fit the window', async () => {
      const shell = await suite.open({
        scans: manyScans(NOW),
        update: {
          currentVersion: '0.1.0',
          available: '0.2.0',
          notes: 'Faster history walks on large repositories, and the scans view remembers nothing it should not.',
          configured: true,
        },
        fail: {
          install_update: 'The update could not be installed: Download request failed with status: 404 Not Found',
          sync_scans:
            "Could not sync the scans: error sending request for url (https://accounts.example.org/app/scans/keys): the server's certificate was not trusted.",
        },
      });
      const { page } = shell;
      try {
        await page.setViewportSize(size);
        await page.locator('.recent-row').first().waitFor();
        expect(await page.locator('.stat-value').allInnerTexts()).toEqual(['8', '60', expect.any(String), expect.any(String)]);
        expect(await page.locator('.repo-bar-row').count()).toBe(6);
        expect(
          await layoutFaults(
            page,
            ['.stat-value', '.repo-bar-counts', '.recent-time', '.risk-legend-line'],
            ['.recent-row', '.repo-bar-row'],
          ),
        ).toEqual([]);
        await saveScreenshot(page, `overview-${tag}`);

        await page.getByRole('button', { name: 'View all →' }).click();
        const cards = page.locator('.repo-card');
        await cards.first().waitFor();
        expect(await cards.count()).toBe(8);
        await cards.nth(1).getByRole('button', { name: /\d+ scans/ }).click();
        expect(
          await layoutFaults(
            page,
            ['.repo-card-commits', '.repo-card-time', '.critical-delta', '.repo-card-scan-time', '.sort-switch'],
            ['.repo-card-head', '.repo-card-foot', '.repo-card-scan', '.scans-tools'],
          ),
        ).toEqual([]);
        await saveScreenshot(page, `scans-${tag}`);
        await page.getByRole('button', { name: 'Critical', exact: true }).click();
        await page.getByPlaceholder('Filter repositories…').fill('zzz');
        await page.locator('.scans-no-match').waitFor();
        await saveScreenshot(page, `scans-no-match-${tag}`);

        await page.getByRole('button', { name: 'Account', exact: true }).click();
        await page.getByRole('button', { name: 'Update and restart' }).click();
        await page.locator('.account-install-error').waitFor();
        await page.locator('.account-upload-problem').waitFor();
        expect(
          await layoutFaults(page, ['.account-row', '.account-version-row'], ['.account-version-row', '.account-profile']),
        ).toEqual([]);
        await saveScreenshot(page, `account-${tag}`);
      } finally {
        await shell.close();
      }
    });
  });
});
