import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vite';
import solid from 'vite-plugin-solid';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

// The three latin font files, each published under a short name.
const fontNames = {
  'outfit-latin-wght-normal.woff2': 'outfit-latin',
  'unbounded-latin-wght-normal.woff2': 'unbounded-latin',
  'jetbrains-mono-latin-wght-normal.woff2': 'jetbrains-mono-latin',
};

export default defineConfig({
  plugins: [solid()],
  // Relative URLs: the page is served under a per-run path prefix by the stand-in host.
  base: './',
  resolve: {
    alias: { '@fonts': here('./node_modules/@fontsource-variable') },
  },
  build: {
    target: 'es2022',
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    // The logo stays inline (a data URL); the screenshot and fonts become files.
    assetsInlineLimit: 8192,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? info.name ?? '';
          const short = fontNames[name];
          return short ? `assets/${short}-[hash][extname]` : 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
});
