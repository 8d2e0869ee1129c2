// The setup screens in Chromium against the scripted host: states, texts, errors, progress,
// themes, motion, the policy, accessibility; screenshots of every screen go to the output folder.
import assert from 'node:assert/strict';
import { after, before, describe, test as nodeTest } from 'node:test';
import {
  ScriptedHost, assertAccessible, failure, launchBrowser, refused, openPage, screenshot, settle, violations,
} from './harness.mjs';

// Every scenario gets a minute; a hung page fails its test instead of the whole run.
const test = (name, body) => nodeTest(name, { timeout: 60_000 }, body);

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Runs one scenario with a fresh host and page, and always cleans both up.
async function withPage(answers, options, body) {
  const host = await ScriptedHost.start(answers);
  const page = await openPage(browser, host, options);
  try {
    await body(page, host);
  } finally {
    await page.context().close();
    await host.stop();
  }
}

const heading = (page) => page.getByRole('heading', { level: 1 });
const closeButton = (page) => page.getByRole('button', { name: 'Close', exact: true });
const titleClose = (page) => page.locator('.titlebar').getByRole('button', { name: 'Close' });
const button = (page, name) => page.getByRole('button', { name, exact: true });
const bar = (page) => page.getByRole('progressbar');

// Polls for up to five seconds until ready() holds.
async function until(ready) {
  for (let i = 0; i < 250 && !ready(); i += 1) await new Promise((r) => setTimeout(r, 20));
}

async function waitForCloses(host, count) {
  await until(() => host.closes >= count);
  assert.equal(host.closes, count, `expected ${count} close request(s)`);
}

// Install mode up to a failed run_install: the error screen with the given text.
async function failInstall(page, host, text) {
  const run = await host.next('run_install');
  run.reject(text);
  await heading(page).filter({ hasText: "Zelvar couldn't be installed" }).waitFor();
}

describe('start-up', () => {
  test('boot waits for the mode with both progress listeners in place', async () => {
    await withPage({ current_mode: undefined }, {}, async (page, host) => {
      const mode = await host.next('current_mode');
      await heading(page).filter({ hasText: 'Installing Zelvar' }).waitFor();
      assert.equal(await page.locator('.meter-stage').textContent(), '');
      assert.equal(await titleClose(page).count(), 0, 'no close button while booting');
      const kinds = host.calls.map((c) => c.kind);
      assert.ok(kinds.indexOf('events') >= 0 && kinds.indexOf('events') < kinds.lastIndexOf('invoke'));
      await screenshot(page, 'boot');
      await assertAccessible(page, 'boot');
      mode.resolve('install');
      const run = await host.next('run_install');
      assert.deepEqual(run.args, { opts: { desktopShortcut: true, installDir: null } });
      const order = host.calls.map((c) => c.command ?? c.kind);
      assert.ok(order.indexOf('events') < order.indexOf('run_install'), order.join(','));
      assert.ok(order.indexOf('current_mode') < order.indexOf('run_install'));
    });
  });

  test('a failed mode query counts as install', async () => {
    await withPage({ current_mode: failure('no mode') }, {}, async (page, host) => {
      await host.next('run_install');
      await heading(page).filter({ hasText: 'Installing Zelvar' }).waitFor();
    });
  });
});

