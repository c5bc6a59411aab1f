// How long ago a scan was made, in the short form the scan lists show. The text is worked out
// when a view draws and is not refreshed afterwards.

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;
const WEEK = 604800;
const THIRTY_DAYS = 30 * DAY;

// `at` is a time in Unix seconds; `now` defaults to the current time, fraction included.
export function relativeTime(at: number, now: number = Date.now() / 1000): string {
  const elapsed = now - at;
  // Times in the future count as just now as well.
  if (elapsed < 45) return 'just now';
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`;
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`;
  if (elapsed < THIRTY_DAYS) return `${Math.floor(elapsed / DAY)}d ago`;
  return `${Math.floor(elapsed / WEEK)}w ago`;
}
