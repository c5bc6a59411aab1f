// The account view against a stand-in channel: the profile, the Version section with its update
// button, and signing out, as a person sees them.
import { describe, expect, test } from 'vitest';
import type { UpdateStatus } from '../src/app/records';
import { fakeShellSuite, PROFILE, type FakeConfig, type FakeShell } from './support/fakeShell';
import { afterNextFrame } from './support/wait';

const NOW = 1_750_000_000;

const suite = fakeShellSuite(NOW);

async function openAccount(config: FakeConfig): Promise<FakeShell> {
  const shell = await suite.open(config);
  await shell.page.getByRole('button', { name: 'Account', exact: true }).click();
  await shell.page.getByRole('button', { name: 'Sign out' }).waitFor();
  return shell;
}

const status = (fields: Partial<UpdateStatus>): UpdateStatus => ({
  currentVersion: '0.1.0',
  available: null,
  notes: '',
  configured: true,
  ...fields,
});

describe('account view', () => {
  test('profile and account rows: initials without an avatar, the picture with one', async () => {
    const shell = await openAccount({});
    const { page } = shell;
    try {
      expect(await page.locator('.account-initials').innerText()).toBe('RS');
      expect(await page.locator('.account-name').innerText()).toBe(PROFILE.displayName.replace(/ +/g, ' '));
      expect(await page.locator('.account-email').innerText()).toBe('river.stone@example.com');
      expect(await page.locator('.account-row').allInnerTexts()).toEqual([
        'Sign-in\nEmail & password',
        'Scans\nSynced to the local server — visible on the web dashboard too.',
      ]);
      expect(await page.locator('.account-dashboard').innerText()).toBe(
        'You can change your display name on the web dashboard at 127.0.0.1:8465/dashboard.',
      );
    } finally {
      await shell.close();
    }

    const avatar = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    const google = await openAccount({ user: { ...PROFILE, provider: 'google', avatarUrl: avatar } });
    try {
      const image = google.page.locator('img.account-avatar');
      expect(await image.getAttribute('alt')).toBe('');
      expect(await image.boundingBox()).toMatchObject({ width: 56, height: 56 });
      expect(await google.page.locator('.account-initials').count()).toBe(0);
      expect(await google.page.locator('.account-row').first().innerText()).toBe('Sign-in\nGoogle account');
    } finally {
      await google.close();
    }
  });

  test.each<[string, UpdateStatus | string, string | null, string | null]>([
    ['no updater in this build, even with a version offered', status({ configured: false, available: '0.2.0' }), null, null],
    ['the check failed', 'update check failed', null, null],
    ['nothing offered: notes stay hidden', status({ notes: 'ignored' }), 'Installed\n0.1.0\nUp to date', null],
    [
      'the feed could not be reached: no "Up to date"',
      status({ error: 'Could not reach the update server: error sending request for url (x)' }),
      'Installed\n0.1.0\nUpdate check failed',
      null,
    ],
    ['an offer without notes', status({ available: '0.2.0' }), 'Installed\n0.1.0\n0.2.0 available\nUpdate and restart', null],
    [
      'an offer with notes',
      status({ available: '0.2.0', notes: 'Faster scans.' }),
      'Installed\n0.1.0\n0.2.0 available\nUpdate and restart',
      'Faster scans.',
    ],
  ])('Version section: %s', async (_, update, row, notes) => {
    const shell = await openAccount({ hold: ['check_for_update'] });
    const { page } = shell;
    try {
      if (typeof update === 'string') await shell.fail('check_for_update', update);
      else await shell.answer('check_for_update', update);
      expect(await shell.calls('check_for_update')).toHaveLength(1);
      const section = page.getByRole('region', { name: 'Version' });
      if (row === null) {
        // The answer has been handled once a frame is drawn after it: no section came of it.
        await afterNextFrame(page);
        expect(await section.count()).toBe(0);
        return;
      }
      expect(await section.locator('.account-version-row').innerText()).toBe(row);
      const checkError = typeof update === 'string' ? null : (update.error ?? null);
      expect(await section.locator('.account-check-error').allInnerTexts()).toEqual(checkError === null ? [] : [checkError]);
      expect(await section.locator('.account-notes').count()).toBe(notes === null ? 0 : 1);
      if (notes !== null) expect(await section.locator('.account-notes').innerText()).toBe(notes);
    } finally {
      await shell.close();
    }
  });

  test('"Update and restart" reads "Installing…" until the install fails, then shows the error in red', async () => {
    const shell = await openAccount({ update: status({ available: '0.2.0' }), hold: ['install_update'] });
    const { page } = shell;
    try {
      const install = page.getByRole('button', { name: 'Update and restart' });
      await install.click();
      const installing = page.getByRole('button', { name: 'Installing…' });
      await installing.waitFor();
      expect(await installing.isDisabled()).toBe(true);

      await shell.fail('install_update', 'There is no update to install.');
      const error = page.locator('.account-install-error');
      await error.waitFor();
      expect(await error.innerText()).toBe('There is no update to install.');
      expect(await error.evaluate((node) => getComputedStyle(node).color)).toBe('rgb(229, 72, 77)');
      expect(await install.isEnabled()).toBe(true);

      // A second try clears the old error while it runs.
      await install.click();
      await installing.waitFor();
      expect(await error.count()).toBe(0);
      expect((await shell.calls('install_update')).length).toBe(2);
    } finally {
      await shell.close();
    }
  });

  test('opening the tab again asks for updates again', async () => {
    const shell = await openAccount({ update: status({}) });
    const { page } = shell;
    try {
      await expect.poll(async () => (await shell.calls('check_for_update')).length).toBe(1);
      await page.getByRole('button', { name: 'Overview', exact: true }).click();
      await page.getByRole('button', { name: 'Account', exact: true }).click();
      await expect.poll(async () => (await shell.calls('check_for_update')).length).toBe(2);
    } finally {
      await shell.close();
    }
  });

  test('Sign out waits for the service, and a failure still ends at the sign-in screen', async () => {
    const shell = await openAccount({ hold: ['auth_logout'] });
    const { page } = shell;
    try {
      const signOut = page.getByRole('button', { name: 'Sign out' });
      await signOut.click();
      await page.locator('.account-sign-out:disabled').waitFor();
      await shell.fail('auth_logout', 'The local Quarn server is not running.');
      await page.getByRole('button', { name: 'Sign in' }).waitFor();
      expect(await page.locator('.bottom-nav').count()).toBe(0);
      expect(await page.getByText('The local Quarn server is not running.').count()).toBe(0);
      // Signing out starts no new sign-in check.
      expect((await shell.calls('auth_status')).length).toBe(1);
    } finally {
      await shell.close();
    }
  });

  // Scans that do not reach the service are said under the Scans row, in the program's words:
  // a sync that could not send them (a certificate the machine does not trust), then an
  // analysis's upload as its event tells it; one that goes through puts the sentence away.
  test('a sync or upload that did not reach the service says why under the Scans row', async () => {
    const certificate =
      "Could not sync the scans: error sending request for url (https://quarn.example/app/scans/keys): the server's certificate was not trusted.";
    const shell = await openAccount({ fail: { sync_scans: certificate } });
    const { page } = shell;
    const upload = (outcome: string, reason: string | null) =>
      page.evaluate(
        ([o, r]) =>
          (window as unknown as { __quarnShellEvent(name: string, payload: string): void }).__quarnShellEvent(
            'scan-upload',
            JSON.stringify({ id: '1', outcome: o, reason: r }),
          ),
        [outcome, reason] as const,
      );
    try {
      const problem = page.locator('.account-upload-problem');
      await problem.waitFor();
      expect(await problem.innerText()).toBe(certificate);
      expect(await problem.evaluate((node) => getComputedStyle(node).color)).toBe('rgb(229, 72, 77)');

      await upload('rejected', 'a proxy in front of the account service refused the scan (2.1 MiB to send) as too large (413)');
      await expect
        .poll(() => problem.innerText())
        .toBe('The last scan was refused: a proxy in front of the account service refused the scan (2.1 MiB to send) as too large (413).');
      await upload('deferred', 'the account service at http://127.0.0.1:8465 did not answer');
      await expect
        .poll(() => problem.innerText())
        .toBe('The last scan was not sent yet: the account service at http://127.0.0.1:8465 did not answer. The next sync sends it.');
      await upload('uploaded', null);
      await expect.poll(() => problem.count()).toBe(0);
    } finally {
      await shell.close();
    }
  });
});