describe('install', () => {
  test('running shows stage and progress; success starts the app and closes the window', async () => {
    await withPage({}, {}, async (page, host) => {
      const run = await host.next('run_install');
      await heading(page).filter({ hasText: 'Installing Zelvar' }).waitFor();
      await page.getByText('This takes about a minute. Zelvar opens by itself when it is done.').waitFor();
      assert.equal(await page.locator('.meter-stage').textContent(), 'Starting');
      assert.equal(await titleClose(page).count(), 0);
      assert.equal(await page.locator('.main').getByRole('button').count(), 0, 'running has no buttons');
      assert.equal(await bar(page).getAttribute('aria-valuenow'), null);
      assert.equal(await bar(page).getAttribute('aria-label'), 'Installing Zelvar');
      await screenshot(page, 'running-install-indeterminate');
      await assertAccessible(page, 'running (indeterminate)');

      host.emit('install-progress', { stage: 'Downloading Zelvar', progress: 0.42 });
      await page.locator('.meter-stage').filter({ hasText: 'Downloading Zelvar' }).waitFor();
      assert.equal(await page.locator('.meter-percent').textContent(), '42%');
      assert.equal(await bar(page).getAttribute('aria-valuenow'), '42');
      assert.equal(await bar(page).getAttribute('aria-valuemin'), '0');
      assert.equal(await bar(page).getAttribute('aria-valuemax'), '100');
      await screenshot(page, 'running-install');
      await assertAccessible(page, 'running');

      run.resolve(null);
      const launch = await host.next('launch_app');
      assert.equal(host.closes, 0, 'the window stays until the app started');
      launch.resolve(null);
      await waitForCloses(host, 1);
    });
  });

  test('a failed app start ends on the done screen; Open Zelvar tries again', async () => {
    await withPage({}, {}, async (page, host) => {
      (await host.next('run_install')).resolve(null);
      (await host.next('launch_app')).reject('Zelvar.exe not found at "C:\\\\Zelvar\\\\Zelvar.exe"');
      await heading(page).filter({ hasText: 'Zelvar is installed' }).waitFor();
      await page
        .getByText('It did not open by itself. Press Open Zelvar, or start it from the Start menu. Then start a game and press F8 to save a clip.')
        .waitFor();
      assert.ok(page.consoleLines.some((l) => l.startsWith('error: launch_app failed:') && l.includes('Zelvar.exe not found')));
      assert.ok(await titleClose(page).isVisible());
      await page.getByText('Zelvar 0.7.55').waitFor();
      await screenshot(page, 'done-install');
      await assertAccessible(page, 'done (install)');

      await button(page, 'Open Zelvar').click();
      (await host.next('launch_app')).reject('Failed to launch "C:\\\\Zelvar\\\\Zelvar.exe": boom');
      await heading(page).filter({ hasText: 'Zelvar is installed' }).waitFor();
      assert.equal(host.closes, 0);

      await button(page, 'Open Zelvar').click();
      (await host.next('launch_app')).resolve(null);
      await waitForCloses(host, 1);
    });
  });

  for (const how of ['Close', 'title bar close']) {
    test(`done screen: ${how} closes the window`, async () => {
      await withPage({ launch_app: failure('no app') }, {}, async (page, host) => {
        (await host.next('run_install')).resolve(null);
        await heading(page).filter({ hasText: 'Zelvar is installed' }).waitFor();
        await (how === 'Close' ? page.locator('.done').getByRole('button', { name: 'Close' }) : titleClose(page)).click();
        await waitForCloses(host, 1);
      });
    });
  }

  test('a failed install shows the error screen; Try again installs again', async () => {
    await withPage({}, {}, async (page, host) => {
      await failInstall(page, host, 'That folder no longer exists. Pick another one.');
      await page.getByText('Almost there. One more try usually does it.').waitFor();
      await button(page, 'Try again').click();
      const again = await host.next('run_install');
      assert.deepEqual(again.args, { opts: { desktopShortcut: true, installDir: null } });
      await heading(page).filter({ hasText: 'Installing Zelvar' }).waitFor();
      assert.equal(await page.locator('.meter-stage').textContent(), 'Starting');
      assert.equal(await page.locator('.meter-percent').textContent(), '');
      assert.equal(await titleClose(page).count(), 0);
    });
  });
});

describe('transport failures', () => {
  test('a refused request fails the command with a readable message', async () => {
    await withPage({ run_install: refused(500) }, {}, async (page) => {
      await heading(page).filter({ hasText: "Zelvar couldn't be installed" }).waitFor();
      assert.equal(await page.locator('.message').textContent(), 'the setup program refused the request (HTTP 500)');
    });
  });

  test('refused start-up queries leave their initial values', async () => {
    const answers = {
      version: refused(403), current_theme: refused(403), current_install_path: refused(403), current_mode: refused(403),
    };
    await withPage(answers, {}, async (page, host) => {
      await host.next('run_install');
      await heading(page).filter({ hasText: 'Installing Zelvar' }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.appTheme), 'zelvarv3');
      assert.equal(await page.locator('.version').count(), 0);
    });
  });
});

