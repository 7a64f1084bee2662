import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    // Every route is prerendered to a static file; the native side embeds build/ whole.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: undefined, strict: true }),
    // The page is only ever served from veltrix://localhost/, never from a server.
    paths: { relative: true }
  }
};
