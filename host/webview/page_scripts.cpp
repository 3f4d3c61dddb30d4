#include "host/webview/page_scripts.h"

#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

namespace host {

namespace {

// JSON is a JavaScript literal; ASCII-only output keeps U+2028 and friends out of the source.
std::string jsLiteral(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string replaceAll(std::string text, std::string_view placeholder, std::string_view with) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + with.size())) {
    text.replace(at, placeholder.size(), with);
  }
  return text;
}

std::string randomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  std::string suffix;
  for (int i = 0; i < 16; ++i) {
    const unsigned d = digit(device);
    suffix += static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
  }
  return suffix;
}

constexpr const char* kMainWorldTemplate = R"JS((() => {
  'use strict';
  const names = __NAMES__;
  const trusted = __TRUSTED__;
  const take = (name) => {
    const fn = globalThis[name];
    try { delete globalThis[name]; } catch (e) {}
    return typeof fn === 'function' ? fn : null;
  };
  const postToHost = take(names.message);
  const fullScreenToHost = take(names.fullScreen);
  const permissionToHost = take(names.permission);
  const clipboardToHost = take(names.clipboard);
  const printToHost = take(names.print);
  const isMainFrame = window === window.top;

  // --- copy and cut: what the page puts on the clipboard goes to the system's ---------------
  // The page may fill the event's clipboardData itself and cancel the event; the data is not
  // readable once the event is over, so setData is watched while it runs.
  if (clipboardToHost && typeof DataTransfer !== 'undefined') {
    const later = setTimeout;
    const pageData = new WeakMap();  // DataTransfer -> the text/plain the page set
    const isPlain = (type) => ['text/plain', 'text'].includes(String(type).toLowerCase());
    const proto = DataTransfer.prototype;
    const setData = proto.setData;
    const clearData = proto.clearData;
    const replace = (key, fn) => {
      Object.defineProperty(fn, 'name', { value: key });
      Object.defineProperty(proto, key, { value: fn, writable: true, configurable: true });
    };
    replace('setData', function setData_(type, data) {
      const result = setData.call(this, type, data);
      if (isPlain(type)) pageData.set(this, String(data));
      return result;
    });
    replace('clearData', function clearData_(type) {
      const result = arguments.length ? clearData.call(this, type) : clearData.call(this);
      if (!arguments.length || isPlain(type)) pageData.delete(this);
      return result;
    });
    const selectedText = () => {
      let el = document.activeElement;
      while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
      // Browsers never copy out of a password field.
      if (el instanceof HTMLInputElement && el.type === 'password') return '';
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
        try {
          const start = el.selectionStart;
          const end = el.selectionEnd;
          if (start !== null && end !== null) return el.value.slice(start, end);
        } catch (e) {}
      }
      const selection = getSelection();
      return selection ? selection.toString() : '';
    };
    const onCopy = (e) => {
      // Only the browser's own copy and cut: a page's synthetic event copies nothing.
      if (!e.isTrusted) return;
      const data = e.clipboardData;
      // Taken now: cut removes the selection once the event is over.
      const selected = selectedText();
      later(() => {
        const text = e.defaultPrevented ? pageData.get(data) : selected;
        if (typeof text === 'string' && text !== '') {
          clipboardToHost(text.length > __MAX_TEXT__ ? text.slice(0, __MAX_TEXT__) : text);
        }
      }, 0);
    };
    addEventListener('copy', onCopy, true);
    addEventListener('cut', onCopy, true);
    // "Copy" buttons that use the asynchronous API: what the browser accepted goes on too.
    if (typeof Clipboard !== 'undefined' && typeof Clipboard.prototype.writeText === 'function') {
      const writeText = Clipboard.prototype.writeText;
      const writeTextWrapper = function writeText_(text) {
        const written = writeText.call(this, text);
        const copy = String(text);
        written.then(() => {
          if (copy !== '') clipboardToHost(copy.length > __MAX_TEXT__ ? copy.slice(0, __MAX_TEXT__) : copy);
        }, () => {});
        return written;
      };
      Object.defineProperty(writeTextWrapper, 'name', { value: 'writeText' });
      Object.defineProperty(Clipboard.prototype, 'writeText',
        { value: writeTextWrapper, writable: true, configurable: true });
    }
  }

  // --- printing: the host makes a PDF for the desktop's viewer --------------------------------
  if (printToHost) {
    Object.defineProperty(window, 'print', {
      value: function print() { printToHost(''); },
      writable: true, configurable: true, enumerable: true,
    });
  }

  if (isMainFrame && postToHost && trusted.includes(location.origin)) {
    const portal = Object.freeze({
      postMessage(value) {
        const text = JSON.stringify(value);
        if (text === undefined) throw new TypeError('tavrinPortal.postMessage: value is not JSON');
        postToHost(text);
      },
    });
    Object.defineProperty(window, 'tavrinPortal', { value: portal, enumerable: false });
  }

  if (isMainFrame && fullScreenToHost) {
    let reported = false;
    const report = () => {
      const now = document.fullscreenElement != null;
      if (now !== reported) {
        reported = now;
        fullScreenToHost(String(now));
      }
    };
    document.addEventListener('fullscreenchange', report, true);
  }

  if (!permissionToHost) return;
  // Each request waits until the host has asked the UI and set the browser's answer; the
  // browser's own API then runs and gives the page the real outcome (the host's grant or the
  // browser's standing refusal).
  const waiting = new Map();
  let nextRequest = 1;
  const askHost = (kinds) => new Promise((resume) => {
    const id = nextRequest++;
    waiting.set(id, resume);
    try {
      permissionToHost(JSON.stringify({ id, kinds }));
    } catch (e) {
      waiting.delete(id);
      resume(false);
    }
  });
  Object.defineProperty(globalThis, names.permissionReply, {
    value: (id, granted) => {
      const resume = waiting.get(id);
      waiting.delete(id);
      if (resume) resume(granted === true);
    },
  });
  const wrap = (owner, key, makeWrapper) => {
    const original = owner && owner[key];
    if (typeof original !== 'function') return;
    const wrapper = makeWrapper(original);
    Object.defineProperty(wrapper, 'name', { value: key });
    Object.defineProperty(owner, key, { value: wrapper, writable: true, configurable: true });
  };

  if (typeof Geolocation !== 'undefined') {
    const geo = Geolocation.prototype;
    wrap(geo, 'getCurrentPosition', (original) => function (success, error, options) {
      if (typeof success !== 'function') return original.call(this, success, error, options);
      askHost(['geolocation']).then(() => original.call(this, success, error, options));
    });
    const watches = new Map();
    let nextWatch = 1;
    const clearWatch = geo.clearWatch;
    wrap(geo, 'watchPosition', (original) => function (success, error, options) {
      if (typeof success !== 'function') return original.call(this, success, error, options);
      const id = nextWatch++;
      watches.set(id, null);
      askHost(['geolocation']).then(() => {
        if (watches.has(id)) watches.set(id, original.call(this, success, error, options));
      });
      return id;
    });
    wrap(geo, 'clearWatch', () => function (id) {
      const real = watches.get(id);
      watches.delete(id);
      if (real != null) clearWatch.call(this, real);
    });
  }

  if (typeof MediaDevices !== 'undefined') {
    wrap(MediaDevices.prototype, 'getUserMedia', (original) => function (constraints) {
      const kinds = [];
      if (constraints && constraints.video) kinds.push('camera');
      if (constraints && constraints.audio) kinds.push('microphone');
      if (kinds.length === 0) return original.call(this, constraints);
      // Without devices the browser would report NotFoundError; a refusal must read as one.
      return askHost(kinds).then((granted) => granted ? original.call(this, constraints)
        : Promise.reject(new DOMException('Permission denied', 'NotAllowedError')));
    });
  }

  if (typeof Notification !== 'undefined') {
    wrap(Notification, 'requestPermission', (original) => function (callback) {
      return askHost(['notifications']).then(() => original.call(Notification, callback));
    });
  }
})();
)JS";