describe('error screen', () => {
  const cases = [
    {
      name: 'access denied with a system error number',
      message:
        '[access-denied]: Windows would not let setup replace the Zelvar folder at C:\\Users\\ada\\AppData\\Local\\Zelvar. Close Zelvar and try again. (os error 5)',
      shown:
        'Windows would not let setup replace the Zelvar folder at C:\\Users\\ada\\AppData\\Local\\Zelvar. Close Zelvar and try again. (os error 5)',
      technical: false,
      middle: 'Run as admin',
      shot: 'error-access-denied',
    },
    {
      name: 'a text that ends with a system error number',
      message: 'stage and swap: rename staging folder: The process cannot access the file. (os error 32)',
      technical: true,
      middle: 'Close',
      shot: 'error-technical',
    },
    {
      name: 'a plain sentence',
      message: 'That folder no longer exists. Pick another one.',
      shown: 'That folder no longer exists. Pick another one.',
      technical: false,
      middle: 'Close',
      shot: 'error-plain',
    },
    {
      name: 'a drive path',
      message: 'Setup cannot write to D:\\Games\\Zelvar. Pick another folder.',
      technical: true,
      middle: 'Close',
    },
    {
      name: 'two backslashes in a row',
      message: 'download payload: could not reach \\\\fileserver',
      technical: true,
      middle: 'Close',
    },
    {
      name: 'a system error number in capitals',
      message: 'read payload: OS ERROR 1392',
      technical: true,
      middle: 'Close',
    },
    {
      name: 'the marker later in the text',
      message: 'Update failed. [access-denied]: Plain words.',
      shown: 'Update failed.  Plain words.',
      technical: false,
      middle: 'Close',
    },
  ];
  const GENERIC = 'Something on this PC got in the way. Trying again usually fixes it.';

  for (const c of cases) {
    test(c.name, async () => {
      await withPage({}, {}, async (page, host) => {
        await failInstall(page, host, c.message);
        const message = page.locator('.message');
        assert.equal(await message.textContent(), c.technical ? GENERIC : c.shown);
        assert.ok(await page.locator('.mark-error').isVisible());
        const toggle = button(page, 'Show details');
        assert.equal(await toggle.count(), c.technical ? 1 : 0);
        assert.equal(await page.locator('.error footer').getByRole('button', { name: c.middle, exact: true }).count(), 1);
        const other = c.middle === 'Close' ? 'Run as admin' : 'Close';
        assert.equal(await page.locator('.error footer').getByRole('button', { name: other, exact: true }).count(), 0);
        if (c.shot) {
          await screenshot(page, c.shot);
          await assertAccessible(page, c.shot);
        }
      });
    });
  }

  test('details: expanded state, full text, Copy shows Copied for 1600 ms', async () => {
    const text = 'stage and swap: rename staging folder: The process cannot access the file. (os error 32)';
    await withPage({}, { clock: true, permissions: ['clipboard-read', 'clipboard-write'] }, async (page, host) => {
      await failInstall(page, host, text);
      const toggle = button(page, 'Show details');
      assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
      await toggle.click();
      const hide = button(page, 'Hide details');
      assert.equal(await hide.getAttribute('aria-expanded'), 'true');
      assert.equal(await page.locator('.details-text').textContent(), text);
      assert.equal(await page.locator('.mark-error').count(), 0, 'the mark is hidden while expanded');
      const box = await page.locator('.details-text').boundingBox();
      assert.ok(box.height <= 64, `details box is ${box.height}px high`);
      await screenshot(page, 'error-technical-expanded');

      await button(page, 'Copy').click();
      await button(page, 'Copied').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
      await page.clock.runFor(1500);
      assert.equal(await button(page, 'Copied').count(), 1);
      await page.clock.runFor(200);
      await button(page, 'Copy').waitFor();

      await hide.click();
      assert.equal(await button(page, 'Show details').getAttribute('aria-expanded'), 'false');
      assert.equal(await page.locator('.details').count(), 0);
      assert.ok(await page.locator('.mark-error').isVisible());
    });
  });

  test('only the error message and its details can be selected', async () => {
    await withPage({}, {}, async (page, host) => {
      await failInstall(page, host, 'read payload: OS ERROR 1392');
      await button(page, 'Show details').click();
      const select = (sel) => page.locator(sel).evaluate((el) => getComputedStyle(el).userSelect);
      assert.equal(await select('.message'), 'text');
      assert.equal(await select('.details-text'), 'text');
      assert.equal(await select('h1'), 'none');
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).overflow), 'hidden');
    });
  });

  test('Run as admin: a failure keeps the error screen, success closes the window', async () => {
    await withPage({}, {}, async (page, host) => {
      await failInstall(page, host, '[access-denied]: Windows would not let setup replace the Zelvar folder.');
      await button(page, 'Run as admin').click();
      (await host.next('relaunch_elevated')).reject('Setup was not started as administrator.');
      await page.waitForTimeout(100);
      assert.equal(host.closes, 0);
      assert.equal(await heading(page).textContent(), "Zelvar couldn't be installed");
      await button(page, 'Run as admin').click();
      (await host.next('relaunch_elevated')).resolve(null);
      await waitForCloses(host, 1);
    });
  });

  test('Get help opens the community link; a failure changes nothing', async () => {
    await withPage({}, {}, async (page, host) => {
      await failInstall(page, host, 'That folder no longer exists. Pick another one.');
      await button(page, 'Get help').click();
      const link = await host.next('open_link');
      assert.deepEqual(link.args, { which: 'discord' });
      link.reject('could not open the browser');
      await page.waitForTimeout(100);
      assert.equal(await heading(page).textContent(), "Zelvar couldn't be installed");
      assert.equal(await page.locator('.message').textContent(), 'That folder no longer exists. Pick another one.');
    });
  });

  for (const how of ['Close', 'title bar close']) {
    test(`${how} closes the window`, async () => {
      await withPage({}, {}, async (page, host) => {
        await failInstall(page, host, 'That folder no longer exists. Pick another one.');
        await (how === 'Close' ? page.locator('.error footer').getByRole('button', { name: 'Close' }) : titleClose(page)).click();
        await waitForCloses(host, 1);
      });
    });
  }
});

