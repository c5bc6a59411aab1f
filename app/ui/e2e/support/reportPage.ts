// Opening a report in the page through its stand-in shell, as a person does: "Open repository",
// a folder from the dialog, the analysis's answer.
import type { Locator } from 'playwright-core';
import type { Report } from '../../src/app/records';
import type { FakeApp } from './fakeApp';
import { signedInAnswers, type Answer } from './stubShell';
import { eventually } from './wait';

export function reportAnswers(extra: Record<string, Answer | Answer[]> = {}): Record<string, Answer | Answer[]> {
  return {
    ...signedInAnswers(),
    'dialog.open': { value: '/home/ada/src/demo' },
    is_git_repo: { value: true },
    ...extra,
  };
}

export async function showReport(app: FakeApp, report: Report): Promise<void> {
  const before = (await app.fake.calls('analyze_repo')).length;
  await app.fake.answer('analyze_repo', { value: report });
  await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).click();
  await eventually(() => app.fake.calls('analyze_repo'), (calls) => calls.length === before + 1, 'the analysis');
  await app.page.locator('.report-view').waitFor();
}

// The texts the elements show, without the words only assistive technology hears.
export function shownTexts(elements: Locator): Promise<string[]> {
  return elements.evaluateAll((all) =>
    all.map((element) => {
      const copy = element.cloneNode(true) as Element;
      copy.querySelectorAll('.spoken').forEach((spoken) => spoken.remove());
      return copy.textContent ?? '';
    }),
  );
}

// The computed value of a style property of the first element a selector finds.
export function styleOf(app: FakeApp, selector: string, property: string): Promise<string> {
  return app.page
    .locator(selector)
    .first()
    .evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);
}

export const COLORS = {
  critical: 'rgb(229, 72, 77)',
  high: 'rgb(203, 187, 69)',
  medium: 'rgb(91, 157, 217)',
  fg: 'rgb(237, 237, 237)',
  muted: 'rgb(143, 143, 143)',
  lineStrong: 'rgb(58, 58, 58)',
};
