// The page's Content-Security-Policy and its inline style element, shared by the build
// (which compiles them into the program) and the page tests (which serve the same policy).
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

export const NONCE_PLACEHOLDER = '__ZELVAR_STYLE_NONCE__';
const STYLE_ELEMENT = /<style nonce="__ZELVAR_STYLE_NONCE__">([\s\S]*?)<\/style>/g;

/** The text of the page's one inline style element; the page must have exactly one. */
export function inlineStyle(html) {
  const found = [...html.matchAll(STYLE_ELEMENT)];
  if (found.length !== 1 || (html.match(/<style/g) ?? []).length !== 1) {
    throw new Error('index.html must have exactly one <style> element, carrying the nonce placeholder');
  }
  return found[0][1];
}

export function styleHash(html) {
  return createHash('sha256').update(inlineStyle(html), 'utf8').digest('base64');
}

/**
 * The policy with the style hash filled in and two placeholders left for each page load:
 * "{bridge-source}" (a blank and the bridge's source expression, or nothing) and "{nonce}".
 */
export function policyTemplate(html) {
  const file = new URL('../content-security-policy.txt', import.meta.url);
  return readFileSync(file, 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean)
    .map((line) => line.replace(' {bridge-source}', '{bridge-source}').replace('{style-hash}', styleHash(html)))
    .join('; ');
}

export function policyFor(template, { bridgeSource = '', nonce }) {
  return template.replace('{bridge-source}', bridgeSource ? ` ${bridgeSource}` : '').replace('{nonce}', nonce);
}
