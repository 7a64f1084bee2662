import type { en } from './en';

/** The shape every dictionary has: the English tree with each text widened to any string. */
export type Dictionary = Shape<typeof en>;
type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

export type Params = Record<string, string | number>;
export type Translate = (key: string, params?: Params) => string;