constexpr const char* kIsolatedWorldTemplate = R"JS((() => {
  'use strict';
  const titleName = __TITLE__;
  // false when the engine's own pop-ups are seen (a page shown through a display).
  const inPagePopups = __IN_PAGE_POPUPS__;
  const titleToHost = globalThis[titleName];
  try { delete globalThis[titleName]; } catch (e) {}

  // --- the title (the browser tells no one when it changes) ----------------------------------
  if (typeof titleToHost === 'function' && window === window.top) {
    let reported = null;
    const reportTitle = () => {
      const title = document.title;
      if (title && title !== reported) {
        reported = title;
        titleToHost(title);
      }
    };
    document.addEventListener('DOMContentLoaded', () => {
      reportTitle();
      if (document.head) {
        new MutationObserver(reportTitle).observe(document.head,
          { childList: true, subtree: true, characterData: true });
      }
    });
    addEventListener('load', reportTitle);
  }

  // --- selects open inside the page -------------------------------------------------------
  if (inPagePopups) try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(
      'select:not([multiple]):not([size]), select:not([multiple])[size="0"], ' +
      'select:not([multiple])[size="1"], ::picker(select) { appearance: base-select !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  } catch (e) {}

  // --- the cursor under a point ------------------------------------------------------------
  const textInputTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number',
    'date', 'datetime-local', 'month', 'week', 'time']);
  const isTextField = (el) =>
    (el instanceof HTMLTextAreaElement && !el.disabled) ||
    (el instanceof HTMLInputElement && textInputTypes.has(el.type) && !el.disabled);
  const controlSelector = 'button, select, option, input, label, summary, [role="button"]';
  const lastKeyword = (value) => {
    const parts = String(value || 'auto').split(',');
    return parts[parts.length - 1].trim() || 'auto';
  };
  const overText = (doc, x, y) => {
    let node = null;
    if (doc.caretPositionFromPoint) {
      const position = doc.caretPositionFromPoint(x, y);
      node = position && position.offsetNode;
    } else if (doc.caretRangeFromPoint) {
      const range = doc.caretRangeFromPoint(x, y);
      node = range && range.startContainer;
    }
    if (!node || node.nodeType !== Node.TEXT_NODE || !node.data.trim()) return false;
    const range = doc.createRange();
    range.selectNodeContents(node);
    for (const box of range.getClientRects()) {
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return true;
    }
    return false;
  };
  globalThis.__tavrinCursorAt = (x, y) => {
    let doc = document;
    let el = doc.elementFromPoint(x, y);
    for (let depth = 0; el && depth < 8; depth++) {
      let inner = null;
      if (el.shadowRoot) {
        inner = el.shadowRoot.elementFromPoint(x, y);
      } else if (el instanceof HTMLIFrameElement || el instanceof HTMLFrameElement) {
        try {
          const innerDoc = el.contentDocument;
          if (innerDoc) {
            const box = el.getBoundingClientRect();
            x -= box.left + el.clientLeft;
            y -= box.top + el.clientTop;
            doc = innerDoc;
            inner = innerDoc.elementFromPoint(x, y);
          }
        } catch (e) {}
      }
      if (!inner || inner === el) break;
      el = inner;
    }
    if (!el) return 'default';
    const style = (doc.defaultView || window).getComputedStyle(el);
    const cursor = lastKeyword(style.cursor);
    if (cursor !== 'auto') return cursor;
    if (isTextField(el) || el.isContentEditable) return 'text';
    if (style.userSelect === 'none' || el.closest(controlSelector)) return 'default';
    return overText(doc, x, y) ? 'text' : 'default';
  };

  // --- a calendar for date fields -----------------------------------------------------------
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

  // --- paste from the system clipboard ------------------------------------------------------
  globalThis.__tavrinPaste = (text) => {
    let target = document.activeElement || document.body || document.documentElement;
    while (target && target.shadowRoot && target.shadowRoot.activeElement) {
      target = target.shadowRoot.activeElement;
    }
    if (!target) return false;
    const data = new DataTransfer();
    data.setData('text/plain', text);
    return target.dispatchEvent(new ClipboardEvent('paste',
      { clipboardData: data, bubbles: true, cancelable: true, composed: true }));
  };
})();
)JS";

}  // namespace

