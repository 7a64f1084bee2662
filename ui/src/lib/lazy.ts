// A module fetched on its first use rather than with the start-up bundle. The import runs once;
// after a failed one, the next use tries again.
export function lazy<M>(load: () => Promise<M>): () => Promise<M> {
  let pending: Promise<M> | null = null;
  return () =>
    (pending ??= load().catch((e: unknown) => {
      pending = null;
      throw e;
    }));
}