describe('progress display', () => {
  const cases = [
    { progress: 0.999, text: '100%', now: '100' },
    { progress: 1.2, text: '100%', now: '100' },
    { progress: -0.25, text: '0%', now: '0' },
    { progress: 0.5, text: '50%', now: '50' },
    { progress: 0.004, text: '0%', now: '0' },
    { progress: null, text: '', now: null },
  ];
  test('percent is rounded and clamped; null sweeps', async () => {
    await withPage({}, {}, async (page, host) => {
      await host.next('run_install');
      for (const c of cases) {
        host.emit('install-progress', { stage: `Stage ${c.progress}`, progress: c.progress });
        await page.locator('.meter-stage').filter({ hasText: `Stage ${c.progress}` }).waitFor();
        assert.equal(await page.locator('.meter-percent').textContent(), c.text, `progress ${c.progress}`);
        assert.equal(await bar(page).getAttribute('aria-valuenow'), c.now, `progress ${c.progress}`);
        await settle(page);
        const { fill, track, animation } = await page.evaluate(() => {
          const f = document.querySelector('.bar-fill');
          return {
            fill: f.getBoundingClientRect().width,
            track: document.querySelector('.bar').getBoundingClientRect().width,
            animation: getComputedStyle(f).animationName,
          };
        });
        if (c.now === null) {
          assert.equal(animation, 'sweep');
          assert.ok(Math.abs(fill - track * 0.35) < 1, `sweeping fill is 35% (${fill} of ${track})`);
        } else {
          assert.equal(animation, 'none');
          assert.ok(Math.abs(fill - (track * Number(c.now)) / 100) < 1, `fill ${fill} of ${track} for ${c.now}%`);
        }
      }
    });
  });

  test('a progress event without a progress value sweeps', async () => {
    await withPage({}, {}, async (page, host) => {
      await host.next('run_install');
      host.emit('install-progress', { stage: 'Half', progress: 0.5 });
      await page.locator('.meter-percent').filter({ hasText: '50%' }).waitFor();
      host.emit('install-progress', { stage: 'Getting ready' });
      await page.locator('.meter-stage').filter({ hasText: 'Getting ready' }).waitFor();
      assert.equal(await page.locator('.meter-percent').textContent(), '');
      assert.equal(await bar(page).getAttribute('aria-valuenow'), null);
    });
  });
});

