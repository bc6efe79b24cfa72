#!/usr/bin/env python3
"""Sorts snmpsim data files (.snmprec) into numeric identifier order, or checks it.

The simulator answers GET-NEXT by position in the file, so lines out of order make walks
skip or repeat objects. Usage:
  scripts/snmprec_sort.py FILE...          sort the files in place
  scripts/snmprec_sort.py --check FILE...  exit 1 and name the first line out of order
"""
import sys


def key(line):
    oid = line.split('|', 1)[0].strip().lstrip('.')
    return [int(part) for part in oid.split('.')]


def main(argv):
    check = '--check' in argv
    files = [a for a in argv if a != '--check']
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status = 0
    for name in files:
        with open(name, encoding='utf-8', newline='') as f:
            lines = [l.rstrip('\r\n') for l in f if l.strip()]
        try:
            keys = [key(l) for l in lines]
        except ValueError:
            print(f'{name}: a line is not "oid|tag|value"', file=sys.stderr)
            status = 1
            continue
        if check:
            for n in range(1, len(keys)):
                if not keys[n - 1] < keys[n]:
                    print(f'{name}: line {n + 1} ({lines[n].split("|")[0]}) is out of order or repeated',
                          file=sys.stderr)
                    status = 1
                    break
            continue
        ordered = [l for _, l in sorted(zip(keys, lines), key=lambda p: p[0])]
        with open(name, 'w', encoding='utf-8', newline='\n') as f:
            f.write('\n'.join(ordered) + '\n')
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
