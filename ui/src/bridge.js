// The page's only way to the native side: commands, events, the version, close and drag.
//
// One message format for every host (see ui/README.md):
//   page -> host  {"id": n, "kind": "invoke", "command": name, "args": {...}}
//                 {"id": n, "kind": "version"} | {"id": n, "kind": "close"} | {"id": n, "kind": "drag"}
//   host -> page  {"id": n, "ok": true, "value": v} | {"id": n, "ok": false, "error": "text"}
//                 {"event": name, "payload": {...}}
// Carried by WebView2's window.chrome.webview messages when present, otherwise over HTTP
// (POST <base>bridge for requests, an EventSource on <base>events for events).

function webViewTransport(webview) {
  const pending = new Map();
  let onEvent = () => {};
  webview.addEventListener('message', (e) => {
    const msg = e.data;
    if (!msg || typeof msg !== 'object') return;
    if (typeof msg.event === 'string') {
      onEvent(msg);
    } else if (pending.has(msg.id)) {
      const settle = pending.get(msg.id);
      pending.delete(msg.id);
      settle(msg);
    }
  });
  return {
    send(request) {
      return new Promise((resolve) => {
        pending.set(request.id, resolve);
        webview.postMessage(request);
      });
    },
    // Messages arrive as soon as the listener above exists, so events are live at once.
    openEvents(handler) {
      onEvent = handler;
      return Promise.resolve();
    },
  };
}

function httpTransport(base) {
  let stream = null;
  return {
    async send(request) {
      let response;
      try {
        response = await fetch(new URL('bridge', base), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(request),
        });
      } catch (e) {
        throw new Error(`the setup program did not answer (${e.message})`);
      }
      if (!response.ok) throw new Error(`the setup program refused the request (HTTP ${response.status})`);
      return response.json();
    },
    // Resolves once the event stream is open, so no event sent after that is missed.
    openEvents(handler) {
      if (!stream) {
        stream = new Promise((resolve, reject) => {
          const source = new EventSource(new URL('events', base));
          let opened = false;
          source.onopen = () => {
            opened = true;
            resolve();
          };
          source.onerror = () => {
            if (!opened) {
              source.close();
              stream = null;
              reject(new Error('the setup program has no event stream'));
            }
          };
          source.onmessage = (e) => {
            let msg;
            try {
              msg = JSON.parse(e.data);
            } catch {
              return;
            }
            if (msg && typeof msg.event === 'string') handler(msg);
          };
        });
      }
      return stream;
    },
  };
}

function pickTransport() {
  const webview = globalThis.chrome?.webview;
  if (webview && typeof webview.postMessage === 'function') return webViewTransport(webview);
  return httpTransport(new URL('.', location.href));
}

let transport = null;
let nextId = 1;
const handlers = new Map(); // event name -> Set of handlers

function host() {
  transport ??= pickTransport();
  return transport;
}

async function request(kind, extra = {}) {
  const answer = await host().send({ id: nextId++, kind, ...extra });
  if (answer && answer.ok === true) return answer.value ?? null;
  throw answer && typeof answer.error === 'string' ? answer.error : 'the setup program gave no answer';
}

function deliver(msg) {
  const set = handlers.get(msg.event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler({ event: msg.event, payload: msg.payload ?? null });
    } catch (e) {
      console.error(`${msg.event} handler failed:`, e);
    }
  }
}

/** Calls a native command; resolves with its value, rejects with its error text. */
export function invoke(command, args = {}) {
  return request('invoke', { command, args });
}

/** Registers a handler for an event; resolves with a function that removes it again. */
export async function listen(event, handler) {
  await host().openEvents(deliver);
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const entry = (e) => handler(e);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

/** The setup program's version text. */
export function getVersion() {
  return request('version');
}

/** Closes the page's own window. */
export function closeWindow() {
  return request('close');
}

/** Lets the user move the window by the pointer that is down now. */
export function startDrag() {
  return request('drag');
}
