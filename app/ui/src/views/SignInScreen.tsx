// The gate in front of every view: sign in through the system browser, then poll until the
// service hands the session over.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../bridge/ipc';
import type { AuthStatus, BeginLogin, UserProfile } from '../app/records';
import { LogoMark } from '../components/LogoMark';
import './SignInScreen.css';

export const POLL_INTERVAL_MS = 1200;
export const POLL_LIMIT_MS = 300_000;

interface SignInScreenProps {
  status: AuthStatus | null;
  onSignedIn: (profile: UserProfile) => void;
  onRetry: () => void;
}

interface Poll {
  timer: number;
  state: string;
  // A call that has not answered yet: ticks start none beside it (one may take up to 8 s).
  asking: boolean;
}

export function SignInScreen({ status, onSignedIn, onRetry }: SignInScreenProps) {
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const poll = useRef<Poll | null>(null);
  const signedIn = useRef(onSignedIn);
  signedIn.current = onSignedIn;

  const stopPoll = () => {
    if (poll.current) window.clearInterval(poll.current.timer);
    poll.current = null;
  };
  useEffect(() => stopPoll, []);

  const start = async () => {
    setError(null);
    let begin: BeginLogin;
    try {
      begin = await invoke<BeginLogin>('auth_begin_login');
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    setPending(true);
    stopPoll();
    const deadline = Date.now() + POLL_LIMIT_MS;
    const entry: Poll = { timer: 0, state: begin.state, asking: false };
    entry.timer = window.setInterval(() => {
      if (Date.now() > deadline) {
        if (poll.current === entry) stopPoll();
        setPending(false);
        return;
      }
      if (entry.asking) return;
      entry.asking = true;
      invoke<UserProfile | null>('auth_poll', { state: entry.state }).then(
        (profile) => {
          entry.asking = false;
          if (!profile) return;
          if (poll.current === entry) stopPoll();
          setPending(false);
          signedIn.current(profile);
        },
        (failure) => {
          entry.asking = false;
          if (poll.current !== entry) return;
          stopPoll();
          setPending(false);
          setError(errorText(failure));
        },
      );
    }, POLL_INTERVAL_MS);
    poll.current = entry;
  };

  const cancel = () => {
    stopPoll();
    setPending(false);
  };

  let block;
  if (status && !status.available) {
    block = (
      <>
        <div class="sign-in-unavailable">
          <div class="sign-in-unavailable-title">Accounts unavailable</div>
          <div class="sign-in-unavailable-reason">
            {status.reason ?? 'The local account service could not be reached.'}
          </div>
        </div>
        <button type="button" class="button-light sign-in-primary" onClick={onRetry}>
          Try again
        </button>
      </>
    );
  } else if (pending) {
    block = (
      <>
        <div class="sign-in-waiting">
          <span class="sign-in-waiting-mark pulse" />
          Waiting for sign-in in your browser…
        </div>
        <button type="button" class="sign-in-reopen" onClick={start}>
          Reopen the sign-in page
        </button>
        <button type="button" class="button-outline sign-in-cancel" onClick={cancel}>
          Cancel
        </button>
      </>
    );
  } else {
    block = (
      <>
        <button type="button" class="button-light sign-in-primary" onClick={start}>
          Sign in
        </button>
        <div class="sign-in-hint">
          Opens your browser to sign in or create an account
          {status?.googleEnabled ? ' — email or Google.' : '.'}
        </div>
      </>
    );
  }

  return (
    <div class="sign-in">
      <LogoMark size={44} />
      <h1 class="sign-in-heading">Quarn Trovik</h1>
      <p class="sign-in-tagline">Find the files that slow your project down. Sign in to continue.</p>
      <div class="sign-in-block">{block}</div>
      {error != null && (
        <div class="sign-in-error" title={error}>
          {error}
        </div>
      )}
      <div class="sign-in-footer">Runs entirely on your machine.</div>
    </div>
  );
}
