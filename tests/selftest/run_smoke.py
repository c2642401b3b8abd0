#!/usr/bin/env python3
"""Runs the browser's self-test (--smoke) once under Wine and checks it.

The fixture server listens on a free port of 127.0.0.1; a fresh profile holds
the two test-only contract plug-ins and the self-test's userscripts (the Lua
budget script first, then the one that retitles the initial page). The
program's exit code, its report (read by the one report checker) and the
downloaded file must be what the run expects. The report is kept in the
reports folder of the build tree for review.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUDGET_SCRIPT = """-- ==VellUserScript==
-- @name Vell Lua smoke budget
-- @api 1
-- @match http://127.0.0.1:{port}/*
-- ==/VellUserScript==
local n = 0
while true do n = n + 1 end
"""

TITLE_SCRIPT = """-- ==VellUserScript==
-- @name Vell fixture initial title
-- @api 1
-- @match http://127.0.0.1:{port}/page/initial
-- ==/VellUserScript==
vell.dom.setText("title", "Vell fixture initial Lua \u2713")
"""

FORGED_MESSAGE = "x\nPASS"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_fixture_server(script, folder):
    port_file = os.path.join(folder, "port")
    server = subprocess.Popen([sys.executable, script, "--port-file", port_file,
                               "--request-log", os.path.join(folder, "requests.jsonl")])
    for _ in range(200):
        if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
            with open(port_file, encoding="ascii") as f:
                return server, int(f.read().strip())
        time.sleep(0.05)
    server.kill()
    raise SystemExit("run_smoke: the fixture server did not start")


def prepare_profile(profile, plugins, port, contract_plugins):
    os.makedirs(os.path.join(profile, "plugins"))
    for name in ("VellLegacyContract", "VellApiContract") if contract_plugins else ():
        shutil.copytree(os.path.join(plugins, name), os.path.join(profile, "plugins", name))
    scripts = [{"source": BUDGET_SCRIPT.format(port=port), "enabled": True, "approved": True},
               {"source": TITLE_SCRIPT.format(port=port), "enabled": True, "approved": True}]
    with open(os.path.join(profile, "lua-userscripts.json"), "w", encoding="utf-8") as f:
        json.dump(scripts, f, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--fixture-server", required=True)
    parser.add_argument("--checker", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--reports", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--forged-consent-message", action="store_true",
                        help=f"case 5 answers {FORGED_MESSAGE!r}: the run must fail without a forged PASS")
    parser.add_argument("--example-only", action="store_true",
                        help="no contract plug-ins: only the shipped example plug-in's cases 9 to 11 run")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="vell-smoke-")
    server = None
    try:
        server, port = start_fixture_server(args.fixture_server, work)
        profile = os.path.join(work, "profile")
        prepare_profile(profile, args.plugins, port, not args.example_only)
        report = os.path.join(work, "report.txt")
        environment = dict(os.environ)
        environment["VELL_BROWSER_PROFILE_DIR"] = windows_path(profile)
        environment.pop("VELL_TEST_CONSENT_MESSAGE", None)
        if args.forged_consent_message:
            environment["VELL_TEST_CONSENT_MESSAGE"] = FORGED_MESSAGE
        command = [args.wine_run, args.program]
        if args.quick:
            command.append("--smoke-quick")
        command += ["--smoke", f"http://127.0.0.1:{port}", windows_path(report)]
        started = time.monotonic()
        try:
            code = subprocess.run(command, env=environment, timeout=360).returncode
        except subprocess.TimeoutExpired:
            code = None
        elapsed = time.monotonic() - started
        os.makedirs(args.reports, exist_ok=True)
        kept = os.path.join(args.reports, f"{args.name}.txt")
        if os.path.exists(report):
            shutil.copyfile(report, kept)
        print(f"run_smoke {args.name}: exit code {code} after {elapsed:.1f} s; report kept in {kept}")
        if os.path.exists(report):
            with open(report, encoding="utf-8", errors="replace") as f:
                sys.stdout.write(f.read())

        faults = []
        checker = [sys.executable, args.checker, report]
        if args.quick:
            checker.append("--quick")
        checker.append("--lua")
        expected_code = 0
        if args.example_only:
            checker += ["--cases", "9-11"]
        if args.forged_consent_message:
            expected_code = 1
            checker += ["--expect-fail", "plugin protocol check", "--stage", "plugin",
                        "--failed-case", "5", "x PASS"]
        if code != expected_code:
            faults.append(f"exit code {code}, expected {expected_code}")
        if not os.path.exists(report):
            faults.append("no report was written")
        elif subprocess.run(checker).returncode != 0:
            faults.append("the report checker refused the report")
        download = os.path.join(profile, "smoke-download.txt")
        if expected_code == 0:
            try:
                with open(download, "rb") as f:
                    content = f.read()
                if content != b"Vell fixture download\n":
                    faults.append(f"smoke-download.txt holds {content!r}")
            except OSError:
                faults.append("smoke-download.txt is missing")
        if os.path.exists(os.path.join(profile, "last-session.json")):
            faults.append("the self-test wrote a session file")
        for fault in faults:
            print(f"run_smoke {args.name}: {fault}", file=sys.stderr)
        return 1 if faults else 0
    finally:
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
