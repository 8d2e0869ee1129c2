// Drives the real setup window: the page served by zelvar-setup.exe's stand-in host (under
// Wine), shown in Debian's Chromium through Playwright at the window's 660 x 380.
//
//   node window_driver.mjs <scenario> <url file> <output dir>
//
// Scenarios:
//   install    the page installs at once: every stage shows, then the application is started
//              and the page closes its window
//   uninstall  confirm (with the settings switch on), uninstall, done, "Done" closes the window
//              (DONE_AFTER_SECONDS after the done screen has shown)
//   elevated   the page installs, the elevated copy cannot start the application (no desktop
//              shell to start it as the signed-in user), the done screen says so and "Close"
//              closes the window
//   retry      the install fails, ZELVAR_FIX_FAULT (a shell command) removes the fault, and
//              "Try again" installs
//   show       ./dev window: headed when ZELVAR_WINDOW_HEADED=1 (a person drives it until the
//              page closes), otherwise through whatever screens come (confirming an uninstall,
//              closing the last screen), taking a picture whenever the screen or stage shown changes
// The url file is where the setup program writes the page's address. Screenshots and a
// record of what the page showed go to the output dir. Exit code 0 when the scenario held.
import assert from 'node:assert/strict';
import { execSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = process.env.ZELVAR_UI_DIR ?? join(here, '..', '..', 'ui');
const { launchBrowser, settle } = await import(pathToFileURL(join(uiDir, 'tests', 'harness.mjs')).href);

const [scenario, urlFile, outputDir] = process.argv.slice(2);
if (!scenario || !urlFile || !outputDir) {
  console.error('usage: window_driver.mjs <install|uninstall|elevated|retry|show> <url file> <output dir>');
  process.exit(2);
}
mkdirSync(outputDir, { recursive: true });

const INSTALL_STAGES = [
  'Starting',
  'Getting ready',
  'Downloading Zelvar',
  'Checking the download',
  'Unpacking',
  'Adding the uninstaller',
  'Registering Zelvar with Windows',
  'Creating shortcuts',
  'Done',
];
const UNINSTALL_STAGES = [
  'Starting',
  'Closing Zelvar',
  'Removing scheduled tasks',
  'Removing shortcuts',
  'Removing registry entries',
  'Deleting settings',
  'Removing files',
  'Finalizing',
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Rejects after ms without keeping the process alive once everything else is done.
const deadline = (ms, text) => new Promise((_, reject) => setTimeout(() => reject(new Error(text)), ms).unref());

async function pageUrl() {
  for (let i = 0; i < 1200; i += 1) {
    if (existsSync(urlFile)) {
      const text = readFileSync(urlFile, 'utf8');
      if (text.endsWith('\n')) return text.trim();
    }
    await sleep(100);
  }
  throw new Error(`the setup program wrote no address into ${urlFile}`);
}

const url = await pageUrl();
const headed = scenario === 'show' && process.env.ZELVAR_WINDOW_HEADED === '1';
const browser = await launchBrowser({ headless: !headed, args: headed ? ['--window-size=700,520'] : [] });

// What the page asked of the setup program and what it showed, for the checks and the record.
const record = { url: url.replace(/\/[0-9a-f]{32}\//, '/<token>/'), requests: [], stages: [], percents: [], console: [] };
let closed;
const closeRequested = new Promise((resolve) => (closed = resolve));

try {
  const context = await browser.newContext({ viewport: { width: 660, height: 380 }, reducedMotion: 'no-preference' });
  const page = await context.newPage();
  page.setDefaultTimeout(120_000);
  page.on('console', (m) => record.console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => record.console.push(`pageerror: ${e.message}`));
  page.on('request', (r) => {
    if (r.method() !== 'POST' || !r.url().endsWith('/bridge')) return;
    const body = JSON.parse(r.postData() ?? '{}');
    record.requests.push(body.kind === 'invoke' ? `${body.command} ${JSON.stringify(body.args)}` : body.kind);
    if (body.kind === 'close') closed();
  });
  // Every stage text and percentage the page shows, as it shows them.
  await page.addInitScript(() => {
    window.__shown = { stages: [], percents: [] };
    const note = (list, text) => {
      if (text !== null && list[list.length - 1] !== text) list.push(text);
    };
    new MutationObserver(() => {
      note(window.__shown.stages, document.querySelector('.meter-stage')?.textContent || null);
      note(window.__shown.percents, document.querySelector('.meter-percent')?.textContent || null);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });

  const heading = (text) => page.getByRole('heading', { level: 1 }).filter({ hasText: text });
  const button = (name) => page.getByRole('button', { name, exact: true });
  // After the finite animations (screen fades) have run, so the picture shows the screen.
  const shot = async (name) => {
    await settle(page).catch(() => {});
    await page.screenshot({ path: join(outputDir, `${name}.png`) });
  };
  const shown = async () => {
    try {
      Object.assign(record, await page.evaluate(() => window.__shown));
    } catch {
      // The page may already be gone; what was noted before stays.
    }
  };
  const waitForClose = (ms) => Promise.race([closeRequested, deadline(ms, 'the page did not close its window')]);

  // Without the token the host answers nothing.
  const origin = new URL(url).origin;
  assert.equal((await fetch(`${origin}/index.html`)).status, 403, 'a request without the token is refused');
  assert.equal((await fetch(url.replace(/\/[0-9a-f]{32}\//, '/0123456789abcdef0123456789abcdef/'))).status, 403);

  await page.goto(url);

  if (scenario === 'show' && !headed) {
    // Nobody to watch: go through whatever screens come, with a picture of each screen and
    // stage, confirming an uninstall and closing the last screen, until the page closes.
    let stillOpen = true;
    closeRequested.then(() => (stillOpen = false));
    let last = '';
    let pictures = 0;
    const started = Date.now();
    while (stillOpen && Date.now() - started < 600_000) {
      const title = (await page.locator('h1').first().textContent().catch(() => '')) ?? '';
      const stage = (await page.locator('.meter-stage').textContent().catch(() => '')) ?? '';
      const now = `${title} ${stage}`.trim();
      if (title && now !== last) {
        last = now;
        pictures += 1;
        await shot(`${String(pictures).padStart(2, '0')}-${now.replace(/[^A-Za-z0-9]+/g, '-')}`).catch(() => {});
        record.stages.push(now);
        const press = {
          'Uninstall Zelvar?': 'Uninstall',
          'Zelvar is removed': 'Done',
          'Zelvar is installed': 'Close',
          "Zelvar couldn't be installed": 'Close',
          "Zelvar couldn't be removed": 'Close',
        }[title];
        if (press) await button(press).click().catch(() => {});
      }
      await sleep(100);
    }
  } else if (scenario === 'install') {
    await heading('Installing Zelvar').waitFor();
    await shot('install-running');
    await waitForClose(300_000);
    await shown();
    assert.deepEqual(record.stages, INSTALL_STAGES, 'every install stage reached the page, in order');
    assert.equal(record.percents.at(-1), '100%');
    assert.ok(record.requests.includes('launch_app {}'), 'the page started the application');
  } else if (scenario === 'elevated') {
    await heading('Zelvar is installed').waitFor({ timeout: 300_000 });
    await shown();
    await shot('elevated-done');
    assert.deepEqual(record.stages, INSTALL_STAGES, 'every install stage reached the page, in order');
    assert.ok(record.requests.includes('launch_app {}'), 'the page asked for the application');
    assert.equal(
      await page.locator('.done p.lead').textContent(),
      'It did not open by itself. Press Open Zelvar, or start it from the Start menu. Then start a game and press F8 to save a clip.',
    );
    assert.ok(record.console.some((l) => l.includes('launch_app failed:')), record.console.join('\n'));
    await page.locator('.done button.ghost', { hasText: 'Close' }).click();
    await waitForClose(30_000);
  } else if (scenario === 'uninstall') {
    await heading('Uninstall Zelvar?').waitFor();
    await page.getByRole('switch').click();
    await shot('uninstall-confirm');
    await button('Uninstall').click();
    await heading('Zelvar is removed').waitFor({ timeout: 300_000 });
    await shown();
    await shot('uninstall-done');
    assert.deepEqual(record.stages, UNINSTALL_STAGES, 'every uninstall stage reached the page, in order');
    assert.ok(record.requests.includes('run_uninstall {"opts":{"deleteSettings":true}}'), record.requests.join('\n'));
    // A user who reads the last screen for a while before pressing Done.
    await sleep(Number(process.env.DONE_AFTER_SECONDS || 0) * 1000);
    await button('Done').click();
    await waitForClose(30_000);
  } else if (scenario === 'retry') {
    await heading("Zelvar couldn't be installed").waitFor({ timeout: 300_000 });
    await shot('install-error');
    const details = page.getByRole('button', { name: 'Show details' });
    if (await details.count()) {
      await details.click();
      record.error = await page.locator('.details-text').textContent();
      await shot('install-error-details');
    } else {
      record.error = await page.locator('.message').textContent();
    }
    assert.ok(process.env.ZELVAR_FIX_FAULT, 'ZELVAR_FIX_FAULT names the command that removes the fault');
    execSync(process.env.ZELVAR_FIX_FAULT, { stdio: 'inherit', shell: '/bin/bash' });
    await button('Try again').click();
    await heading('Installing Zelvar').waitFor();
    await waitForClose(300_000);
    await shown();
    assert.equal(record.requests.filter((r) => r.startsWith('run_install')).length, 2, 'installed again');
    assert.ok(record.requests.includes('launch_app {}'));
  } else if (scenario === 'show') {
    // A person drives the window; it ends when the page closes it or the browser goes away.
    await Promise.race([closeRequested, new Promise((resolve) => browser.on('disconnected', resolve))]);
    await shown();
  } else {
    throw new Error(`unknown scenario ${scenario}`);
  }
  assert.deepEqual(record.console.filter((l) => l.startsWith('pageerror')), [], 'no script errors');
} catch (e) {
  record.failure = e.stack ?? String(e);
  console.error(record.failure);
  process.exitCode = 1;
} finally {
  writeFileSync(join(outputDir, `${scenario}.json`), JSON.stringify(record, null, 2) + '\n');
  await browser.close().catch(() => {});
}
