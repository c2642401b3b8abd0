#!/usr/bin/env python3
"""Checks that the product's folders use each other one way: reads every
#include of the product, tests, benchmarks and fuzz targets, and every
target_link_libraries call of their CMake files, and reports each arrow that
the layer table below does not allow, as FILE:LINE, what was used and the
rule. Exits 1 when it finds one.

The table denies by default: a folder uses only what its row names, a folder
without a row uses nothing, and Windows headers (the SDK's and our own
*_windows.* files) appear only where the row allows them.

Usage: check-layers.py [ROOT]   (ROOT: the source tree, by default this
script's parent folder)
"""
import fnmatch
import os
import re
import sys

PRODUCT = ('common', 'engineapi', 'bundle', 'plugins', 'luasandbox', 'pluginhost', 'profile', 'pluginapi',
           'core', 'shell', 'pages', 'standin')
# Tests, benchmarks and fuzz targets may use every folder of ours; no product
# folder uses them.
TESTING = ('tests', 'bench', 'fuzz')
OURS = PRODUCT + TESTING

# Where a row allows Windows headers: anywhere in the folder, only in files
# named *_windows.*, or nowhere.
ANYWHERE, WINDOWS_FILES, NOWHERE = 'anywhere', 'files', 'nowhere'


def row(uses=(), windows=WINDOWS_FILES):
    return {'uses': tuple(uses), 'windows': windows}


# The layer table, one row per folder and sub-folder of the product (a file
# belongs to its top folder's sub-folder, or to the top folder when it sits
# there). A folder always uses itself. The rows are the graph the code has:
# a new arrow is added here on purpose, never by default.
LAYERS = {
    'common': row(),
    'engineapi': row(),
    'bundle': row(('common', 'engineapi')),
    # Page texts, embedded by the build, never included.
    'pages': row(windows=NOWHERE),
    'pages/market': row(windows=NOWHERE),
    'pages/plugins': row(windows=NOWHERE),
    'luasandbox': row(('common',), windows=NOWHERE),
    'pluginhost': row(('common',)),
    'profile': row(('common', 'pluginhost')),  # pluginhost: the permission gates
    'profile/sitedata': row(('common', 'profile')),
    'profile/userscripts': row(('common', 'luasandbox')),
    'pluginapi': row(('common', 'pluginhost', 'profile', 'profile/sitedata', 'profile/userscripts'), windows=NOWHERE),
    'core': row(('common', 'core/chrome', 'pluginapi', 'pluginhost', 'profile', 'profile/sitedata',
                 'profile/userscripts'), windows=NOWHERE),
    'core/api': row(('common', 'core', 'luasandbox', 'pluginapi', 'pluginhost', 'profile', 'profile/sitedata'),
                    windows=NOWHERE),
    'core/chrome': row(('common', 'core', 'pluginhost', 'profile'), windows=NOWHERE),
    'shell': row(('common', 'core', 'core/api', 'core/chrome', 'luasandbox', 'pluginapi', 'pluginhost', 'profile',
                  'profile/sitedata', 'profile/userscripts', 'shell/chrome', 'shell/engine', 'shell/process'),
                 windows=ANYWHERE),
    'shell/chrome': row(('common', 'core/chrome', 'shell'), windows=ANYWHERE),
    'shell/engine': row(('common', 'core', 'engineapi', 'profile'), windows=ANYWHERE),
    'shell/process': row(('common', 'pluginhost'), windows=ANYWHERE),
    # The plug-in programs' build file links each program to the runtime.
    'plugins': row(('plugins/runtime',), windows=ANYWHERE),
    'plugins/runtime': row(('common',), windows=ANYWHERE),
    'plugins/VellLuaManager': row(('common', 'plugins/runtime'), windows=ANYWHERE),
    'plugins/Vell*': row(('plugins/runtime',), windows=ANYWHERE),
    # The stand-in sits where the engine does: below the browser. It answers
    # the bundle's scripts by their text and edits the engine's cookie file
    # through the profile's SQLite function table. Its model is
    # platform-neutral; the rest is the engine's Windows libraries.
    'standin': row(('standin/webkit',), windows=ANYWHERE),
    'standin/model': row(('common', 'engineapi')),
    'standin/runtime': row(('common', 'standin/model'), windows=ANYWHERE),
    'standin/javascriptcore': row(('engineapi', 'standin/runtime'), windows=ANYWHERE),
    'standin/webkit': row(('bundle', 'common', 'engineapi', 'profile', 'standin/javascriptcore', 'standin/model',
                           'standin/runtime'), windows=ANYWHERE),
    'standin/webprocess': row(('standin/webkit',), windows=ANYWHERE),
}
TESTING_WINDOWS = {'tests': ANYWHERE, 'bench': ANYWHERE, 'fuzz': NOWHERE}
NOT_USED_BY_PRODUCT = ('standin',) + TESTING
# Files outside the Windows folders that may include Windows headers: the
# engine's C API uses Win32 types.
WINDOWS_HEADER_FILES = ('engineapi/engine_entry_points.h',)

