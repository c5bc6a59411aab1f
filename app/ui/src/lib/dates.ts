// Dates as the page writes them: local dates of the machine's time zone in "en-US" forms.

const DAY_SECONDS = 86400;

const monthYear: Intl.DateTimeFormatOptions = { month: 'short', year: 'numeric' };
const monthDayShortYear: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: '2-digit' };
const monthDayYear: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: 'numeric' };

// The "en-US" short month names.
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function local(seconds: number): Date {
  return new Date(seconds * 1000);
}

// Formatted when asked, so the zone is the one the machine has now. Each call of
// toLocaleDateString builds a formatter (a fraction of a millisecond), and a file's detail pane
// writes dozens of dates: years of four digits, which are all a history holds, are put together
// from the local calendar fields instead, in the same "en-US" forms.
function format(seconds: number, form: Intl.DateTimeFormatOptions): string {
  const date = local(seconds);
  const year = date.getFullYear();
  if (!(year >= 1000 && year <= 9999)) return date.toLocaleDateString('en-US', form);
  const month = MONTHS[date.getMonth()];
  if (form === monthYear) return `${month} ${year}`;
  const shownYear = form === monthDayShortYear ? String(year % 100).padStart(2, '0') : String(year);
  return `${month} ${date.getDate()}, ${shownYear}`;
}

// The period of one activity bucket: "Jan 2023 – Nov 2023" for buckets longer than 300 days,
// else "Jan 5, 23 – Feb 4, 23".
export function periodLabel(start: number, days: number): string {
  const form = days > 300 ? monthYear : monthDayShortYear;
  return `${format(start, form)} – ${format(start + days * DAY_SECONDS, form)}`;
}

// The day of a change, "Jan 5, 2023"; "–" when there is none.
export function changeDate(time: number | null | undefined): string {
  if (!time) return '–';
  return format(time, monthDayYear);
}

// The calendar year of a bucket start, empty when the start is 0 or missing.
export function startYear(start: number | null | undefined): string {
  if (!start) return '';
  return String(local(start).getFullYear());
}
