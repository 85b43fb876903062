// lattix.js: a small client for pages that talk to the Lattix bridge service.
//
//   import { LattixClient } from './lattix.js';
//   const client = new LattixClient({ vendor: 'talvora', product: 'mirelle', module: 'dex' });
//   await client.connect();                       // finds the service on 127.0.0.1:34581-34590
//   const v = await client.versions();            // { daemon, ex, modules: [{ name, version }] }
//   const r = await client.call('sha256', ['x']); // { status, reply, envelope, text }
//   client.addEventListener('callback', (e) => console.log(e.detail.name, e.detail.reply));
//   await client.registerCallbacks([{ callbackid: '1', callback: 'onResult' }]);
//
// Replies are matched to requests by their id. Calls the service never answers are rejected
// after a time limit; every pending call is rejected when the connection closes.
//
// Events (CustomEvent, details in brackets):
//   'request'  a text was sent                         [{ text }]
//   'message'  a text arrived                          [{ text }]
//   'callback' a callback message arrived              [{ name, reply, text }]
//              (reply parsed, or its raw text when the message is not valid JSON)
//   'refused'  the service refused a request           [{}]
//   'close'    the connection ended                    [{ code, reason, wasClean }]

export const FIRST_PORT = 34581;
export const LAST_PORT = 34590;

export class LattixError extends Error {
  // kind: 'connect', 'closed', 'timeout', 'state' or 'status'
  constructor(kind, message, details = {}) {
    super(message);
    this.name = 'LattixError';
    this.kind = kind;
    Object.assign(this, details);
  }
}

function randomTabId() {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return 'tab-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Replies are built from fixed pieces and may not be valid JSON (values go in unescaped); the
// id still sits at a fixed place.
const RESPONSE_ID = /^\{"response": \{"id": "([^"]*)"/;
const CALLBACK_MESSAGE = /^\{"response":\{"id":"setcallback", "tabid":"[^"]*", "callback":"([^"]*)", "reply":([\s\S]*)\}\}$/;

// Opens one WebSocket; resolves with it once open, rejects on error, close or time limit.
function openSocket(url, timeoutMs) {
  return new Promise((resolve, reject) => {
    let socket;
    try {
      socket = new WebSocket(url);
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
    this.port = null;
    this._socket = null;
    this._nextId = 1;
    this._pending = new Map(); // id -> { resolve, reject, timer }
  }

  get connected() {
    return this._socket !== null && this._socket.readyState === WebSocket.OPEN;
  }

  get path() {
    return `/${this.vendor}/${this.product}/Call`;
  }

  // Tries the ports in rising order and keeps the first connection that opens.
  async connect() {
    if (this.connected) return this.port;
    if (!this.origin || this.origin === 'null') {
      throw new LattixError(
        'connect',
        'This page has no origin (opened from a file?): serve it over http(s), the service checks it.',
      );
    }
    for (let port = FIRST_PORT; port <= LAST_PORT; port++) {
      try {
        const socket = await openSocket(`wss://${this.host}:${port}${this.path}`, this.connectTimeoutMs);
        this._attach(socket, port);
        return port;
      } catch {
        // try the next port: nothing listens here, or another user's service closed the
        // connection at once (it serves only its own user's pages)
      }
    }
    throw new LattixError(
      'connect',
      `No Lattix service answered on ${this.host} ports ${FIRST_PORT}-${LAST_PORT}. ` +
        'Is the service running, and does this browser trust its certificate?',
    );
  }

  close() {
    if (this._socket) this._socket.close();
  }

  // The versions of the bridge ("daemon"), the protocol library ("ex") and the named modules.
  async versions(modules = [this.module]) {
    const id = this._newId();
    const answer = await this._send(id, {
      init: 'get_versions',
      id,
      tabid: this.tabId,
      origin: this.origin,
      m: modules.join(','),
    });
    const parsed = parseJson(answer);
    if (!parsed || parsed.get_versions !== true) {
      throw new LattixError('status', 'Unreadable version answer', { text: answer });
    }
    return { daemon: parsed.daemon, ex: parsed.ex, modules: parsed.m || [], text: answer };
  }

  // A native call of the module. Resolves with the response's status and the module's reply
  // (the inner "reply" of the plug-in's envelope); rejects when the status is not "TRUE".
  async call(fname, args = [], { module = this.module, callback = '' } = {}) {
    return this._command('native', { fname, args }, module, callback);
  }

  // Registers callbacks for this tab: a list of { callbackid, callback } (both non-empty
  // strings). Results the module produces later arrive as 'callback' events.
  async registerCallbacks(pairs, { module = this.module } = {}) {
    return this._command('setcallback', { fname: 'new', args: pairs }, module, '');
  }

  async _command(cmd, exfunc, module, callback) {
    const id = this._newId();
    const text = await this._send(id, {
      cmd,
      id,
      tabid: this.tabId,
      module,
      origin: this.origin,
      callback,
      exfunc,
    });
    const parsed = parseJson(text);
    const response = parsed && parsed.response;
    if (!response) {
      // Not JSON (a value went in unescaped): hand over the text as it came.
      return { status: undefined, reply: undefined, envelope: undefined, text };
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

  _send(id, request) {
    if (!this.connected) {
      return Promise.reject(new LattixError('state', 'Not connected'));
    }
    const text = JSON.stringify(request);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this._pending.delete(id);
        reject(new LattixError('timeout', `No reply to request ${id} within ${this.callTimeoutMs} ms`));
      }, this.callTimeoutMs);
      this._pending.set(id, { resolve, reject, timer });
      this._socket.send(text);
      this._emit('request', { text });
    });
  }

  _attach(socket, port) {
    this._socket = socket;
    this.port = port;
    socket.addEventListener('message', (event) => this._onMessage(event.data));
    socket.addEventListener('close', (event) => {
      if (this._socket === socket) this._socket = null;
      const error = new LattixError('closed', 'The connection to the service closed', {
        code: event.code,
      });
      for (const { reject, timer } of this._pending.values()) {
        clearTimeout(timer);
        reject(error);
      }
      this._pending.clear();
      this._emit('close', { code: event.code, reason: event.reason, wasClean: event.wasClean });
    });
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
      const match = RESPONSE_ID.exec(text);
      if (match) id = match[1];
    }
    const pending = id !== undefined ? this._pending.get(String(id)) : undefined;
    if (!pending) return;
    this._pending.delete(String(id));
    clearTimeout(pending.timer);
    pending.resolve(text);
  }

  _emit(type, detail) {
    this.dispatchEvent(new CustomEvent(type, { detail }));
  }
}
