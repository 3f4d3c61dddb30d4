// Called (Runtime.callFunctionOn, with a user gesture) on a page element resolved in the
// isolated world "tavrin-accessibility" of a watched document: what assistive technology asks of
// one node of the page's accessibility tree (protocol::accessibility_action; "focus" and
// "scrollIntoView" go through the DOM domain instead). Text reaches fields as the user's
// typing would: the field's own value setter, then "input" and "change".
//
// Arguments: action (text), value (text, for "setValue"), start and end (numbers, for
// "setSelection"). Returns true when the action applied to the element.

function tavrinAccessibilityAction(action, value, start, end) {
  const element = this.nodeType === Node.ELEMENT_NODE ? this : this.parentElement;
  if (!element) return false;
  const fire = (target, type) => target.dispatchEvent(new Event(type, {bubbles: true}));
  const select = element.closest('select');
  if (action === 'press') {
    if (element instanceof HTMLOptionElement && select) {
      if (select.disabled || element.disabled) return false;
      if (select.multiple) element.selected = !element.selected;
      else element.selected = true;
      fire(select, 'input');
      fire(select, 'change');
      return true;
    }
    if (typeof element.focus === 'function') element.focus({preventScroll: true});
    element.click();
    return true;
  }
  if (action === 'setValue') {
    if (select && element === select) {
      const option = Array.from(select.options).find((o) => o.value === value || o.text === value);
      if (!option) return false;
      option.selected = true;
      fire(select, 'input');
      fire(select, 'change');
      return true;
    }
    element.focus({preventScroll: true});
    if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
      if (element.readOnly || element.disabled) return false;
      const prototype = Object.getPrototypeOf(element);
      const setter = Object.getOwnPropertyDescriptor(prototype, 'value');
      if (setter && setter.set) setter.set.call(element, value);
      else element.value = value;
    } else if (element.isContentEditable) {
      element.textContent = value;
    } else {
      return false;
    }
    element.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertReplacementText',
                                                   data: value}));
    fire(element, 'change');
    return true;
  }
  if (action === 'setSelection') {
    if (typeof element.setSelectionRange !== 'function') return false;
    element.focus({preventScroll: true});
    element.setSelectionRange(start, end);
    return true;
  }
  return false;
}
