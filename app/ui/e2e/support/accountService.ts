// A stand-in account service on loopback: the app API routes the desktop program calls, with
// one signed-in user for the token the test stores.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export const TEST_TOKEN = 'a'.repeat(64);
export const TEST_PROFILE = {
  id: 7,
  email: 'ada@example.com',
  displayName: 'Ada',
  provider: 'local',
  avatarUrl: null,
};

export interface AccountService {
  url: string;
  requests: string[];
  close(): Promise<void>;
}

export async function startAccountService(options: { googleEnabled?: boolean } = {}): Promise<AccountService> {
  const requests: string[] = [];
  const server: Server = createServer((request, response) => {
    const route = `${request.method} ${request.url}`;
    requests.push(route);
    const signedIn = request.headers.authorization === `Bearer ${TEST_TOKEN}`;
    const json = (status: number, body: unknown) => {
      response.writeHead(status, { 'content-type': 'application/json' });
      response.end(JSON.stringify(body));
    };
    request.resume();
    request.on('end', () => {
      if (route === 'GET /app/status') return json(200, { googleEnabled: !!options.googleEnabled });
      if (route === 'GET /app/session/me') return signedIn ? json(200, TEST_PROFILE) : json(401, {});
      if (route === 'GET /app/scans/keys') return signedIn ? json(200, []) : json(401, {});
      if (route === 'POST /app/scans') return signedIn ? json(200, {}) : json(401, {});
      json(404, {});
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
