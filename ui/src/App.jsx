import { Match, Show, Switch, createMemo, createSignal, onCleanup, onMount } from 'solid-js';
import { closeWindow, getVersion, invoke, listen, startDrag } from './bridge.js';
import { percentOf, reasonText, triageError } from './triage.js';
import { SidePanel } from './SidePanel.jsx';
import { DEFAULT_THEME, THEMES } from './themes.js';


const INSTALL_OPTS = { desktopShortcut: true, installDir: null };

function close() {
  closeWindow().catch(() => {});
}

// Elements marked data-drag-region move the window; controls inside them do not.
function onPointerDown(e) {
  if (e.button !== 0) return;
  const target = e.target instanceof Element ? e.target : null;
  if (!target?.closest('[data-drag-region]')) return;
  if (target.closest('button, a, input, label, select, textarea, [data-no-drag]')) return;
  e.preventDefault();
  startDrag().catch(() => {});
}

function VersionLine(props) {
  return (
    <Show when={props.version}>
      <span class="version">Zelvar {props.version}</span>
    </Show>
  );
}

function Mark(props) {
  return (
    <div class={`mark mark-${props.kind}`} aria-hidden="true">
      <svg viewBox="0 0 48 48" width="48" height="48">
        <Show
          when={props.kind === 'success'}
          fallback={
            <>
              <path class="stroke" d="M17 17 L31 31" pathLength="1" />
              <path class="stroke second" d="M31 17 L17 31" pathLength="1" />
            </>
          }
        >
          <path class="stroke" d="M14 25 L21 32 L34 17" pathLength="1" />
        </Show>
      </svg>
    </div>
  );
}

export function App() {
  const [mode, setMode] = createSignal('install');
  const [screen, setScreen] = createSignal('boot');
  const [installPath, setInstallPath] = createSignal('%LocalAppData%\\Zelvar');
  const [version, setVersion] = createSignal('');
  const [stage, setStage] = createSignal('');
  const [progress, setProgress] = createSignal(null);
  const [message, setMessage] = createSignal('');
  const [deleteSettings, setDeleteSettings] = createSignal(false);

  getVersion().then(
    (v) => setVersion(typeof v === 'string' ? v : ''),
    () => {},
  );
  invoke('current_theme').then(
    (name) => {
      document.documentElement.dataset.appTheme = THEMES.includes(name) ? name : DEFAULT_THEME;
    },
    () => {},
  );

  function onProgress(e) {
    const payload = e.payload ?? {};
    setStage(typeof payload.stage === 'string' ? payload.stage : '');
    setProgress(typeof payload.progress === 'number' ? payload.progress : null);
  }

  function begin() {
    setScreen('running');
    setProgress(null);
    setStage('Starting');
    setMessage('');
  }

  function fail(reason) {
    setMessage(reasonText(reason));
    setScreen('error');
  }

  async function launch() {
    try {
      await invoke('launch_app');
    } catch (reason) {
      console.error('launch_app failed:', reason);
      setScreen('done');
      return;
    }
    close();
  }

  // Runs one long command on the running screen; a failure goes to the error screen.
  async function run(command, args, then) {
    begin();
    try {
      await invoke(command, args);
    } catch (reason) {
      fail(reason);
      return;
    }
    await then();
  }
  const install = () => run('run_install', { opts: { ...INSTALL_OPTS } }, launch);
  const uninstall = () => run('run_uninstall', { opts: { deleteSettings: deleteSettings() } }, () => setScreen('done'));

  const retry = () => (mode() === 'uninstall' ? uninstall() : install());
  const openDiscord = () => invoke('open_link', { which: 'discord' }).catch(() => {});
  const runAsAdmin = () => invoke('relaunch_elevated').then(close, () => {});

  const unlisten = [];
  onMount(async () => {
    document.addEventListener('mousedown', onPointerDown);
    invoke('current_install_path').then(
      (path) => typeof path === 'string' && setInstallPath(path),
      () => {},
    );
    // Both handlers are in place before anything starts, so no progress event is missed.
    for (const name of ['install-progress', 'uninstall-progress']) {
      try {
        unlisten.push(await listen(name, onProgress));
      } catch (e) {
        console.error(`listen ${name} failed:`, e);
      }
    }
    let answer = 'install';
    try {
      answer = await invoke('current_mode');
    } catch {
      // An unknown mode counts as install.
    }
    if (answer === 'uninstall') {
      setMode('uninstall');
      setScreen('confirm');
    } else {
      install();
    }
  });
  onCleanup(() => {
    document.removeEventListener('mousedown', onPointerDown);
    for (const off of unlisten) off();
  });

  const busy = () => screen() === 'boot' || screen() === 'running';
  const animated = createMemo(() => mode() === 'install' && busy());
  const caption = () => {
    if (mode() === 'uninstall') {
      return screen() === 'done' ? 'Thanks for giving Zelvar a go.' : 'Your clips stay right where they are.';
    }
    return screen() === 'error' ? 'Almost there. One more try usually does it.' : '';
  };

  return (
    <div class="app">
      <SidePanel animated={animated()} caption={caption()} onDiscord={openDiscord} />
      <main class="main">
        <header class="titlebar" data-drag-region>
          <Show when={!busy()}>
            <button class="close-x" type="button" aria-label="Close" onClick={close}>
              <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
                <path d="M2 2 L10 10 M10 2 L2 10" />
              </svg>
            </button>
          </Show>
        </header>
        <div class="stage">
          <Switch>
            <Match when={screen() === 'confirm'}>
              <ConfirmScreen
                installPath={installPath()}
                version={version()}
                deleteSettings={deleteSettings()}
                onToggle={setDeleteSettings}
                onCancel={close}
                onUninstall={uninstall}
              />
            </Match>
            <Match when={busy()}>
              <RunningScreen
                mode={mode()}
                boot={screen() === 'boot'}
                stage={stage()}
                progress={progress()}
                version={version()}
              />
            </Match>
            <Match when={screen() === 'done'}>
              <DoneScreen mode={mode()} version={version()} onClose={close} onOpen={launch} />
            </Match>
            <Match when={screen() === 'error'}>
              <ErrorScreen
                mode={mode()}
                message={message()}
                onHelp={openDiscord}
                onRunAsAdmin={runAsAdmin}
                onClose={close}
                onRetry={retry}
              />
            </Match>
          </Switch>
        </div>
      </main>
    </div>
  );
}

