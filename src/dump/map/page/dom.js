// The few ways the page makes its elements. Text from the file (names,
// paths) goes in only as text nodes, never as markup.

export const $ = (id) => document.getElementById(id);

export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// A path that may wrap after each "/" (a <wbr> there) and inside a part
// only where that part is wider than the line.
export function pathElement(path) {
  const e = element("span", "path");
  const [first, ...rest] = path.split(/(?<=\/)/);
  e.append(first);
  for (const part of rest) e.append(document.createElement("wbr"), part);
  return e;
}

// A button showing `text`, named `label` for assistive technology when
// given, that runs `action` on a click.
export function button(text, label, action, className) {
  const b = element("button", className, text);
  b.type = "button";
  if (label) b.setAttribute("aria-label", label);
  b.addEventListener("click", action);
  return b;
}

// A swatch of CSS colour `colour`.
export function swatch(colour) {
  const e = element("span", "swatch");
  e.style.background = colour;
  return e;
}

// Waits for the next frame to be shown, then for the task after it.
export const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Makes the buttons of `list` one Tab stop, moved through with the arrows,
// Home, End, PageUp and PageDown (ten rows): the button last focused keeps
// tabindex 0, the others -1. A list drawn as it scrolls passes `rows`, whose
// count() is how many buttons it has in all and reach(n) draws its first n,
// so that End and PageDown go past the buttons drawn so far.
const kPageRows = 10;
export function listenAsOneTabStop(list, rows = null) {
  list.addEventListener("keydown", (event) => {
    const buttons = () => list.querySelectorAll("button");
    const at = [...buttons()].indexOf(document.activeElement);
    const total = rows ? rows.count() : buttons().length;
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: total - 1,
      PageDown: at + kPageRows, PageUp: at - kPageRows }[event.key];
    if (at < 0 || to === undefined) return;
    event.preventDefault();
    const target = Math.max(0, Math.min(total - 1, to));
    if (rows) rows.reach(target + 1);
    buttons()[target].focus();
  });
  list.addEventListener("focusin", (event) => {
    if (event.target.tagName !== "BUTTON") return;
    for (const b of list.querySelectorAll("button[tabindex='0']")) b.tabIndex = -1;
    event.target.tabIndex = 0;
  });
}
// After the rows of such a list changed: its first button is its Tab stop
// unless another one is.
export function keepOneTabStop(list) {
  const first = list.querySelector("button");
  if (first && !list.querySelector("button[tabindex='0']")) first.tabIndex = 0;
}
