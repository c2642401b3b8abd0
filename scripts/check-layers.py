#!/usr/bin/env python3
"""Checks that the product's includes point one way: reads every #include of
the product folders and reports each arrow that the layer table below
forbids, as FILE:LINE, the include and the rule. Exits 1 when it finds one.

Usage: check-layers.py [ROOT]   (ROOT: the source tree, by default this
script's parent folder)
"""
import os
import re
import sys

# Folders of the product, each a layer of its own (sub-folders belong to
# their top folder), and the folders of tests, benchmarks and fuzz targets,
# which may include any of them.
PRODUCT = ('common', 'engineapi', 'bundle', 'plugins', 'luasandbox', 'pluginhost', 'profile', 'pluginapi',
           'core', 'shell', 'pages', 'standin')
TESTING = ('tests', 'bench', 'fuzz')
OURS = PRODUCT + TESTING


def only(*allowed):
    return ('only', allowed)


def never(*forbidden):
    return ('never', forbidden)


def listed(names, last_word):
    return names[0] if len(names) == 1 else f'{", ".join(names[:-1])} {last_word} {names[-1]}'


# The layer table. Every product folder may include itself; nothing of the
# product includes standin/ (the stand-in engine is a test instrument) or the
# tests, benchmarks and fuzz targets.
LAYERS = {
    'common': only(),
    'engineapi': only(),
    'pages': only(),  # page texts; embedded by the build, never included
    'bundle': only('common', 'engineapi'),
    'plugins': only('common', 'engineapi'),
    'luasandbox': only('common'),
    'pluginhost': never('pluginapi', 'profile', 'core', 'shell'),
    'profile': never('pluginapi', 'core', 'shell'),  # it may include pluginhost: the permission gates
    'pluginapi': never('core', 'shell'),  # it may include profile and pluginhost
    'core': never('shell'),
    'shell': never(),
    # The stand-in sits where the engine does: below the browser. It answers
    # the bundle's scripts by their text and edits the engine's cookie file
    # through the profile's SQLite function table.
    'standin': only('common', 'engineapi', 'bundle', 'profile'),
}
NOT_INCLUDED_BY_PRODUCT = ('standin',) + TESTING

# windows.h: never in these folders; only in files named *_windows.* in the
# others, except where the whole folder is Windows code; and the engine's C
# API, which uses Win32 types.
WINDOWS_H_NEVER = ('core', 'pluginapi', 'luasandbox')
WINDOWS_H_ANYWHERE = ('shell', 'plugins', 'standin')
WINDOWS_H_FILES = ('engineapi/engine_entry_points.h',)

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.inc', '.ipp', '.rc')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def describe(folder):
    kind, names = LAYERS[folder]
    if kind == 'never':
        return f'{folder} never includes {listed(names, "or")}'
    if not names:
        return f'{folder} includes nothing of ours'
    return f'{folder} includes only {listed(names, "and")}'


def included_folder(root, source_dir, bracket, path):
    """The top folder of ours that an include names, or None for a header
    that is not ours (system, third-party, generated outside the tree)."""
    first = path.replace('\\', '/').split('/', 1)[0]
    if first in OURS:
        return first
    if bracket == '"':
        resolved = os.path.normpath(os.path.join(source_dir, path))
        if os.path.isfile(resolved):
            relative = os.path.relpath(resolved, root).replace('\\', '/')
            top = relative.split('/', 1)[0]
            if top in OURS:
                return top
    return None


def windows_h_allowed(folder, relative):
    if folder in WINDOWS_H_NEVER:
        return False
    if folder in WINDOWS_H_ANYWHERE or relative in WINDOWS_H_FILES:
        return True
    return '_windows.' in os.path.basename(relative)


def windows_h_rule(folder):
    if folder in WINDOWS_H_NEVER:
        return f'no windows.h in {folder}'
    return f'windows.h in {folder} only in files named *_windows.*'


def arrow_violation(folder, target):
    """The rule an include from `folder` of `target` breaks, or None."""
    if target == folder:
        return None
    if target in NOT_INCLUDED_BY_PRODUCT:
        return f'no product folder includes {target}'
    kind, names = LAYERS[folder]
    if (kind == 'only') != (target in names):
        return describe(folder)
    return None


def check_file(root, folder, path):
    relative = os.path.relpath(path, root).replace('\\', '/')
    found = []
    with open(path, encoding='utf-8', errors='replace') as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, included = match.groups()
            shown = match.group(0).strip()
            if os.path.basename(included).lower() == 'windows.h':
                if not windows_h_allowed(folder, relative):
                    found.append(f'{relative}:{number}: {shown}: {windows_h_rule(folder)}')
                continue
            target = included_folder(root, os.path.dirname(path), bracket, included)
            rule = arrow_violation(folder, target) if target else None
            if rule:
                found.append(f'{relative}:{number}: {shown}: {rule}')
    return found


def check_tree(root):
    files = 0
    found = []
    for folder in PRODUCT:
        top = os.path.join(root, folder)
        for directory, subdirectories, names in os.walk(top):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    files += 1
                    found += check_file(root, folder, os.path.join(directory, name))
    return files, found


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    if not all(os.path.isdir(os.path.join(root, folder)) for folder in ('common', 'core', 'shell')):
        print(f'check-layers: {root} is not the source tree', file=sys.stderr)
        return 2
    files, found = check_tree(root)
    for line in found:
        print(line)
    count = 'no forbidden include' if not found else f'{len(found)} forbidden include{"s" if len(found) > 1 else ""}'
    print(f'check-layers: {files} files checked, {count}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
