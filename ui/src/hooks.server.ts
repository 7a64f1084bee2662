import type { Handle } from '@sveltejs/kit';

// The fonts the first screen sets its text in are fetched beside the scripts rather than after
// the first layout asks for them.
export const handle: Handle = ({ event, resolve }) =>
  resolve(event, {
    preload: ({ type, path }) =>
      type === 'js' ||
      type === 'css' ||
      (type === 'font' && /\/(Geist-Variable|montserrat-latin-900-normal)\./.test(path))
  });
