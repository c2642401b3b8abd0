#!/usr/bin/env python3
"""The layer check run over small source trees: a tree whose every arrow the
table allows passes, and each planted forbidden include, link or target
source fails the check with its file, line and rule."""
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

# Every kind of arrow the table allows: the standard headers anywhere,
# outside libraries where a row names them, platform headers where they may
# be, links through variables that resolve or that the table allows, and
# sources in their target's folder or one its row uses.
ALLOWED_TREE = {
    'CMakeLists.txt': 'set(VELL_BASE_LINKS vell_common)\n',
    'common/text.h': '#include <cstdint>\n#include <cwchar>\n#include <stdio.h>\n',
    'common/text.cpp': '#include "common/text.h"\n#include "sodium.h"\n#include <sodium.h>\n',
    'common/clock_windows.cpp': '#include <windows.h>\n#include <bcrypt.h>\n',
    'common/clock_posix.cpp': '#include <unistd.h>\n#include <sys/stat.h>\n#include <execinfo.h>\n',
    'common/CMakeLists.txt': 'add_library(vell_common STATIC text.cpp)\n'
                             'target_link_libraries(vell_common PRIVATE vell_sodium PUBLIC bcrypt)\n'
                             'target_sources(vell_common PRIVATE clock_posix.cpp\n'
                             '  "${CMAKE_CURRENT_SOURCE_DIR}/text.h")\n',
    'engineapi/engine_entry_points.h': '#include <windows.h>\n',
    'bundle/rules.cpp': '#include "common/text.h"\n#include "engineapi/engine_entry_points.h"\n',
    'plugins/runtime/plugin_process.h': '#include <Windows.h>\n#include "common/text.h"\n',
    'plugins/VellTabTools/tab_tools.cpp': '#include "plugins/runtime/plugin_process.h"\n#include <shellapi.h>\n',
    'plugins/VellLuaManager/lua_manager.cpp': '#include "plugins/runtime/plugin_process.h"\n#include "common/text.h"\n',
    'luasandbox/lua_sandbox.cpp': '#include "common/text.h"\n#include "lua_arena.h"\n#include <lua.h>\n',
    'luasandbox/lua_arena.h': '',
    'luasandbox/lua_arena.cpp': '#include <sanitizer/asan_interface.h>\n#include <new>\n',
    'pluginhost/runs.h': '#include "common/text.h"\n',
    'pluginhost/hotkey_windows.h': '#include <windows.h>\n',
    'pluginhost/hotkey_windows.cpp': '#include "pluginhost/hotkey_windows.h"\n#include <winuser.h>\n',
    'pluginhost/CMakeLists.txt': 'add_library(vell_pluginhost STATIC runs.cpp)\n'
                                 'target_link_libraries(vell_pluginhost PUBLIC vell_common ${VELL_BASE_LINKS})\n',
    'profile/store.h': '#include "pluginhost/runs.h"\n',
    'profile/sqlite_api.h': '#include <sqlite3.h>\n',
    'profile/sqlite_loader_windows.cpp': '#include "windows.h"\n',
    'profile/sitedata/site_inspector.h': '#include "../store.h"\n#include "common/text.h"\n',
    'profile/userscripts/runner.cpp': '#include "luasandbox/lua_sandbox.h"\n#include "common/text.h"\n',
    'pluginapi/dispatcher.cpp': '#include "profile/store.h"\n#include "pluginhost/runs.h"\n'
                                '#include "profile/sitedata/site_inspector.h"\n',
    'core/run_requests.cpp': '#include "pluginapi/dispatcher.h"\n#include "profile/store.h"\n'
                             '// #include "shell/main_window.h"\n#include "core/chrome/chrome_frame.h"\n'
                             '#include <string_view>\n#include <time.h>\n',
    'core/api/api_tabs.cpp': '#include "core/browser_core.h"\n#include "pluginapi/dispatcher.h"\n'
                             '#include "luasandbox/lua_sandbox.h"\n',
    'core/chrome/chrome_frame.cpp': '#include "core/browser_core.h"\n#include "pluginhost/runs.h"\n',
    'core/CMakeLists.txt': 'add_library(vell_core STATIC\n  run_requests.cpp)\n'
                           '# target_link_libraries(vell_core PUBLIC vell_shell)\n'
                           '#[[ target_link_libraries(vell_core PUBLIC vell_shell) ]]\n'
                           'target_link_libraries(vell_core PUBLIC\n  vell_common # not vell_shell\n'
                           '  vell_pluginhost)\n'
                           'set(core_links vell_profile "$<$<PLATFORM_ID:Windows>:vell_pluginhost>")\n'
                           'list(APPEND core_links vell_common)\n'
                           'target_link_libraries(vell_core PRIVATE ${core_links} ${CMAKE_DL_LIBS})\n'
                           'target_sources(vell_core PRIVATE tab_table.cpp chrome/chrome_frame.cpp\n'
                           '  "${CMAKE_CURRENT_BINARY_DIR}/embedded_texts.cpp")\n'
                           'target_sources(vell_core PUBLIC FILE_SET HEADERS BASE_DIRS .. FILES browser_core.h)\n',
    'core/chrome/CMakeLists.txt': 'add_library(vell_chrome STATIC chrome_frame.cpp ../browser_core.cpp)\n',
    'shell/main_window.h': '',
    'shell/main_window.cpp': '#include <windows.h>\n#include <shlobj.h>\n#include "core/run_requests.h"\n'
                             '#include "pluginhost/hotkey_windows.h"\n#include "core/api/api_tabs.h"\n'
                             '#include "shell/chrome/painter.h"\n',
    'shell/chrome/painter.cpp': '#include <d2d1_1.h>\n#include "shell/palette.h"\n'
                                '#include "core/chrome/chrome_frame.h"\n',
    'shell/engine/web_view.cpp': '#include "engineapi/engine_entry_points.h"\n#include "core/tab_table.h"\n',
    'shell/CMakeLists.txt': 'add_library(vell_shell STATIC main_window.cpp)\n'
                            'set(shell_links vell_core user32)\n'
                            'target_link_libraries(vell_shell PUBLIC ${shell_links})\n'
                            'target_sources(vell_shell PRIVATE chrome/painter.cpp)\n',
    'standin/model/document.h': '#include "common/text.h"\n',
    'standin/webkit/page.cpp': '#include <windows.h>\n#include "bundle/rules.h"\n#include "profile/store.h"\n'
                               '#include "standin/model/document.h"\n',
    'pages/market/market.css': '',
    'tests/core/fakes.cpp': '#include "standin/webkit/page.h"\n#include "shell/main_window.h"\n'
                            '#include <windows.h>\n#include <gtest/gtest.h>\n#include <sqlite3.h>\n',
    'fuzz/json_fuzz.cpp': '#include <rapidjson/reader.h>\n#include <cstdint>\n',
    'tests/core/CMakeLists.txt': 'vell_gtest(core_tests SOURCES fakes.cpp LIBS vell_shell)\n'
                                 'target_link_libraries(core_tests PRIVATE vell_shell)\n',
    'bench/core_bench.cpp': '#include "core/tab_table.h"\n#include "tests/core/fakes.h"\n',
}

