// lattix.js: a small client for pages that talk to the Lattix bridge service.
//
//   import { LattixClient } from 'lattix';      // or './lattix.js'
//   const client = new LattixClient({ vendor: 'talvora', product: 'mirelle', module: 'dex' });
//   await client.connect();                       // finds the service on 127.0.0.1:34581-34590
//   const v = await client.versions();            // { daemon, ex, modules: [{ name, version }] }
//   const r = await client.call('sha256', ['x']); // { status, reply, envelope, text }
//   await client.call('sign', [data], { timeoutMs: 120000 }); // a call that waits for a PIN
//   client.addEventListener('callback', (e) => console.log(e.detail.name, e.detail.reply));
//   await client.registerCallbacks([{ callbackid: '1', callback: 'onResult' }]);
//
// Replies are matched to requests by their id. Calls the service never answers are rejected
// after a time limit; every pending call is rejected when the connection closes. Failures are
// LattixError with a kind (see ERROR_KINDS); README.md says what each means.
//
// Events (CustomEvent, details in brackets):
//   'connect'      a connection opened (also after a reconnect)  [{ port }]
//   'request'      a text was sent                               [{ text }]
//   'message'      a text arrived                                [{ text }]
//   'callback'     a callback message arrived                    [{ name, reply, text }]
//                  (reply parsed, or its raw text when the message is not valid JSON)
//   'refused'      the service refused this page                 [{}]
//   'close'        the connection ended                          [{ code, reason, wasClean, refused }]
//   'reconnecting' a reconnect attempt is due after a delay      [{ attempt, delayMs }]
//   'reconnect-failed' reconnecting stopped                      [{ attempts, error }]

// The longest delay setTimeout keeps.
const MAX_TIMER_MS = 2 ** 31 - 1;

export const FIRST_PORT = 34581;
export const LAST_PORT = 34590;

export const ERROR_KINDS = Object.freeze([
  'connect', // no service answered on any port, or the page has no origin
  'permission', // the browser does not let this page reach loopback addresses
  'refused', // the service refused this page (an empty text frame, then close)
  'timeout', // no reply within the call's time limit
  'closed', // the connection ended while the call was pending
  'status', // the service answered with a status other than TRUE (error.status)
  'protocol', // a reply that is not JSON, or not the answer asked for
  'state', // a call while not connected
]);

export class LattixError extends Error {
  constructor(kind, message, details = {}) {
    super(message);
    this.name = 'LattixError';
    this.kind = kind;
    Object.assign(this, details);
  }
}

const OPEN = 1; // WebSocket.OPEN, the same in every implementation

// Chrome's Local Network Access permission for loopback addresses; early releases named it
// 'local-network-access'. Browsers without it throw for the unknown name.
const LOOPBACK_PERMISSIONS = ['loopback-network', 'local-network-access'];

const RECONNECT_DEFAULTS = Object.freeze({ initialDelayMs: 500, maxDelayMs: 30000, factor: 2, maxAttempts: Infinity });

function randomTabId() {
  const bytes = new Uint8Array(8);
  if (globalThis.crypto && globalThis.crypto.getRandomValues) {
    globalThis.crypto.getRandomValues(bytes);
  } else {
    // Node 18 has no global crypto; a tab id only has to differ between tabs
    for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
  }
  return 'tab-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function reconnectSettings(option) {
  if (!option) return null;
  return { ...RECONNECT_DEFAULTS, ...(option === true ? {} : option) };
}

