// What the Specs page derives from a spec's trace blocks: the distinct code and test files they
// link, and the folder trees those files are drawn as.

import type { TraceInfo } from './records';

export type { TraceInfo } from './records';

export interface FileTreeNode {
  name: string;
  children: Map<string, FileTreeNode>;
  isFile: boolean;
}

/** One drawn line of a tree: the node, its depth (the root's children are 0) and a key unique
 *  within the tree (the segments leading to it). */
export interface TreeLine {
  key: string;
  name: string;
  depth: number;
  isFile: boolean;
}

// Code point order, so that every character sorts by its own code (astral characters included,
// which plain UTF-16 comparison would put before U+E000..U+FFFF).
function byCodePoint(a: string, b: string): number {
  const x = [...a];
  const y = [...b];
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) {
    const d = x[i].codePointAt(0)! - y[i].codePointAt(0)!;
    if (d !== 0) return d;
  }
  return x.length - y.length;
}

function distinctSorted(paths: Iterable<string>): string[] {
  return [...new Set(paths)].sort(byCodePoint);
}

export function linkedFiles(traces: readonly TraceInfo[]): { code: string[]; tests: string[] } {
  const blocks = traces.flatMap((r) => r.traces);
  return {
    code: distinctSorted(blocks.flatMap((b) => b.code)),
    tests: distinctSorted(blocks.flatMap((b) => b.tests))
  };
}

export function buildTree(paths: readonly string[]): FileTreeNode {
  const root: FileTreeNode = { name: '', children: new Map(), isFile: false };
  for (const path of paths) {
    const segments = path.split('/');
    let node = root;
    segments.forEach((segment, i) => {
      let child = node.children.get(segment);
      if (!child) {
        // A node keeps the kind it was created with, even when a later path runs through it.
        child = { name: segment, children: new Map(), isFile: i === segments.length - 1 };
        node.children.set(segment, child);
      }
      node = child;
    });
  }
  return root;
}

export function treeLines(root: FileTreeNode): TreeLine[] {
  const lines: TreeLine[] = [];
  const walk = (node: FileTreeNode, depth: number, prefix: string) => {
    for (const child of node.children.values()) {
      const key = prefix + '/' + child.name;
      lines.push({ key, name: child.name, depth, isFile: child.isFile });
      walk(child, depth + 1, key);
    }
  };
  walk(root, 0, '');
  return lines;
}
