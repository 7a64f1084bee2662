// The app runs only inside the desktop window: pages are prerendered shells rendered on the client.
export const prerender = true;
export const ssr = false;
export const trailingSlash = 'never';
