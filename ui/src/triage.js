// How the error screen reads a native error text.

export const ACCESS_DENIED_MARKER = '[access-denied]';
export const GENERIC_MESSAGE = 'Something on this PC got in the way. Trying again usually fixes it.';

// System error numbers, doubled backslashes and drive paths mark a text meant for support.
const TECHNICAL = /os error \d+|\\\\|:\\/i;

export function triageError(message) {
  const accessDenied = message.startsWith(ACCESS_DENIED_MARKER);
  let text = message;
  const at = text.indexOf(ACCESS_DENIED_MARKER);
  if (at >= 0) {
    let end = at + ACCESS_DENIED_MARKER.length;
    if (text[end] === ':') end += 1;
    text = text.slice(0, at) + text.slice(end);
  }
  text = text.trim();
  const technical = !accessDenied && TECHNICAL.test(text);
  return { accessDenied, text, technical, shown: technical ? GENERIC_MESSAGE : text };
}

// A rejection reason as the text the error screen shows.
export function reasonText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Progress fraction -> whole percent 0..100, or null while unknown.
export function percentOf(progress) {
  if (typeof progress !== 'number' || !Number.isFinite(progress)) return null;
  return Math.min(100, Math.max(0, Math.round(progress * 100)));
}
