// Page tests: the built page in Debian's Chromium against a scripted host.
//
// The scripted host speaks the HTTP transport of ui/README.md: it serves the built files under
// a per-run token with the page's real Content-Security-Policy, answers the page's requests as
// the test scripts them, holds the long commands until the test settles them, and sends
// events when the test says so.
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, extname, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { NONCE_PLACEHOLDER, policyFor, policyTemplate } from '../scripts/content-policy.mjs';
import { CONTENT_TYPES } from '../scripts/content-types.mjs';

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
export const distDir = process.env.ZELVAR_PAGE_DIST ?? join(uiDir, 'dist');
export const outputDir = process.env.ZELVAR_PAGE_OUTPUT ?? join(uiDir, 'test-output');
const axeSource = readFileSync(join(uiDir, 'node_modules/axe-core/axe.min.js'), 'utf8');


/** An answer that fails with the given text. */
export const failure = (text) => ({ failure: text });
/** A request that the host refuses at the HTTP level, as a broken transport would. */
export const refused = (status) => ({ httpStatus: status });

export class ScriptedHost {
  // Answers given at once; commands without one wait for the test (see next()).
  answers = {
    version: '0.7.55',
    current_theme: 'zelvarv3',
    current_install_path: 'C:\\Users\\ada\\AppData\\Local\\Zelvar',
    current_mode: 'install',
  };
  calls = []; // every request: {kind, command, args}
  closes = 0;
  drags = 0;
  #pending = []; // held invoke calls not yet taken by the test
  #waiters = [];
  #streams = new Set();
  #streamWaiters = [];
  #server;

  // An answer given as undefined removes that command's default: the test answers it itself.
  static async start(answers = {}) {
    const host = new ScriptedHost();
    for (const [command, answer] of Object.entries(answers)) {
      if (answer === undefined) delete host.answers[command];
      else host.answers[command] = answer;
    }
    await host.#listen();
    return host;
  }

  get url() {
    return `${this.origin}/${this.token}/index.html`;
  }

  async #listen() {
    this.token = randomBytes(16).toString('hex');
    const html = readFileSync(join(distDir, 'index.html'), 'utf8');
    this.policyTemplate = policyTemplate(html);
    this.#server = createServer((req, res) => this.#handle(req, res, html));
    await new Promise((resolve) => this.#server.listen(0, '127.0.0.1', resolve));
    this.origin = `http://127.0.0.1:${this.#server.address().port}`;
  }

