// The sign-in gate with a stand-in shell and a fake clock: the browser sign-in poll, its
// deadline, a reopened sign-in page, errors, and the scan sync when a user becomes known.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { FakeAppHost, type FakeApp } from './support/fakeApp';
import { PROFILE, signedInAnswers, type Answer } from './support/stubShell';
import { eventually } from './support/wait';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

const begin = (state: string): Answer => ({ value: { url: `http://127.0.0.1:1/login?state=${state}`, state } });

function signedOut(extra: Record<string, Answer | Answer[]> = {}) {
  return { ...signedInAnswers(), auth_current_user: { value: null }, auth_poll: { value: null }, ...extra };
}

async function polled(app: FakeApp): Promise<string[]> {
  return (await app.fake.calls('auth_poll')).map((call) => String(call.args.state));
}

const waiting = (app: FakeApp) => app.page.getByText('Waiting for sign-in in your browser…');
const signInButton = (app: FakeApp) => app.page.getByRole('button', { name: 'Sign in' });
const errorLine = (app: FakeApp) => app.page.locator('.sign-in-error');

describe('the browser sign-in poll', () => {
  test('first poll 1200 ms after the sign-in began and none before; the 300 s deadline ends it without a text', async () => {
    const app = await host.open(signedOut({ auth_begin_login: begin('s1') }));
    await signInButton(app).waitFor();
    await app.pause();
    await signInButton(app).click();
    await waiting(app).waitFor();
    const [started] = await app.fake.calls('auth_begin_login');

    await app.advance(1199);
    expect(await polled(app)).toEqual([]);
    await app.advance(1);
    const [first] = await app.fake.calls('auth_poll');
    expect(first).toMatchObject({ at: started.at + 1200, args: { state: 's1' } });

    // Still waiting at the deadline itself: that tick still asks.
    await app.advance(300_000 - 1200);
    const calls = await app.fake.calls('auth_poll');
    expect(calls).toHaveLength(250);
    expect(calls[calls.length - 1].at).toBe(started.at + 300_000);
    expect(await waiting(app).isVisible()).toBe(true);

    await app.advance(1200);
    await signInButton(app).waitFor();
    expect(await errorLine(app).count()).toBe(0);
    await app.advance(12_000);
    expect(await app.fake.calls('auth_poll')).toHaveLength(250);
  });

  test('"Reopen the sign-in page" asks for a new state and polls only that one, with a fresh 300 s', async () => {
    const app = await host.open(signedOut({ auth_begin_login: [begin('s1'), begin('s2')] }));
    await signInButton(app).waitFor();
    await app.pause();
    await signInButton(app).click();
    await waiting(app).waitFor();
    await app.advance(2400);
    expect(await polled(app)).toEqual(['s1', 's1']);

    await app.advance(600);
    await app.page.getByRole('button', { name: 'Reopen the sign-in page' }).click();
    await eventually(() => app.fake.calls('auth_begin_login'), (c) => c.length === 2, 'second begin');
    const reopened = (await app.fake.calls('auth_begin_login'))[1].at;

    // Past the first state's deadline, only the second state is asked for, until its own.
    await app.advance(300_000);
    const after = (await app.fake.calls('auth_poll')).filter((call) => call.at > reopened);
    expect(after).toHaveLength(250);
    expect(new Set(after.map((call) => call.args.state))).toEqual(new Set(['s2']));
    expect(await polled(app)).toHaveLength(252);
    expect(await waiting(app).isVisible()).toBe(true);
    await app.advance(1200);
    await signInButton(app).waitFor();
  });

  test('a call that has not answered holds back the next; after its answer the next tick asks again', async () => {
    const app = await host.open(signedOut({ auth_begin_login: begin('s1'), auth_poll: 'hold' }));
    await signInButton(app).waitFor();
    await app.pause();
    await signInButton(app).click();
    await waiting(app).waitFor();
    const [started] = await app.fake.calls('auth_begin_login');

    await app.advance(1200);
    await app.advance(6000);
    expect(await app.fake.calls('auth_poll')).toHaveLength(1);
    await app.fake.release('auth_poll', { value: null });
    await app.advance(1200);
    const calls = await app.fake.calls('auth_poll');
    expect(calls.map((call) => call.at)).toEqual([started.at + 1200, started.at + 8400]);

    await app.fake.release('auth_poll', { value: PROFILE });
    await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).waitFor();
    await app.advance(6000);
    expect(await app.fake.calls('auth_poll')).toHaveLength(2);
  });

  test('a profile from the poll signs in and starts one scan sync', async () => {
    const app = await host.open(
      signedOut({ auth_begin_login: begin('s1'), auth_poll: [{ value: null }, { value: PROFILE }] }),
    );
    await signInButton(app).waitFor();
    await app.pause();
    await signInButton(app).click();
    await waiting(app).waitFor();
    expect(await app.fake.calls('sync_scans')).toHaveLength(0);
    await app.advance(2400);
    await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).waitFor();
    await app.advance(6000);
    expect(await app.fake.calls('auth_poll')).toHaveLength(2);
    expect(await app.fake.calls('sync_scans')).toHaveLength(1);
  });

  test('errors: a failed begin keeps the block as it was, a failed poll ends the wait, Cancel keeps the text', async () => {
    const browserError = 'Could not open the browser: no handler for http';
    const app = await host.open(
      signedOut({
        auth_begin_login: [{ error: browserError }, begin('s1'), { error: browserError }, begin('s2')],
        auth_poll: [{ value: null }, { value: null }, { value: null }, { error: 'The local Quarn server is not running.' }],
      }),
    );
    await signInButton(app).waitFor();
    await app.pause();

    // A failed start: the text under an idle block.
    await signInButton(app).click();
    await errorLine(app).waitFor();
    expect(await errorLine(app).textContent()).toBe(browserError);
    expect(await errorLine(app).getAttribute('title')).toBe(browserError);
    expect(await signInButton(app).isVisible()).toBe(true);

    // A new start clears it; a failed reopen shows it while the first poll goes on.
    await signInButton(app).click();
    await waiting(app).waitFor();
    expect(await errorLine(app).count()).toBe(0);
    await app.advance(1200);
    await app.page.getByRole('button', { name: 'Reopen the sign-in page' }).click();
    await errorLine(app).waitFor();
    expect(await waiting(app).isVisible()).toBe(true);
    await app.advance(1200);
    expect(await polled(app)).toEqual(['s1', 's1']);

    // Cancel stops the poll and leaves the text.
    await app.page.getByRole('button', { name: 'Cancel' }).click();
    await signInButton(app).waitFor();
    expect(await errorLine(app).textContent()).toBe(browserError);
    await app.advance(6000);
    expect(await polled(app)).toEqual(['s1', 's1']);

    // A failed poll: back to idle with its text.
    await signInButton(app).click();
    await waiting(app).waitFor();
    await app.advance(2400);
    await signInButton(app).waitFor();
    expect(await errorLine(app).textContent()).toBe('The local Quarn server is not running.');
    await app.advance(6000);
    expect(await polled(app)).toEqual(['s1', 's1', 's2', 's2']);
  });
});

