import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit()],
  server: { port: 5173, strictPort: true },
  build: { rollupOptions: { output: { experimentalMinChunkSize: 20000 } } },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['src/lib/testing/setup.ts']
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
