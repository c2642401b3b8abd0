#!/usr/bin/env python3
"""Checks that the product's folders use each other one way: reads every
#include of the product, tests, benchmarks and fuzz targets, and every
target_link_libraries and target_sources call of their CMake files, and
reports each arrow that the layer table below does not allow, as FILE:LINE,
what was used and the rule. Exits 1 when it finds one.

The table denies by default: a folder uses only what its row names, a folder
without a row uses nothing, an outside library's headers appear only where
the row names the library, platform headers appear only where the row
allows them, and a target's sources sit in its folder or one its row uses.
A platform header is known by what it is not, never by a list of names: any
header from outside the tree that is neither the C or C++ standard
library's nor an outside library's (every Windows SDK header, and POSIX's
for the native build). Our own *_windows.* and *_posix.* files count as
platform headers too. A library or source named through a CMake variable is
what the variable's set() calls in sight give it; a linked variable with
none to read is refused unless the table allows it.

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

# Where a row allows platform headers: anywhere in the folder, only in files
# named *_windows.* or *_posix.*, or nowhere.
ANYWHERE, PLATFORM_FILES, NOWHERE = 'anywhere', 'files', 'nowhere'
PLATFORM_FILE_MARKS = ('_windows.', '_posix.')


def row(uses=(), platform=PLATFORM_FILES, libraries=()):
    return {'uses': tuple(uses), 'platform': platform, 'libraries': tuple(libraries)}


# The layer table, one row per folder and sub-folder of the product (a file
# belongs to its top folder's sub-folder, or to the top folder when it sits
# there). A folder always uses itself. The rows are the graph the code has:
# a new arrow is added here on purpose, never by default.
LAYERS = {
    'common': row(libraries=('sodium',)),
    'engineapi': row(),
    'bundle': row(('common', 'engineapi')),
    # Page texts, embedded by the build, never included.
    'pages': row(platform=NOWHERE),
    'pages/market': row(platform=NOWHERE),
    'pages/plugins': row(platform=NOWHERE),
    'luasandbox': row(('common',), platform=NOWHERE, libraries=('lua', 'sanitizer')),
    'pluginhost': row(('common',)),
    'profile': row(('common', 'pluginhost'), libraries=('sqlite3',)),  # pluginhost: the permission gates
    'profile/sitedata': row(('common', 'profile')),
    'profile/userscripts': row(('common', 'luasandbox')),
    'pluginapi': row(('common', 'pluginhost', 'profile', 'profile/sitedata', 'profile/userscripts'), platform=NOWHERE),
    'core': row(('common', 'core/chrome', 'pluginapi', 'pluginhost', 'profile', 'profile/sitedata',
                 'profile/userscripts'), platform=NOWHERE),
    'core/api': row(('common', 'core', 'luasandbox', 'pluginapi', 'pluginhost', 'profile', 'profile/sitedata'),
                    platform=NOWHERE),
    'core/chrome': row(('common', 'core', 'pluginhost', 'profile'), platform=NOWHERE),
    'shell': row(('common', 'core', 'core/api', 'core/chrome', 'luasandbox', 'pluginapi', 'pluginhost', 'profile',
                  'profile/sitedata', 'profile/userscripts', 'shell/chrome', 'shell/engine', 'shell/process'),
                 platform=ANYWHERE),
    'shell/chrome': row(('common', 'core/chrome', 'shell'), platform=ANYWHERE),
    'shell/engine': row(('common', 'core', 'engineapi', 'profile'), platform=ANYWHERE),
    'shell/process': row(('common', 'pluginhost'), platform=ANYWHERE),
    # The plug-in programs' build file links each program to the runtime.
    'plugins': row(('plugins/runtime',), platform=ANYWHERE),
    'plugins/runtime': row(('common',), platform=ANYWHERE),
    'plugins/VellLuaManager': row(('common', 'plugins/runtime'), platform=ANYWHERE),
    'plugins/Vell*': row(('plugins/runtime',), platform=ANYWHERE),
    # The stand-in sits where the engine does: below the browser. It answers
    # the bundle's scripts by their text and edits the engine's cookie file
    # through the profile's SQLite function table. Its model is
    # platform-neutral; the rest is the engine's Windows libraries.
    'standin': row(('standin/webkit',), platform=ANYWHERE),
    'standin/model': row(('common', 'engineapi')),
    'standin/runtime': row(('common', 'standin/model'), platform=ANYWHERE),
    'standin/javascriptcore': row(('engineapi', 'standin/runtime'), platform=ANYWHERE),
    'standin/webkit': row(('bundle', 'common', 'engineapi', 'profile', 'standin/javascriptcore', 'standin/model',
                           'standin/runtime'), platform=ANYWHERE),
    'standin/webprocess': row(('standin/webkit',), platform=ANYWHERE),
}
TESTING_PLATFORM = {'tests': ANYWHERE, 'bench': ANYWHERE, 'fuzz': NOWHERE}
NOT_USED_BY_PRODUCT = ('standin',) + TESTING
# Variables that a link may name without a set() the check reads: CMake's
# own, which hold system libraries, never a target of ours.
LINK_VARIABLES = ('CMAKE_DL_LIBS', 'CMAKE_THREAD_LIBS_INIT')
# Files outside the platform folders that may include Windows headers: the
# engine's C API uses Win32 types.
PLATFORM_HEADER_FILES = ('engineapi/engine_entry_points.h',)

# The outside libraries by the headers that name them (a name, or a folder
# ending in /). A row names the libraries its folder includes; tests,
# benchmarks and fuzz targets may include every one.
LIBRARIES = {
    'gtest': ('gtest/', 'gmock/'),
    'lua': ('lua.h', 'lualib.h', 'lauxlib.h', 'luaconf.h', 'lua.hpp'),
    'rapidjson': ('rapidjson/',),
    'sanitizer': ('sanitizer/',),  # the compiler's interface to its sanitizers
    'sodium': ('sodium.h', 'sodium/'),
    'sqlite3': ('sqlite3.h', 'sqlite3ext.h'),
}

# The standard libraries' headers, every one: C's, C++'s own, and C++'s
# <cxxx> forms of C's. A header outside the tree that is none of these and
# no outside library's is the platform's.
C_HEADERS = frozenset((
    'assert.h', 'complex.h', 'ctype.h', 'errno.h', 'fenv.h', 'float.h', 'inttypes.h', 'iso646.h', 'limits.h',
    'locale.h', 'math.h', 'setjmp.h', 'signal.h', 'stdalign.h', 'stdarg.h', 'stdatomic.h', 'stdbit.h',
    'stdbool.h', 'stdckdint.h', 'stddef.h', 'stdint.h', 'stdio.h', 'stdlib.h', 'stdnoreturn.h', 'string.h',
    'tgmath.h', 'threads.h', 'time.h', 'uchar.h', 'wchar.h', 'wctype.h',
))
CXX_C_HEADERS = frozenset((
    'cassert', 'ccomplex', 'cctype', 'cerrno', 'cfenv', 'cfloat', 'cinttypes', 'ciso646', 'climits', 'clocale',
    'cmath', 'csetjmp', 'csignal', 'cstdalign', 'cstdarg', 'cstdbool', 'cstddef', 'cstdint', 'cstdio', 'cstdlib',
    'cstring', 'ctgmath', 'ctime', 'cuchar', 'cwchar', 'cwctype',
))
CXX_HEADERS = frozenset((
    'algorithm', 'any', 'array', 'atomic', 'barrier', 'bit', 'bitset', 'charconv', 'chrono', 'codecvt', 'compare',
    'complex', 'concepts', 'condition_variable', 'contracts', 'coroutine', 'debugging', 'deque', 'exception',
    'execution', 'expected', 'filesystem', 'flat_map', 'flat_set', 'format', 'forward_list', 'fstream',
    'functional', 'future', 'generator', 'hazard_pointer', 'hive', 'initializer_list', 'inplace_vector', 'iomanip',
    'ios', 'iosfwd', 'iostream', 'istream', 'iterator', 'latch', 'limits', 'linalg', 'list', 'locale', 'map',
    'mdspan', 'memory', 'memory_resource', 'mutex', 'new', 'numbers', 'numeric', 'optional', 'ostream', 'print',
    'queue', 'random', 'ranges', 'ratio', 'rcu', 'regex', 'scoped_allocator', 'semaphore', 'set', 'shared_mutex',
    'simd', 'source_location', 'span', 'spanstream', 'sstream', 'stack', 'stacktrace', 'stdexcept', 'stdfloat',
    'stop_token', 'streambuf', 'string', 'string_view', 'strstream', 'syncstream', 'system_error',
    'text_encoding', 'thread', 'tuple', 'type_traits', 'typeindex', 'typeinfo', 'unordered_map', 'unordered_set',
    'utility', 'valarray', 'variant', 'vector', 'version',
))
STANDARD_HEADERS = C_HEADERS | CXX_C_HEADERS | CXX_HEADERS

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


def platform_violation(unit, relative):
    """The rule that a platform header in `relative` breaks, or None."""
    top = unit.split('/')[0]
    if top in TESTING:
        where = TESTING_PLATFORM[top]
    else:
        found = row_of(unit)
        if found is None:
            return f'{unit} has no row in the layer table'
        where = found['platform']
    if where == ANYWHERE or relative in PLATFORM_HEADER_FILES:
        return None
    if where == NOWHERE:
        return f'{unit} includes no platform header'
    if is_platform_file(relative):
        return None
    return f'{unit} includes platform headers only in files named *_windows.* or *_posix.*'


def library_violation(unit, library):
    """The rule that `unit` including a header of the outside `library`
    breaks, or None."""
    if unit.split('/')[0] in TESTING:
        return None
    found = row_of(unit)
    if found is None:
        return f'{unit} has no row in the layer table'
    if library in found['libraries']:
        return None
    libraries = found['libraries']
    if not libraries:
        return f'{unit} includes no outside library'
    return f'{unit} includes only the outside librar{"y" if len(libraries) == 1 else "ies"} {listed(libraries, "and")}'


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


def is_platform_file(relative):
    """Whether a file of ours is platform code by its name (a *_windows.*
    file may bring windows.h with it)."""
    base = os.path.basename(relative).lower()
    return any(mark in base for mark in PLATFORM_FILE_MARKS)


def library_of(header):
    """The outside library whose header an include names, or None."""
    for library, headers in LIBRARIES.items():
        if any(header.startswith(name) if name.endswith('/') else header == name for name in headers):
            return library
    return None


def outside_header_violation(unit, relative, included):
    """The rule that including a header from outside the tree breaks: none
    for the standard library's, the row's libraries for an outside library's,
    the row's platform setting for any other."""
    header = included.replace('\\', '/').lower()
    if header in STANDARD_HEADERS:
        return None
    library = library_of(header)
    if library is not None:
        return library_violation(unit, library)
    return platform_violation(unit, relative)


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
            if target is None:
                rule = outside_header_violation(unit, relative, included)
            else:
                rule = platform_violation(unit, relative) if is_platform_file(target) else None
                rule = rule or arrow_violation(unit, unit_of(target))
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
SOURCE_KEYWORDS = ('PUBLIC', 'PRIVATE', 'INTERFACE', 'FILE_SET', 'TYPE', 'BASE_DIRS', 'FILES')
SET_KEYWORDS = ('CACHE', 'PARENT_SCOPE')
# ${NAME}, and $ENV{NAME} and $CACHE{NAME}, whose values the check cannot read.
CMAKE_VARIABLE = re.compile(r'\$(ENV|CACHE)?\{([^${}]*)\}')
GENERATOR_WORDS = re.compile(r'[$<>:,;]+')
UNREAD_VARIABLE = 'a linked variable is set() in this folder or above, or allowed by the layer table'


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
        yield match.group(1).lower(), arguments, text.count('\n', 0, match.start()) + 1
        position = index


