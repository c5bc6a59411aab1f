// Words for assistive technology alone: what a colour or a column says to the eye, read out with
// the figures it belongs to. A space on either side keeps them apart from the texts beside them
// whatever way the web engine joins a button's parts into its name (WebKit adds no space between
// boxes of a row, Chromium does).
import './Spoken.css';

export function Spoken({ text }: { text: string }) {
  return <span class="spoken">{` ${text} `}</span>;
}
