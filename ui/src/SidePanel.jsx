import { Index, Show, createEffect, createSignal, onCleanup } from 'solid-js';
import shotUrl from './assets/app-shot.webp';
import logoUrl from './assets/wordmark.svg';

export const GAMES = [
  'Valorant', 'Counter-Strike 2', 'Fortnite', 'League of Legends',
  'Rocket League', 'Minecraft', 'Apex Legends', 'Overwatch 2',
];
export const SLIDE_MS = 5400;
export const GAME_MS = 1800;
const HEADLINES = [
  'Records your games while you play.',
  'One key saves the last minute.',
  'Tips, updates and clips from other players.',
];

function DiscordLogo() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <path
        fill="currentColor"
        d="M20.3 4.4A19.6 19.6 0 0 0 15.4 3l-.6 1.3a18 18 0 0 0-5.6 0L8.6 3a19.5 19.5 0 0 0-4.9 1.5C.6 9.1-.3 13.6.1 18a19.8 19.8 0 0 0 6 3l1.3-2a12.8 12.8 0 0 1-2-1l.5-.4a14 14 0 0 0 12.2 0l.5.4-2 1 1.3 2a19.7 19.7 0 0 0 6-3c.5-5.1-.8-9.6-3.6-13.6ZM8 15.3c-1.2 0-2.2-1.1-2.2-2.4S6.8 10.5 8 10.5s2.2 1.1 2.2 2.4-1 2.4-2.2 2.4Zm8 0c-1.2 0-2.2-1.1-2.2-2.4s1-2.4 2.2-2.4 2.2 1.1 2.2 2.4-1 2.4-2.2 2.4Z"
      />
    </svg>
  );
}

export function SidePanel(props) {
  const [slide, setSlide] = createSignal(0);
  const [game, setGame] = createSignal(0);

  // Timers run only while the panel animates; a still panel rests on the first slide.
  createEffect(() => {
    if (!props.animated) {
      setSlide(0);
      return;
    }
    const slides = setInterval(() => setSlide((s) => (s + 1) % HEADLINES.length), SLIDE_MS);
    const games = setInterval(() => setGame((g) => (g + 1) % GAMES.length), GAME_MS);
    onCleanup(() => {
      clearInterval(slides);
      clearInterval(games);
    });
  });

  return (
    <aside class="panel" data-drag-region aria-label="About Zelvar">
      <img class="panel-shot" src={shotUrl} alt="" draggable="false" />
      <div class="panel-shade" />
      <div class="panel-body">
        <img class="wordmark" src={logoUrl} alt="Zelvar" draggable="false" />
        <div class="slides">
          <Show
            when={props.animated}
            fallback={
              <div class="slide current">
                <p class="headline">{props.caption || HEADLINES[0]}</p>
              </div>
            }
          >
            <Index each={HEADLINES}>
              {(headline, i) => (
                <div
                  class={`slide slide-${i}`}
                  classList={{ current: slide() === i }}
                  aria-hidden={slide() === i ? undefined : 'true'}
                  prop:inert={slide() !== i}
                >
                  <Show when={i === 0}>
                    <div class="clip-card">
                      <span class="clip-dot" aria-hidden="true" />
                      <span class="clip-text">
                        <strong>Clip saved</strong>
                        <span class="clip-game">
                          <Show when={GAMES[game()]} keyed>
                            {(name) => <span class="game-name">{name}</span>}
                          </Show>
                          {' · last 60 s'}
                        </span>
                      </span>
                    </div>
                  </Show>
                  <Show when={i === 1}>
                    <kbd class="keycap">F8</kbd>
                  </Show>
                  <Show when={i === 2}>
                    <button class="discord" type="button" onClick={() => props.onDiscord()}>
                      <DiscordLogo />
                      Join the Discord
                    </button>
                  </Show>
                  <p class="headline">{headline()}</p>
                </div>
              )}
            </Index>
          </Show>
        </div>
        <Show when={props.animated}>
          <div class="dots" aria-hidden="true">
            <Index each={HEADLINES}>{(_, i) => <span class="dot" classList={{ current: slide() === i }} />}</Index>
          </div>
        </Show>
      </div>
    </aside>
  );
}
