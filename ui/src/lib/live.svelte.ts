// What a screen reader is told as it happens. The two regions are in the page from the start (a
// region created together with its text is not reliably read): notices go to the polite one,
// errors to the assertive one. Each announcement is a node of its own, so the same text said
// twice is read twice.
export type Urgency = 'polite' | 'assertive';

export interface Announcement {
  id: number;
  text: string;
}

class Announcer {
  polite = $state.raw<Announcement[]>([]);
  assertive = $state.raw<Announcement[]>([]);
  #next = 0;

  announce = (text: string, urgency: Urgency = 'polite'): void => {
    if (!text.trim()) return;
    // Only the latest stays: what was said before has been read, or is out of date.
    this[urgency] = [{ id: ++this.#next, text }];
  };
}

export const announcer = new Announcer();
