// Reader of the engine's tag answers. An answer is a small language: lines of assignments
// (name = value, or name[index] = value) separated by ";" or line ends, where a value is a
// text or number literal, true, false, null, an array of values, a call "new Name(values)" of
// a constructor the page hands in, a call "Name(values)" of a function the page hands in, or a
// bare name (a name assigned earlier in the answer reads as its value, any other as its own
// text, as the type names at the end of the tree lines do); texts and numbers may be joined
// with "+", as the redirect's message joins its text and the date it names.
//
// Nothing of an answer is ever run as code: a line that does not read as that language, or
// that calls a constructor the page did not hand in, is left out whole and reported, so a
// crafted line in a configuration-tree file or a device name can only cost its own line.
// Usable by any page; it needs nothing else of them.
'use strict';

const TAVAnswer = (() => {
  const MAX_INDEX = 1000000;
  const FORBIDDEN = new Set(['__proto__', 'prototype', 'constructor']);
  const ESCAPES = { n: '\n', r: '\r', t: '\t', b: '\b', f: '\f', v: '\v', 0: '\0' };

  class Unreadable extends Error {}

  // Splits one line into tokens: {t: 'str'|'num'|'name'|'punct', v}.
  function tokens(line) {
    const out = [];
    let i = 0;
    const n = line.length;
    while (i < n) {
      const c = line[i];
      if (c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v' || c === '\u00a0' || c === '\ufeff') {
        ++i;
      } else if (c === "'" || c === '"') {
        let s = '';
        ++i;
        for (;;) {
          if (i >= n) throw new Unreadable('unterminated text');
          const d = line[i++];
          if (d === c) break;
          if (d !== '\\') {
            s += d;
            continue;
          }
          if (i >= n) throw new Unreadable('unterminated text');
          const e = line[i++];
          if (e === 'x') {
            const h = line.slice(i, i + 2);
            if (!/^[0-9a-fA-F]{2}$/.test(h)) throw new Unreadable('bad escape');
            s += String.fromCharCode(parseInt(h, 16));
            i += 2;
          } else if (e === 'u') {
            const m = /^(?:([0-9a-fA-F]{4})|\{([0-9a-fA-F]{1,6})\})/.exec(line.slice(i));
            if (!m) throw new Unreadable('bad escape');
            const code = parseInt(m[1] || m[2], 16);
            if (code > 0x10ffff) throw new Unreadable('bad escape');
            s += String.fromCodePoint(code);
            i += m[0].length;
          } else if (e === '0' && /[0-9]/.test(line[i] || '')) {
            throw new Unreadable('octal escape');
          } else {
            s += e in ESCAPES ? ESCAPES[e] : e;
          }
        }
        out.push({ t: 'str', v: s });
      } else if (/[0-9.]/.test(c)) {
        const m = /^(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.exec(line.slice(i));
        if (!m) throw new Unreadable('bad number');
        out.push({ t: 'num', v: Number(m[0]) });
        i += m[0].length;
        if (i < n && /[A-Za-z_$0-9]/.test(line[i])) throw new Unreadable('bad number');
      } else if (/[A-Za-z_$]/.test(c)) {
        const m = /^[A-Za-z_$][A-Za-z0-9_$]*/.exec(line.slice(i));
        out.push({ t: 'name', v: m[0] });
        i += m[0].length;
      } else if ('=;,()[]-+'.includes(c)) {
        out.push({ t: 'punct', v: c });
        ++i;
      } else {
        throw new Unreadable('unexpected ' + JSON.stringify(c));
      }
    }
    return out;
  }

  // Reads the statements of one line; the assignments are returned, not yet made, so a line
  // that fails half way changes nothing.
  function readLine(line, values, constructors, functions) {
    const ts = tokens(line);
    let p = 0;
    const peek = (v) => p < ts.length && ts[p].t === 'punct' && ts[p].v === v;
    const expect = (v) => {
      if (!peek(v)) throw new Unreadable('expected ' + v);
      ++p;
    };
    const pending = new Map(); // names assigned by this line so far, for later references in it
    const lookup = (name) => (pending.has(name) ? pending.get(name) : values[name]);

    function value() {
      const tok = ts[p++];
      if (!tok) throw new Unreadable('missing value');
      if (tok.t === 'str' || tok.t === 'num') return tok.v;
      if (tok.t === 'punct') {
        if (tok.v === '-' || tok.v === '+') {
          const num = ts[p++];
          if (!num || num.t !== 'num') throw new Unreadable('sign without number');
          return tok.v === '-' ? -num.v : num.v;
        }
        if (tok.v === '[') {
          const items = [];
          while (!peek(']')) {
            items.push(value());
            if (!peek(']')) expect(',');
          }
          ++p;
          return items;
        }
        throw new Unreadable('unexpected ' + tok.v);
      }
      if (peek('(') && Object.prototype.hasOwnProperty.call(functions, tok.v)) {
        ++p;
        const args = [];
        while (!peek(')')) {
          args.push(expression());
          if (!peek(')')) expect(',');
        }
        ++p;
        const result = functions[tok.v](...args);
        if (typeof result !== 'string' && typeof result !== 'number') throw new Unreadable('bad function result');
        return result;
      }
      switch (tok.v) {
        case 'true': return true;
        case 'false': return false;
        case 'null': return null;
        case 'undefined': return undefined;
        case 'new': {
          const name = ts[p++];
          if (!name || name.t !== 'name' || !Object.prototype.hasOwnProperty.call(constructors, name.v))
            throw new Unreadable('unknown constructor');
          expect('(');
          const args = [];
          while (!peek(')')) {
            args.push(value());
            if (!peek(')')) expect(',');
          }
          ++p;
          return new constructors[name.v](...args);
        }
        default: {
          if (FORBIDDEN.has(tok.v)) throw new Unreadable('forbidden name');
          const known = lookup(tok.v);
          return known !== undefined ? known : tok.v;
        }
      }
    }

    // A value, or texts and numbers joined by "+".
    function expression() {
      let v = value();
      while (peek('+')) {
        ++p;
        const w = value();
        const simple = (x) => typeof x === 'string' || typeof x === 'number';
        if (!simple(v) || !simple(w)) throw new Unreadable('"+" between other values');
        v = v + w;
      }
      return v;
    }

    const assignments = [];
    while (p < ts.length) {
      if (peek(';')) {
        ++p;
        continue;
      }
      const target = ts[p++];
      if (target.t !== 'name' || FORBIDDEN.has(target.v) || ['new', 'true', 'false', 'null', 'undefined'].includes(target.v))
        throw new Unreadable('bad target');
      let index = null;
      if (peek('[')) {
        ++p;
        const at = ts[p++];
        if (!at || at.t !== 'num' || !Number.isInteger(at.v) || at.v > MAX_INDEX) throw new Unreadable('bad index');
        index = at.v;
        expect(']');
      }
      expect('=');
      const v = expression();
      if (p < ts.length && !peek(';')) throw new Unreadable('more after a value');
      assignments.push([target.v, index, v]);
      if (index === null) pending.set(target.v, v);
    }
    return assignments;
  }

  // Reads an answer. constructors: {Name: function} the answer may call with "new";
  // functions: {Name: function} it may call as "Name(...)", each answering a text or number.
  // Gives {values, skipped}: the assigned names (indexed assignments gather into arrays)
  // and the lines left out, as they stand.
  function parse(text, constructors, functions) {
    const values = Object.create(null);
    const skipped = [];
    for (const line of String(text).split('\n')) {
      if (line.trim() === '') continue;
      let assignments;
      try {
        assignments = readLine(line, values, constructors || {}, functions || {});
      } catch (e) {
        // Unreadable, or a page constructor refusing its arguments: the line is left out.
        skipped.push(line);
        continue;
      }
      for (const [name, index, v] of assignments) {
        if (index === null) {
          values[name] = v;
        } else {
          if (!Array.isArray(values[name])) values[name] = [];
          values[name][index] = v;
        }
      }
    }
    return { values, skipped };
  }

  return { parse };
})();