describe('uninstall mode', () => {
  test('confirm screen; Cancel and the close button close the window', async () => {
    await withPage({ current_mode: 'uninstall' }, {}, async (page, host) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      await page.getByText('Your saved clips stay in your Videos folder.').waitFor();
      await page.getByText('Removing from').waitFor();
      assert.equal(await page.locator('.path').textContent(), 'C:\\Users\\ada\\AppData\\Local\\Zelvar');
      const toggle = page.getByRole('switch', { name: 'Also delete my settings, sign-in and streak' });
      assert.equal(await toggle.isChecked(), false);
      await page.getByText('Zelvar 0.7.55').waitFor();
      assert.equal(await page.locator('.dot').count(), 0, 'the panel is still');
      await page.getByText('Your clips stay right where they are.').waitFor();
      assert.ok(await titleClose(page).isVisible());
      assert.equal(host.commands('run_install').length + host.heldCalls('run_install').length, 0);
      await screenshot(page, 'confirm');
      await assertAccessible(page, 'confirm');
      await button(page, 'Cancel').click();
      await waitForCloses(host, 1);
      await titleClose(page).click();
      await waitForCloses(host, 2);
    });
  });

  test('without an answer for the install folder the default folder shows', async () => {
    await withPage({ current_mode: 'uninstall', current_install_path: failure('no folder') }, {}, async (page) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      assert.equal(await page.locator('.path').textContent(), '%LocalAppData%\\Zelvar');
    });
  });

  test('Uninstall runs with the switch value; progress; done', async () => {
    await withPage({ current_mode: 'uninstall' }, {}, async (page, host) => {
      await page.getByRole('switch').check();
      await button(page, 'Uninstall').click();
      const run = await host.next('run_uninstall');
      assert.deepEqual(run.args, { opts: { deleteSettings: true } });
      await heading(page).filter({ hasText: 'Removing Zelvar' }).waitFor();
      await page.getByText('This only takes a moment.').waitFor();
      assert.equal(await titleClose(page).count(), 0, 'no close button while the uninstall runs');
      assert.equal(await page.locator('.dot').count(), 0, 'the panel never animates in uninstall mode');
      host.emit('uninstall-progress', { stage: 'Removing shortcuts', progress: 0.6 });
      await page.locator('.meter-percent').filter({ hasText: '60%' }).waitFor();
      assert.equal(await page.locator('.meter-stage').textContent(), 'Removing shortcuts');
      await screenshot(page, 'running-uninstall');
      await assertAccessible(page, 'running (uninstall)');
      run.resolve(null);
      await heading(page).filter({ hasText: 'Zelvar is removed' }).waitFor();
      await page.getByText('Your saved clips are still in your Videos folder.').waitFor();
      await page.getByText('Thanks for giving Zelvar a go.').waitFor();
      assert.equal(host.commands('launch_app').length + host.heldCalls('launch_app').length, 0);
      await screenshot(page, 'done-uninstall');
      await assertAccessible(page, 'done (uninstall)');
      await button(page, 'Done').click();
      await waitForCloses(host, 1);
    });
  });

  test('a failed uninstall: error screen; Try again keeps the switch value', async () => {
    await withPage({ current_mode: 'uninstall' }, {}, async (page, host) => {
      await button(page, 'Uninstall').click();
      (await host.next('run_uninstall')).reject('Zelvar is still running. Close it and try again.');
      await heading(page).filter({ hasText: "Zelvar couldn't be removed" }).waitFor();
      await page.getByText('Your clips stay right where they are.').waitFor();
      await button(page, 'Try again').click();
      const again = await host.next('run_uninstall');
      assert.deepEqual(again.args, { opts: { deleteSettings: false } });
      again.resolve(null);
      await heading(page).filter({ hasText: 'Zelvar is removed' }).waitFor();
    });
  });
});

