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
    // The page shows files from repositories the user cloned: only our own scheme may supply
    // scripts, style sheets, fonts and images (and data: images); no network, frames or
    // plug-ins. SvelteKit adds the hashes of its own inline start-up script to the meta tag it
    // writes into every page. Style attributes stay allowed for our components' computed widths;
    // the Markdown sanitiser removes every style attribute and sheet from rendered content.
    csp: {
      mode: 'hash',
      directives: {
        'default-src': ['none'],
        'script-src': ['self'],
        'style-src': ['self'],
        'style-src-attr': ['unsafe-inline'],
        'font-src': ['self'],
        'img-src': ['self', 'data:'],
        'connect-src': ['self'],
        'frame-src': ['none'],
        'object-src': ['none'],
        'base-uri': ['none'],
        'form-action': ['none']
      }
    },
    // Font files shipped from their npm packages (geist's package exports hide its font folder).
    alias: {
      '$font-geist': 'node_modules/geist/dist/fonts/geist-sans',
      '$font-montserrat': 'node_modules/@fontsource/montserrat/files',
      '$font-plex': 'node_modules/@fontsource/ibm-plex-mono/files'
    }
  }
};
