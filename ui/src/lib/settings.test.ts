import { describe, expect, it } from 'vitest';
import { changeCounts, fileNameOf } from './settings';

describe('settings helpers', () => {
  it.each([
    ['/home/u/backups/a.zip', 'a.zip'],
    ['C:\\Users\\u\\b.zip', 'b.zip'],
    ['/mixed\\dir/c.zip', 'c.zip'],
    ['plain.zip', 'plain.zip']
  ])('file name of %s', (path, name) => expect(fileNameOf(path)).toBe(name));

  it.each([
    [2, 1, '+2 / -1'],
    [1, 0, '+1'],
    [0, 3, '-3'],
    [0, 0, '']
  ])('counts +%i -%i', (a, r, text) => expect(changeCounts(a, r)).toBe(text));
});