describe('themes', () => {
  const cases = [
    { answer: 'win98', theme: 'win98', ground: 'rgb(192, 192, 192)' },
    { answer: 'light', theme: 'light', ground: 'rgb(255, 255, 255)' },
    { answer: 'solarized', theme: 'zelvarv3', ground: 'rgb(20, 18, 28)' },
    { answer: 'Win98', theme: 'zelvarv3', ground: 'rgb(20, 18, 28)' },
    { answer: failure('no settings'), theme: 'zelvarv3', ground: 'rgb(20, 18, 28)' },
  ];
  for (const c of cases) {
    test(`current_theme ${JSON.stringify(c.answer)} gives ${c.theme}`, async () => {
      await withPage({ current_theme: c.answer, current_mode: 'uninstall' }, {}, async (page) => {
        await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
        await page.waitForFunction((t) => document.documentElement.dataset.appTheme === t, c.theme);
        assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), c.ground);
        if (c.theme === 'win98') await screenshot(page, 'confirm-win98');
      });
    });
  }

  test('every palette passes the accessibility checks on every kind of screen', async () => {
    const { THEMES } = await import('../src/themes.js');
    await withPage({ current_mode: 'uninstall' }, {}, async (page, host) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      const views = [
        ['confirm', async () => {}],
        ['running', async () => {
          await button(page, 'Uninstall').click();
          host.emit('uninstall-progress', { stage: 'Removing shortcuts', progress: 0.3 });
          await page.locator('.meter-percent').filter({ hasText: '30%' }).waitFor();
        }],
        ['error', async () => {
          (await host.next('run_uninstall')).reject('remove files: Access is denied. (os error 5)');
          await button(page, 'Show details').click();
        }],
        ['done', async () => {
          await button(page, 'Try again').click();
          (await host.next('run_uninstall')).resolve(null);
          await heading(page).filter({ hasText: 'Zelvar is removed' }).waitFor();
        }],
      ];
      for (const [view, reach] of views) {
        await reach();
        for (const theme of THEMES) {
          await page.evaluate((t) => (document.documentElement.dataset.appTheme = t), theme);
          await assertAccessible(page, `${view} in ${theme}`);
          if (view === 'error') await screenshot(page, `theme-${theme}`);
        }
      }
    });
  });
});

describe('motion', () => {
  async function styles(page) {
    return page.evaluate(() => {
      const fill = document.querySelector('.bar-fill');
      const track = document.querySelector('.bar');
      const s = getComputedStyle(fill);
      return {
        animation: s.animationName,
        opacity: s.opacity,
        widthRatio: fill.getBoundingClientRect().width / track.getBoundingClientRect().width,
      };
    });
  }

  test('reduced motion: still bar, no mark animations, instant slides', async () => {
    await withPage({}, { reducedMotion: 'reduce' }, async (page, host) => {
      const run = await host.next('run_install');
      await settle(page);
      assert.deepEqual(await styles(page), { animation: 'none', opacity: '0.5', widthRatio: 1 });
      const slide = await page.locator('.slide.current').evaluate((el) => getComputedStyle(el).transitionDuration);
      assert.equal(slide, '0s');
      const game = await page.locator('.game-name').evaluate((el) => getComputedStyle(el).animationName);
      assert.equal(game, 'none');
      await screenshot(page, 'running-reduced-motion');
      run.reject('That folder no longer exists. Pick another one.');
      await heading(page).filter({ hasText: "Zelvar couldn't be installed" }).waitFor();
      const marks = await page.evaluate(() =>
        [...document.querySelectorAll('.mark, .mark .stroke')].map((el) => getComputedStyle(el).animationName),
      );
      assert.ok(marks.length >= 3);
      assert.deepEqual([...new Set(marks)], ['none']);
      // Screen changes still fade.
      const fade = await page.locator('.screen').evaluate((el) => getComputedStyle(el).animationDuration);
      assert.equal(fade, '0.2s');
    });
  });

  test('full motion: sweeping bar, popping and drawn marks, timed fades', async () => {
    await withPage({}, {}, async (page, host) => {
      const run = await host.next('run_install');
      const bar = await page.locator('.bar-fill').evaluate((el) => {
        const s = getComputedStyle(el);
        return [s.animationName, s.animationDuration, s.animationTimingFunction, s.animationIterationCount];
      });
      assert.deepEqual(bar, ['sweep', '1.2s', 'ease-in-out', 'infinite']);
      assert.equal(await page.locator('.screen').evaluate((el) => getComputedStyle(el).animationDuration), '0.16s');
      const fades = await page.locator('.slide').evaluateAll((els) =>
        els.map((el) => {
          const s = getComputedStyle(el);
          return `${el.classList.contains('current')} ${s.transitionProperty} ${s.transitionDuration} ${s.transitionDelay}`;
        }),
      );
      assert.deepEqual(fades.sort(), ['false opacity 0.26s 0s', 'false opacity 0.26s 0s', 'true opacity 0.26s 0.26s']);
      const game = await page.locator('.game-name').evaluate((el) => {
        const s = getComputedStyle(el);
        return `${s.animationName} ${s.animationDuration}`;
      });
      assert.equal(game, 'game-in 0.22s');
      run.reject('That folder no longer exists. Pick another one.');
      await heading(page).filter({ hasText: "Zelvar couldn't be installed" }).waitFor();
      const marks = await page.evaluate(() =>
        [...document.querySelectorAll('.mark, .mark .stroke')].map((el) => {
          const s = getComputedStyle(el);
          return `${s.animationName} ${s.animationDuration} ${s.animationDelay}`;
        }),
      );
      assert.deepEqual(marks, ['mark-pop 0.38s 0s', 'mark-draw 0.32s 0.18s', 'mark-draw 0.32s 0.3s']);
      assert.equal(await page.locator('.screen').evaluate((el) => getComputedStyle(el).animationDuration), '0.2s');
    });
  });
});