def cmake_files(root):
    """The CMake files of our folders, after the top file, whose variables
    every folder sees."""
    top = os.path.join(root, 'CMakeLists.txt')
    if os.path.isfile(top):
        yield top
    for folder in OURS:
        for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(names):
                if name == 'CMakeLists.txt' or name.endswith('.cmake'):
                    yield os.path.join(directory, name)


def unquoted(argument):
    return argument[1:-1] if len(argument) > 1 and argument[0] == argument[-1] == '"' else argument


def assigned(calls):
    """The values that the file's set() and list(APPEND) calls give each
    variable, all of them, whatever branch or function they sit in."""
    values = {}
    for command, arguments, _ in calls:
        words = [unquoted(text) for text, _ in arguments]
        if command == 'set' and words:
            name, given = words[0], words[1:]
            ends = [index for index, word in enumerate(given) if word in SET_KEYWORDS]
            given = given[:ends[0]] if ends else given
        elif command == 'list' and len(words) > 1 and words[0] == 'APPEND':
            name, given = words[1], words[2:]
        else:
            continue
        values.setdefault(name, []).extend(item for word in given for item in word.split(';') if item)
    return values


def visible_variables(root, assignments, path):
    """The variables a CMake file reads: those set in its folder and the
    folders above, CMake's source folders, and the ones the table allows in
    links (empty unless set)."""
    directory = os.path.dirname(path)
    variables = {}
    for other, values in assignments.items():
        folder = os.path.dirname(other)
        if directory == folder or directory.startswith(folder + os.sep):
            for name, given in values.items():
                variables.setdefault(name, []).extend(given)
    for name in LINK_VARIABLES:
        variables.setdefault(name, [])
    variables.update(CMAKE_SOURCE_DIR=[root], PROJECT_SOURCE_DIR=[root], CMAKE_CURRENT_SOURCE_DIR=[directory],
                     CMAKE_CURRENT_LIST_DIR=[directory])
    return variables


