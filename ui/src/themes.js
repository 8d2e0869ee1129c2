// The twelve palettes the page knows; "zelvarv3" is the default.
export const THEMES = [
  'zelvarv3', 'zelvar', 'dark', 'darker', 'light', 'outrun',
  'midnight', 'paper', 'fallout', 'ember', 'glass', 'win98',
];
export const DEFAULT_THEME = 'zelvarv3';
