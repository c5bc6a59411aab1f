// Line icons drawn in the current text colour.
import type { ComponentChildren } from 'preact';

function Icon({ size, children }: { size: number; children: ComponentChildren }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={1.6}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

// The caption icons are drawn on a 12-unit grid with hairline strokes.
function CaptionIcon({ children }: { children: ComponentChildren }) {
  return (
    <svg width={12} height={12} viewBox="0 0 12 12" fill="none" stroke="currentColor" stroke-width={1} aria-hidden="true">
      {children}
    </svg>
  );
}

export const MinimizeIcon = () => (
  <CaptionIcon>
    <path d="M1 6.5h10" />
  </CaptionIcon>
);

export const MaximizeIcon = () => (
  <CaptionIcon>
    <rect x={1.5} y={1.5} width={9} height={9} rx={1.2} />
  </CaptionIcon>
);

export const RestoreIcon = () => (
  <CaptionIcon>
    <rect x={1.5} y={3.5} width={7} height={7} rx={1} />
    <path d="M3.5 3.5V2.5a1 1 0 0 1 1-1h5a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1h-1" />
  </CaptionIcon>
);

export const CloseIcon = () => (
  <CaptionIcon>
    <path d="M1.5 1.5l9 9M10.5 1.5l-9 9" />
  </CaptionIcon>
);

export const OverviewIcon = ({ size = 18 }: { size?: number }) => (
  <Icon size={size}>
    <rect x={4} y={4} width={6.5} height={6.5} rx={1} />
    <rect x={13.5} y={4} width={6.5} height={6.5} rx={1} />
    <rect x={4} y={13.5} width={6.5} height={6.5} rx={1} />
    <rect x={13.5} y={13.5} width={6.5} height={6.5} rx={1} />
  </Icon>
);

export const ScansIcon = ({ size = 18 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M4 6.5h16M4 12h16M4 17.5h10" />
  </Icon>
);

export const AccountIcon = ({ size = 18 }: { size?: number }) => (
  <Icon size={size}>
    <circle cx={12} cy={8.5} r={3.5} />
    <path d="M5 19.5c1.2-3.4 3.9-5 7-5s5.8 1.6 7 5" />
  </Icon>
);

export const PlusIcon = ({ size = 14 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M12 5v14M5 12h14" />
  </Icon>
);