describe('the sign-in address', () => {
  test('a waiting sign-in shows its address to open by hand; a browser that could not be opened says so and the wait goes on', async () => {
    const url = 'http://127.0.0.1:1/login?state=s1';
    const browserError = 'Could not open the browser: no handler for http';
    const app = await host.open(
      signedOut({ auth_begin_login: [begin('s1'), { value: { url, state: 's1', browserError } }] }),
    );
    await signInButton(app).waitFor();
    await app.pause();
    await signInButton(app).click();
    await waiting(app).waitFor();
    const address = app.page.locator('.sign-in-address');
    expect(await address.innerText()).toBe(`Not opened? Go to\n${url}`);
    expect(await errorLine(app).count()).toBe(0);

    await app.page.getByRole('button', { name: 'Reopen the sign-in page' }).click();
    await errorLine(app).waitFor();
    expect(await errorLine(app).textContent()).toBe(browserError);
    expect(await waiting(app).isVisible()).toBe(true);
    expect(await address.innerText()).toBe(`Not opened? Go to\n${url}`);
    await app.advance(1200);
    expect(await polled(app)).toEqual(['s1']);
  });
});

describe('"Sign in" on a slow service', () => {
  test('the button is busy and ignores clicks until the first answer; a failure ends the busy state', async () => {
    const app = await host.open(signedOut({ auth_begin_login: 'hold' }));
    await signInButton(app).click();
    const busy = app.page.getByRole('button', { name: 'Signing in…' });
    await busy.waitFor();
    expect(await busy.getAttribute('aria-busy')).toBe('true');
    // Clicked as a person clicks it: the button says it is disabled, and Playwright would wait.
    for (let i = 0; i < 3; i++) await busy.click({ force: true });
    await app.page.keyboard.press('Enter');
    expect(await app.fake.calls('auth_begin_login')).toHaveLength(1);
    // The focus stays on the button, so the keyboard can go on from it.
    expect(await busy.evaluate((e) => e === document.activeElement)).toBe(true);

    await app.fake.release('auth_begin_login', { error: 'The local Quarn server is not running.' });
    await signInButton(app).waitFor();
    expect(await errorLine(app).textContent()).toBe('The local Quarn server is not running.');
    expect(await signInButton(app).getAttribute('aria-busy')).toBe('false');

    // The next click asks again; an answer starts the wait for the browser.
    await signInButton(app).click();
    await busy.waitFor();
    expect(await app.fake.calls('auth_begin_login')).toHaveLength(2);
    await app.fake.release('auth_begin_login', { value: { url: 'http://127.0.0.1:1/login?state=s1', state: 's1' } });
    await waiting(app).waitFor();
    // "Reopen the sign-in page" asks once too, however often it is pressed.
    const reopen = app.page.getByRole('button', { name: 'Reopen the sign-in page' });
    for (let i = 0; i < 3; i++) await reopen.click({ force: true });
    expect(await app.fake.calls('auth_begin_login')).toHaveLength(3);
    expect(await reopen.getAttribute('aria-disabled')).toBe('true');
  });
});

