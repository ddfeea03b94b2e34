import { plural } from "./number_format.js";
import { inChunks } from "./slices.js";

// The search box: an index ("#12" or "12") names one instance; any other
// text is a part of the model paths to highlight, in any case, a folder such
// as "env/buildings/" included.

// What the box's text asks for: `text` in lower case, trimmed, and the
// index it names (or null).
export function parseSearch(raw) {
  const text = raw.trim().toLowerCase();
  const index = /^#?(\d+)$/.exec(text);
  return { text, index: index ? Number(index[1]) : null };
}

// Does the search (from parseSearch) pick the model of lower-cased path `name`?
export const searchMatches = (search, name) => search.text !== "" && search.index === null && name.includes(search.text);

// The models' paths in lower case, for a search by name (what searchMatches
// reads): made at the first such search and kept. The page loads without
// them, as most views never search by name, and a file of a million models
// would hold a second copy of every path. A search by no name reads none.
// Both below are generators (slices.js): a file may hold a million models.
const kNoNames = Object.freeze([]);
export function* lowerNamesOf(data, search) {
  if (search.text === "" || search.index !== null) return kNoNames;
  if (!data.lowerNames) {
    const { models } = data, lower = new Array(models.length);
    yield* inChunks(models.length, (begin, end) => {
      for (let k = begin; k < end; k++) lower[k] = models[k].toLowerCase();
    });
    data.lowerNames = lower;
  }
  return data.lowerNames;
}

// Marks in `lit` (one byte per model) the models that the chosen model (when
// not -1) or else the search picks; returns how many instances they have.
export function* highlightModels(lit, search, chosenModel, lowerNames, modelCount) {
  let instances = 0;
  yield* inChunks(lit.length, (begin, end) => {
    for (let k = begin; k < end; k++) {
      lit[k] = chosenModel >= 0 ? k === chosenModel : searchMatches(search, lowerNames[k]);
      if (lit[k]) instances += modelCount[k];
    }
  });
  return instances;
}

// Of the instances `items` (in drawing order), those of a lit model. A
// generator (slices.js).
export function* litInstances(items, lit, model) {
  const out = [];
  yield* inChunks(items.length, (begin, end) => {
    for (let k = begin; k < end; k++) if (lit[model[items[k]]]) out.push(items[k]);
  });
  return Int32Array.from(out);
}

// The line under the box: what Enter does, or how many are highlighted.
export function searchStatus(search, count, litCount) {
  if (search.index !== null) return search.index < count ? `Enter: go to #${search.text.replace("#", "")}` : "no such instance";
  if (litCount > 0) return `${plural(litCount, "instance")} highlighted`;
  return search.text ? "no model matches" : "";
}