describe('side panel', () => {
  test('install mode: slides every 5400 ms, games every 1800 ms, Discord link; still after a failure', async () => {
    await withPage({}, { clock: true }, async (page, host) => {
      const run = await host.next('run_install');
      const current = () => page.locator('.slide.current .headline').textContent();
      const game = () => page.locator('.game-name').textContent();
      await page.locator('.dot').first().waitFor();
      assert.equal(await page.locator('.dot').count(), 3);
      assert.equal(await current(), 'Records your games while you play.');
      assert.equal(await game(), 'Valorant');
      await page.getByText('Clip saved').waitFor();
      assert.match(await page.locator('.clip-game').textContent(), /^Valorant · last 60 s$/);

      await page.clock.runFor(1800);
      assert.equal(await game(), 'Counter-Strike 2');
      await page.clock.runFor(1800 * 7);
      assert.equal(await game(), 'Valorant', 'the game list wraps around');
      // 14400 ms have passed: two slide steps.
      assert.equal(await current(), 'Tips, updates and clips from other players.');
      await settle(page);
      const widths = await page.locator('.dot').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
      assert.deepEqual(widths, [6, 6, 18]);
      await screenshot(page, 'panel-discord-slide');
      await button(page, 'Join the Discord').click();
      const link = await host.next('open_link');
      assert.deepEqual(link.args, { which: 'discord' });
      link.reject('could not open the browser');

      await page.clock.runFor(5400);
      assert.equal(await current(), 'Records your games while you play.');
      await page.clock.runFor(1000);
      assert.equal(await current(), 'Records your games while you play.');
      await page.clock.runFor(4400);
      assert.equal(await current(), 'One key saves the last minute.');
      assert.equal(await page.locator('.slide.current kbd').textContent(), 'F8');

      run.reject('That folder no longer exists. Pick another one.');
      await heading(page).filter({ hasText: "Zelvar couldn't be installed" }).waitFor();
      assert.equal(await page.locator('.dot').count(), 0);
      assert.equal(await page.locator('.clip-card').count(), 0);
      assert.equal(await current(), 'Almost there. One more try usually does it.');
    });
  });

  test('uninstall mode: the panel stays still', async () => {
    await withPage({ current_mode: 'uninstall' }, { clock: true }, async (page) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      await page.clock.runFor(12000);
      assert.equal(await page.locator('.slide').count(), 1);
      assert.equal(await page.locator('.dot').count(), 0);
      assert.equal(await page.locator('.slide.current .headline').textContent(), 'Your clips stay right where they are.');
      assert.equal(await page.getByRole('img', { name: 'Zelvar' }).count(), 1);
    });
  });

  test('dragging the panel or the title bar moves the window; their buttons do not', async () => {
    await withPage({ current_mode: 'uninstall' }, {}, async (page, host) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      await page.mouse.move(40, 40);
      await page.mouse.down();
      await page.mouse.up();
      await page.mouse.move(400, 20);
      await page.mouse.down();
      await page.mouse.up();
      await until(() => host.drags >= 2);
      assert.equal(host.drags, 2);
      await titleClose(page).click();
      await waitForCloses(host, 1);
      await button(page, 'Cancel').click();
      await waitForCloses(host, 2);
      await page.mouse.move(450, 200);
      await page.mouse.down();
      await page.mouse.up();
      await page.waitForTimeout(100);
      assert.equal(host.drags, 2, 'only the drag regions start a drag');
    });
  });
});

describe('version', () => {
  test('without a version no version line appears on any screen', async () => {
    await withPage({ version: failure('no version'), current_mode: 'uninstall' }, {}, async (page, host) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      const noVersion = async (where) => {
        assert.equal(await page.locator('.version').count(), 0, where);
        assert.ok(!(await page.locator('body').innerText()).includes('Zelvar 0'), where);
      };
      await noVersion('confirm');
      await button(page, 'Uninstall').click();
      const run = await host.next('run_uninstall');
      await noVersion('running');
      run.resolve(null);
      await heading(page).filter({ hasText: 'Zelvar is removed' }).waitFor();
      await noVersion('done');
    });
  });

  test('the version line reads "Zelvar" and the version', async () => {
    await withPage({ version: '1.2.3-beta', current_mode: 'uninstall' }, {}, async (page) => {
      await page.locator('.version').filter({ hasText: 'Zelvar 1.2.3-beta' }).waitFor();
    });
  });
});

