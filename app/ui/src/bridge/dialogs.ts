// The shell's native file dialogs. Each answers the chosen path, or null when the user cancelled.
import { shellOp } from './ipc';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export function chooseFolder(title: string): Promise<string | null> {
  return shellOp<string | null>('dialog.open', { directory: true, multiple: false, title });
}

export function chooseSavePath(options: {
  title: string;
  defaultPath: string;
  filters: FileFilter[];
}): Promise<string | null> {
  return shellOp<string | null>('dialog.save', { ...options });
}