# The Windows SDK's headers (names compared in lower case): every one the
# code uses and their common neighbours, and the families by prefix.
WINDOWS_SDK_HEADERS = frozenset((
    'windows.h', 'windowsx.h', 'winuser.h', 'winbase.h', 'wingdi.h', 'winnt.h', 'winerror.h', 'winreg.h',
    'winsock.h', 'winsock2.h', 'ws2tcpip.h', 'winhttp.h', 'wininet.h', 'wincrypt.h', 'wincodec.h', 'winternl.h',
    'winver.h', 'bcrypt.h', 'ncrypt.h', 'dbghelp.h', 'psapi.h', 'tlhelp32.h', 'shlobj.h', 'shlobj_core.h',
    'shlwapi.h', 'shobjidl.h', 'shobjidl_core.h', 'shellapi.h', 'shtypes.h', 'knownfolders.h', 'objbase.h',
    'objidl.h', 'objidlbase.h', 'ole2.h', 'oleauto.h', 'olectl.h', 'unknwn.h', 'unknwnbase.h', 'combaseapi.h',
    'commctrl.h', 'commdlg.h', 'dlgs.h', 'dwmapi.h', 'dcomp.h', 'dcomptypes.h', 'gdiplus.h', 'imm.h', 'uxtheme.h',
    'userenv.h', 'mmsystem.h', 'richedit.h', 'propsys.h', 'propkey.h', 'strsafe.h', 'tchar.h', 'wtsapi32.h',
    'iphlpapi.h', 'mswsock.h', 'sddl.h', 'aclapi.h', 'accctrl.h', 'lmcons.h', 'ntstatus.h', 'versionhelpers.h',
    'intsafe.h', 'initguid.h', 'guiddef.h', 'rpc.h', 'rpcndr.h', 'servprov.h', 'oaidl.h', 'ocidl.h',
    'exdisp.h', 'mshtml.h', 'dbt.h', 'setupapi.h', 'powrprof.h', 'winioctl.h', 'winsvc.h', 'wtypes.h',
    'wtypesbase.h', 'minwindef.h', 'windef.h', 'sspi.h', 'security.h', 'schannel.h', 'wincred.h', 'urlmon.h',
    'shellscalingapi.h', 'dwrite.h', 'd3d11.h', 'd2d1.h', 'dxgi.h',
))
WINDOWS_SDK_FAMILIES = re.compile(r'^(d2d1|d3d1\d|dxgi|dwrite|dcomp|wincodec|winrt|gdiplus)[a-z0-9_]*\.h$'
                                  r'|^[a-z0-9]+api\.h$|^(wrl|winrt|gdiplus)/')

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.inc', '.ipp', '.rc')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def listed(names, last_word):
    return names[0] if len(names) == 1 else f'{", ".join(names[:-1])} {last_word} {names[-1]}'


def unit_of(relative):
    """The folder a file of ours belongs to in the table: a top folder's
    sub-folder, or the top folder for the files it holds itself and for
    the tests, benchmarks and fuzz targets."""
    parts = relative.split('/')
    if parts[0] in TESTING or len(parts) < 3:
        return parts[0]
    return f'{parts[0]}/{parts[1]}'


