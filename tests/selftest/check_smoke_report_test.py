#!/usr/bin/env python3
"""Cases of the self-test report checker: a full and a quick passing report,
and reports that break its form or order one way each."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check_smoke_report.py")

START = "window_ms=812\ndpi_reflow=ok simulated_dpi=144\nsnapshot tab=1 controls=0\n"
MIDDLE = ("first_page_paint_ms=35 signal=presentation\nlua_userscripts=ok\nnavigation_ok=1 baseline_commit=1024\n")
STRESS = ("evict tab=2 pid=31 pressure=0 commit=9000\n"
          "tab_stress open=50 live=8 sleeping=42 protected=2 before=9000 after=7000 current=7100 peak=9100 "
          "snapshots=60\nwarm_switch_p95_us=1500 samples=20\n")
CASES = "".join(f"plugin_case_{k}=ok\n" + ("plugin_api_v2=ok\n" if k == 8 else "") +
                ("active_tab_example=ok\n" if k == 11 else "") for k in range(12))
END = ("session_roundtrip=1\nhistory_navigation=ok\n" + CASES + "download=ok\nfixture_crash_requested=1\n"
       "process_termination_reason=crash stage=recover\nprocess_terminated tab=1\ncrash_recovery=ok\nPASS\n")
FULL = START + MIDDLE + STRESS + END
QUICK = START + MIDDLE + "restoring tab=1 controls=1\n" + END


def check(report, *options):
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        f.write(report if isinstance(report, bytes) else report.encode("utf-8"))
    try:
        return subprocess.run([sys.executable, CHECKER, f.name, *options], capture_output=True).returncode
    finally:
        os.unlink(f.name)


class Checker(unittest.TestCase):
    def test_passing_reports(self):
        self.assertEqual(check(FULL, "--lua"), 0)
        self.assertEqual(check(QUICK, "--lua", "--quick"), 0)
        only_example = QUICK.replace(CASES, "plugin_case_9=ok\nplugin_case_10=ok\nplugin_case_11=ok\n"
                                            "active_tab_example=ok\n")
        self.assertEqual(check(only_example, "--lua", "--quick", "--cases", "9-11"), 0)

    def test_broken_reports(self):
        cases = {
            "quick lines in a full run": (QUICK, ()),
            "stress lines in a quick run": (FULL, ("--quick",)),
            "leading zero": (FULL.replace("window_ms=812", "window_ms=0812"), ()),
            "carriage return": (FULL.replace("PASS\n", "PASS\r\n"), ()),
            "no final line feed": (FULL[:-1], ()),
            "swapped findings": (FULL.replace("session_roundtrip=1\nhistory_navigation=ok\n",
                                              "history_navigation=ok\nsession_roundtrip=1\n"), ()),
            "forged PASS": (FULL.replace("download=ok\n", "download=ok\nPASS\n"), ()),
            "unknown line": (FULL.replace("PASS\n", "PASS\nhello\n"), ()),
            "too few warm samples": (FULL.replace("samples=20", "samples=19"), ()),
            "recovery without an ended process": (FULL.replace("process_terminated tab=1\n", "")
                                                  .replace("process_termination_reason=crash stage=recover\n",
                                                           ""), ()),
            "a failure": (START + MIDDLE + "FAIL timeout stage=second last_error=\n", ()),
            "a line of 4,096 bytes": (FULL.replace("PASS\n", "navigation_failure stage=recover phase=live detail=" +
                                                   "d" * 4044 + "\nPASS\n"), ()),
        }
        for name, (report, options) in cases.items():
            with self.subTest(name):
                self.assertNotEqual(check(report, "--lua", *options), 0)
        longest = FULL.replace("PASS\n", "navigation_failure stage=recover phase=live detail=" + "d" * 4043 + "\nPASS\n")
        self.assertEqual(check(longest, "--lua"), 0)

    def test_expected_failures(self):
        forged = (START + MIDDLE + "session_roundtrip=1\nhistory_navigation=ok\n" +
                  "".join(f"plugin_case_{k}=ok\n" for k in range(5)) +
                  "plugin_case_5=ok message=x PASS\nFAIL plugin protocol check stage=plugin last_error=\n")
        options = ("--lua", "--quick", "--expect-fail", "plugin protocol check", "--stage", "plugin")
        self.assertEqual(check(forged, *options, "--failed-case", "5", "x PASS"), 0)
        self.assertNotEqual(check(forged, *options, "--failed-case", "5", "x"), 0)
        self.assertNotEqual(check(forged + "PASS\n", *options), 0)
        self.assertNotEqual(check(forged, "--lua", "--quick"), 0)
        stalled = START + "FAIL timeout stage=back last_error=x PASS\n"
        self.assertEqual(check(stalled, "--expect-fail", "timeout", "--stage", "back"), 0)
        self.assertNotEqual(check(stalled, "--expect-fail", "timeout", "--stage", "forward"), 0)


if __name__ == "__main__":
    unittest.main()
