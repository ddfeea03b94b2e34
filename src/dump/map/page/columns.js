// The page's columns: base64 text of little-endian binary, as vorn-dump
// writes them, decoded into typed arrays.

import { inChunks } from "./slices.js";

export function decodeBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Typed arrays read the page's little-endian data as every browser's machine
// does. Both keep null as null (a column the page lacks).
export const floats = (bytes) => bytes && new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
export const wordsOf = (array) => array && new Uint32Array(array.buffer, array.byteOffset, array.length);
export const indices = (bytes) => new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);

// The model number of each of `rows` rows, stored in `width` bytes each (1,
// 2, 3 or 4, the fewest that hold the largest number).
export function modelNumbers(bytes, width, rows) {
  if (width === 1) return bytes;
  if (width === 2) return new Uint16Array(bytes.buffer, bytes.byteOffset, rows);
  if (width === 4) return new Uint32Array(bytes.buffer, bytes.byteOffset, rows);
  const out = new Uint32Array(rows);
  for (let i = 0; i < rows; i++) out[i] = bytes[3 * i] | (bytes[3 * i + 1] << 8) | (bytes[3 * i + 2] << 16);
  return out;
}

// A diff's changes: per change its kinds, its index in NEW and in OLD, and
// the row of its OLD side, kNone where it has none.
export const kNone = 0xffffffff;

// Per row of `rows`, the change it stands for (by its NEW side or its OLD
// row), or -1.
export function changeOfRows(rows, changeNew, changeWas) {
  const out = new Int32Array(rows).fill(-1);
  for (let c = 0; c < changeNew.length; c++) {
    if (changeNew[c] !== kNone) out[changeNew[c]] = c;
    if (changeWas[c] !== kNone) out[changeWas[c]] = c;
  }
  return out;
}

// The loops over every model or every row below are generators that yield
// now and then (slices.js): a file may hold a million models.

// Each model's path: the header holds the paths, or (for a file whose paths
// all follow the conversion's pattern) the names they are made of.
export function* modelPaths(meta) {
  if (meta.models !== "names") return meta.modelList;
  const names = meta.modelList, [middle, end] = meta.namePath, paths = new Array(names.length);
  yield* inChunks(names.length, (begin, stop) => {
    for (let k = begin; k < stop; k++) paths[k] = `${names[k]}${middle}${names[k]}${end}`;
  });
  return paths;
}

// The folders of the models (the name's part before its last "/"), in the
// order first met, and each model's folder number.
export function* foldersOf(meta, paths) {
  const numbers = new Map();
  const folderNumber = new Uint32Array(paths.length);
  const names = meta.models === "names" ? meta.modelList : paths;
  yield* inChunks(names.length, (begin, end) => {
    for (let k = begin; k < end; k++) {
      const slash = names[k].lastIndexOf("/");
      const folder = slash > 0 ? names[k].slice(0, slash) : "(no folder)";
      let number = numbers.get(folder);
      if (number === undefined) numbers.set(folder, number = numbers.size);
      folderNumber[k] = number;
    }
  });
  return { folders: [...numbers.keys()], folderNumber };
}

// Per model, how many of the first `count` rows have it; and the models by
// that count, the largest first (ties by number).
export function* countModels(model, count, models) {
  const modelCount = new Uint32Array(models);
  yield* inChunks(count, (begin, end) => {
    for (let i = begin; i < end; i++) modelCount[model[i]]++;
  });
  const byCount = yield* largestFirst(modelCount);
  return { modelCount, byCount };
}

// The numbers of `counts` by count, the largest first, ties in order: a
// stable radix sort, 16 bits of the count's complement a pass, as a sort by
// comparison holds the page for long at a million models.
function* largestFirst(counts) {
  let order = Uint32Array.from(counts.keys()), next = new Uint32Array(counts.length);
  for (const shift of [0, 16]) {
    const digit = (k) => (~counts[k] >>> shift) & 0xffff;
    const starts = new Uint32Array(0x10001);
    for (let n = 0; n < order.length; n++) starts[digit(order[n]) + 1]++;
    for (let d = 0; d < 0xffff; d++) starts[d + 1] += starts[d];
    yield;
    for (let n = 0; n < order.length; n++) next[starts[digit(order[n])]++] = order[n];
    [order, next] = [next, order];
    yield;
  }
  return order;
}
