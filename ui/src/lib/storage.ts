// Local storage that may be missing (or throw, when the web view refuses it): reads give null
// and writes are dropped, so callers keep working with in-memory values.

export function readStored(key: string): string | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    if (typeof localStorage !== 'undefined') localStorage.setItem(key, value);
  } catch {
    // Not stored; the value lives on in memory for this page.
  }
}
