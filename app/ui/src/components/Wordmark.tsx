import { LogoMark } from './LogoMark';
import './Wordmark.css';

export function Wordmark() {
  return (
    <span class="wordmark">
      <LogoMark size={15} />
      <span>
        <span class="wordmark-first">Quarn </span>
        <span class="wordmark-second">Trovik</span>
      </span>
    </span>
  );
}
