// The demo page: one LattixClient, a button per operation, and a log of every text.
import { LattixClient } from './lattix.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const client = new LattixClient(params.get('tabid') ? { tabId: params.get('tabid') } : {});

const CODES = {
  1: 'unknown function',
  2: 'bad arguments',
  3: 'no callback registered yet',
  4: 'too many results pending',
  5: 'internal failure',
};

function log(direction, text) {
  const item = document.createElement('li');
  item.className = direction;
  const time = new Date().toLocaleTimeString();
  const arrow = { out: '\u2192 request', in: '\u2190 reply', note: '\u2022' }[direction];
  item.textContent = `${time} ${arrow} ${text}`;
  $('log').append(item);
  item.scrollIntoView({ block: 'nearest' });
}

function setStatus(state, text) {
  $('status').dataset.state = state;
  $('status').textContent = text;
  const connected = state === 'connected';
  for (const button of document.querySelectorAll('.needs-connection')) button.disabled = !connected;
  $('connect').disabled = connected || state === 'connecting';
  $('disconnect').disabled = !connected;
}

// What a native call's reply means to a person: the module's own text or result object.
function describe(result) {
  const reply = result.reply;
  if (reply && typeof reply === 'object' && 'res' in reply) {
    const code = Number(reply.res);
    return reply.err ? `code ${code}: ${reply.err}${CODES[code] ? ` (${CODES[code]})` : ''}` : `code ${code}: OK`;
  }
  return typeof reply === 'string' ? reply : JSON.stringify(reply);
}

async function run(output, action) {
  $(output).textContent = '\u2026';
  $(output).dataset.state = 'busy';
  try {
    $(output).textContent = await action();
    $(output).dataset.state = 'done';
  } catch (error) {
    $(output).textContent = error.message;
    $(output).dataset.state = 'failed';
  }
}

async function connect() {
  setStatus('connecting', 'looking for the service\u2026');
  try {
    const port = await client.connect();
    setStatus('connected', `connected to 127.0.0.1:${port}`);
    log('note', `connected on port ${port}, tab id ${client.tabId}`);
  } catch (error) {
    setStatus('failed', error.message);
    log('note', error.message);
  }
}

async function sha256Hex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

function onSubmit(form, handler) {
  $(form).addEventListener('submit', (event) => {
    event.preventDefault();
    handler();
  });
}

client.addEventListener('request', (e) => log('out', e.detail.text));
client.addEventListener('message', (e) => log('in', e.detail.text || '(empty text: refused)'));
client.addEventListener('close', (e) => {
  setStatus('closed', `connection closed (code ${e.detail.code})`);
  log('note', 'connection closed');
});
client.addEventListener('callback', (e) => {
  const item = document.createElement('li');
  const reply = typeof e.detail.reply === 'string' ? e.detail.reply : JSON.stringify(e.detail.reply);
  item.textContent = `${e.detail.name}: ${reply}`;
  $('callbacks').append(item);
});

$('tab-id').textContent = client.tabId;
$('connect').addEventListener('click', connect);
$('disconnect').addEventListener('click', () => client.close());
$('clear-log').addEventListener('click', () => $('log').replaceChildren());

$('versions').addEventListener('click', async () => {
  try {
    const versions = await client.versions(['dex']);
    $('version-daemon').textContent = versions.daemon || '(none)';
    $('version-ex').textContent = versions.ex || '(not installed)';
    const dex = versions.modules.find((m) => m.name === 'dex');
    $('version-dex').textContent = (dex && dex.version) || '(none)';
  } catch (error) {
    $('version-daemon').textContent = error.message;
  }
});

onSubmit('echo-form', () =>
  run('echo-result', async () => describe(await client.call('echo', [$('echo-text').value]))),
);

onSubmit('sha-form', () => {
  const text = $('sha-text').value;
  $('sha-check').textContent = '';
  run('sha-result', async () => {
    const result = await client.call('sha256', [text]);
    const digest = result.reply && result.reply.sha256;
    if (digest) {
      const own = await sha256Hex(text);
      $('sha-check').textContent = digest === own ? 'matches the browser\u2019s own SHA-256' : 'DIFFERS from the browser\u2019s SHA-256';
    }
    return digest || describe(result);
  });
});

onSubmit('random-form', () =>
  run('random-result', async () => {
    const result = await client.call('random', [Number($('random-count').value)]);
    return (result.reply && result.reply.random) || describe(result);
  }),
);

onSubmit('register-form', () =>
  run('register-result', async () => {
    await client.registerCallbacks([{ callbackid: $('callback-id').value, callback: $('callback-name').value }]);
    return 'registered';
  }),
);

onSubmit('async-form', () =>
  run('async-result', async () => {
    const result = await client.call('async', [$('async-text').value, Number($('async-delay').value)]);
    return result.reply && result.reply.started ? `started operation ${result.reply.started}` : describe(result);
  }),
);

connect();
