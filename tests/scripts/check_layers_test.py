#!/usr/bin/env python3
"""The layer check run over small source trees: a tree whose every arrow the
table allows passes, and each planted forbidden include fails the check with
its file, line and rule."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers.py')

# Every kind of arrow the table allows, windows.h where it may be.
ALLOWED_TREE = {
    'common/text.h': '#include <cstdint>\n',
    'common/text.cpp': '#include "common/text.h"\n#include "sodium.h"\n',
    'common/clock_windows.cpp': '#include <windows.h>\n',
    'engineapi/engine_entry_points.h': '#include <windows.h>\n',
    'bundle/rules.cpp': '#include "common/text.h"\n#include "engineapi/engine_entry_points.h"\n',
    'plugins/runtime/main.cpp': '#include <Windows.h>\n#include "common/text.h"\n',
    'luasandbox/lua_sandbox.cpp': '#include "common/text.h"\n#include "lua_arena.h"\n#include <lua.h>\n',
    'luasandbox/lua_arena.h': '',
    'pluginhost/runs.h': '#include "common/text.h"\n',
    'pluginhost/hotkey_windows.h': '#include <windows.h>\n',
    'profile/userscripts/runner.cpp': '#include "luasandbox/lua_sandbox.h"\n#include "pluginhost/runs.h"\n'
                                      '#include "../store.h"\n',
    'profile/store.h': '',
    'profile/sqlite_loader_windows.cpp': '#include "windows.h"\n',
    'pluginapi/dispatcher.cpp': '#include "profile/store.h"\n#include "pluginhost/runs.h"\n',
    'core/runs_dispatcher.cpp': '#include "pluginapi/dispatcher.h"\n#include "profile/store.h"\n'
                                '// #include "shell/main_window.h"\n',
    'shell/main_window.cpp': '#include <windows.h>\n#include "core/runs_dispatcher.h"\n',
    'standin/webkit/page.cpp': '#include <windows.h>\n#include "bundle/rules.h"\n#include "profile/store.h"\n',
    'pages/market.css': '',
    'tests/core/fakes.cpp': '#include "standin/webkit/page.h"\n#include "shell/main_window.h"\n',
}

# (file, planted line, the rule the check names)
VIOLATIONS = [
    ('common/text.cpp', '#include "pluginhost/runs.h"', 'common includes nothing of ours'),
    ('engineapi/engine_entry_points.h', '#include "common/text.h"', 'engineapi includes nothing of ours'),
    ('bundle/rules.cpp', '#include "profile/store.h"', 'bundle includes only common and engineapi'),
    ('plugins/runtime/main.cpp', '#include "pluginapi/dispatcher.h"', 'plugins includes only common and engineapi'),
    ('luasandbox/lua_sandbox.cpp', '#include "profile/store.h"', 'luasandbox includes only common'),
    ('pluginhost/runs.h', '#include "pluginapi/services.h"', 'pluginhost never includes pluginapi, profile, core or shell'),
    ('pluginhost/runs.h', '#include "profile/store.h"', 'pluginhost never includes pluginapi, profile, core or shell'),
    ('profile/store.h', '#include "shell/lua/lua_sandbox.h"', 'profile never includes pluginapi, core or shell'),
    ('profile/store.h', '#include "pluginapi/dispatcher.h"', 'profile never includes pluginapi, core or shell'),
    ('pluginapi/dispatcher.cpp', '#include "core/chrome/chrome_paint_input.h"', 'pluginapi never includes core or shell'),
    ('core/runs_dispatcher.cpp', '#  include "shell/find_bar_binding.h"', 'core never includes shell'),
    ('shell/main_window.cpp', '#include "standin/runtime/engine_log.h"', 'no product folder includes standin'),
    ('pluginapi/dispatcher.cpp', '#include "tests/pluginapi/fake_services.h"', 'no product folder includes tests'),
    ('standin/webkit/page.cpp', '#include "core/tab_table.h"', 'standin includes only common, engineapi, bundle and profile'),
    ('profile/userscripts/runner.cpp', '#include "../../shell/main_window.h"', 'profile never includes pluginapi, core or shell'),
    ('core/runs_dispatcher.cpp', '#include <WINDOWS.H>', 'no windows.h in core'),
    ('core/tab_windows.cpp', '#include <windows.h>', 'no windows.h in core'),
    ('pluginapi/dispatcher.cpp', '#include "windows.h"', 'no windows.h in pluginapi'),
    ('luasandbox/lua_arena.h', '#include <windows.h>', 'no windows.h in luasandbox'),
    ('common/clock.cpp', '#include <windows.h>', 'windows.h in common only in files named *_windows.*'),
    ('profile/store.h', '#include <windows.h>', 'windows.h in profile only in files named *_windows.*'),
    ('pluginhost/runs.h', '#include <windows.h>', 'windows.h in pluginhost only in files named *_windows.*'),
]


# The header that a relative include of a violation resolves to.
NAMED_HEADERS = {'shell/main_window.h': ''}


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for relative, text in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def test_a_tree_of_allowed_arrows_passes(self):
        status, output = run_check({**ALLOWED_TREE, **NAMED_HEADERS})
        self.assertEqual(status, 0, output)
        self.assertIn('no forbidden include', output)

    def test_each_planted_forbidden_include_fails_with_its_place_and_rule(self):
        for relative, line, rule in VIOLATIONS:
            with self.subTest(file=relative, include=line):
                files = {**ALLOWED_TREE, **NAMED_HEADERS}
                before = '// planted below\n' + files.get(relative, '')
                files[relative] = before + line + '\n'
                planted_at = before.count('\n') + 1
                status, output = run_check(files)
                self.assertEqual(status, 1, output)
                self.assertIn(f'{relative}:{planted_at}: {line.strip()}: {rule}\n', output)
                self.assertIn('1 forbidden include\n', output)

    def test_a_folder_that_is_not_the_source_tree_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)


if __name__ == '__main__':
    unittest.main()
