#!/usr/bin/env python3
"""Checks a self-test report (--smoke) for its form and order.

Every line must be one of the report's line forms, end with a line feed
alone, and stay within 4,095 bytes; numbers are decimal without leading
zeros. The findings come in their fixed order, with the diagnostic lines
(snapshots, evictions, restores, navigation failures, ended processes)
allowed anywhere after the start lines. A passing run ends in PASS; with
--expect-fail the run ends in that FAIL line and holds no PASS.

Exit code 0 when the report passes, 1 with one message per fault otherwise.
"""
import argparse
import re
import sys

NUMBER = r"(?:0|[1-9][0-9]*)"
FREE = r"[^\x00-\x1f\x7f]*"  # shown text: no control characters survive
STAGES = ("first|second|load_tabs|settle|warm_prepare|warm|restore|back|forward|plugin|download|crash|recover")
RESULT_WORDS = "pending|failed|timed_out|crashed|ok"
MAX_LINE_BYTES = 4095

FINDINGS = {
    "window": rf"window_ms={NUMBER}",
    "dpi": rf"dpi_reflow=ok simulated_dpi={NUMBER}",
    "paint": rf"first_page_paint_ms={NUMBER} signal=(?:layout|presentation|unknown)",
    "lua": r"lua_userscripts=ok",
    "navigation": rf"navigation_ok=1 baseline_commit={NUMBER}",
    "stress": (rf"tab_stress open=50 live={NUMBER} sleeping={NUMBER} protected={NUMBER} before={NUMBER} "
               rf"after={NUMBER} current={NUMBER} peak={NUMBER} snapshots={NUMBER}"),
    "warm": rf"warm_switch_p95_us={NUMBER} samples=20",
    "roundtrip": r"session_roundtrip=1",
    "history": r"history_navigation=ok",
    "case_ok": r"plugin_case_(?P<case>0|[1-9][0-9]*)=ok",
    "api_v2": r"plugin_api_v2=ok",
    "example": r"active_tab_example=ok",
    "download": r"download=ok",
    "crash": r"fixture_crash_requested=1",
    "recovery": r"crash_recovery=ok",
    "pass": r"PASS",
}

DIAGNOSTICS = {
    "snapshot": rf"snapshot tab=1 controls={NUMBER}",
    "evict": rf"evict tab={NUMBER} pid={NUMBER} pressure=[01] commit={NUMBER}",
    "restoring": rf"restoring tab=1 controls={NUMBER}",
    "fallback": r"session_fallback tab=1",
    "navigation_failure": rf"navigation_failure stage=(?:{STAGES}) phase=[a-z]+ detail={FREE}",
    "termination_reason": rf"process_termination_reason=[^ \x00-\x1f\x7f]* stage=(?:{STAGES})",
    "terminated": rf"process_terminated tab={NUMBER}",
}

CASE_FAILED = rf"plugin_case_(?P<case>0|[1-9][0-9]*)=(?P<word>{RESULT_WORDS}) message=(?P<message>{FREE})"
FAIL_LINE = rf"FAIL (?P<reason>[^\x00-\x1f\x7f]+?) stage=(?P<stage>{STAGES}) last_error=(?P<error>{FREE})"
START_FAILURES = (r"FAIL DPI relayout", rf"FAIL engine: {FREE}")


def expected_sequence(args):
    """The findings of a passing run, in order, as (kind, case) pairs."""
    sequence = [("window", None), ("dpi", None), ("paint", None)]
    if args.lua:
        sequence.append(("lua", None))
    sequence.append(("navigation", None))
    if not args.quick:
        sequence += [("stress", None), ("warm", None)]
    sequence += [("roundtrip", None), ("history", None)]
    for case in args.cases:
        sequence.append(("case_ok", case))
        if case == 8:
            sequence.append(("api_v2", None))
        if case == 11:
            sequence.append(("example", None))
    sequence += [("download", None), ("crash", None), ("recovery", None), ("pass", None)]
    return sequence


def parse_cases(text):
    if "-" in text:
        first, last = (int(part) for part in text.split("-", 1))
        return list(range(first, last + 1))
    return [int(part) for part in text.split(",") if part]


def classify(line):
    for kind, pattern in FINDINGS.items():
        match = re.fullmatch(pattern, line)
        if match:
            return kind, match
    for kind, pattern in DIAGNOSTICS.items():
        if re.fullmatch(pattern, line):
            return "diagnostic:" + kind, None
    match = re.fullmatch(CASE_FAILED, line)
    if match:
        return "case_failed", match
    match = re.fullmatch(FAIL_LINE, line)
    if match:
        return "fail", match
    for pattern in START_FAILURES:
        if re.fullmatch(pattern, line):
            return "start_fail", None
    return None, None