// Replies are built from fixed pieces and may not be valid JSON (values go in unescaped); the
// id and the status word still sit at fixed places.
const RESPONSE_ID = /^\{"response": \{"id": "([^"]*)"/;
const VERSION_ID = /^\{"get_versions": true, "id": "([^"]*)"/;
const RESPONSE_STATUS = /^\{"response": \{"id": "[^"]*", "tabid":"[^"]*", "status":"([^"]*)"/;
const CALLBACK_MESSAGE = /^\{"response":\{"id":"setcallback", "tabid":"[^"]*", "callback":"([^"]*)", "reply":([\s\S]*)\}\}$/;

// Opens one WebSocket; resolves with it once open, rejects on error, close or time limit.
function openSocket(WebSocketClass, url, timeoutMs) {
  return new Promise((resolve, reject) => {
    let socket;
    try {
      socket = new WebSocketClass(url);
    } catch (error) {
      reject(error);
      return;
    }
    const timer = setTimeout(() => {
      socket.close();
      reject(new Error('timed out'));
    }, timeoutMs);
    const fail = () => {
      clearTimeout(timer);
      reject(new Error('no connection'));
    };
    socket.addEventListener('error', fail, { once: true });
    socket.addEventListener('close', fail, { once: true });
    socket.addEventListener(
      'open',
      () => {
        clearTimeout(timer);
        socket.removeEventListener('error', fail);
        socket.removeEventListener('close', fail);
        resolve(socket);
      },
      { once: true },
    );
  });
}

export class LattixClient extends EventTarget {
  constructor({
    vendor = 'talvora',
    product = 'mirelle',
    module = 'dex',
    host = '127.0.0.1',
    tabId = randomTabId(),
    origin = globalThis.location ? globalThis.location.origin : '',
    connectTimeoutMs = 3000,
    callTimeoutMs = 30000,
    reconnect = false,
    WebSocket: WebSocketClass = globalThis.WebSocket,
    permissions = globalThis.navigator ? globalThis.navigator.permissions : undefined,
  } = {}) {
    super();
    this.vendor = vendor;
    this.product = product;
    this.module = module;
    this.host = host;
    this.tabId = tabId;
    this.origin = origin;
    this.connectTimeoutMs = connectTimeoutMs;
    this.callTimeoutMs = callTimeoutMs;
    this.reconnect = reconnectSettings(reconnect);
    this.port = null;
    this._WebSocket = WebSocketClass;
    this._permissions = permissions;
    this._socket = null;
    this._connecting = null;
    this._closedByPage = false;
    this._reconnectTimer = null;
    this._nextId = 1;
    this._pending = new Map(); // id -> { resolve, reject, timer }
  }

  get connected() {
    return this._socket !== null && this._socket.readyState === OPEN;
  }

  get path() {
    return `/${this.vendor}/${this.product}/Call`;
  }

  // The browser's Local Network Access state for loopback addresses: 'granted', 'denied',
  // 'prompt', or 'unknown' where the browser has no such permission.
  async loopbackPermission() {
    const permissions = this._permissions;
    if (!permissions || typeof permissions.query !== 'function') return 'unknown';
    for (const name of LOOPBACK_PERMISSIONS) {
      try {
        const status = await permissions.query({ name });
        if (status && typeof status.state === 'string') return status.state;
      } catch {
        // not a permission this browser knows
      }
    }
    return 'unknown';
  }

  // Tries the ports in rising order and keeps the first connection that opens. A call while
  // one runs returns the same promise, so one page never opens two sockets.
  connect() {
    if (this.connected) return Promise.resolve(this.port);
    this._closedByPage = false;
    if (!this._connecting) {
      this._connecting = this._connect().finally(() => {
        this._connecting = null;
      });
    }
    return this._connecting;
  }

  async _connect() {
    if (!this.origin || this.origin === 'null') {
      throw new LattixError(
        'connect',
        'This page has no origin (opened from a file?): serve it over http(s), the service checks it.',
      );
    }
    if (typeof this._WebSocket !== 'function') {
      throw new LattixError('connect', 'No WebSocket implementation: pass one as the WebSocket option.');
    }
    let permission = await this.loopbackPermission();
    if (permission === 'denied') throw this._permissionError();
    for (let port = FIRST_PORT; port <= LAST_PORT; port++) {
      if (this._closedByPage) throw new LattixError('closed', 'close() was called while connecting');
      try {
        const socket = await openSocket(this._WebSocket, `wss://${this.host}:${port}${this.path}`, this.connectTimeoutMs);
        if (this._closedByPage) {
          socket.close();
          throw new LattixError('closed', 'close() was called while connecting');
        }
        this._attach(socket, port);
        this._emit('connect', { port });
        return port;
      } catch (error) {
        if (error instanceof LattixError) throw error;
        // Nothing listens here, or another user's service closed the connection at once (it
        // serves only its own user's pages): try the next port. A prompt the user answered
        // with a denial ends the search at once.
        if (permission === 'prompt') {
          permission = await this.loopbackPermission();
          if (permission === 'denied') throw this._permissionError();
        }
      }
    }
    if ((await this.loopbackPermission()) === 'denied') throw this._permissionError();
    throw new LattixError(
      'connect',
      `No Lattix service answered on ${this.host} ports ${FIRST_PORT}-${LAST_PORT}. ` +
        'Is the service running, and does this browser trust its certificate?',
    );
  }

  _permissionError() {
    return new LattixError(
      'permission',
      'This browser does not let the page reach the Lattix service on this computer ' +
        '(Local Network Access: the loopback-network permission is denied for this site).',
      { permission: 'denied' },
    );
  }

  // Ends the connection (pending calls are rejected as 'closed') and any reconnecting.
  close() {
    this._closedByPage = true;
    if (this._reconnectTimer !== null) {
      clearTimeout(this._reconnectTimer);
      this._reconnectTimer = null;
    }
    if (this._socket) this._socket.close();
  }

  // The versions of the bridge ("daemon"), the protocol library ("ex") and the named modules.
  async versions(modules = [this.module], { timeoutMs } = {}) {
    const id = this._newId();
    const answer = await this._send(
      id,
      { init: 'get_versions', id, tabid: this.tabId, origin: this.origin, m: modules.join(',') },
      timeoutMs,
    );
    const parsed = parseJson(answer);
    if (!parsed || parsed.get_versions !== true) {
      throw new LattixError('protocol', 'Unreadable version answer', { text: answer });
    }
    return { daemon: parsed.daemon, ex: parsed.ex, modules: parsed.m || [], text: answer };
  }

  // A native call of the module. Resolves with the response's status and the module's reply
  // (the inner "reply" of the plug-in's envelope); rejects when the status is not "TRUE".
  async call(fname, args = [], { module = this.module, callback = '', timeoutMs } = {}) {
    return this._command('native', { fname, args }, module, callback, timeoutMs);
  }

  // Registers callbacks for this tab: a list of { callbackid, callback } (both non-empty
  // strings). Results the module produces later arrive as 'callback' events.
  async registerCallbacks(pairs, { module = this.module, timeoutMs } = {}) {
    return this._command('setcallback', { fname: 'new', args: pairs }, module, '', timeoutMs);
  }

  async _command(cmd, exfunc, module, callback, timeoutMs) {
    const id = this._newId();
    const text = await this._send(
      id,
      { cmd, id, tabid: this.tabId, module, origin: this.origin, callback, exfunc },
      timeoutMs,
    );
    const parsed = parseJson(text);
    const response = parsed && parsed.response;
    if (!response || typeof response !== 'object') {
      // A value went in unescaped: the text is all there is.
      const status = RESPONSE_STATUS.exec(text);
      throw new LattixError('protocol', `The reply to request ${id} is not JSON`, {
        status: status ? status[1] : undefined,
        text,
      });
    }
    const envelope = response.reply;
    const result = {
      status: response.status,
      envelope,
      reply: envelope && envelope.reply ? envelope.reply.reply : undefined,
      text,
    };
    if (response.status !== 'TRUE') {
      throw new LattixError('status', `The service answered ${response.status}`, result);
    }
    return result;
  }

  _newId() {
    return String(this._nextId++);
  }

  _send(id, request, timeoutMs = this.callTimeoutMs) {
    if (!this.connected) {
      return Promise.reject(new LattixError('state', 'Not connected'));
    }
    const text = JSON.stringify(request);
    // setTimeout fires at once past 2^31-1 ms; a longer limit (Infinity too) means none.
    const limited = timeoutMs <= MAX_TIMER_MS;
    return new Promise((resolve, reject) => {
      const timer = !limited ? null : setTimeout(() => {
        this._pending.delete(id);
        reject(new LattixError('timeout', `No reply to request ${id} within ${timeoutMs} ms`, { timeoutMs }));
      }, timeoutMs);
      this._pending.set(id, { resolve, reject, timer });
      this._socket.send(text);
      this._emit('request', { text });
    });
  }

  _attach(socket, port) {
    this._socket = socket;
    this.port = port;
    let refused = false;
    socket.addEventListener('message', (event) => {
      if (event.data === '') refused = true;
      this._onMessage(event.data);
    });
    // The close event follows; some implementations throw on an error nobody listens to.
    socket.addEventListener('error', () => {});
    socket.addEventListener('close', (event) => {
      if (this._socket === socket) this._socket = null;
      const error = refused
        ? new LattixError('refused', 'The service refused this page', { code: event.code })
        : new LattixError('closed', 'The connection to the service closed', { code: event.code });
      for (const { reject, timer } of this._pending.values()) {
        clearTimeout(timer);
        reject(error);
      }
      this._pending.clear();
      this._emit('close', { code: event.code, reason: event.reason, wasClean: event.wasClean, refused });
      // A refusal is the service's answer to this page: connecting again would only repeat it.
      if (this.reconnect && !this._closedByPage && !refused) this._scheduleReconnect(1);
    });
  }

  _scheduleReconnect(attempt, lastError) {
    const { initialDelayMs, maxDelayMs, factor, maxAttempts } = this.reconnect;
    if (attempt > maxAttempts) {
      this._emit('reconnect-failed', { attempts: attempt - 1, error: lastError });
      return;
    }
    const delayMs = Math.min(maxDelayMs, initialDelayMs * factor ** (attempt - 1));
    this._emit('reconnecting', { attempt, delayMs });
    // One chain of attempts at a time, even when a page's own connect() crossed an earlier one.
    if (this._reconnectTimer !== null) clearTimeout(this._reconnectTimer);
    this._reconnectTimer = setTimeout(() => {
      this._reconnectTimer = null;
      if (this._closedByPage || this.connected) return;
      this.connect().catch((error) => {
        if (this._closedByPage) return;
        if (error.kind === 'permission') {
          this._emit('reconnect-failed', { attempts: attempt, error });
        } else {
          this._scheduleReconnect(attempt + 1, error);
        }
      });
    }, delayMs);
  }

  _onMessage(text) {
    if (typeof text !== 'string') return;
    this._emit('message', { text });
    if (text.length === 0) {
      // The service refuses with an empty text frame, then closes.
      this._emit('refused', {});
      return;
    }
    const parsed = parseJson(text);
    let id;
    if (parsed && typeof parsed.response === 'object' && parsed.response !== null) {
      id = parsed.response.id;
      if (id === 'setcallback') {
        this._emit('callback', { name: parsed.response.callback, reply: parsed.response.reply, text });
        return;
      }
    } else if (parsed && parsed.get_versions === true) {
      id = parsed.id;
    } else if (!parsed) {
      const callback = CALLBACK_MESSAGE.exec(text);
      if (callback) {
        this._emit('callback', { name: callback[1], reply: callback[2], text });
        return;
      }
      const match = RESPONSE_ID.exec(text) || VERSION_ID.exec(text);
      if (match) id = match[1];
    }
    const pending = id !== undefined ? this._pending.get(String(id)) : undefined;
    if (!pending) return;
    this._pending.delete(String(id));
    clearTimeout(pending.timer);
    pending.resolve(text);
  }

  _emit(type, detail) {
    // Node 18 has Event but no CustomEvent.
    const event = typeof CustomEvent === 'function' ? new CustomEvent(type, { detail }) : Object.assign(new Event(type), { detail });
    this.dispatchEvent(event);
  }
}
