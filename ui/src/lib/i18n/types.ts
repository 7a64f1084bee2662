import type { en } from './en';

/** The shape every dictionary has: the English tree with each text widened to any string. */
export type Dictionary = Shape<typeof en>;
type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

/** Every dot path of the English dictionary that ends at a text: a mistyped key fails the
 *  type check instead of showing on screen. */
export type TextKey = KeyPaths<typeof en>;
type KeyPaths<T, Prefix extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : KeyPaths<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

export type Params = Record<string, string | number>;
export type Translate = (key: TextKey, params?: Params) => string;