def split_lines(data, faults):
    if not data:
        faults.append("the report is empty")
        return []
    if not data.endswith(b"\n"):
        faults.append("the last line has no line feed")
    lines = []
    for number, raw in enumerate(data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n"), 1):
        if len(raw) + 1 > MAX_LINE_BYTES:
            faults.append(f"line {number}: {len(raw) + 1} bytes with its line feed")
        if raw.endswith(b"\r"):
            faults.append(f"line {number}: carriage return before the line feed")
        try:
            lines.append(raw.decode("utf-8"))
        except UnicodeDecodeError:
            faults.append(f"line {number}: not UTF-8")
            lines.append(raw.decode("utf-8", "replace"))
    return lines


def check(data, args):
    faults = []
    lines = split_lines(data, faults)
    sequence = expected_sequence(args)
    position = 0
    ended = None
    crash_requested = False
    terminated_after_crash = False
    for number, line in enumerate(lines, 1):
        kind, match = classify(line)
        if kind is None:
            faults.append(f"line {number}: not a report line: {line!r}")
            continue
        if ended is not None:
            faults.append(f"line {number}: after the final line: {line!r}")
            continue
        if kind.startswith("diagnostic:"):
            if position < 2:
                faults.append(f"line {number}: {kind[11:]} before the start lines")
            if kind == "diagnostic:terminated" and crash_requested:
                terminated_after_crash = True
            continue
        if kind in ("fail", "start_fail"):
            ended = (kind, match, line)
            continue
        if kind == "case_failed":
            ended_case = (int(match.group("case")), match.group("word"), match.group("message"))
            if not args.failed_case or ended_case[0] != args.failed_case[0]:
                faults.append(f"line {number}: unexpected case failure: {line!r}")
            args.seen_failed_case = ended_case
            continue
        case = int(match.group("case")) if kind == "case_ok" else None
        if position >= len(sequence) or sequence[position] != (kind, case):
            want = sequence[position] if position < len(sequence) else ("nothing", None)
            faults.append(f"line {number}: {line!r} where {want[0]}{'' if want[1] is None else ' ' + str(want[1])}"
                          " was due")
            continue
        position += 1
        if kind == "crash":
            crash_requested = True
        if kind == "recovery" and not terminated_after_crash:
            faults.append(f"line {number}: crash recovery without an ended web process after the crash request")
    if args.expect_fail is None:
        if ended is not None:
            faults.append(f"the run failed: {ended[2]!r}")
        elif position < len(sequence):
            faults.append(f"the report ends before {sequence[position][0]}")
    else:
        if ended is None or ended[0] != "fail":
            faults.append("no FAIL line ends the report")
        else:
            reason, stage = ended[1].group("reason"), ended[1].group("stage")
            if reason != args.expect_fail:
                faults.append(f"FAIL reason {reason!r}, expected {args.expect_fail!r}")
            if args.stage and stage != args.stage:
                faults.append(f"FAIL stage {stage!r}, expected {args.stage!r}")
        if args.failed_case:
            seen = getattr(args, "seen_failed_case", None)
            if seen is None:
                faults.append(f"no failure line of case {args.failed_case[0]}")
            elif (seen[0], seen[2]) != (args.failed_case[0], args.failed_case[1]):
                faults.append(f"case failure {seen!r}, expected case {args.failed_case[0]} message "
                              f"{args.failed_case[1]!r}")
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("report")
    parser.add_argument("--quick", action="store_true", help="a --smoke-quick run: no tab stress or warm lines")
    parser.add_argument("--lua", action="store_true", help="the Lua budget userscript was installed")
    parser.add_argument("--cases", type=parse_cases, default=list(range(12)),
                        help="the plug-in cases that ran, e.g. 0-11 or 9-11")
    parser.add_argument("--expect-fail", metavar="REASON", help="the run must end in FAIL with this reason")
    parser.add_argument("--stage", help="with --expect-fail: the stage of the FAIL line")
    parser.add_argument("--failed-case", nargs=2, metavar=("CASE", "MESSAGE"),
                        help="with --expect-fail: the failure line of this case and its shown message")
    args = parser.parse_args(argv)
    if args.failed_case:
        args.failed_case = (int(args.failed_case[0]), args.failed_case[1])
    with open(args.report, "rb") as report:
        data = report.read()
    faults = check(data, args)
    for fault in faults:
        print(f"{args.report}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
