// web/lattix.js in Node against the real LattixService (started by each test as it needs it),
// through the ws package. Run by run_client_tests.py, which sets up the registry, the identity
// and Node's trust in its certificate.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const webDir = process.env.LATTIX_WEB_DIR;
const { WebSocket: NodeWebSocket } = createRequire(path.join(webDir, 'package.json'))('ws');
const { LattixClient, LattixError, FIRST_PORT, LAST_PORT, ERROR_KINDS } = await import(
  pathToFileURL(path.join(webDir, 'lattix.js')).href
);

const ORIGIN = 'http://127.0.0.1:8470';

// A WebSocket as a page of `origin` opens it (a browser sets the Origin header itself); it
// counts the sockets made so tests can tell how many connections were tried.
function pageWebSocket(origin = ORIGIN) {
  const made = [];
  class PageWebSocket extends NodeWebSocket {
    constructor(url) {
      super(url, { origin });
      made.push(url);
    }
  }
  return { WebSocket: PageWebSocket, made };
}

function client(options = {}) {
  const { WebSocket, made } = pageWebSocket(options.headerOrigin);
  const c = new LattixClient({ origin: ORIGIN, WebSocket, connectTimeoutMs: 2000, ...options });
  c.made = made;
  return c;
}

function withLimit(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function nextEvent(target, type, ms = 10000) {
  return withLimit(new Promise((resolve) => target.addEventListener(type, (e) => resolve(e.detail), { once: true })), ms, `'${type}'`);
}

// Rejects with a LattixError of the kind, and gives the error for further checks.
async function rejectsWith(promise, kind) {
  const error = await withLimit(promise.then(() => assert.fail(`resolved; expected '${kind}'`), (e) => e), 20000, kind);
  assert.ok(error instanceof LattixError, `not a LattixError: ${error && error.stack}`);
  assert.equal(error.kind, kind, error.message);
  assert.ok(ERROR_KINDS.includes(error.kind));
  return error;
}

// The service in its own process group, listening once it has said so.
async function startService() {
  // Standard error (load failures, for one) goes to the test's own, so it can never fill a pipe.
  const child = spawn(process.env.LATTIX_SERVICE, [], { detached: true, stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const port = await withLimit(
    new Promise((resolve, reject) => {
      child.stdout.on('data', (chunk) => {
        output += chunk;
        const match = /^Listening on 127\.0\.0\.1:(\d+)$/m.exec(output);
        if (match) resolve(Number(match[1]));
      });
      child.on('exit', (code) => reject(new Error(`the service ended (${code}): ${output}`)));
    }),
    20000,
    'the service to listen',
  );
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return {
    port,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      process.kill(-child.pid, 'SIGTERM');
      try {
        await withLimit(ended, 15000, 'the service to stop');
      } catch (error) {
        process.kill(-child.pid, 'SIGKILL');
        await ended;
        throw error;
      }
    },
  };
}

async function withService(body) {
  const service = await startService();
  try {
    await body(service);
  } finally {
    await service.stop();
  }
}

// A listener on a port that accepts and closes each connection at once, as another user's
// service does.
async function closingListener(port) {
  const accepted = [];
  const server = net.createServer((socket) => {
    accepted.push(socket.remotePort);
    socket.destroy();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return { accepted, close: () => new Promise((resolve) => server.close(resolve)) };
}

const permissionsOf = (...states) => {
  const asked = [];
  return {
    asked,
    query: async ({ name }) => {
      asked.push(name);
      const state = states.length > 1 ? states.shift() : states[0];
      if (state instanceof Error) throw state;
      return { state };
    },
  };
};

test('calls, versions and concurrent connects share one socket', async () => {
  await withService(async (service) => {
    const c = client();
    const [a, b] = await Promise.all([c.connect(), c.connect()]);
    assert.equal(a, service.port);
    assert.equal(b, service.port);
    assert.equal(c.made.length, 1, `sockets opened: ${c.made}`);
    assert.equal(await c.connect(), service.port);
    assert.equal(c.made.length, 1);

    const versions = await c.versions();
    assert.equal(typeof versions.daemon, 'string');
    const replies = await Promise.all(['one', 'two', 'three'].map((name) => c.call(name)));
    assert.deepEqual(replies.map((r) => [r.status, r.reply]), [
      ['TRUE', { fname: 'one' }],
      ['TRUE', { fname: 'two' }],
      ['TRUE', { fname: 'three' }],
    ]);
    c.close();
    await rejectsWith(c.call('after-close'), 'state');
  });
});

test('a reply that is not JSON is a protocol error with its text and status', async () => {
  await withService(async () => {
    const c = client();
    await c.connect();
    // The test plug-in puts fname into its reply unescaped.
    const error = await rejectsWith(c.call('say "hi"'), 'protocol');
    assert.equal(error.status, 'TRUE');
    assert.ok(error.text.includes('"reply":{"fname":"say \\"}'), error.text);
    // The version answer copies module names unescaped too: matched by its id all the same.
    const versions = await rejectsWith(c.versions(['a"b'], { timeoutMs: 5000 }), 'protocol');
    assert.ok(versions.text.startsWith('{"get_versions": true'), versions.text);
    // The connection goes on.
    assert.deepEqual((await c.call('again')).reply, { fname: 'again' });
    c.close();
  });
});

test('a status other than TRUE rejects with the status word', async () => {
  await withService(async () => {
    // No module of this product is registered: its plug-in cannot be loaded.
    const c = client({ vendor: 'norvane', product: 'tidewell' });
    await c.connect();
    const error = await rejectsWith(c.call('hello'), 'status');
    assert.notEqual(error.status, 'TRUE');
    assert.equal(typeof error.status, 'string');
    assert.equal(error.message, `The service answered ${error.status}`);
    c.close();
  });
});

test('time limits: the client default, and a per-call limit over and under it', async () => {
  await withService(async () => {
    const c = client({ callTimeoutMs: 300 }); // the plug-in's sleep answers after 1 s
    await c.connect();
    const started = Date.now();
    const error = await rejectsWith(c.call('sleep'), 'timeout');
    assert.equal(error.timeoutMs, 300);
    assert.ok(Date.now() - started < 900, `took ${Date.now() - started} ms`);
    // Calls of one page run in order: wait for the late reply before the next call.
    await new Promise((resolve) => setTimeout(resolve, 1200));
    assert.deepEqual((await c.call('sleep', [], { timeoutMs: 5000 })).reply, { fname: 'sleep' });
    await rejectsWith(c.call('sleep', [], { timeoutMs: 100 }), 'timeout');
    c.close();
  });
});

test('a refused page: every pending call rejects as refused', async () => {
  await withService(async () => {
    const cases = [
      { what: 'origin not the Origin header', options: { headerOrigin: 'https://elsewhere.example' } },
      { what: 'empty tab id', options: { tabId: '' } },
    ];
    for (const { what, options } of cases) {
      const c = client(options);
      await c.connect();
      const refused = nextEvent(c, 'refused');
      const closed = nextEvent(c, 'close');
      const outcomes = await Promise.allSettled([c.call('a'), c.call('b')]);
      assert.deepEqual(outcomes.map((o) => o.status === 'rejected' && o.reason.kind), ['refused', 'refused'], what);
      await refused;
      assert.equal((await closed).refused, true, what);
      assert.equal(c.connected, false, what);
    }
  });
});

test('a connection lost: pending calls reject as closed and nothing reconnects by default', async () => {
  const service = await startService();
  const c = client();
  try {
    await c.connect();
    const pending = rejectsWith(c.call('sleep'), 'closed');
    let reconnecting = false;
    c.addEventListener('reconnecting', () => { reconnecting = true; });
    await new Promise((resolve) => setTimeout(resolve, 200));
    await service.stop();
    const error = await pending;
    assert.equal(typeof error.code, 'number');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(reconnecting, false);
    assert.equal(c.connected, false);
    assert.equal(c.made.length, 1);
  } finally {
    c.close();
    await service.stop();
  }
});

test('reconnect: backs off while the service is gone and connects again when it is back', async () => {
  let service = await startService();
  const c = client({ reconnect: { initialDelayMs: 100, factor: 2, maxDelayMs: 400 } });
  try {
    await c.connect();
    const delays = [];
    c.addEventListener('reconnecting', (e) => delays.push(e.detail.delayMs));
    await service.stop();
    await withLimit(
      (async () => { while (delays.length < 4) await new Promise((resolve) => setTimeout(resolve, 50)); })(),
      15000,
      'four reconnect attempts',
    );
    assert.deepEqual(delays.slice(0, 4), [100, 200, 400, 400]);
    const connected = nextEvent(c, 'connect', 15000);
    service = await startService();
    assert.equal((await connected).port, service.port);
    assert.deepEqual((await c.call('back')).reply, { fname: 'back' });
    // close() ends it for good.
    c.close();
    await service.stop();
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(c.connected, false);
    const count = c.made.length;
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(c.made.length, count);
  } finally {
    c.close();
    await service.stop();
  }
});

test('reconnect gives up after maxAttempts', async () => {
  const service = await startService();
  const c = client({ reconnect: { initialDelayMs: 50, maxAttempts: 2 } });
  try {
    await c.connect();
    const failed = nextEvent(c, 'reconnect-failed', 30000);
    await service.stop();
    const detail = await failed;
    assert.equal(detail.attempts, 2);
    assert.equal(detail.error.kind, 'connect');
  } finally {
    c.close();
    await service.stop();
  }
});

test('a port that closes the connection at once is passed over', async () => {
  const listener = await closingListener(FIRST_PORT);
  try {
    await withService(async (service) => {
      assert.equal(service.port, FIRST_PORT + 1);
      const c = client();
      assert.equal(await c.connect(), FIRST_PORT + 1);
      assert.equal(c.made.length, 2);
      assert.ok(listener.accepted.length >= 1);
      assert.deepEqual((await c.call('hello')).reply, { fname: 'hello' });
      c.close();
    });
  } finally {
    await listener.close();
  }
});

test('no service: connect fails after trying every port', async () => {
  const c = client({ connectTimeoutMs: 1000 });
  const error = await rejectsWith(c.connect(), 'connect');
  assert.match(error.message, /No Lattix service answered/);
  assert.equal(c.made.length, LAST_PORT - FIRST_PORT + 1);
});

test('Local Network Access: a denial is reported without trying ports', async () => {
  await withService(async (service) => {
    const denied = permissionsOf('denied');
    const c = client({ permissions: denied });
    const error = await rejectsWith(c.connect(), 'permission');
    assert.equal(error.permission, 'denied');
    assert.deepEqual(c.made, []);
    assert.equal(denied.asked[0], 'loopback-network');

    // A browser that does not know the name throws: the client connects as before.
    const unknown = permissionsOf(new TypeError("The provided value 'loopback-network' is not a valid enum value"));
    const d = client({ permissions: unknown });
    assert.equal(await d.connect(), service.port);
    assert.equal(await d.loopbackPermission(), 'unknown');
    d.close();

    const granted = client({ permissions: permissionsOf('granted') });
    assert.equal(await granted.connect(), service.port);
    granted.close();
  });
  // A prompt the user answers with a denial while ports are tried ends the search at once.
  const prompted = client({ permissions: permissionsOf('prompt', 'denied') });
  await rejectsWith(prompted.connect(), 'permission');
  assert.equal(prompted.made.length, 1);
});