def row_of(unit):
    if unit in LAYERS:
        return LAYERS[unit]
    for pattern, found in LAYERS.items():
        if '*' in pattern and fnmatch.fnmatchcase(unit, pattern):
            return found
    return None


def describe(unit):
    uses = row_of(unit)['uses']
    if not uses:
        return f'{unit} uses nothing of ours'
    return f'{unit} uses only {listed(uses, "and")}'


def arrow_violation(unit, target):
    """The rule that `unit` using `target` breaks, or None."""
    top, target_top = unit.split('/')[0], target.split('/')[0]
    if top in TESTING or target == unit:
        return None
    if target_top in NOT_USED_BY_PRODUCT and target_top != top:
        return f'no product folder uses {target_top}'
    found = row_of(unit)
    if found is None:
        return f'{unit} has no row in the layer table'
    return None if target in found['uses'] else describe(unit)


def windows_violation(unit, relative):
    """The rule that a Windows header in `relative` breaks, or None."""
    top = unit.split('/')[0]
    if top in TESTING:
        where = TESTING_WINDOWS[top]
    else:
        found = row_of(unit)
        if found is None:
            return f'{unit} has no row in the layer table'
        where = found['windows']
    if where == ANYWHERE or relative in WINDOWS_HEADER_FILES:
        return None
    if where == NOWHERE:
        return f'{unit} includes no Windows header'
    if '_windows.' in os.path.basename(relative):
        return None
    return f'{unit} includes Windows headers only in files named *_windows.*'


def included_file(root, source_dir, bracket, path):
    """The file of ours, relative to the root, that an include names, or None
    for a header that is not ours (system, third-party, generated outside the
    tree)."""
    path = path.replace('\\', '/')
    if path.split('/', 1)[0] in OURS:
        return path
    if bracket == '"':
        resolved = os.path.normpath(os.path.join(source_dir, path))
        if os.path.isfile(resolved):
            relative = os.path.relpath(resolved, root).replace('\\', '/')
            if relative.split('/', 1)[0] in OURS:
                return relative
    return None


def is_windows_header(included):
    """Whether an include names Windows code: a header of the SDK, or a file
    of ours named *_windows.* (which may bring windows.h with it)."""
    name = included.replace('\\', '/').lower()
    base = os.path.basename(name)
    return '_windows.' in base or base in WINDOWS_SDK_HEADERS or bool(WINDOWS_SDK_FAMILIES.match(name))


def check_source(root, path):
    relative = os.path.relpath(path, root).replace('\\', '/')
    unit = unit_of(relative)
    found = []
    with open(path, encoding='utf-8', errors='replace') as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, included = match.groups()
            target = included_file(root, os.path.dirname(path), bracket, included)
            rule = None
            if is_windows_header(included):
                rule = windows_violation(unit, relative)
            if rule is None and target is not None:
                rule = arrow_violation(unit, unit_of(target))
            if rule:
                found.append(f'{relative}:{number}: {match.group(0).strip()}: {rule}')
    return found


