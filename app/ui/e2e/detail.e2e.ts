// The file detail pane and its structure panel with a stand-in shell, in New York time.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { FileMetrics, StructureReport } from '../src/app/records';
import { FakeAppHost, type FakeApp } from './support/fakeApp';
import { HISTORY_START, makeFile, makeReport } from './support/reportFixture';
import { COLORS, reportAnswers, showReport, styleOf } from './support/reportPage';
import { eventually } from './support/wait';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

const DAY = 86400;

async function select(app: FakeApp, path: string) {
  await app.page.locator('.file-row', { hasText: path }).first().click();
  await eventually(() => app.page.locator('.detail-path').textContent(), (t) => t === path, `${path} shown`);
}

const titles = (app: FakeApp) => app.page.locator('.detail-title').allTextContents();

describe('detail pane', () => {
  test('sections appear by their rules', async () => {
    const ALL = [
      'Activity',
      'Maintenance pressure',
      'Code health',
      'Safe to change?',
      'What is in this file',
      'Why this file stands out',
      'Score breakdown',
      'Changes together with',
      'Main authors',
      'Recommendation',
    ];
    const without = (...gone: string[]) => ALL.filter((t) => !gone.includes(t));
    const coupled = { couplings: [{ path: 'b.c', together: 4, strength: 0.4 }] };
    const cases: [FileMetrics, string[]][] = [
      [makeFile('all.c', coupled), ALL],
      [makeFile('test_all.c', { ...coupled, kind: 'test' }), without('Safe to change?')],
      [makeFile('docs.md', { kind: 'docs' }), without('Safe to change?', 'Changes together with')],
      [makeFile('cfg.json', { kind: 'config' }), without('Safe to change?', 'Changes together with')],
      [makeFile('four.c', { changes: 4 }), without('Safe to change?', 'Changes together with')],
      [makeFile('five.c', { changes: 5 }), without('Changes together with')],
      // testCochange null: no value in the report.
      [makeFile('unmeasured.c', { testCochange: null as unknown as number }), without('Safe to change?', 'Changes together with')],
      [makeFile('flat.c', { decisions: 0, worstFunction: null }), without('Code health', 'Changes together with')],
      [
        makeFile('worst.c', { decisions: 0, worstFunction: { name: 'parse', lines: 80, decisions: 0 } }),
        without('Changes together with'),
      ],
    ];
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(cases.map(([file]) => file)));
    for (const [file, expected] of cases) {
      await select(app, file.path);
      expect(await titles(app), file.path).toEqual(expected);
    }
  });

  test('header, code health, reasons, score breakdown, couplings, authors and recommendations', async () => {
    const file = makeFile('src/net/socket.c', {
      riskScore: 44.5,
      severity: 'high',
      kind: 'code',
      lines: 1234,
      changes: 57,
      maxNesting: 6,
      decisions: 88,
      firstChange: HISTORY_START + 3 * 3600,
      lastChange: 0,
      worstFunction: { name: 'sock_read', lines: 140, decisions: 31 },
      reasons: [
        { kind: 'churn', text: 'Changed in 57 commits.', impact: 1 },
        { kind: 'fixes', text: 'Half of them were fixes.', impact: 0.5 },
      ],
      factors: { changeFrequency: 0.5, bugfixPressure: 0.25, authorSpread: 0, conflictRate: 0, recency: 0.125, complexity: 0.005, novelty: 0.1 } as FileMetrics['factors'],
      couplings: [{ path: 'src/net/socket.h', together: 21, strength: 0.625 }],
      topAuthors: [
        { author: 'ada@example.com', changes: 30, share: 0.525 },
        { author: 'bob@example.com', changes: 27, share: 0.475 },
      ],
      recommendations: ['Split the reader.', 'Add tests.'],
    });
    const quiet = makeFile('zero.c', {
      factors: { changeFrequency: 0, bugfixPressure: 0, authorSpread: 0, conflictRate: 0, recency: 0, complexity: 0 },
      reasons: [],
      topAuthors: [],
      recommendations: [],
    });
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport([file, quiet]));
    const pane = app.page.locator('.detail-pane');
    expect(await pane.locator('.detail-score').textContent()).toBe('44.5');
    expect(await styleOf(app, '.detail-score', 'color')).toBe(COLORS.high);
    expect(await pane.locator('.detail-score-words').textContent()).toBe('HighCode');
    // 03:00 UTC on 1 January 2023 is still 31 December 2022 in New York.
    expect(await pane.locator('.detail-facts').textContent()).toBe('1234 lines · 57 changes · Dec 31, 2022 – –');
    expect(await pane.locator('.detail-health-box').allTextContents()).toEqual(['6Max nesting', '88Branch points', '1234Lines']);
    expect(await pane.locator('.detail-worst').textContent()).toBe('Worst function sock_read() — 140 lines, 31 branch points.');
    expect(await pane.locator('.detail-reason').allTextContents()).toEqual(['Changed in 57 commits.', 'Half of them were fixes.']);

    const factors = await pane.locator('.detail-factor').evaluateAll((rows) =>
      rows.map((row) => {
        const fill = row.querySelector('.detail-factor-fill') as HTMLElement;
        return [row.textContent, fill.style.width, Number(fill.style.opacity)];
      }),
    );
    expect(factors).toEqual([
      ['Change frequency50', '100%', 1],
      ['Fix pressure25', '50%', 0.7],
      ['Spread ownership0', '0%', 0.4],
      ['Merge conflicts0', '0%', 0.4],
      ['Recent activity13', '25%', 0.55],
      ['Complexity1', '1%', 0.406],
      ['novelty10', '20%', 0.52],
    ]);
    expect(await pane.locator('.detail-shares-coupling .detail-share').allTextContents()).toEqual(['63%src/net/socket.h21×']);
    expect(await pane.locator('.detail-shares-author .detail-share').allTextContents()).toEqual([
      '53%ada@example.com30×',
      '48%bob@example.com27×',
    ]);
    expect(await pane.locator('.detail-recommendation').allTextContents()).toEqual(['Split the reader.', 'Add tests.']);

    // All factors at 0: empty bars at the lowest opacity; empty lists leave their titles.
    await select(app, 'zero.c');
    const zero = await pane.locator('.detail-factor-fill').evaluateAll((all) =>
      all.map((e) => [(e as HTMLElement).style.width, (e as HTMLElement).style.opacity]),
    );
    expect(zero).toEqual(Array(6).fill(['0%', '0.4']));
    expect(await pane.locator('.detail-factor-figure').allTextContents()).toEqual(Array(6).fill('0'));
    expect(await titles(app)).toContain('Main authors');
    expect(await pane.locator('.detail-reason, .detail-share, .detail-recommendation').count()).toBe(0);
  });

  test('safe to change: the test share by its thresholds, and the ownership sentences at 179.9, 180 and 195 days', async () => {
    const owned = (silentDays: number) => ({ owner: 'ada', share: 0.9, lastSeen: 0, silentDays });
    const cases: [FileMetrics, string, string | null, string | null, string | null][] = [
      [makeFile('t01.c', { testCochange: 0.1, testedChanges: 1, changes: 10 }), '10%', COLORS.high, COLORS.critical, '10%'],
      [makeFile('t03.c', { testCochange: 0.3, testedChanges: 3, changes: 10 }), '30%', COLORS.fg, COLORS.lineStrong, '30%'],
      [makeFile('t00.c', { testCochange: 0, testedChanges: 0, changes: 10 }), '0%', COLORS.critical, COLORS.critical, '1%'],
      [makeFile('own1.c', { ownership: owned(179.9) }), '', null, null, null],
      [makeFile('own2.c', { ownership: owned(180) }), '', null, null, null],
      [makeFile('own3.c', { ownership: owned(195), hasDedicatedTest: false }), '', null, null, null],
      [makeFile('inside.c', { carriesOwnTests: true, ownership: owned(10) }), '', null, null, null],
    ];
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(cases.map(([file]) => file)));
    for (const [file, pct, pctColor, barColor, barWidth] of cases.slice(0, 3)) {
      await select(app, file.path);
      expect(await app.page.locator('.safe-pct').textContent()).toBe(pct);
      expect(await styleOf(app, '.safe-pct', 'color')).toBe(pctColor);
      expect(await styleOf(app, '.safe-fill', 'background-color')).toBe(barColor);
      expect(await app.page.locator('.safe-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe(barWidth);
    }
    expect(await app.page.locator('.safe-note').textContent()).toBe('0 of 10 changes arrived with a test change.');

    const sentences: [string, string[], string][] = [
      ['own1.c', ["90% of this file is ada's work — effectively a single-owner file."], COLORS.fg],
      ['own2.c', ["90% of this file is ada's work, and their last commit to the project was 6 months ago."], COLORS.high],
      ['own3.c', ["90% of this file is ada's work, and their last commit to the project was 7 months ago."], COLORS.high],
      [
        'inside.c',
        [
          'Tests live inside this file, so no separate test file is ever touched — the change-level figure cannot see them and is not shown.',
          "90% of this file is ada's work — effectively a single-owner file.",
        ],
        COLORS.fg,
      ],
    ];
    for (const [path, shown, shareColor] of sentences) {
      await select(app, path);
      expect(await app.page.locator('.safe-sentence').allTextContents(), path).toEqual(shown);
      expect(await styleOf(app, '.safe-sentence:last-child > span:first-child', 'color')).toBe(shareColor);
    }
    await select(app, 'own3.c');
    expect(await app.page.locator('.safe-note').textContent()).toBe(
      '2 of 10 changes arrived with a test change. No test file names this module.',
    );
    await select(app, 'inside.c');
    expect(await app.page.locator('.safe-pct, .safe-track, .safe-note').count()).toBe(0);
  });

  test('activity bars, their period tooltips at 300 and 301 days, the trend line and the pressure change', async () => {
    const file = makeFile('a.c', {
      activity: [0, 3, 6],
      pressure: [0, 0, 30, 40, 31],
      trend: 'rising',
      trendRatio: 2.5,
      severity: 'critical',
      firstChange: HISTORY_START + DAY,
      lastChange: HISTORY_START + 400 * DAY,
    });
    const app = await host.open(reportAnswers());
    const starts = (days: number) => [0, 1, 2, 3, 4].map((i) => HISTORY_START + i * days * DAY);

    await showReport(app, makeReport([file], { bucketDays: 300, bucketStarts: starts(300) }));
    const bars = app.page.locator('.detail-pane .sparkline-bar');
    const shape = await bars.evaluateAll((all) =>
      all.map((e) => [e.getBoundingClientRect().height, Number(getComputedStyle(e).opacity), e.getAttribute('title')]),
    );
    // Bucket starts at midnight UTC fall on the evening before in New York.
    expect(shape).toEqual([
      [1, 0.3, 'Dec 31, 22 – Oct 27, 23: 0 changes'],
      [20, 0.75, 'Oct 27, 23 – Aug 22, 24: 3 changes'],
      [40, 1, 'Aug 22, 24 – Jun 18, 25: 6 changes'],
    ]);
    expect(await app.page.locator('.detail-pane').getByRole('img', { name: 'Activity: 0, 3, 6 changes per period' }).count()).toBe(1);
    expect(await app.page.locator('.detail-trend').textContent()).toBe('Jan 1, 2023↑Rising2.5×Feb 4, 2024');
    expect(await styleOf(app, '.detail-trend-middle > span', 'color')).toBe(COLORS.fg);
    expect(await app.page.locator('.pressure-foot').textContent()).toBe('2024 → 2026+1 flat');
    expect(await styleOf(app, '.pressure-foot > span:last-child', 'color')).toBe(COLORS.muted);
    expect(await app.page.getByRole('img', { name: 'Maintenance pressure: 0, 0, 30, 40, 31' }).count()).toBe(1);

    await showReport(app, makeReport([file], { bucketDays: 301, bucketStarts: starts(301).slice(0, 2) }));
    expect(await bars.evaluateAll((all) => all.map((e) => e.getAttribute('title')))).toEqual([
      'Dec 2022 – Oct 2023',
      'Oct 2023 – Aug 2024',
      null,
    ].map((t, i) => (t ? `${t}: ${[0, 3, 6][i]} ${[0, 3, 6][i] === 1 ? 'change' : 'changes'}` : null)));
    // Missing starts leave the years empty; they stop nothing.
    expect(await app.page.locator('.pressure-foot').textContent()).toBe(' → +1 flat');

    const trends: [Partial<FileMetrics>, string, string][] = [
      [{ trend: 'cooling', trendRatio: 0.44, pressure: [50, 47.4] }, '↓Cooling0.4×', '↓ -3 eased'],
      [{ trend: 'stable', pressure: [50, 47.5] }, '→Stable', '-2 flat'],
      [{ trend: 'dormant', pressure: [10, 12.5], severity: 'high' }, '·Dormant', '↑ +3 worse'],
    ];
    for (const [extra, trendText, pressureText] of trends) {
      await showReport(app, makeReport([makeFile('a.c', { ...extra, firstChange: 0, lastChange: 0 })]));
      expect(await app.page.locator('.detail-trend').textContent()).toBe(`–${trendText}–`);
      expect(await app.page.locator('.pressure-foot > span:last-child').textContent()).toBe(pressureText);
    }
    expect(await styleOf(app, '.pressure-foot > span:last-child', 'color')).toBe(COLORS.high);

    for (const pressure of [[40], [0, 0, 0]]) {
      await showReport(app, makeReport([makeFile('a.c', { pressure })]));
      expect(await titles(app)).toContain('Maintenance pressure');
      expect(await app.page.locator('.pressure').count()).toBe(0);
    }
  });
});

