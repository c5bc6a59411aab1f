// The window module, fetched once on first use and shared by every caller.
import type { WindowHandle } from './window';

let loading: Promise<WindowHandle> | null = null;

export function loadWindow(): Promise<WindowHandle> {
  if (!loading) {
    loading = import('./window').then((module) => module.currentWindow());
    // A failed load may be tried again later.
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