def expanded(text, variables, seen=frozenset()):
    """Every value that `text` takes with its variables replaced by their
    values, or None when one of them has no value to read (set nowhere in
    sight, from the environment or the cache, or set through itself)."""
    match = CMAKE_VARIABLE.search(text)
    if match is None:
        return [text]
    source, name = match.groups()
    if source or name in seen or name not in variables:
        return None
    values = []
    for value in variables[name] or ['']:
        pieces = expanded(value, variables, seen | {name})
        if pieces is None:
            return None
        for piece in pieces:
            rest = expanded(text[:match.start()] + piece + text[match.end():], variables, seen)
            if rest is None:
                return None
            values += rest
    return values


def named_items(value):
    """The names a value holds: its list items, and inside a generator
    expression each of its words."""
    items = []
    for item in value.split(';'):
        items += GENERATOR_WORDS.split(item) if '$<' in item else [item]
    return [item for item in items if item]


def declared_targets(root, parsed):
    """Each target of ours by name, with the folder it belongs to: its first
    source's when that sits in the declaring file's folder or below (a top
    folder declares its sub-folders' targets), else the declaring file's."""
    targets = {}
    for path, calls in parsed:
        directory = os.path.relpath(os.path.dirname(path), root).replace('\\', '/')
        for command, arguments, _ in calls:
            if command not in DECLARING_CALLS or not arguments or '${' in arguments[0][0]:
                continue
            sources = [name for name, _ in arguments[1:] if name.endswith(SOURCE_SUFFIXES) and '${' not in name]
            first = os.path.normpath(os.path.join(directory, sources[0])).replace('\\', '/') if sources else ''
            inside = first.startswith(directory + '/')
            targets[arguments[0][0]] = unit_of(first if inside else directory + '/CMakeLists.txt')
    return targets