describe('structure panel', () => {
  const split: StructureReport = {
    path: 'a.c',
    commitsAnalyzed: 120,
    entitiesTracked: 14,
    groups: [
      {
        label: 'parser',
        entities: [
          { name: 'parse_header', changes: 12, lines: 40 },
          { name: 'parse_body', changes: 9, lines: 80 },
        ],
        changes: 21,
        lines: 120,
        isolation: 0.625,
        suggestedFile: 'a_parser.c',
      },
      { label: 'io', entities: [{ name: 'flush', changes: 2, lines: 10 }], changes: 2, lines: 10, isolation: 0.004, suggestedFile: null },
    ],
    independence: 0.6,
    verdict: 'split',
    summary: 'Two parts of this file change apart.',
    actions: ['Move the parser out.', 'Keep io here.'],
  };

  test('an answer for a file no longer shown is dropped; a new file starts idle', async () => {
    const app = await host.open(reportAnswers({ analyze_structure: 'hold' }));
    await showReport(app, makeReport([makeFile('a.c'), makeFile('b.c')], { repoPath: '/home/ada/src/demo' }));
    const panel = app.page.locator('.detail-section', { hasText: 'What is in this file' });
    expect(await panel.textContent()).toBe(
      'What is in this fileMaps every past change onto the function it landed in, then checks which parts move together.Analyse structure',
    );
    await panel.getByRole('button', { name: 'Analyse structure' }).click();
    await panel.getByText("Replaying this file's history…").waitFor();
    expect((await app.fake.calls('analyze_structure'))[0].args).toEqual({ repoPath: '/home/ada/src/demo', file: 'a.c' });

    await select(app, 'b.c');
    expect(await panel.getByText("Replaying this file's history…").isVisible()).toBe(true);
    await app.fake.release('analyze_structure', { value: split });
    await panel.getByRole('button', { name: 'Analyse structure' }).waitFor();
    await select(app, 'a.c');
    expect(await panel.getByRole('button', { name: 'Analyse structure' }).isVisible()).toBe(true);

    // The same for a failure.
    await panel.getByRole('button', { name: 'Analyse structure' }).click();
    await select(app, 'b.c');
    await app.fake.release('analyze_structure', { error: 'Structure analysis aborted: gone' });
    await panel.getByRole('button', { name: 'Analyse structure' }).waitFor();
    expect(await panel.locator('.structure-error').count()).toBe(0);
  });

  test('the result view; a failed re-run shows its error, not the earlier result', async () => {
    const app = await host.open(reportAnswers({ analyze_structure: 'hold' }));
    await showReport(app, makeReport([makeFile('a.c'), makeFile('b.c')]));
    const panel = app.page.locator('.detail-section', { hasText: 'What is in this file' });
    await panel.getByRole('button', { name: 'Analyse structure' }).click();
    await app.fake.release('analyze_structure', { value: split });
    await panel.locator('.structure-result').waitFor();
    expect(await panel.locator('.structure-head').textContent()).toBe('Split it120 commits · 14 units');
    expect(await styleOf(app, '.structure-verdict', 'color')).toBe(COLORS.critical);
    expect(await panel.locator('.structure-summary').textContent()).toBe('Two parts of this file change apart.');
    expect(await panel.locator('.structure-group-head').allTextContents()).toEqual([
      'parser21 changes · 120 lines · 63% independent',
      'io2 changes · 10 lines · 0% independent',
    ]);
    expect(await panel.locator('.structure-unit').allTextContents()).toEqual(['12parse_header', '9parse_body', '2flush']);
    expect(await panel.locator('.structure-actions > div').allTextContents()).toEqual(['Move the parser out.', 'Keep io here.']);

    await panel.getByRole('button', { name: 'Re-run' }).click();
    await panel.getByText("Replaying this file's history…").waitFor();
    expect(await panel.locator('.structure-result').count()).toBe(0);
    await app.fake.release('analyze_structure', { error: "Could not read the history of 'a.c': object not found" });
    await panel.locator('.structure-error').waitFor();
    expect(await panel.textContent()).toBe("What is in this fileCould not read the history of 'a.c': object not found");
    expect(await panel.getByRole('button').count()).toBe(0);

    // Another file and back: the start again.
    await select(app, 'b.c');
    await select(app, 'a.c');
    await panel.getByRole('button', { name: 'Analyse structure' }).click();
    await app.fake.release('analyze_structure', {
      value: { ...split, verdict: 'inconclusive', groups: [], actions: [], summary: 'Too little history.' },
    });
    await panel.locator('.structure-result').waitFor();
    expect(await panel.locator('.structure-result').textContent()).toBe('Unclear120 commits · 14 unitsToo little history.Re-run');
    expect(await styleOf(app, '.structure-verdict', 'color')).toBe(COLORS.muted);
  });
});