# CMake: the targets each folder declares and the libraries it links them to.
CMAKE_CALL = re.compile(r'\b([A-Za-z_][A-Za-z0-9_]*)\s*\(')
CMAKE_TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\$<[^\s)]*>?|[^\s()"]+')
# Calls that declare a target: its name first, then its sources (the first
# source names the folder the target belongs to).
DECLARING_CALLS = ('add_library', 'add_executable', 'vell_gtest', 'vell_plugin_program')
BRACKET_COMMENT = re.compile(r'#\[(=*)\[')
LINK_KEYWORDS = ('PUBLIC', 'PRIVATE', 'INTERFACE', 'LINK_PUBLIC', 'LINK_PRIVATE', 'LINK_INTERFACE_LIBRARIES',
                 'debug', 'optimized', 'general')


def strip_cmake_comments(text):
    """The text with every comment blanked (newlines kept, so that line
    numbers stay)."""
    out = []
    quoted = False
    index = 0
    while index < len(text):
        char = text[index]
        if quoted:
            if char == '\\' and index + 1 < len(text):
                out.append(text[index:index + 2])
                index += 2
                continue
            quoted = char != '"'
            out.append(char)
        elif char == '"':
            quoted = True
            out.append(char)
        elif char == '#':
            bracket = BRACKET_COMMENT.match(text, index)
            if bracket:
                close = text.find(f']{bracket.group(1)}]', index)
                end = len(text) if close < 0 else close + len(bracket.group(1)) + 2
            else:
                close = text.find('\n', index)
                end = len(text) if close < 0 else close
            out.append(re.sub(r'[^\n]', ' ', text[index:end]))
            index = end
            continue
        else:
            out.append(char)
        index += 1
    return ''.join(out)


def cmake_calls(text):
    """Each call of the file as (command, [(argument, line), ...], line)."""
    text = strip_cmake_comments(text)
    position = 0
    while True:
        match = CMAKE_CALL.search(text, position)
        if not match:
            return
        depth, index = 1, match.end()
        while index < len(text) and depth:
            depth += {'(': 1, ')': -1}.get(text[index], 0)
            index += 1
        body_start = match.end()
        arguments = [(token.group(0), text.count('\n', 0, body_start + token.start()) + 1)
                     for token in CMAKE_TOKEN.finditer(text[body_start:index - 1])]
        yield match.group(1), arguments, text.count('\n', 0, match.start()) + 1
        position = index


def cmake_files(root):
    for folder in OURS:
        for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(names):
                if name == 'CMakeLists.txt' or name.endswith('.cmake'):
                    yield os.path.join(directory, name)


def declared_targets(root, parsed):
    """Each target of ours by name, with the folder it belongs to."""
    targets = {}
    for path, calls in parsed:
        directory = os.path.relpath(os.path.dirname(path), root).replace('\\', '/')
        for command, arguments, _ in calls:
            if command not in DECLARING_CALLS or not arguments or '${' in arguments[0][0]:
                continue
            sources = [name for name, _ in arguments[1:] if name.endswith(SOURCE_SUFFIXES) and '${' not in name]
            first = os.path.normpath(os.path.join(directory, sources[0])).replace('\\', '/') if sources else None
            targets[arguments[0][0]] = unit_of(first if first else directory + '/CMakeLists.txt')
    return targets


def check_links(root):
    parsed = []
    for path in cmake_files(root):
        with open(path, encoding='utf-8', errors='replace') as source:
            parsed.append((path, list(cmake_calls(source.read()))))
    targets = declared_targets(root, parsed)
    found = []
    for path, calls in parsed:
        relative = os.path.relpath(path, root).replace('\\', '/')
        for command, arguments, line in calls:
            if command != 'target_link_libraries' or not arguments:
                continue
            name = arguments[0][0]
            # A target named by a variable is one that the file's own
            # functions declare: it belongs to the file's folder.
            unit = targets.get(name) if '${' not in name else unit_of(relative)
            if unit is None:
                continue
            for library, library_line in arguments[1:]:
                if library in LINK_KEYWORDS or library not in targets:
                    continue
                rule = arrow_violation(unit, targets[library])
                if rule:
                    found.append(f'{relative}:{library_line}: target_link_libraries({name} ... {library}): {rule}')
    return found


def check_tree(root):
    files = 0
    found = []
    for folder in OURS:
        for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    files += 1
                    found += check_source(root, os.path.join(directory, name))
    return files, found + check_links(root)


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    if not all(os.path.isdir(os.path.join(root, folder)) for folder in ('common', 'core', 'shell')):
        print(f'check-layers: {root} is not the source tree', file=sys.stderr)
        return 2
    files, found = check_tree(root)
    for line in found:
        print(line)
    count = 'no forbidden arrow' if not found else f'{len(found)} forbidden arrow{"s" if len(found) > 1 else ""}'
    print(f'check-layers: {files} files checked, {count}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
