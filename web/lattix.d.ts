// Types of lattix.js, the page client of the Lattix bridge service.

export declare const FIRST_PORT: 34581;
export declare const LAST_PORT: 34590;

/** What went wrong: see README.md, "Errors". */
export type LattixErrorKind =
  | 'connect'
  | 'permission'
  | 'refused'
  | 'timeout'
  | 'closed'
  | 'status'
  | 'protocol'
  | 'state';

export declare const ERROR_KINDS: readonly LattixErrorKind[];

/** A status word of the service: "TRUE", "FALSE", "BLOCK:CLIENT", "BLOCK:EX". */
export type LattixStatus = 'TRUE' | 'FALSE' | 'BLOCK:CLIENT' | 'BLOCK:EX' | (string & {});

export declare class LattixError extends Error {
  constructor(kind: LattixErrorKind, message: string, details?: Record<string, unknown>);
  readonly name: 'LattixError';
  readonly kind: LattixErrorKind;
  /** 'status': the status word; 'protocol': the status word when it could be read. */
  readonly status?: LattixStatus;
  /** 'status', 'protocol': the reply text as it arrived. */
  readonly text?: string;
  /** 'status': the plug-in's envelope and the module's reply, as in CallResult. */
  readonly envelope?: unknown;
  readonly reply?: unknown;
  /** 'refused', 'closed': the WebSocket close code. */
  readonly code?: number;
  /** 'timeout': the time limit that passed. */
  readonly timeoutMs?: number;
  /** 'permission': always 'denied'. */
  readonly permission?: 'denied';
}

export interface ReconnectOptions {
  /** Delay before the first attempt (500 ms). */
  initialDelayMs?: number;
  /** Upper bound of the delay (30000 ms). */
  maxDelayMs?: number;
  /** Each failed attempt multiplies the delay by this (2). */
  factor?: number;
  /** Attempts before 'reconnect-failed' (no limit). */
  maxAttempts?: number;
}

/** The part of a WebSocket the client uses; the browser's, undici's and ws's all fit. */
export interface WebSocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  addEventListener(type: string, listener: (event: any) => void, options?: { once?: boolean }): void;
  removeEventListener(type: string, listener: (event: any) => void): void;
}

export type WebSocketConstructor = new (url: string) => WebSocketLike;

/** The part of navigator.permissions the client uses. */
export interface PermissionsLike {
  query(descriptor: { name: string }): Promise<{ readonly state: string }>;
}

export interface LattixClientOptions {
  /** First two segments of the service path, /vendor/product/Call ('talvora', 'mirelle'). */
  vendor?: string;
  product?: string;
  /** The module the calls go to ('dex'). */
  module?: string;
  /** '127.0.0.1' */
  host?: string;
  /** The tab id of every request (random per client). */
  tabId?: string;
  /** The page's origin (location.origin); the service compares it with the Origin header. */
  origin?: string;
  /** Time limit to open the connection on one port (3000 ms). */
  connectTimeoutMs?: number;
  /** Default time limit of a call (30000 ms); each call may set its own. */
  callTimeoutMs?: number;
  /** Connect again, with back-off, after the connection is lost (off). */
  reconnect?: boolean | ReconnectOptions;
  /** The WebSocket constructor (globalThis.WebSocket); outside a browser, e.g. ws's. */
  WebSocket?: WebSocketConstructor;
  /** Where the Local Network Access state is read (navigator.permissions). */
  permissions?: PermissionsLike;
}

export interface CallOptions {
  module?: string;
  callback?: string;
  /** This call's time limit in ms (the client's callTimeoutMs); Infinity, or more than 2^31-1, for none. */
  timeoutMs?: number;
}

export interface RegisterOptions {
  module?: string;
  timeoutMs?: number;
}

export interface VersionsOptions {
  timeoutMs?: number;
}

export interface CallResult<Reply = unknown> {
  /** Always 'TRUE' for a resolved call. */
  status: LattixStatus;
  /** The module's reply: the inner "reply" of the plug-in's envelope. */
  reply: Reply;
  /** The plug-in's envelope, {"reply":{"status":..., "reply":...}}. */
  envelope: unknown;
  /** The response text as it arrived. */
  text: string;
}

export interface Versions {
  daemon?: string;
  ex?: string;
  modules: Array<{ name: string; version: string }>;
  text: string;
}

export interface CallbackPair {
  callbackid: string;
  callback: string;
}

export type LoopbackPermission = 'granted' | 'denied' | 'prompt' | 'unknown';

export interface LattixEventDetails {
  connect: { port: number };
  request: { text: string };
  message: { text: string };
  callback: { name: string; reply: unknown; text: string };
  refused: Record<string, never>;
  close: { code: number; reason: string; wasClean: boolean; refused: boolean };
  reconnecting: { attempt: number; delayMs: number };
  'reconnect-failed': { attempts: number; error: LattixError | undefined };
}

export declare class LattixClient extends EventTarget {
  constructor(options?: LattixClientOptions);
  readonly vendor: string;
  readonly product: string;
  readonly module: string;
  readonly host: string;
  readonly tabId: string;
  readonly origin: string;
  connectTimeoutMs: number;
  callTimeoutMs: number;
  /** The settings in use, or null when reconnecting is off. */
  readonly reconnect: Required<ReconnectOptions> | null;
  /** The port of the current or last connection. */
  readonly port: number | null;
  readonly connected: boolean;
  /** /vendor/product/Call */
  readonly path: string;

  /** Resolves with the port; a call while one runs returns the same promise. */
  connect(): Promise<number>;
  close(): void;
  loopbackPermission(): Promise<LoopbackPermission>;
  versions(modules?: string[], options?: VersionsOptions): Promise<Versions>;
  call<Reply = unknown>(fname: string, args?: unknown[], options?: CallOptions): Promise<CallResult<Reply>>;
  registerCallbacks(pairs: CallbackPair[], options?: RegisterOptions): Promise<CallResult>;

  addEventListener<K extends keyof LattixEventDetails>(
    type: K,
    listener: (event: CustomEvent<LattixEventDetails[K]>) => void,
    options?: boolean | AddEventListenerOptions,
  ): void;
  addEventListener(
    type: string,
    listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions,
  ): void;
  removeEventListener<K extends keyof LattixEventDetails>(
    type: K,
    listener: (event: CustomEvent<LattixEventDetails[K]>) => void,
    options?: boolean | EventListenerOptions,
  ): void;
  removeEventListener(
    type: string,
    listener: EventListenerOrEventListenerObject | null,
    options?: boolean | EventListenerOptions,
  ): void;
}
