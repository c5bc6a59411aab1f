// The user interface built by Vite into a temporary folder and served on a loopback port, for
// tests that bring their own stand-in shell. Under the browser tests the run's one build
// (QUARN_UI_BUILT, made by builtPage.global.ts) is served; another checkout's folder is built.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { build } from 'vite';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
};

export interface StaticPage {
  url: string;
  close(): Promise<void>;
}

const THIS_UI = resolve(__dirname, '../..');

export async function buildPage(out: string, root = THIS_UI): Promise<void> {
  await build({ root, configFile: join(root, 'vite.config.ts'), logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });
}

// `root` is the interface's folder: this one, or another checkout's for comparing the two.
export async function serveBuiltPage(root = THIS_UI): Promise<StaticPage> {
  const shared = root === THIS_UI ? process.env.QUARN_UI_BUILT : undefined;
  const out = shared ?? mkdtempSync(join(tmpdir(), 'quarn-ui-dist-'));
  if (!shared) await buildPage(out, root);
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const file = join(out, path === '/' ? 'index.html' : path);
    if (!file.startsWith(out)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const bytes = readFileSync(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(bytes);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: async () => {
      await new Promise((done) => server.close(done));
      if (!shared) rmSync(out, { recursive: true, force: true });
    },
  };
}
