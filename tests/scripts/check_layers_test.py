#!/usr/bin/env python3
"""The layer check run over small source trees: a tree whose every arrow the
table allows passes, and each planted forbidden include or link fails the
check with its file, line and rule."""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers.py')
# The script loaded once, so that the many planted trees cost no interpreter
# start each; one test runs it as a program.
_spec = importlib.util.spec_from_file_location('check_layers', CHECK)
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

# Every kind of arrow the table allows, Windows headers where they may be.
ALLOWED_TREE = {
    'common/text.h': '#include <cstdint>\n',
    'common/text.cpp': '#include "common/text.h"\n#include "sodium.h"\n',
    'common/clock_windows.cpp': '#include <windows.h>\n#include <bcrypt.h>\n',
    'common/CMakeLists.txt': 'add_library(vell_common STATIC text.cpp)\n'
                             'target_link_libraries(vell_common PRIVATE vell_sodium PUBLIC bcrypt)\n',
    'engineapi/engine_entry_points.h': '#include <windows.h>\n',
    'bundle/rules.cpp': '#include "common/text.h"\n#include "engineapi/engine_entry_points.h"\n',
    'plugins/runtime/plugin_process.h': '#include <Windows.h>\n#include "common/text.h"\n',
    'plugins/VellTabTools/tab_tools.cpp': '#include "plugins/runtime/plugin_process.h"\n#include <shellapi.h>\n',
    'plugins/VellLuaManager/lua_manager.cpp': '#include "plugins/runtime/plugin_process.h"\n#include "common/text.h"\n',
    'luasandbox/lua_sandbox.cpp': '#include "common/text.h"\n#include "lua_arena.h"\n#include <lua.h>\n',
    'luasandbox/lua_arena.h': '',
    'pluginhost/runs.h': '#include "common/text.h"\n',
    'pluginhost/hotkey_windows.h': '#include <windows.h>\n',
    'pluginhost/hotkey_windows.cpp': '#include "pluginhost/hotkey_windows.h"\n#include <winuser.h>\n',
    'pluginhost/CMakeLists.txt': 'add_library(vell_pluginhost STATIC runs.cpp)\n'
                                 'target_link_libraries(vell_pluginhost PUBLIC vell_common)\n',
    'profile/store.h': '#include "pluginhost/runs.h"\n',
    'profile/sqlite_loader_windows.cpp': '#include "windows.h"\n',
    'profile/sitedata/site_inspector.h': '#include "../store.h"\n#include "common/text.h"\n',
    'profile/userscripts/runner.cpp': '#include "luasandbox/lua_sandbox.h"\n#include "common/text.h"\n',
    'pluginapi/dispatcher.cpp': '#include "profile/store.h"\n#include "pluginhost/runs.h"\n'
                                '#include "profile/sitedata/site_inspector.h"\n',
    'core/run_requests.cpp': '#include "pluginapi/dispatcher.h"\n#include "profile/store.h"\n'
                                '// #include "shell/main_window.h"\n#include "core/chrome/chrome_frame.h"\n',
    'core/api/api_tabs.cpp': '#include "core/browser_core.h"\n#include "pluginapi/dispatcher.h"\n'
                             '#include "luasandbox/lua_sandbox.h"\n',
    'core/chrome/chrome_frame.cpp': '#include "core/browser_core.h"\n#include "pluginhost/runs.h"\n',
    'core/CMakeLists.txt': 'add_library(vell_core STATIC\n  run_requests.cpp)\n'
                           '# target_link_libraries(vell_core PUBLIC vell_shell)\n'
                           '#[[ target_link_libraries(vell_core PUBLIC vell_shell) ]]\n'
                           'target_link_libraries(vell_core PUBLIC\n  vell_common # not vell_shell\n'
                           '  vell_pluginhost)\n',
    'shell/main_window.h': '',
    'shell/main_window.cpp': '#include <windows.h>\n#include <shlobj.h>\n#include "core/run_requests.h"\n'
                             '#include "pluginhost/hotkey_windows.h"\n#include "core/api/api_tabs.h"\n'
                             '#include "shell/chrome/painter.h"\n',
    'shell/chrome/painter.cpp': '#include <d2d1_1.h>\n#include "shell/palette.h"\n'
                                '#include "core/chrome/chrome_frame.h"\n',
    'shell/engine/web_view.cpp': '#include "engineapi/engine_entry_points.h"\n#include "core/tab_table.h"\n',
    'shell/CMakeLists.txt': 'add_library(vell_shell STATIC main_window.cpp)\n'
                            'target_link_libraries(vell_shell PUBLIC vell_core user32)\n',
    'standin/model/document.h': '#include "common/text.h"\n',
    'standin/webkit/page.cpp': '#include <windows.h>\n#include "bundle/rules.h"\n#include "profile/store.h"\n'
                               '#include "standin/model/document.h"\n',
    'pages/market/market.css': '',
    'tests/core/fakes.cpp': '#include "standin/webkit/page.h"\n#include "shell/main_window.h"\n'
                            '#include <windows.h>\n',
    'tests/core/CMakeLists.txt': 'vell_gtest(core_tests SOURCES fakes.cpp LIBS vell_shell)\n'
                                 'target_link_libraries(core_tests PRIVATE vell_shell)\n',
    'bench/core_bench.cpp': '#include "core/tab_table.h"\n#include "tests/core/fakes.h"\n',
}

