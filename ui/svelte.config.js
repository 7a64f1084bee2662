import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    // Every route is prerendered to a static file; the native side embeds build/ whole.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: undefined, strict: true }),
    // Absolute asset paths, so the entry page works as the fallback for any unknown path.
    paths: { relative: false },
    // Font files shipped from their npm packages (geist's package exports hide its font folder).
    alias: {
      '$font-geist': 'node_modules/geist/dist/fonts/geist-sans',
      '$font-montserrat': 'node_modules/@fontsource/montserrat/files',
      '$font-plex': 'node_modules/@fontsource/ibm-plex-mono/files'
    }
  }
};
