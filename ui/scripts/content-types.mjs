// The type each kind of page file is served with, shared by the build (which compiles it into
// the program) and the page tests' scripted host. A file of any other kind is not served.
export const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.webp': 'image/webp',
};
