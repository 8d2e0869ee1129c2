#!/usr/bin/env python3
"""Reads values from a `reg export` file (UTF-16): regread.py FILE 'KEY' [NAME]
prints TYPE<TAB>DATA for one value ('@' or no NAME: the default value), exit 1 when absent;
regread.py FILE 'KEY' --exists tells whether the key is there."""
import re
import sys


def parse(path):
    raw = open(path, 'rb').read()
    text = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('utf-8')
    text = text.replace('\\\r\n  ', '').replace('\\\n  ', '')  # continued hex lines
    keys, key = {}, None
    for line in text.splitlines():
        if line.startswith('[') and line.endswith(']'):
            key = line[1:-1].lower()
            keys[key] = {}
            continue
        if key is None or not line:
            continue
        m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
        if not m:
            continue
        name = '@' if m.group(1) == '@' else unescape(m.group(2))
        keys[key][name.lower()] = decode(m.group(3))
    return keys


def unescape(s):
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 'r': '\r', '0': '\0'}.get(m.group(1), m.group(1)), s)


def decode(data):
    if data.startswith('"'):
        return ('REG_SZ', unescape(data[1:-1]))
    if data.startswith('dword:'):
        return ('REG_DWORD', str(int(data[6:], 16)))
    if data.startswith('hex(2):'):
        b = bytes(int(x, 16) for x in data[7:].split(',') if x)
        return ('REG_EXPAND_SZ', b.decode('utf-16-le').rstrip('\0'))
    return ('OTHER', data)


def main():
    keys = parse(sys.argv[1])
    key = sys.argv[2].lower()
    if len(sys.argv) > 3 and sys.argv[3] == '--exists':
        sys.exit(0 if key in keys else 1)
    name = (sys.argv[3] if len(sys.argv) > 3 else '@').lower()
    if key not in keys or name not in keys[key]:
        sys.exit(1)
    kind, value = keys[key][name]
    sys.stdout.write(f'{kind}\t{value}')


if __name__ == '__main__':
    main()
