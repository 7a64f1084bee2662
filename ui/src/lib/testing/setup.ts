// jsdom has no media queries; Svelte's motion helpers ask for one when they load.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = ((query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false
    }) as unknown as MediaQueryList) as typeof window.matchMedia;
}

// Most component tests read rendered Markdown right after mounting; with the renderer already
// fetched the component renders at once, as it does in the app after the first text.
// Markdown.test.ts covers the first render, before the renderer is there.
const { loadRenderer } = await import('$lib/components/Markdown.svelte');
await loadRenderer();

export {};