def target_unit(name, targets, relative):
    """The folder a target belongs to: the one its declaration gives it, or,
    for a target named by a variable (one that the file's own functions
    declare) or declared outside our folders, the file's."""
    return targets.get(name) if '${' not in name and name in targets else unit_of(relative)


def link_violations(relative, name, unit, arguments, variables, targets):
    found = []
    for library, line in arguments:
        library = unquoted(library)
        if library in LINK_KEYWORDS:
            continue
        values = expanded(library, variables)
        if values is None:
            if unit.split('/')[0] not in TESTING:
                found.append(f'{relative}:{line}: target_link_libraries({name} ... {library}): {UNREAD_VARIABLE}')
            continue
        for linked in (item for value in values for item in named_items(value) if item in targets):
            rule = arrow_violation(unit, targets[linked])
            if rule:
                shown = library if linked == library else f'{library} = {linked}'
                found.append(f'{relative}:{line}: target_link_libraries({name} ... {shown}): {rule}')
    return found


def listed_sources(command, arguments):
    """The arguments of a declaring or target_sources call that may name
    files: all of them but target_sources' file set names, types and base
    folders."""
    if command != 'target_sources':
        return arguments
    files, skipping = [], 0  # words left to skip; -1: up to the next keyword
    for text, line in arguments:
        if text in SOURCE_KEYWORDS:
            skipping = {'FILE_SET': 1, 'TYPE': 1, 'BASE_DIRS': -1}.get(text, 0)
        elif skipping:
            skipping -= skipping > 0
        else:
            files.append((text, line))
    return files


