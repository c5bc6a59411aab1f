// First form of the account view: who is signed in. The full view (profile, sign-out, version
// and updates) takes the same inputs.
import type { UserProfile } from '../app/records';
import { ViewFrame } from './ViewFrame';

export interface AccountViewProps {
  user: UserProfile;
  onSignedOut: () => void;
}

export function AccountView({ user }: AccountViewProps) {
  return (
    <ViewFrame title="Account">
      <div class="view-line">{user.email}</div>
    </ViewFrame>
  );
}
