// How a page developer uses the lattix package; tsc --noEmit checks it against the packed types.
// Each @ts-expect-error is a misuse the types must catch.
import {
  LattixClient,
  LattixError,
  ERROR_KINDS,
  FIRST_PORT,
  LAST_PORT,
  type CallResult,
  type LattixErrorKind,
  type Versions,
} from 'lattix';

interface Digest {
  sha256: string;
}

export async function usage(): Promise<string> {
  const client = new LattixClient({
    vendor: 'talvora',
    product: 'mirelle',
    module: 'dex',
    callTimeoutMs: 30000,
    reconnect: { initialDelayMs: 500, maxDelayMs: 10000 },
  });
  const port: number = await client.connect();
  const versions: Versions = await client.versions(['dex'], { timeoutMs: 5000 });
  const result: CallResult<Digest> = await client.call<Digest>('sha256', ['x'], { timeoutMs: 120000 });
  await client.registerCallbacks([{ callbackid: '1', callback: 'onResult' }]);

  client.addEventListener('callback', (event) => {
    const name: string = event.detail.name;
    console.log(name, event.detail.reply);
  });
  client.addEventListener('close', (event) => {
    const refused: boolean = event.detail.refused;
    console.log(event.detail.code, refused);
  });
  client.addEventListener('reconnecting', (event) => console.log(event.detail.attempt, event.detail.delayMs));
  client.addEventListener('connect', (event) => console.log(event.detail.port));

  try {
    await client.call('sign', []);
  } catch (error) {
    if (error instanceof LattixError) {
      const kind: LattixErrorKind = error.kind;
      if (kind === 'status') console.log(error.status);
      if (kind === 'protocol') console.log(error.text);
      if (kind === 'permission') console.log('ask the user to allow access to this device');
    }
  }
  const permission = await client.loopbackPermission();
  const kinds: readonly LattixErrorKind[] = ERROR_KINDS;
  client.close();

  // @ts-expect-error: not an error kind
  const wrong: LattixErrorKind = 'connection';
  // @ts-expect-error: timeoutMs is a number
  await client.call('x', [], { timeoutMs: '5s' });
  // @ts-expect-error: callback pairs need both fields
  await client.registerCallbacks([{ callbackid: '1' }]);
  // @ts-expect-error: the reply type is what the call declared
  const digest: number = result.reply.sha256;
  // @ts-expect-error: the details of a 'connect' event hold no text
  client.addEventListener('connect', (event) => event.detail.text);

  return `${port} ${FIRST_PORT}-${LAST_PORT} ${versions.daemon} ${result.reply.sha256} ${permission} ${kinds.length} ${wrong} ${digest}`;
}