describe('content security policy', () => {
  test('the page loads its files under the policy; an injected inline script does not run', async () => {
    await withPage({ current_mode: 'uninstall' }, {}, async (page) => {
      await heading(page).filter({ hasText: 'Uninstall Zelvar?' }).waitFor();
      await settle(page);
      // The inline style element is admitted: it alone paints the html element.
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor), 'rgb(20, 18, 28)');
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].map((f) => `${f.family.replaceAll('"', '')}: ${f.status}`).sort();
      });
      assert.deepEqual(fonts, [
        'Zelvar JetBrains Mono: loaded',
        'Zelvar Outfit: loaded',
        'Zelvar Unbounded: loaded',
      ]);
      const shot = await page.locator('.panel-shot').evaluate((img) => img.complete && img.naturalWidth);
      assert.equal(shot, 1200);
      assert.deepEqual(await violations(page), []);

      await page.evaluate(() => {
        const s = document.createElement('script');
        s.textContent = 'window.__injected = true';
        document.body.append(s);
      });
      await page.waitForFunction(() => window.__violations.length > 0);
      assert.equal(await page.evaluate(() => window.__injected), undefined);
      const seen = await violations(page);
      assert.ok(seen.some((v) => v.startsWith('script-src')), seen.join());
    });
  });
});

describe('WebView2 transport', () => {
  // A stand-in for window.chrome.webview: records what the page posts, answers the short
  // queries itself and leaves the rest to the test.
  function fakeWebView() {
    const target = new EventTarget();
    const answers = { version: '0.7.55', current_theme: 'midnight', current_install_path: 'D:\\Zelvar', current_mode: 'install' };
    window.__posted = [];
    window.__webviewSend = (data) => {
      const event = new Event('message');
      event.data = JSON.parse(JSON.stringify(data));
      target.dispatchEvent(event);
    };
    window.chrome = {
      webview: {
        postMessage(message) {
          const copy = JSON.parse(JSON.stringify(message));
          window.__posted.push(copy);
          const name = copy.kind === 'invoke' ? copy.command : copy.kind;
          if (name in answers) setTimeout(() => window.__webviewSend({ id: copy.id, ok: true, value: answers[name] }), 0);
        },
        addEventListener: (type, fn) => target.addEventListener(type, fn),
        removeEventListener: (type, fn) => target.removeEventListener(type, fn),
      },
    };
  }

  test('the page speaks to the host through web messages when they exist', async () => {
    const beforeLoad = (page) => page.addInitScript(fakeWebView);
    await withPage({}, { beforeLoad }, async (page, host) => {
      await heading(page).filter({ hasText: 'Installing Zelvar' }).waitFor();
      await page.waitForFunction(() => window.__posted.some((m) => m.command === 'run_install'));
      const posted = await page.evaluate(() => window.__posted);
      const run = posted.find((m) => m.command === 'run_install');
      assert.deepEqual(run, { id: run.id, kind: 'invoke', command: 'run_install', args: { opts: { desktopShortcut: true, installDir: null } } });
      assert.deepEqual(posted.map((m) => m.command ?? m.kind).sort(), ['current_install_path', 'current_mode', 'current_theme', 'run_install', 'version']);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.appTheme), 'midnight');

      await page.evaluate(() => window.__webviewSend({ event: 'install-progress', payload: { stage: 'Unpacking', progress: 0.75 } }));
      await page.locator('.meter-percent').filter({ hasText: '75%' }).waitFor();
      await page.evaluate((id) => window.__webviewSend({ id, ok: false, error: 'That folder no longer exists. Pick another one.' }), run.id);
      await heading(page).filter({ hasText: "Zelvar couldn't be installed" }).waitFor();
      await titleClose(page).click();
      await page.waitForFunction(() => window.__posted.some((m) => m.kind === 'close'));
      assert.deepEqual(host.calls, [], 'nothing went over HTTP');
    });
  });
});