  #handle(req, res, html) {
    const url = new URL(req.url, this.origin);
    const prefix = `/${this.token}/`;
    if (!url.pathname.startsWith(prefix)) {
      res.writeHead(403).end();
      return;
    }
    const path = url.pathname.slice(prefix.length - 1);
    if (path === '/bridge' && req.method === 'POST') {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => this.#request(JSON.parse(body), res));
      return;
    }
    if (path === '/events' && req.method === 'GET') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
      res.write(': connected\n\n');
      this.#streams.add(res);
      this.calls.push({ kind: 'events' });
      req.on('close', () => this.#streams.delete(res));
      for (const wake of this.#streamWaiters.splice(0)) wake();
      return;
    }
    const file = join(distDir, path);
    if (req.method !== 'GET' || path.includes('..') || !CONTENT_TYPES[extname(path)] || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    if (path === '/index.html') {
      const nonce = randomBytes(16).toString('base64');
      res.writeHead(200, {
        'Content-Type': 'text/html',
        'Content-Security-Policy': policyFor(this.policyTemplate, { nonce, bridgeSource: this.origin }),
      });
      res.end(html.replace(NONCE_PLACEHOLDER, nonce));
      return;
    }
    res.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(path)] }).end(readFileSync(file));
  }

  #request(msg, res) {
    const answer = (ok, valueOrError) => {
      const body = ok ? { id: msg.id, ok, value: valueOrError } : { id: msg.id, ok, error: valueOrError };
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
    };
    const call = { kind: msg.kind, command: msg.command, args: msg.args };
    this.calls.push(call);
    if (msg.kind === 'close') {
      this.closes += 1;
      return answer(true, null);
    }
    if (msg.kind === 'drag') {
      this.drags += 1;
      return answer(true, null);
    }
    const name = msg.kind === 'version' ? 'version' : msg.command;
    if (name in this.answers) {
      const scripted = this.answers[name];
      if (scripted && typeof scripted === 'object' && 'failure' in scripted) return answer(false, scripted.failure);
      if (scripted && typeof scripted === 'object' && 'httpStatus' in scripted) {
        return res.writeHead(scripted.httpStatus).end();
      }
      return answer(true, scripted);
    }
    const held = {
      ...call,
      resolve: (value = null) => answer(true, value),
      reject: (text) => answer(false, text),
    };
    const waiter = this.#waiters.findIndex((w) => w.command === name);
    if (waiter >= 0) this.#waiters.splice(waiter, 1)[0].take(held);
    else this.#pending.push(held);
  }

  /** The next held call of a command, as soon as the page makes it. */
  next(command, timeoutMs = 5000) {
    const at = this.#pending.findIndex((p) => p.command === command);
    if (at >= 0) return Promise.resolve(this.#pending.splice(at, 1)[0]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the page did not call ${command}`)), timeoutMs);
      this.#waiters.push({ command, take: (held) => (clearTimeout(timer), resolve(held)) });
    });
  }

  /** Held calls of a command that nobody has taken (for checks that a call was not made). */
  heldCalls(command) {
    return this.#pending.filter((p) => p.command === command);
  }

  commands(name) {
    return this.calls.filter((c) => c.kind === 'invoke' && c.command === name);
  }

  /** Sends an event to every open event stream. */
  emit(event, payload) {
    for (const res of this.#streams) res.write(`data: ${JSON.stringify({ event, payload })}\n\n`);
  }

  async stop() {
    for (const res of this.#streams) res.end();
    this.#server.closeAllConnections?.();
    await new Promise((resolve) => this.#server.close(resolve));
  }
}

// Playwright gives each launch a fresh temporary profile (its own --user-data-dir).
// Also used by the window driver (tests/e2e/window_driver.mjs), headed for a person.
export function launchBrowser({ headless = true, args = [] } = {}) {
  return chromium.launch({
    executablePath: process.env.ZELVAR_CHROMIUM ?? '/usr/bin/chromium',
    headless,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
}

/**
 * Opens the page at the window's size. Collects console lines and policy violations.
 * Options: reducedMotion, clock (install fake timers before the page loads), permissions.
 */
export async function openPage(browser, host, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 660, height: 380 },
    reducedMotion: options.reducedMotion ?? 'no-preference',
    permissions: options.permissions ?? [],
  });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => page.consoleLines.push(`pageerror: ${e.message}`));
  if (options.clock) {
    // Paused from the start: the page needs no timers to load, and the test moves time itself.
    const start = Date.UTC(2026, 0, 5, 18, 0, 0);
    await page.clock.install({ time: start });
    await page.clock.pauseAt(start + 1000);
  }
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(host.url);
  return page;
}

/** Waits until every finite animation and transition on the page has finished. */
export async function settle(page) {
  await page.evaluate(async () => {
    for (let round = 0; round < 5; round += 1) {
      const running = document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity && a.playState === 'running');
      if (running.length === 0) return;
      await Promise.all(running.map((a) => a.finished.catch(() => {})));
    }
  });
}

export async function screenshot(page, name) {
  mkdirSync(outputDir, { recursive: true });
  await settle(page);
  await page.screenshot({ path: join(outputDir, `${name}.png`) });
}

/**
 * Runs axe-core on the page as it is; fails with a readable list of violations. The side
 * panel keeps animating while axe runs; a violation must show in two runs, with the page
 * settled before each, so an element caught halfway through its fade-in does not count.
 */
export async function assertAccessible(page, label) {
  const loaded = await page.evaluate(() => typeof window.axe === 'object');
  // Evaluated through the debugging protocol, which the page's policy does not govern.
  if (!loaded) await page.evaluate(axeSource);
  const run = async () => {
    await settle(page);
    return page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.map(
        (v) => `${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.map((n) => n.target.join(' ') + ' ' + n.failureSummary).join('\n    ')}`,
      );
    });
  };
  let found = await run();
  if (found.length) found = (await run()).filter((v) => found.includes(v));
  if (found.length) throw new Error(`axe found violations on ${label}:\n  ${found.join('\n  ')}`);
}

export async function violations(page) {
  return page.evaluate(() => window.__violations);
}
