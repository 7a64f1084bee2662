import type { HandleClientError } from '@sveltejs/kit';

// Errors thrown while routing show the error page; their details go to the console.
export const handleError: HandleClientError = ({ error, message }) => {
  console.error(error);
  return { message };
};
