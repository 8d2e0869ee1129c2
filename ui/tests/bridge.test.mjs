// The page's bridge module over the WebView2 message channel, run in node against a fake
// window.chrome.webview that records what the page posts and answers as the test says.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

class FakeWebView extends EventTarget {
  posted = [];
  postMessage(message) {
    // WebView2 hands the native side a JSON copy, never the page's own object.
    this.posted.push(JSON.parse(JSON.stringify(message)));
  }
  send(data) {
    const event = new Event('message');
    event.data = data;
    this.dispatchEvent(event);
  }
  last() {
    return this.posted.at(-1);
  }
}

const webview = new FakeWebView();
globalThis.chrome = { webview };
const bridge = await import('../src/bridge.js');
const tick = () => new Promise((resolve) => setImmediate(resolve));

beforeEach(() => {
  webview.posted.length = 0;
});

test('invoke posts the command and its arguments and resolves with the value', async () => {
  const answer = bridge.invoke('run_install', { opts: { desktopShortcut: true, installDir: null } });
  const sent = webview.last();
  assert.deepEqual(sent, {
    id: sent.id,
    kind: 'invoke',
    command: 'run_install',
    args: { opts: { desktopShortcut: true, installDir: null } },
  });
  webview.send({ id: sent.id + 1000, ok: true, value: 'not mine' });
  webview.send({ id: sent.id, ok: true, value: null });
  assert.equal(await answer, null);
});

test('a failed command rejects with its error text', async () => {
  const answer = bridge.invoke('launch_app');
  webview.send({ id: webview.last().id, ok: false, error: 'Zelvar.exe not found at "C:\\\\Z\\\\Zelvar.exe"' });
  await assert.rejects(answer, (reason) => reason === 'Zelvar.exe not found at "C:\\\\Z\\\\Zelvar.exe"');
});

test('answers settle the call with the same id, in any order', async () => {
  const first = bridge.invoke('current_mode');
  const second = bridge.invoke('current_theme', {});
  const [a, b] = webview.posted;
  assert.notEqual(a.id, b.id);
  assert.deepEqual(b.args, {});
  webview.send({ id: b.id, ok: true, value: 'win98' });
  webview.send({ id: a.id, ok: true, value: 'uninstall' });
  assert.deepEqual(await Promise.all([first, second]), ['uninstall', 'win98']);
});

test('version, close and drag are requests of their own kinds', async () => {
  const version = bridge.getVersion();
  assert.equal(webview.last().kind, 'version');
  webview.send({ id: webview.last().id, ok: true, value: '0.7.55' });
  assert.equal(await version, '0.7.55');
  const closed = bridge.closeWindow();
  assert.deepEqual(Object.keys(webview.last()).sort(), ['id', 'kind']);
  assert.equal(webview.last().kind, 'close');
  webview.send({ id: webview.last().id, ok: true, value: null });
  await closed;
  bridge.startDrag();
  assert.equal(webview.last().kind, 'drag');
});

test('listen delivers the payload until its unregister function is called', async () => {
  const seen = [];
  const other = [];
  const off = await bridge.listen('install-progress', (e) => seen.push(e));
  await bridge.listen('uninstall-progress', (e) => other.push(e.payload.stage));
  assert.equal(typeof off, 'function');
  webview.send({ event: 'install-progress', payload: { stage: 'Unpacking', progress: 0.5 } });
  webview.send({ event: 'uninstall-progress', payload: { stage: 'Removing files', progress: null } });
  webview.send({ event: 'something-else', payload: {} });
  assert.deepEqual(seen, [{ event: 'install-progress', payload: { stage: 'Unpacking', progress: 0.5 } }]);
  assert.deepEqual(other, ['Removing files']);
  off();
  webview.send({ event: 'install-progress', payload: { stage: 'Done', progress: 1 } });
  assert.equal(seen.length, 1);
});

test('a handler that throws does not keep the others from their event', async () => {
  const seen = [];
  const errors = [];
  const consoleError = console.error;
  console.error = (...args) => errors.push(args.join(' '));
  try {
    const offA = await bridge.listen('install-progress', () => {
      throw new Error('broken handler');
    });
    const offB = await bridge.listen('install-progress', (e) => seen.push(e.payload.stage));
    webview.send({ event: 'install-progress', payload: { stage: 'Checking the download', progress: null } });
    offA();
    offB();
  } finally {
    console.error = consoleError;
  }
  assert.deepEqual(seen, ['Checking the download']);
  assert.ok(errors.some((e) => e.includes('broken handler')));
});

test('malformed messages are ignored', async () => {
  const answer = bridge.invoke('current_mode');
  for (const junk of [null, 'text', 42, { id: 'x' }, { event: 7 }]) webview.send(junk);
  await tick();
  webview.send({ id: webview.last().id, ok: true, value: 'install' });
  assert.equal(await answer, 'install');
});
