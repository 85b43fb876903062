// Drives the demo page as a person would (fills its fields, presses its buttons, reads what it
// shows) in frames of the same origin, then reports what it saw to the test server (POST
// /report). The scenario comes from the query: ?scenario=demo (the full walk, then checks of
// lattix.js itself) or ?scenario=no-service (only the connection failure).
const params = new URLSearchParams(location.search);
const scenario = params.get('scenario') || 'demo';
const tabId = params.get('tabid') || 'driver-tab';
const report = { scenario, steps: [] };

function progress(text) {
  report.steps.push(text);
  document.getElementById('progress').textContent += text + '\n';
}

async function waitFor(what, predicate, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Opens the demo page for a tab and waits until it has tried to connect.
async function openDemo(tab) {
  const frame = document.createElement('iframe');
  frame.src = `/index.html?tabid=${encodeURIComponent(tab)}`;
  frame.width = 900;
  frame.height = 600;
  document.body.append(frame);
  const page = await waitFor('the demo page', () => frame.contentDocument?.getElementById('status') && frame.contentDocument, 15000);
  await waitFor('a connection attempt to end', () => ['connected', 'failed'].includes(page.getElementById('status').dataset.state), 60000);
  return { frame, page, get: (id) => page.getElementById(id) };
}

// Fills fields, presses a button and waits for the output's state to settle.
async function press(demo, fields, button, output, timeoutMs = 15000) {
  for (const [id, value] of Object.entries(fields)) demo.get(id).value = value;
  if (output) delete demo.get(output).dataset.state;
  demo.get(button).click();
  if (!output) return null;
  await waitFor(`${output}`, () => ['done', 'failed'].includes(demo.get(output).dataset.state), timeoutMs);
  return demo.get(output).textContent;
}

const callbackTexts = (demo) => Array.from(demo.page.querySelectorAll('#callbacks li'), (li) => li.textContent);

async function demoWalk() {
  const first = await openDemo(tabId);
  report.status = first.get('status').textContent;
  progress(`opened: ${report.status}`);

  first.get('versions').click();
  await waitFor('versions', () => first.get('version-dex').textContent !== '-', 15000);
  report.versions = {
    daemon: first.get('version-daemon').textContent,
    ex: first.get('version-ex').textContent,
    dex: first.get('version-dex').textContent,
  };
  progress(`versions: ${JSON.stringify(report.versions)}`);

  report.echoInput = 'Quote " backslash \\ tab \t end';
  report.echo = await press(first, { 'echo-text': report.echoInput }, 'echo-run', 'echo-result');
  progress(`echo: ${report.echo}`);

  report.shaInput = 'Lattix demo \u2713';
  report.sha = await press(first, { 'sha-text': report.shaInput }, 'sha-run', 'sha-result');
  await waitFor('the browser check', () => first.get('sha-check').textContent, 5000);
  report.shaCheck = first.get('sha-check').textContent;
  progress(`sha256: ${report.sha} (${report.shaCheck})`);

  report.register = await press(first, { 'callback-id': '1', 'callback-name': 'onDexResult' }, 'register', 'register-result');
  report.asyncStart = await press(first, { 'async-text': 'first result', 'async-delay': '300' }, 'async-run', 'async-result');
  await waitFor('the asynchronous result', () => callbackTexts(first).length > 0, 15000);
  report.callback = callbackTexts(first)[0];
  progress(`callback: ${report.callback}`);

  // Closing the tab: the service tells the module host, and the plug-in must forget the tab.
  // A new page with the same tab id then registers anew; had the plug-in kept the tab, it would
  // keep the first page's connection as the target and this page would never hear back.
  first.frame.remove();
  progress('first page closed');
  const second = await openDemo(tabId);
  report.secondStatus = second.get('status').textContent;
  for (let attempt = 1; attempt <= 5 && !report.afterClose; attempt++) {
    await press(second, { 'callback-id': '1', 'callback-name': 'onSecondPage' }, 'register', 'register-result');
    await press(second, { 'async-text': `after close ${attempt}`, 'async-delay': '0' }, 'async-run', 'async-result');
    try {
      await waitFor('a result on the second page', () => callbackTexts(second).length > 0, 2000);
      report.afterClose = callbackTexts(second)[0];
    } catch {
      progress(`attempt ${attempt}: no result yet`);
    }
  }
  progress(`after close: ${report.afterClose}`);
}

// lattix.js on its own: replies matched to requests by id while several are pending, and every
// pending call rejected when the service refuses a request and closes.
async function clientChecks() {
  const { LattixClient } = await import('/lattix.js');
  const client = new LattixClient({ tabId: 'client-checks' });
  await client.connect();
  report.parallelInputs = ['one', 'two', 'three', 'four', 'five'];
  const replies = await Promise.all(report.parallelInputs.map((text) => client.call('sha256', [text])));
  report.parallelDigests = replies.map((result) => result.reply.sha256);
  client.close();

  // The service refuses a request whose origin is not the page's own.
  const stranger = new LattixClient({ tabId: 'stranger', origin: 'https://elsewhere.example' });
  await stranger.connect();
  let refused = false;
  stranger.addEventListener('refused', () => { refused = true; });
  const outcomes = await Promise.allSettled([stranger.call('echo', ['a']), stranger.call('echo', ['b'])]);
  report.strangerOutcomes = outcomes.map((o) => (o.status === 'rejected' ? o.reason.kind : 'resolved'));
  report.strangerRefused = refused;
  progress(`client checks: ${JSON.stringify(report.strangerOutcomes)}`);
}

async function noServiceWalk() {
  const demo = await openDemo(tabId);
  report.status = demo.get('status').textContent;
  report.state = demo.get('status').dataset.state;
  progress(`status: ${report.status}`);
}

async function main() {
  try {
    if (scenario === 'no-service') {
      await noServiceWalk();
    } else {
      await demoWalk();
      await clientChecks();
    }
  } catch (error) {
    report.error = String(error && error.message ? error.message : error);
    progress(`error: ${report.error}`);
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(report) });
}

main();
