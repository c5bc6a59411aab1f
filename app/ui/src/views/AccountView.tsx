// Who is signed in and how, where scans go, the installed version with an update when the feed
// offers one, and signing out. The update answer and the button states belong to this view and
// start afresh each time it is shown.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../bridge/ipc';
import type { UpdateStatus, UserProfile } from '../app/records';
import { ScrollColumn } from '../components/ScrollColumn';
import { SectionCard } from '../components/SectionCard';
import { initialsOf } from '../lib/initials';
import './AccountView.css';

export interface AccountViewProps {
  user: UserProfile;
  // Why scans did not reach the account service lately; none while they do.
  uploadProblem?: string | null;
  onSignedOut: () => void;
}

function Avatar({ user }: { user: UserProfile }) {
  if (user.avatarUrl) return <img class="account-avatar" src={user.avatarUrl} alt="" />;
  return <div class="account-avatar account-initials">{initialsOf(user.displayName)}</div>;
}

function Row({ caption, children }: { caption: string; children: ComponentChildren }) {
  return (
    <div class="account-row">
      <span class="account-caption">{caption}</span>
      <span class="account-value">{children}</span>
    </div>
  );
}

interface VersionProps {
  status: UpdateStatus;
  installing: boolean;
  installError: string | null;
  onInstall: () => void;
}

function VersionSection({ status, installing, installError, onInstall }: VersionProps) {
  const offered = status.available;
  // A check that never reached the feed knows nothing of newer versions: no "Up to date" then.
  const checkError = offered == null ? (status.error ?? null) : null;
  return (
    <SectionCard title="Version" class="account-section">
      <div class="account-row account-version-row">
        <span class="account-caption">Installed</span>
        <span class="num account-value">{status.currentVersion}</span>
        <span class="account-update">
          {offered != null ? (
            <>
              <span class="num account-offer">{offered} available</span>
              <button type="button" class="button-outline account-install" disabled={installing} onClick={onInstall}>
                {installing ? 'Installing…' : 'Update and restart'}
              </button>
            </>
          ) : checkError != null ? (
            <span class="account-current">Update check failed</span>
          ) : (
            <span class="account-current">Up to date</span>
          )}
        </span>
      </div>
      {checkError != null && <p class="account-check-error">{checkError}</p>}
      {offered != null && status.notes !== '' && <p class="account-notes">{status.notes}</p>}
      {installError != null && (
        <p class="account-install-error" role="alert">
          {installError}
        </p>
      )}
    </SectionCard>
  );
}

export function AccountView({ user, uploadProblem = null, onSignedOut }: AccountViewProps) {
  const [signingOut, setSigningOut] = useState(false);
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [installing, setInstalling] = useState(false);
  const [installError, setInstallError] = useState<string | null>(null);
  // Answers that arrive after the view went away change nothing.
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    invoke<UpdateStatus>('check_for_update').then(
      (answer) => shown.current && setStatus(answer),
      () => {},
    );
    return () => {
      shown.current = false;
    };
  }, []);

  const install = () => {
    setInstalling(true);
    setInstallError(null);
    // On success the program restarts and no answer comes; the button keeps reading "Installing…".
    invoke('install_update').catch((failure) => {
      if (!shown.current) return;
      setInstallError(errorText(failure));
      setInstalling(false);
    });
  };

  const signOut = () => {
    setSigningOut(true);
    // Signed out in the interface whether or not the service heard of it.
    invoke('auth_logout')
      .catch(() => {})
      .then(() => onSignedOut());
  };

  return (
    <ScrollColumn class="account">
        <div class="account-profile">
          <Avatar user={user} />
          <div class="account-who">
            <div class="account-name" title={user.displayName}>
              {user.displayName}
            </div>
            <div class="account-email" title={user.email}>
              {user.email}
            </div>
          </div>
        </div>
        <SectionCard title="Account" class="account-section">
          <Row caption="Sign-in">{user.provider === 'google' ? 'Google account' : 'Email & password'}</Row>
          <Row caption="Scans">Synced to the local server — visible on the web dashboard too.</Row>
          {uploadProblem != null && (
            <p class="account-upload-problem" role="status">
              {uploadProblem}
            </p>
          )}
        </SectionCard>
        {status?.configured && (
          <VersionSection status={status} installing={installing} installError={installError} onInstall={install} />
        )}
        <p class="account-dashboard">
          You can change your display name on the web dashboard at
          <span class="account-dashboard-address"> 127.0.0.1:8465/dashboard</span>.
        </p>
        <button type="button" class="button-outline account-sign-out" disabled={signingOut} onClick={signOut}>
          Sign out
        </button>
    </ScrollColumn>
  );
}
