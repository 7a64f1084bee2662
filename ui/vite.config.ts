import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit()],
  server: { port: 5173, strictPort: true },
  build: {
    rollupOptions: {
      output: {
        experimentalMinChunkSize: 20000,
        // The tour library loads on the first tour only: in a chunk of its own, small shared
        // modules are never merged into it, which would make the start-up bundle wait for it.
        manualChunks: (id) => (id.includes('/node_modules/driver.js/') && !id.endsWith('.css') ? 'tour' : undefined)
      }
    }
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['src/lib/testing/setup.ts']
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