function ConfirmScreen(props) {
  return (
    <section class="screen screen-quick confirm">
      <h1>Uninstall Zelvar?</h1>
      <p class="lead">Your saved clips stay in your Videos folder.</p>
      <div class="path-box">
        <span class="label">Removing from</span>
        <span class="path">{props.installPath}</span>
      </div>
      <label class="switch">
        <input
          type="checkbox"
          role="switch"
          checked={props.deleteSettings}
          onChange={(e) => props.onToggle(e.currentTarget.checked)}
        />
        <span class="switch-track" aria-hidden="true" />
        <span class="switch-text">Also delete my settings, sign-in and streak</span>
      </label>
      <footer class="row">
        <VersionLine version={props.version} />
        <span class="grow" />
        <button class="ghost" type="button" onClick={props.onCancel}>Cancel</button>
        <button class="primary danger" type="button" onClick={props.onUninstall}>Uninstall</button>
      </footer>
    </section>
  );
}

function RunningScreen(props) {
  const heading = () => (props.mode === 'uninstall' ? 'Removing Zelvar' : 'Installing Zelvar');
  const hint = () =>
    props.mode === 'uninstall'
      ? 'This only takes a moment.'
      : 'This takes about a minute. Zelvar opens by itself when it is done.';
  const percent = createMemo(() => percentOf(props.progress));
  return (
    <section class="screen screen-quick running">
      <h1>{heading()}</h1>
      <p class="lead">{hint()}</p>
      <div class="meter">
        <span class="meter-stage">{props.boot ? '' : props.stage}</span>
        <span class="meter-percent">{percent() === null ? '' : `${percent()}%`}</span>
      </div>
      <div
        class="bar"
        classList={{ indeterminate: percent() === null }}
        role="progressbar"
        aria-label={heading()}
        aria-valuemin="0"
        aria-valuemax="100"
        aria-valuenow={percent() ?? undefined}
      >
        <div class="bar-fill" style={{ width: percent() === null ? undefined : `${percent()}%` }} />
      </div>
      <footer class="row">
        <VersionLine version={props.version} />
      </footer>
    </section>
  );
}

function DoneScreen(props) {
  const install = () => props.mode !== 'uninstall';
  return (
    <section class="screen screen-slow done">
      <Mark kind="success" />
      <h1>{install() ? 'Zelvar is installed' : 'Zelvar is removed'}</h1>
      <p class="lead">
        {install()
          ? 'It did not open by itself. Press Open Zelvar, or start it from the Start menu. Then start a game and press F8 to save a clip.'
          : 'Your saved clips are still in your Videos folder.'}
      </p>
      <footer class="row">
        <VersionLine version={props.version} />
        <span class="grow" />
        <Show
          when={install()}
          fallback={
            <button class="primary" type="button" onClick={props.onClose}>Done</button>
          }
        >
          <button class="ghost" type="button" onClick={props.onClose}>Close</button>
          <button class="primary" type="button" onClick={() => props.onOpen()}>Open Zelvar</button>
        </Show>
      </footer>
    </section>
  );
}

function ErrorScreen(props) {
  const triage = createMemo(() => triageError(props.message));
  const [expanded, setExpanded] = createSignal(false);
  const [copied, setCopied] = createSignal(false);
  let copiedTimer;
  onCleanup(() => clearTimeout(copiedTimer));

  function copy() {
    navigator.clipboard.writeText(triage().text).then(
      () => {
        setCopied(true);
        clearTimeout(copiedTimer);
        copiedTimer = setTimeout(() => setCopied(false), 1600);
      },
      () => {},
    );
  }

  return (
    <section class="screen screen-slow error" classList={{ expanded: expanded() }}>
      <Show when={!expanded()}>
        <Mark kind="error" />
      </Show>
      <h1>{props.mode === 'uninstall' ? "Zelvar couldn't be removed" : "Zelvar couldn't be installed"}</h1>
      <p class="lead message selectable">{triage().shown}</p>
      <Show when={triage().technical}>
        <button
          class="details-toggle"
          type="button"
          aria-expanded={expanded() ? 'true' : 'false'}
          aria-controls={expanded() ? 'error-details' : undefined}
          onClick={() => setExpanded(!expanded())}
        >
          {expanded() ? 'Hide details' : 'Show details'}
        </button>
        <Show when={expanded()}>
          <div class="details" id="error-details">
            <pre class="details-text selectable" tabindex="0" aria-label="Error details">{triage().text}</pre>
            <button class="copy" type="button" onClick={copy}>{copied() ? 'Copied' : 'Copy'}</button>
          </div>
        </Show>
      </Show>
      <footer class="row">
        <button class="help-link" type="button" onClick={props.onHelp}>Get help</button>
        <span class="grow" />
        <Show
          when={triage().accessDenied}
          fallback={<button class="ghost" type="button" onClick={props.onClose}>Close</button>}
        >
          <button class="ghost" type="button" onClick={props.onRunAsAdmin}>Run as admin</button>
        </Show>
        <button class="primary" type="button" onClick={props.onRetry}>Try again</button>
      </footer>
    </section>
  );
}