def source_files(root, directory, text, variables):
    """The files of ours that a source argument names, relative to the root;
    nothing for one whose variables cannot be read (a file the build
    generates)."""
    values = expanded(unquoted(text), variables)
    found = []
    for item in (item for value in values or () for item in named_items(value)):
        path = os.path.normpath(os.path.join(directory, item))
        relative = os.path.relpath(path, root).replace('\\', '/')
        if relative.split('/')[0] in OURS and (relative.endswith(SOURCE_SUFFIXES) or os.path.isfile(path)):
            found.append(relative)
    return found


def source_violations(root, path, command, name, unit, arguments, variables):
    """A target's sources outside its folder: each must sit in the folder
    the target belongs to or one its row uses."""
    relative = os.path.relpath(path, root).replace('\\', '/')
    found = []
    for text, line in arguments:
        for source in source_files(root, os.path.dirname(path), text, variables):
            rule = arrow_violation(unit, unit_of(source))
            if rule:
                found.append(f'{relative}:{line}: {command}({name} ... {unquoted(text)}): {rule}')
    return found


def check_cmake(root):
    parsed = []
    for path in cmake_files(root):
        with open(path, encoding='utf-8', errors='replace') as source:
            parsed.append((path, list(cmake_calls(source.read()))))
    targets = declared_targets(root, parsed)
    assignments = {path: assigned(calls) for path, calls in parsed}
    links, sources = [], []
    for path, calls in parsed:
        if os.path.dirname(path) == root:
            continue  # the top file declares no target
        relative = os.path.relpath(path, root).replace('\\', '/')
        variables = visible_variables(root, assignments, path)
        for command, arguments, _ in calls:
            if not arguments:
                continue
            name = unquoted(arguments[0][0])
            unit = target_unit(name, targets, relative)
            if command == 'target_link_libraries':
                links += link_violations(relative, name, unit, arguments[1:], variables, targets)
            elif command in DECLARING_CALLS or command == 'target_sources':
                files = listed_sources(command, arguments[1:])
                sources += source_violations(root, path, command, name, unit, files, variables)
    return links + sources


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
    return files, found + check_cmake(root)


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