PageBindingNames makePageBindingNames() {
  const std::string suffix = randomSuffix();
  return {"__tavrinMessage_" + suffix,    "__tavrinFullScreen_" + suffix,
          "__tavrinPermission_" + suffix, "__tavrinPermissionReply_" + suffix,
          "__tavrinTitle_" + suffix,      "__tavrinClipboard_" + suffix,
          "__tavrinPrint_" + suffix};
}

std::string mainWorldScript(const PageBindingNames& names,
                            const std::vector<std::string>& trustedOrigins) {
  const nlohmann::json namesJson{
      {"message", names.message},       {"fullScreen", names.fullScreen},
      {"permission", names.permission}, {"permissionReply", names.permissionReply},
      {"clipboard", names.clipboard},   {"print", names.print}};
  std::string script = replaceAll(kMainWorldTemplate, "__NAMES__", jsLiteral(namesJson));
  script = replaceAll(std::move(script), "__MAX_TEXT__", std::to_string(kMaxClipboardText));
  return replaceAll(std::move(script), "__TRUSTED__", jsLiteral(trustedOrigins));
}

std::string isolatedWorldScript(const PageBindingNames& names, bool inPagePopups) {
  return replaceAll(replaceAll(kIsolatedWorldTemplate, "__TITLE__", jsLiteral(names.title)),
                    "__IN_PAGE_POPUPS__", inPagePopups ? "true" : "false");
}

std::string cursorProbeExpression(double x, double y) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "globalThis.__tavrinCursorAt(%.3f, %.3f)", x, y);
  return buffer;
}

std::string pasteExpression(const std::string& text) {
  return "globalThis.__tavrinPaste(" + jsLiteral(text) + ")";
}

std::string editCommandExpression(const std::string& command) {
  return "document.execCommand(" + jsLiteral(command) + ")";
}

std::string permissionReplyExpression(const PageBindingNames& names, long long requestId,
                                      bool granted) {
  return "globalThis[" + jsLiteral(names.permissionReply) + "](" + std::to_string(requestId) +
         (granted ? ", true)" : ", false)");
}

}  // namespace host