CORE_USES = 'core uses only common, core/chrome, pluginapi, pluginhost, profile, profile/sitedata and profile/userscripts'


def include(relative, line, rule):
    """A planted include: reported on its own line, shown as written."""
    return relative, line, 0, line.strip(), rule


def link(relative, text, line_of_library, target, library, rule):
    """A planted link call: reported on the line that names the library."""
    return relative, text, line_of_library, f'target_link_libraries({target} ... {library})', rule


# (file, planted text, line of the report within it, what is shown, rule)
VIOLATIONS = [
    include('common/text.cpp', '#include "pluginhost/runs.h"', 'common uses nothing of ours'),
    include('engineapi/engine_entry_points.h', '#include "common/text.h"', 'engineapi uses nothing of ours'),
    include('bundle/rules.cpp', '#include "profile/store.h"', 'bundle uses only common and engineapi'),
    include('plugins/runtime/plugin_process.h', '#include "pluginapi/dispatcher.h"',
            'plugins/runtime uses only common'),
    include('plugins/VellTabTools/tab_tools.cpp', '#include "plugins/VellSession/session.h"',
            'plugins/VellTabTools uses only plugins/runtime'),
    include('luasandbox/lua_sandbox.cpp', '#include "profile/store.h"', 'luasandbox uses only common'),
    include('pluginhost/runs.h', '#include "pluginapi/services.h"', 'pluginhost uses only common'),
    include('pluginhost/runs.h', '#include "profile/store.h"', 'pluginhost uses only common'),
    # Two folders that no rule keeps apart, but no row lets meet.
    include('pluginhost/runs.h', '#include "luasandbox/lua_sandbox.h"', 'pluginhost uses only common'),
    include('profile/userscripts/runner.cpp', '#include "profile/sitedata/site_inspector.h"',
            'profile/userscripts uses only common and luasandbox'),
    include('profile/store.h', '#include "shell/lua/lua_sandbox.h"', 'profile uses only common and pluginhost'),
    include('profile/store.h', '#include "pluginapi/dispatcher.h"', 'profile uses only common and pluginhost'),
    include('profile/sitedata/site_inspector.h', '#include "../../shell/main_window.h"',
            'profile/sitedata uses only common and profile'),
    include('pluginapi/dispatcher.cpp', '#include "core/chrome/chrome_paint_input.h"',
            'pluginapi uses only common, pluginhost, profile, profile/sitedata and profile/userscripts'),
    include('core/run_requests.cpp', '#  include "shell/find_bar_binding.h"', CORE_USES),
    include('core/run_requests.cpp', '#include "core/api/api_tabs.h"', CORE_USES),
    include('core/chrome/chrome_frame.cpp', '#include "core/api/api_tabs.h"',
            'core/chrome uses only common, core, pluginhost and profile'),
    include('core/api/api_tabs.cpp', '#include "shell/main_window.h"',
            'core/api uses only common, core, luasandbox, pluginapi, pluginhost, profile and profile/sitedata'),
    include('shell/engine/web_view.cpp', '#include "shell/main_window.h"',
            'shell/engine uses only common, core, engineapi and profile'),
    include('shell/main_window.cpp', '#include "standin/runtime/engine_log.h"', 'no product folder uses standin'),
    include('pluginapi/dispatcher.cpp', '#include "tests/pluginapi/fake_services.h"', 'no product folder uses tests'),
    include('standin/webkit/page.cpp', '#include "core/tab_table.h"',
            'standin/webkit uses only bundle, common, engineapi, profile, standin/javascriptcore, standin/model '
            'and standin/runtime'),
    include('core/widgets/bar.cpp', '#include "common/text.h"', 'core/widgets has no row in the layer table'),
    include('core/run_requests.cpp', '#include <WINDOWS.H>', 'core includes no Windows header'),
    include('core/run_requests.cpp', '#include <shlobj.h>', 'core includes no Windows header'),
    include('core/run_requests.cpp', '#include <winuser.h>', 'core includes no Windows header'),
    include('core/run_requests.cpp', '#include <d2d1_3.h>', 'core includes no Windows header'),
    include('core/run_requests.cpp', '#include <processthreadsapi.h>', 'core includes no Windows header'),
    include('core/run_requests.cpp', '#include "pluginhost/hotkey_windows.h"', 'core includes no Windows header'),
    include('core/tab_windows.cpp', '#include <windows.h>', 'core includes no Windows header'),
    include('core/chrome/chrome_frame.cpp', '#include <dwrite.h>', 'core/chrome includes no Windows header'),
    include('pluginapi/dispatcher.cpp', '#include "windows.h"', 'pluginapi includes no Windows header'),
    include('luasandbox/lua_arena.h', '#include <windows.h>', 'luasandbox includes no Windows header'),
    include('common/clock.cpp', '#include <windows.h>', 'common includes Windows headers only in files named *_windows.*'),
    include('common/clock.cpp', '#include <bcrypt.h>', 'common includes Windows headers only in files named *_windows.*'),
    include('profile/store.h', '#include <windows.h>', 'profile includes Windows headers only in files named *_windows.*'),
    include('profile/userscripts/runner.cpp', '#include <psapi.h>',
            'profile/userscripts includes Windows headers only in files named *_windows.*'),
    include('pluginhost/runs.h', '#include "hotkey_windows.h"',
            'pluginhost includes Windows headers only in files named *_windows.*'),
    include('standin/model/document.h', '#include <winhttp.h>',
            'standin/model includes Windows headers only in files named *_windows.*'),
    include('fuzz/json_fuzz.cpp', '#include <windows.h>', 'fuzz includes no Windows header'),
    link('core/CMakeLists.txt', 'target_link_libraries(vell_core\n  PRIVATE\n    vell_common\n    vell_shell)', 3,
         'vell_core', 'vell_shell', CORE_USES),
    link('pluginhost/CMakeLists.txt', 'target_link_libraries(vell_pluginhost PUBLIC vell_core)', 0,
         'vell_pluginhost', 'vell_core', 'pluginhost uses only common'),
    link('shell/CMakeLists.txt', 'target_link_libraries(vell_shell PRIVATE\n  core_tests)', 1,
         'vell_shell', 'core_tests', 'no product folder uses tests'),
]


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = check_layers.main(['check-layers.py', root])
        return status, output.getvalue()


class LayerCheck(unittest.TestCase):
    def test_a_tree_of_allowed_arrows_passes_as_a_program(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, ALLOWED_TREE)
            done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('no forbidden arrow', done.stdout)

    def test_each_planted_forbidden_arrow_fails_with_its_place_and_rule(self):
        for relative, text, line_in_text, shown, rule in VIOLATIONS:
            with self.subTest(file=relative, planted=text):
                files = dict(ALLOWED_TREE)
                before = files.get(relative, '') + '# planted below\n'
                files[relative] = before + text + '\n'
                reported_at = before.count('\n') + 1 + line_in_text
                status, output = run_check(files)
                self.assertEqual(status, 1, output)
                self.assertIn(f'{relative}:{reported_at}: {shown}: {rule}\n', output)
                self.assertIn('1 forbidden arrow\n', output)

    def test_a_folder_that_is_not_the_source_tree_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)


if __name__ == '__main__':
    unittest.main()
