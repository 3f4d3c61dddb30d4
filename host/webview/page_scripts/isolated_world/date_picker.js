// Part of isolated_world.js (shares its function scope: inPagePopups).
//
// A calendar for date fields: with inPagePopups, a click on the indicator of an
// <input type="date"> opens a small calendar (<tavrin-date-picker>, with an open shadow root)
// under the field instead of the engine's own picker, which would open in a pop-up that
// screencast frames never show. Choosing a day sets the field's value and fires "input" and
// "change"; Escape, a click elsewhere, scrolling and resizing close it. Every frame.

const pad = (n, width) => String(n).padStart(width, '0');
const isoDate = (d) =>
  `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
const parseIso = (text) => {
  const m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(text || '');
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
};
const calendarCss = `
  :host { all: initial; position: fixed; z-index: 2147483647; }
  .panel { font: 13px system-ui, sans-serif; background: #fff; color: #222; width: 238px;
           border: 1px solid #999; border-radius: 6px; box-shadow: 0 4px 14px rgba(0,0,0,.25);
           padding: 8px; user-select: none; }
  .head { display: flex; align-items: center; justify-content: space-between;
          margin-bottom: 6px; font-weight: 600; }
  .grid { display: grid; grid-template-columns: repeat(7, 1fr); gap: 2px; }
  .dow { text-align: center; color: #666; font-size: 11px; padding: 2px 0; }
  button { font: inherit; border: 0; background: none; border-radius: 4px; cursor: pointer;
           height: 28px; color: inherit; }
  button:hover:not(:disabled) { background: #e4ecf7; }
  button:disabled { color: #bbb; cursor: default; }
  .other { color: #999; }
  .today { outline: 1px solid #2a6fd6; }
  .chosen { background: #2a6fd6 !important; color: #fff; }
  .foot { display: flex; justify-content: space-between; margin-top: 6px; }
  .foot button { color: #2a6fd6; padding: 0 6px; }`;
let open = null;  // { host, input }
const close = () => {
  if (!open) return;
  open.host.remove();
  open = null;
};
const choose = (input, value) => {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
  input.dispatchEvent(new Event('change', { bubbles: true }));
  close();
  input.focus();
};
const show = (input) => {
  close();
  const host = document.createElement('tavrin-date-picker');
  const root = host.attachShadow({ mode: 'open' });
  const style = document.createElement('style');
  style.textContent = calendarCss;
  const panel = document.createElement('div');
  panel.className = 'panel';
  root.append(style, panel);
  const chosen = parseIso(input.value);
  const min = parseIso(input.min);
  const max = parseIso(input.max);
  const today = new Date();
  let month = new Date((chosen || today).getFullYear(), (chosen || today).getMonth(), 1);
  const button = (text, onClick, className) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    if (className) b.className = className;
    b.addEventListener('click', (e) => { e.preventDefault(); onClick(); });
    return b;
  };
  const render = () => {
    panel.replaceChildren();
    const head = document.createElement('div');
    head.className = 'head';
    const title = document.createElement('span');
    title.textContent = month.toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
    head.append(
      button('\u2039', () => { month.setMonth(month.getMonth() - 1); render(); }, 'prev'),
      title,
      button('\u203a', () => { month.setMonth(month.getMonth() + 1); render(); }, 'next'));
    const grid = document.createElement('div');
    grid.className = 'grid';
    for (const name of ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su']) {
      const cell = document.createElement('span');
      cell.className = 'dow';
      cell.textContent = name;
      grid.append(cell);
    }
    const first = new Date(month);
    first.setDate(1 - ((month.getDay() + 6) % 7));
    for (let i = 0; i < 42; i++) {
      const day = new Date(first.getFullYear(), first.getMonth(), first.getDate() + i);
      const iso = isoDate(day);
      const classes = ['day'];
      if (day.getMonth() !== month.getMonth()) classes.push('other');
      if (iso === isoDate(today)) classes.push('today');
      if (chosen && iso === isoDate(chosen)) classes.push('chosen');
      const b = button(String(day.getDate()), () => choose(input, iso), classes.join(' '));
      b.dataset.date = iso;
      b.disabled = (min && day < min) || (max && day > max);
      grid.append(b);
    }
    const foot = document.createElement('div');
    foot.className = 'foot';
    foot.append(button('Clear', () => choose(input, ''), 'clear'),
                button('Today', () => choose(input, isoDate(today)), 'today-button'));
    panel.append(head, grid, foot);
  };
  render();
  document.documentElement.append(host);
  const box = input.getBoundingClientRect();
  const height = host.getBoundingClientRect().height || 300;
  const below = box.bottom + 2;
  host.style.top = `${below + height > innerHeight && box.top > height ? box.top - height - 2 : below}px`;
  host.style.left = `${Math.max(0, Math.min(box.left, innerWidth - 260))}px`;
  open = { host, input };
};
const onIndicator = (input, x) => {
  const box = input.getBoundingClientRect();
  const style = getComputedStyle(input);
  const contentRight = box.right - parseFloat(style.borderRightWidth) -
                       parseFloat(style.paddingRight);
  return x >= contentRight - 24 && x <= box.right;
};
addEventListener('click', (e) => {
  if (open && e.composedPath().includes(open.host)) return;
  const input = e.target;
  if (inPagePopups && input instanceof HTMLInputElement && input.type === 'date' &&
      !input.disabled && !input.readOnly && onIndicator(input, e.clientX)) {
    // The engine's own picker would open in a pop-up that screencast frames never show.
    e.preventDefault();
    if (open && open.input === input) close(); else show(input);
    return;
  }
  close();
}, true);
addEventListener('keydown', (e) => { if (open && e.key === 'Escape') close(); }, true);
addEventListener('scroll', (e) => {
  if (open && !e.composedPath().includes(open.host)) close();
}, true);
addEventListener('resize', close);