CORE_USES = 'core uses only common, core/chrome, pluginapi, pluginhost, profile, profile/sitedata and profile/userscripts'
UNREAD_VARIABLE = 'a linked variable is set() in this folder or above, or allowed by the layer table'


def only_in_platform_files(unit):
    return f'{unit} includes platform headers only in files named *_windows.* or *_posix.*'


def include(relative, line, rule):
    """A planted include: reported on its own line, shown as written."""
    return relative, line, 0, line.strip(), rule


def link(relative, text, line_of_library, target, library, rule):
    """A planted link call: reported on the line that names the library
    (shown as written, with what it names when that differs)."""
    return relative, text, line_of_library, f'target_link_libraries({target} ... {library})', rule


def source(relative, text, line_of_file, command, target, file, rule):
    """A planted source of a target: reported on the line that names the
    file (shown as written)."""
    return relative, text, line_of_file, f'{command}({target} ... {file})', rule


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
    include('core/run_requests.cpp', '#include <WINDOWS.H>', 'core includes no platform header'),
    include('core/run_requests.cpp', '#include <shlobj.h>', 'core includes no platform header'),
    include('core/run_requests.cpp', '#include <winuser.h>', 'core includes no platform header'),
    include('core/run_requests.cpp', '#include <d2d1_3.h>', 'core includes no platform header'),
    include('core/run_requests.cpp', '#include <processthreadsapi.h>', 'core includes no platform header'),
    include('core/run_requests.cpp', '#include "pluginhost/hotkey_windows.h"', 'core includes no platform header'),
    include('core/tab_windows.cpp', '#include <windows.h>', 'core includes no platform header'),
    include('core/chrome/chrome_frame.cpp', '#include <dwrite.h>', 'core/chrome includes no platform header'),
    include('pluginapi/dispatcher.cpp', '#include "windows.h"', 'pluginapi includes no platform header'),
    include('luasandbox/lua_arena.h', '#include <windows.h>', 'luasandbox includes no platform header'),
    include('common/clock.cpp', '#include <windows.h>', only_in_platform_files('common')),
    include('common/clock.cpp', '#include <bcrypt.h>', only_in_platform_files('common')),
    include('profile/store.h', '#include <windows.h>', only_in_platform_files('profile')),
    include('profile/userscripts/runner.cpp', '#include <psapi.h>',
            only_in_platform_files('profile/userscripts')),
    include('pluginhost/runs.h', '#include "hotkey_windows.h"',
            only_in_platform_files('pluginhost')),
    include('standin/model/document.h', '#include <winhttp.h>',
            only_in_platform_files('standin/model')),
    include('fuzz/json_fuzz.cpp', '#include <windows.h>', 'fuzz includes no platform header'),
    # A platform header is known by what it is not: neither the standard
    # library's nor an outside library's.
    include('core/run_requests.cpp', '#include <winnls.h>', 'core includes no platform header'),
    include('core/chrome/chrome_frame.cpp', '#include <timezoneapi.h>', 'core/chrome includes no platform header'),
    include('core/run_requests.cpp', '#include <unistd.h>', 'core includes no platform header'),
    include('pluginapi/dispatcher.cpp', '#include "winnls.h"', 'pluginapi includes no platform header'),
    include('common/clock.cpp', '#include <winnls.h>', only_in_platform_files('common')),
    include('common/clock.cpp', '#include <sys/stat.h>', only_in_platform_files('common')),
    include('luasandbox/lua_arena.cpp', '#include <io.h>', 'luasandbox includes no platform header'),
    include('core/run_requests.cpp', '#include <sqlite3.h>', 'core includes no outside library'),
    include('shell/main_window.cpp', '#include <rapidjson/reader.h>', 'shell includes no outside library'),
    include('profile/store.h', '#include <sodium.h>', 'profile includes only the outside library sqlite3'),
    include('luasandbox/lua_arena.h', '#include <gtest/gtest.h>',
            'luasandbox includes only the outside libraries lua and sanitizer'),
    link('core/CMakeLists.txt', 'target_link_libraries(vell_core\n  PRIVATE\n    vell_common\n    vell_shell)', 3,
         'vell_core', 'vell_shell', CORE_USES),
    link('pluginhost/CMakeLists.txt', 'target_link_libraries(vell_pluginhost PUBLIC vell_core)', 0,
         'vell_pluginhost', 'vell_core', 'pluginhost uses only common'),
    link('shell/CMakeLists.txt', 'target_link_libraries(vell_shell PRIVATE\n  core_tests)', 1,
         'vell_shell', 'core_tests', 'no product folder uses tests'),
    link('core/CMakeLists.txt', 'TARGET_LINK_LIBRARIES(vell_core PRIVATE "vell_shell")', 0,
         'vell_core', 'vell_shell', CORE_USES),
    # A library named through a variable: what its set() calls give it, or
    # refused when the check cannot read it.
    link('core/CMakeLists.txt', 'set(ui_links vell_common)\nlist(APPEND ui_links vell_shell)\n'
         'target_link_libraries(vell_core PRIVATE ${ui_links})', 2, 'vell_core', '${ui_links} = vell_shell', CORE_USES),
    link('core/CMakeLists.txt', 'set(ui shell)\ntarget_link_libraries(vell_core PRIVATE vell_${ui})', 1,
         'vell_core', 'vell_${ui} = vell_shell', CORE_USES),
    link('pluginhost/CMakeLists.txt', 'target_link_libraries(vell_pluginhost PRIVATE ${SOME_LIBS})', 0,
         'vell_pluginhost', '${SOME_LIBS}', UNREAD_VARIABLE),
    link('core/CMakeLists.txt', 'target_link_libraries(vell_core PRIVATE ${shell_links})', 0,
         'vell_core', '${shell_links}', UNREAD_VARIABLE),
    link('core/CMakeLists.txt', 'target_link_libraries(vell_core PRIVATE $ENV{VELL_LIBS})', 0,
         'vell_core', '$ENV{VELL_LIBS}', UNREAD_VARIABLE),
    link('core/CMakeLists.txt', 'set(more_links ${SOME_LIBS} vell_common)\ntarget_link_libraries(vell_core PRIVATE\n'
         '  ${more_links})', 2, 'vell_core', '${more_links}', UNREAD_VARIABLE),
    link('core/CMakeLists.txt', 'target_link_libraries(vell_core PRIVATE $<$<PLATFORM_ID:Windows>:vell_shell>)', 0,
         'vell_core', '$<$<PLATFORM_ID:Windows>:vell_shell> = vell_shell', CORE_USES),
    # A target's sources sit in its folder or one its row uses.
    source('core/CMakeLists.txt', 'target_sources(vell_core PRIVATE ../shell/palette.cpp)', 0,
           'target_sources', 'vell_core', '../shell/palette.cpp', CORE_USES),
    source('core/CMakeLists.txt', 'target_sources(vell_core PRIVATE\n  "${CMAKE_SOURCE_DIR}/shell/palette.cpp")', 1,
           'target_sources', 'vell_core', '${CMAKE_SOURCE_DIR}/shell/palette.cpp', CORE_USES),
    source('core/CMakeLists.txt', 'target_sources(vell_core PUBLIC FILE_SET HEADERS BASE_DIRS .. FILES\n'
           '  ../shell/main_window.h)', 1, 'target_sources', 'vell_core', '../shell/main_window.h', CORE_USES),
    source('core/CMakeLists.txt', 'add_library(vell_core_extra STATIC tab_table.cpp\n  ../shell/palette.cpp)', 1,
           'add_library', 'vell_core_extra', '../shell/palette.cpp', CORE_USES),
    source('core/CMakeLists.txt', 'add_library(vell_core_extra STATIC ../shell/palette.cpp)', 0,
           'add_library', 'vell_core_extra', '../shell/palette.cpp', CORE_USES),
    source('core/chrome/CMakeLists.txt', 'target_sources(vell_chrome PRIVATE ../api/api_tabs.cpp)', 0,
           'target_sources', 'vell_chrome', '../api/api_tabs.cpp',
           'core/chrome uses only common, core, pluginhost and profile'),
    source('pluginapi/CMakeLists.txt', 'target_sources(vell_pluginapi PRIVATE ../tests/core/fakes.cpp)', 0,
           'target_sources', 'vell_pluginapi', '../tests/core/fakes.cpp', 'no product folder uses tests'),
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
