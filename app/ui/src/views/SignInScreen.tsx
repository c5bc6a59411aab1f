// The gate in front of every view: sign in through the system browser, then poll until the
// service hands the session over. Before the first sign-in check has answered (the account
// service may still be starting, which can take many seconds) it says what the window waits for.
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
  // The first sign-in check has not answered yet.
  checking?: boolean;
}

interface Poll {
  timer: number;
  state: string;
  // A call that has not answered yet: ticks start none beside it (one may take up to 8 s).
  asking: boolean;
}

function Waiting({ text }: { text: string }) {
  return (
    <div class="sign-in-waiting" role="status">
      <span class="sign-in-waiting-mark pulse" />
      {text}
    </div>
  );
}

export function SignInScreen({ status, onSignedIn, onRetry, checking = false }: SignInScreenProps) {
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The sign-in page's address while a sign-in waits: a browser that did not open (or did not
  // start) leaves the user this to open by hand.
  const [address, setAddress] = useState<string | null>(null);
  // A sign-in is being asked for and has not answered: further clicks start none beside it.
  const [beginning, setBeginning] = useState(false);
  const begun = useRef(false);
  const poll = useRef<Poll | null>(null);
  const signedIn = useRef(onSignedIn);
  signedIn.current = onSignedIn;

  const stopPoll = () => {
    if (poll.current) window.clearInterval(poll.current.timer);
    poll.current = null;
  };
  useEffect(() => stopPoll, []);

  const start = async () => {
    if (begun.current) return;
    begun.current = true;
    setBeginning(true);
    setError(null);
    let begin: BeginLogin;
    try {
      begin = await invoke<BeginLogin>('auth_begin_login');
    } catch (failure) {
      setError(errorText(failure));
      return;
    } finally {
      begun.current = false;
      setBeginning(false);
    }
    setPending(true);
    setAddress(begin.url);
    if (begin.browserError) setError(begin.browserError);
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
  if (checking) {
    block = <Waiting text="Waiting for the account service…" />;
  } else if (status && !status.available) {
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
        <Waiting text="Waiting for sign-in in your browser…" />
        {address != null && (
          <div class="sign-in-address">
            Not opened? Go to
            <span class="sign-in-address-url" title={address}>
              {address}
            </span>
          </div>
        )}
        <button type="button" class="sign-in-reopen" aria-disabled={beginning} onClick={start}>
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
        <button
          type="button"
          class="button-light sign-in-primary"
          aria-busy={beginning}
          aria-disabled={beginning}
          onClick={start}
        >
          {beginning && <span class="sign-in-busy-mark pulse" />}
          {beginning ? 'Signing in…' : 'Sign in'}
        </button>
        <div class="sign-in-hint">
          Opens your browser to sign in or create an account
          {status?.googleEnabled ? ' — email or Google.' : '.'}
        </div>
      </>
    );
  }

  return (
    <div class={checking ? 'sign-in sign-in-checking' : 'sign-in'}>
      <LogoMark size={44} />
      <h1 class="sign-in-heading">Quarn Trovik</h1>
      <p class="sign-in-tagline">
        Find the files that slow your project down.{checking ? '' : ' Sign in to continue.'}
      </p>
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