describe('the sign-in check at start', () => {
  test('a slow first check shows the frame and what it waits for at once, then the sign-in screen', async () => {
    const app = await host.open(signedOut({ auth_status: 'hold' }));
    const waiting = app.page.getByRole('status');
    await waiting.waitFor();
    expect(await waiting.textContent()).toBe('Waiting for the account service…');
    expect(await app.page.locator('.sign-in .logo-mark').count()).toBe(1);
    expect(await app.page.getByRole('heading', { name: 'Quarn Trovik' }).isVisible()).toBe(true);
    expect(await signInButton(app).count()).toBe(0);
    expect(await app.page.locator('.bottom-nav').count()).toBe(0);

    await app.fake.release('auth_status', { value: { available: true, reason: null, googleEnabled: false } });
    await signInButton(app).waitFor();
    expect(await waiting.count()).toBe(0);
    expect(await app.page.locator('.sign-in-tagline').textContent()).toBe('Find the files that slow your project down. Sign in to continue.');
  });

  test('a stored session that is still valid skips the screen and starts one scan sync', async () => {
    const app = await host.open({ ...signedInAnswers(), auth_current_user: 'hold' });
    // Until the check has finished the window says what it waits for, and offers nothing else.
    await app.page.getByRole('status').getByText('Waiting for the account service…').waitFor();
    await eventually(() => app.fake.calls('auth_current_user'), (c) => c.length === 1, 'the check');
    expect(await app.page.getByRole('button', { name: 'Sign in' }).count()).toBe(0);
    expect(await app.page.locator('.bottom-nav').count()).toBe(0);
    await app.fake.release('auth_current_user', { value: PROFILE });
    await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).waitFor();
    await eventually(() => app.fake.calls('sync_scans'), (c) => c.length === 1, 'one sync');
    expect(await app.page.locator('.sign-in').count()).toBe(0);
    expect(await app.fake.calls('auth_begin_login')).toHaveLength(0);
  });

  test('the block by the service status; "Try again" checks again and a session found then syncs once', async () => {
    const cases: [Answer, string][] = [
      [
        { value: { available: false, reason: null, googleEnabled: false } },
        'Accounts unavailableThe local account service could not be reached.Try again',
      ],
      [
        { value: { available: false, reason: 'The local Quarn server is not running.', googleEnabled: true } },
        'Accounts unavailableThe local Quarn server is not running.Try again',
      ],
      [
        { value: { available: true, reason: null, googleEnabled: true } },
        'Sign inOpens your browser to sign in or create an account — email or Google.',
      ],
      [{ error: 'no answer' }, 'Sign inOpens your browser to sign in or create an account.'],
    ];
    for (const [status, shown] of cases) {
      const app = await host.open(signedOut({ auth_status: status }));
      await app.page.locator('.sign-in:not(.sign-in-checking) .sign-in-block').waitFor();
      expect(await app.page.locator('.sign-in-block').textContent()).toBe(shown);
    }

    const app = await host.open(signedOut({ auth_status: cases[0][0] }));
    await app.page.getByRole('button', { name: 'Try again' }).waitFor();
    await app.fake.answer('auth_current_user', { value: PROFILE });
    await app.page.getByRole('button', { name: 'Try again' }).click();
    await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).waitFor();
    expect(await app.fake.calls('auth_status')).toHaveLength(2);
    await eventually(() => app.fake.calls('sync_scans'), (c) => c.length === 1, 'one sync');
  });
});
