#!/usr/bin/env python3
# run_bench.py - times kvlib against GNU ar and llvm-ar on the same archives.
"""Benchmark kvlib against GNU ar and llvm-ar.

For each corpus (N small objects, and the big members) every operation is run
`--runs` times per tool, the tools taking turns run by run, and the median,
minimum and maximum wall time, each peer's ratio to kvlib and the peak
resident memory are reported, together with a floor (cat of the member files,
cp of the archive) that no archiver can beat by much. Every run of an
operation that changes an archive starts from a fresh copy of the same
starting archive; copying it is not timed. Unless --no-check is given, the
result of each tool's first run is read back and compared with what the
operation should give, so a fast wrong answer cannot pass unnoticed.

This is a benchmark, not a test: it asserts nothing about times.
"""

import argparse
import datetime
import os
import platform
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep __pycache__ out of the source tree
import make_corpus  # noqa: E402

TOOL_LABEL = {"kvlib": "kvlib", "gnu": "GNU ar", "llvm": "llvm-ar"}
PEERS = ["gnu", "llvm"]
# Member dates of the starting archives: older than any file, so that the
# update operations (option u) find every file newer once the files are touched.
OLD_TIME = 1577836800  # 2020-01-01

# kvlib's goals: median time at most this fraction of the faster peer's, and
# at most this multiple of the floor for creation and the rewrites.
GOAL_TIME_FRACTION = 0.7
GOAL_FLOOR_MULTIPLE = 2.0


# ---------------------------------------------------------------- archives read back

def read_archive(path):
    """Members [(name, size)] and symbol count of the archive at `path`.

    Understands the GNU/POSIX layout ("/" index, "//" name table, "/offset"
    names), which all three tools write here. Raises ValueError on anything else.
    """
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"!<arch>\n":
        raise ValueError("no archive magic")
    pos, names, members, symbols = 8, b"", [], None
    while pos < len(data):
        header = data[pos:pos + 60]
        if len(header) < 60 or header[58:60] != b"`\n":
            raise ValueError(f"bad member header at offset {pos}")
        raw = header[:16].decode("ascii", "replace").rstrip(" ")
        size = int(header[48:58])
        body = data[pos + 60:pos + 60 + size]
        if raw == "/":
            symbols = struct.unpack(">I", body[:4])[0]
        elif raw == "//":
            names = body
        elif raw.startswith("/") and raw[1:].isdigit():
            offset = int(raw[1:])
            end = names.index(b"\n", offset)
            members.append((names[offset:end].decode().rstrip("/"), size))
        else:
            members.append((raw[:-1] if raw.endswith("/") else raw, size))
        pos += 60 + size + (size & 1)
    return members, symbols


# ---------------------------------------------------------------- running one command

class Failure(Exception):
    pass


def run_timed(argv, cwd, stdout_path, timeout):
    """Runs argv; returns (seconds, peak RSS in KB). Raises Failure on a bad exit or timeout.

    The peak RSS comes from /usr/bin/time: Linux counts the memory a process
    had before exec into its peak, so a tool forked straight from this Python
    process would never show less than Python's own size. Without
    /usr/bin/time the peak falls back to wait4 and carries that floor.
    """
    err_path = os.path.join(BENCH.work, "stderr.txt")
    rss_path = os.path.join(BENCH.work, "rss.txt")
    wrapper = ["/usr/bin/time", "-f", "%M", "-o", rss_path] if BENCH.gnu_time else []
    with open(stdout_path or os.devnull, "wb") as out, open(err_path, "wb") as err:
        started = time.perf_counter()
        proc = subprocess.Popen(wrapper + argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, start_new_session=True)
        # A blocking wait4 gives the exact end time; the timer only ends a hung
        # run, together with the tool under /usr/bin/time (same process group).
        timer = threading.Timer(timeout, os.killpg, (proc.pid, signal.SIGKILL))
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - started
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if elapsed >= timeout:
        raise Failure(f"timed out after {timeout:g} s")
    if proc.returncode != 0:
        with open(err_path, "rb") as f:
            text = f.read(600).decode("utf-8", "replace").strip()
        raise Failure(f"exit status {proc.returncode}: {text}")
    if not wrapper:
        return elapsed, usage.ru_maxrss
    with open(rss_path, encoding="ascii") as f:
        return elapsed, int(f.read().split()[-1])


def run_untimed(argv, cwd):
    result = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"run_bench: {' '.join(argv[:4])} ... failed: {result.stderr.decode()[:600]}")


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


# ---------------------------------------------------------------- corpora and operations

class Corpus:
    """A directory of member files, the names in archive order, and the starting archives."""

    def __init__(self, label, directory):
        self.label = label
        self.objs = os.path.join(directory, "objs")
        self.names = make_corpus.read_members(directory)
        self.sizes = {n: os.path.getsize(os.path.join(self.objs, n)) for n in self.names}
        self.total = sum(self.sizes.values())
        self.work = os.path.join(BENCH.work, label)
        self.bases = {}
        self.symbols = {}

    def set_times(self, when):
        for n in self.names:
            os.utime(os.path.join(self.objs, n), (when, when))

    def make_bases(self, start):
        """Builds each tool's starting archive (untimed) and checks it."""
        fresh_dir(self.work)
        self.set_times(OLD_TIME)
        makers = [start] if start != "own" else list(TOOL_LABEL)
        for tool in makers:
            path = os.path.join(self.work, f"base-{tool}.a")
            run_untimed(create_argv(tool, path, self.names), self.objs)
            problem = self.compare(path, [(n, self.sizes[n]) for n in self.names])
            if problem:
                sys.exit(f"run_bench: the starting archive made by {TOOL_LABEL[tool]} is wrong: {problem}")
            self.symbols[tool] = read_archive(path)[1]
        for tool in TOOL_LABEL:
            self.bases[tool] = os.path.join(self.work, f"base-{tool if start == 'own' else start}.a")

    def compare(self, path, expected):
        """None when the archive at `path` holds exactly `expected` [(name, size)], else the difference."""
        try:
            members, symbols = read_archive(path)
        except (OSError, ValueError) as e:
            return f"cannot read {path}: {e}"
        if symbols is None:
            return "no symbol index"
        if members != expected:
            for k, (got, want) in enumerate(zip(members, expected)):
                if got != want:
                    return f"member {k} is {got}, expected {want}"
            return f"{len(members)} members, expected {len(expected)}"
        return None


def create_argv(tool, archive, names):
    if tool == "kvlib":
        return [BENCH.kvlib, "aq", archive, *names]
    if tool == "gnu":
        return ["ar", "rcs", archive, *names]
    return ["llvm-ar", "--format=gnu", "rcs", archive, *names]


class Operation:
    """One benchmarked operation: how each tool runs it, its floor, and how its result is checked."""

    def __init__(self, key, title, kind, floor, short):
        self.key, self.title, self.kind, self.floor, self.short = key, title, kind, floor, short

    @property
    def floor_goal(self):
        """Whether kvlib's time is held against the floor: creation and the rewrites."""
        return self.floor is not None and self.kind != "extract"

    def plan(self, corpus, tool):
        """(prepare, argv, cwd, stdout_path, check) for one run of `tool` ('floor' for the floor)."""
        c = corpus
        archive = os.path.join(c.work, f"{tool}.a")
        base = c.bases.get(tool, c.bases["kvlib"])
        names = c.names
        all_members = [(n, c.sizes[n]) for n in names]

        def copy_base():
            shutil.copyfile(base, archive)

        def remove_archive():
            if os.path.exists(archive):
                os.remove(archive)

        if self.kind == "create":
            if tool == "floor":
                out = os.path.join(c.work, "floor.out")
                return remove_archive, ["cat", *names], c.objs, out, None
            return (remove_archive, create_argv(tool, archive, names), c.objs, None,
                    lambda: c.compare(archive, all_members))

        if self.kind == "toc":
            argv = {"kvlib": [BENCH.kvlib, "tq", base], "gnu": ["ar", "t", base],
                    "llvm": ["llvm-ar", "t", base]}[tool]
            return None, argv, c.work, None, lambda: check_toc(argv, c)

        if self.kind == "extract":
            target = os.path.join(c.work, f"x-{tool}")
            if tool == "floor":
                argv = ["cp", "-t", target, *names]
                return lambda: fresh_dir(target), argv, c.objs, None, None
            argv = {"kvlib": [BENCH.kvlib, "xq", base], "gnu": ["ar", "x", base],
                    "llvm": ["llvm-ar", "x", base]}[tool]
            return lambda: fresh_dir(target), argv, target, None, lambda: check_extract(target, c)

        if tool == "floor":
            return remove_archive, ["cp", c.bases["kvlib"], archive], c.work, None, None

        if self.kind == "replace-one":
            files = [names[len(names) // 2]]
            expected = all_members
            verbs = {"kvlib": "rq", "gnu": "rs", "llvm": "rs"}
        elif self.kind in ("update", "update-reverse"):
            files = names if self.kind == "update" else names[::-1]
            expected = all_members
            # U keeps real dates, without which the peers ignore u (their default is D).
            verbs = {"kvlib": "ruq", "gnu": "rusU", "llvm": "rusU"}
        elif self.kind == "delete":
            step = len(names) // 10
            files = [names[step // 2 + k * step] for k in range(10)]
            gone = set(files)
            expected = [m for m in all_members if m[0] not in gone]
            verbs = {"kvlib": "dq", "gnu": "ds", "llvm": "ds"}
        else:
            raise ValueError(self.kind)
        argv = {"kvlib": [BENCH.kvlib, verbs["kvlib"], archive, *files],
                "gnu": ["ar", verbs["gnu"], archive, *files],
                "llvm": ["llvm-ar", "--format=gnu", verbs["llvm"], archive, *files]}[tool]
        return copy_base, argv, c.objs, None, lambda: c.compare(archive, expected)


def check_toc(argv, corpus):
    out = subprocess.run(argv, cwd=corpus.work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    listed = {line.split()[-1] for line in out.stdout.decode("utf-8", "replace").splitlines()
              if line.split()}
    missing = [n for n in corpus.names if n not in listed]
    if out.returncode != 0:
        return f"exit status {out.returncode}"
    return f"{len(missing)} members not listed, e.g. {missing[0]}" if missing else None


def check_extract(target, corpus):
    found = {n: os.path.getsize(os.path.join(target, n)) for n in os.listdir(target)}
    if found != corpus.sizes:
        wrong = [n for n in corpus.names if found.get(n) != corpus.sizes[n]]
        return f"{len(found)} files extracted; {len(wrong)} missing or of the wrong size"
    return None


SMALL_OPERATIONS = [
    Operation("create", "create with index", "create", "cat files", "create"),
    Operation("toc", "table of contents", "toc", None, "toc"),
    Operation("extract", "extract all", "extract", "cp files", "extract"),
    Operation("replace-one", "replace one member", "replace-one", "cp archive", "replace one"),
    Operation("update", "replace all newer (u), archive order", "update", "cp archive", "update"),
    Operation("update-reverse", "replace all newer (u), reverse order", "update-reverse", "cp archive",
              "update rev."),
    Operation("delete", "delete 10 members", "delete", "cp archive", "delete 10"),
]
BIG_OPERATION = Operation("create-big", "create from the big members", "create", "cat files",
                          "create big")
ALL_KEYS = [op.key for op in SMALL_OPERATIONS] + [BIG_OPERATION.key]


# ---------------------------------------------------------------- measuring

class Result:
    def __init__(self):
        self.times, self.rss, self.error, self.check = [], [], None, None

    @property
    def ok(self):
        return self.error is None and self.times

    def median(self):
        return statistics.median(self.times) if self.times else None


def measure(op, corpus, runs, timeout, check):
    """Runs `op` on `corpus` `runs` times per tool, the tools taking turns. Returns {tool: Result}."""
    actors = list(TOOL_LABEL) + (["floor"] if op.floor else [])
    results = {a: Result() for a in actors}
    if op.kind.startswith("update"):
        # Newer than every member of the starting archives.
        corpus.set_times(time.time())
    for r in range(runs):
        order = actors[r % len(actors):] + actors[:r % len(actors)]
        for actor in order:
            res = results[actor]
            if res.error:
                continue
            prepare, argv, cwd, stdout_path, checker = op.plan(corpus, actor)
            if prepare:
                prepare()
            try:
                seconds, rss = run_timed(argv, cwd, stdout_path, timeout)
            except Failure as e:
                res.error = str(e)
                print(f"  {op.key}: {actor} failed: {e}", file=sys.stderr)
                continue
            res.times.append(seconds)
            res.rss.append(rss)
            if check and checker and res.check is None:
                res.check = checker() or "ok"
                if res.check != "ok":
                    print(f"  {op.key}: CHECK FAILED for {actor}: {res.check}", file=sys.stderr)
    if op.kind.startswith("update"):
        corpus.set_times(OLD_TIME)
    for a in actors:
        shown = f"{results[a].median():.3f} s" if results[a].ok else results[a].error
        print(f"  {corpus.label} {op.key:15} {a:6} {shown}", file=sys.stderr, flush=True)
    return results


# ---------------------------------------------------------------- reporting

def fmt(x, digits=3):
    return "-" if x is None else f"{x:.{digits}f}"


def table_for(corpus, measured):
    """Markdown rows for one corpus: every operation, every tool, plus its floor."""
    lines = [f"### {corpus.label}: {len(corpus.names)} members, {corpus.total / 1e6:.1f} MB of member files",
             "",
             "| Operation | Tool | Median s | Min s | Max s | Ratio to kvlib | Peak RSS MB | Check |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    for op, results in measured:
        base = results["kvlib"].median() if results["kvlib"].ok else None
        for actor, res in results.items():
            label = TOOL_LABEL.get(actor, f"floor: {op.floor}")
            if not res.ok:
                lines.append(f"| {op.title} | {label} | failed: {res.error} | | | | | |")
                continue
            ratio = res.median() / base if base else None
            lines.append(f"| {op.title} | {label} | {fmt(res.median())} | {fmt(min(res.times))} | "
                         f"{fmt(max(res.times))} | {fmt(ratio, 2)} | {max(res.rss) / 1024:.1f} | "
                         f"{res.check or '-'} |")
    return lines


def goal_rows(corpus, measured):
    """One row per operation: kvlib against the faster peer and the floor (time), and memory."""
    lines = []
    for op, results in measured:
        k = results["kvlib"]
        peers = [results[p] for p in PEERS if results[p].ok]
        if not k.ok or not peers:
            lines.append(f"| {corpus.label} | {op.title} | - | - | - | - | - | - |")
            continue
        best = min(p.median() for p in peers)
        smallest = min(max(p.rss) for p in peers)
        time_ratio = k.median() / best
        rss_ratio = max(k.rss) / smallest
        floor = results.get("floor")
        if floor is not None and floor.ok:
            floor_ratio = k.median() / floor.median()
            floor_cells = (f"{floor_ratio:.2f} | "
                           + (("yes" if floor_ratio <= GOAL_FLOOR_MULTIPLE else "NO")
                              if op.floor_goal else "-"))
        else:
            floor_cells = "- | -"
        lines.append(f"| {corpus.label} | {op.title} | {time_ratio:.2f} | "
                     f"{'yes' if time_ratio <= GOAL_TIME_FRACTION else 'NO'} | {floor_cells} | "
                     f"{rss_ratio:.2f} | {'yes' if rss_ratio <= 1.0 else 'NO'} |")
    return lines


def scaling_rows(all_measured):
    """Growth of each median from the smallest to the largest N, beside the growth of N."""
    small = [(c, m) for c, m in all_measured if c.label.startswith("N")]
    if len(small) < 2:
        return []
    (c1, m1), (c2, m2) = small[0], small[-1]
    factor = len(c2.names) / len(c1.names)
    lines = ["", f"### Growth from {c1.label} to {c2.label} (member count x{factor:g}; linear cost grows x{factor:g})",
             "", "| Operation | kvlib | GNU ar | llvm-ar |", "|---|---:|---:|---:|"]
    for (op, r1), (_, r2) in zip(m1, m2):
        cells = []
        for tool in TOOL_LABEL:
            a, b = r1[tool], r2[tool]
            cells.append(fmt(b.median() / a.median(), 1) if a.ok and b.ok else "-")
        lines.append(f"| {op.title} | " + " | ".join(cells) + " |")
    return lines


# ---------------------------------------------------------------- the chart

CHART_ACTORS = [("kvlib", "kvlib", "#1f77b4"), ("llvm", "llvm-ar", "#ff7f0e"),
                ("gnu", "GNU ar", "#7f7f7f"), ("floor", "floor (cat / cp)", "#2ca02c")]


def svg_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def log_axis(values):
    """Decades (low, high) that hold every positive value."""
    import math
    low = math.floor(math.log10(min(values)))
    high = math.ceil(math.log10(max(values)))
    return low, max(high, low + 1)


def bar_panel(out, top, title, groups, actors, unit, width, reference=None):
    """Draws one panel of grouped bars on a log scale; returns its height.

    groups: [(label, {actor: value or None})]; actors: [(key, label, colour)];
    reference: (value, label) for a dashed line across the panel, or None.
    """
    import math
    height, left, bottom = 230, 64, 48
    plot_w, plot_h = width - left - 16, height - bottom - 28
    values = [v for _, row in groups for v in row.values() if v] + ([reference[0]] if reference else [])
    if not values:
        return 0
    low, high = log_axis(values)
    y0 = top + 28 + plot_h

    def y(v):
        return y0 - (math.log10(v) - low) / (high - low) * plot_h

    group_w = min(plot_w / len(groups), 130.0)
    plot_w = group_w * len(groups)
    out.append(f'<text x="{left}" y="{top + 16}" class="title">{svg_escape(title)}</text>')
    for d in range(low, high + 1):
        yy = y(10 ** d)
        label = f"{10 ** d:g} {unit}"
        out.append(f'<line x1="{left}" y1="{yy:.1f}" x2="{left + plot_w}" y2="{yy:.1f}" class="grid"/>')
        out.append(f'<text x="{left - 6}" y="{yy + 4:.1f}" class="axis" text-anchor="end">{label}</text>')
    bar_w = min(18.0, (group_w - 12) / len(actors))
    for g, (label, row) in enumerate(groups):
        x = left + g * group_w + (group_w - bar_w * len(actors)) / 2
        for a, (key, name, colour) in enumerate(actors):
            v = row.get(key)
            if not v:
                continue
            top_y = y(v)
            out.append(f'<rect x="{x + a * bar_w:.1f}" y="{top_y:.1f}" width="{bar_w - 2:.1f}" '
                       f'height="{max(y0 - top_y, 0.5):.1f}" fill="{colour}">'
                       f'<title>{svg_escape(name)}: {v:.3g} {unit}</title></rect>')
        out.append(f'<text x="{left + (g + 0.5) * group_w:.1f}" y="{y0 + 16:.1f}" class="axis" '
                   f'text-anchor="middle">{svg_escape(label)}</text>')
    out.append(f'<line x1="{left}" y1="{y0:.1f}" x2="{left + plot_w}" y2="{y0:.1f}" class="base"/>')
    if reference:
        yy = y(reference[0])
        out.append(f'<line x1="{left}" y1="{yy:.1f}" x2="{left + plot_w:.1f}" y2="{yy:.1f}" '
                   f'class="reference"/>')
        out.append(f'<text x="{left + 4}" y="{yy - 4:.1f}" class="axis">{svg_escape(reference[1])}</text>')
    return height


def chart_svg(all_measured):
    """The report's chart as SVG text: one panel per corpus with a group of bars per
    operation (kvlib, llvm-ar, GNU ar, floor; median wall time, log scale), and one of
    the growth of each tool's median from the smallest to the largest member count."""
    width = 960
    out = []
    top = 36
    for corpus, measured in all_measured:
        groups = [(op.short, {a: (r.median() if r.ok else None) for a, r in results.items()})
                  for op, results in measured]
        top += bar_panel(out, top, f"{corpus.label}: {len(corpus.names)} members, "
                         f"{corpus.total / 1e6:.1f} MB (median wall time, log scale)",
                         groups, CHART_ACTORS, "s", width)
    small = [(c, m) for c, m in all_measured if c.label.startswith("N")]
    if len(small) >= 2:
        (c1, m1), (c2, m2) = small[0], small[-1]
        factor = len(c2.names) / len(c1.names)
        groups = []
        for (op, r1), (_, r2) in zip(m1, m2):
            groups.append((op.short, {t: (r2[t].median() / r1[t].median() if r1[t].ok and r2[t].ok
                                          else None) for t in TOOL_LABEL}))
        actors = [a for a in CHART_ACTORS if a[0] != "floor"]
        top += bar_panel(out, top, f"growth of the median from {c1.label} to {c2.label} "
                         f"(x{factor:g} members; log scale)", groups, actors, "x", width,
                         (factor, f"linear (x{factor:g})"))
    legend = []
    for i, (_, name, colour) in enumerate(CHART_ACTORS):
        legend.append(f'<rect x="{64 + i * 150}" y="8" width="12" height="12" fill="{colour}"/>'
                      f'<text x="{80 + i * 150}" y="18" class="axis">{svg_escape(name)}</text>')
    height = top + 8
    return "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="sans-serif">',
        "<style>.title{font-size:13px;font-weight:bold}.axis{font-size:11px;fill:#333}"
        ".grid{stroke:#ddd}.base{stroke:#333}.reference{stroke:#2ca02c;stroke-dasharray:6 4}</style>",
        f'<rect width="{width}" height="{height}" fill="white"/>', *legend, *out, "</svg>", ""])


def tool_version(argv):
    try:
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
        text = out.stdout.decode("utf-8", "replace").strip().splitlines()
        return " ".join(l.strip() for l in text[:2]) if text else "?"
    except OSError:
        return "not found"


def shown_path(path):
    """A path as the report shows it: relative to the checkout when inside it."""
    relative = os.path.relpath(path, make_corpus.CHECKOUT)
    return path if relative.startswith("..") else relative


def report(all_measured, args, load_before, started):
    lines = [f"## kvlib benchmark, started {started.strftime('%Y-%m-%d %H:%M')}", "",
             f"- machine: {platform.node()}, {os.cpu_count()} CPUs, load average "
             f"{load_before[0]:.2f} before and {os.getloadavg()[0]:.2f} after",
             f"- {args.runs} runs per tool and operation, tools taking turns; wall time of the "
             f"process; peak RSS from {'/usr/bin/time' if BENCH.gnu_time else 'wait4 (includes the script)'}; "
             f"files in the page cache (warm)",
             f"- kvlib: {shown_path(BENCH.kvlib)}",
             f"- GNU ar: {tool_version(['ar', '--version'])}",
             f"- llvm-ar: {tool_version(['llvm-ar', '--version'])}",
             f"- starting archives for the operations that change one: "
             f"{'each tool its own' if args.start == 'own' else 'made by ' + TOOL_LABEL[args.start]}",
             f"- ratio to kvlib = tool (or floor) median / kvlib median; above {1 / GOAL_TIME_FRACTION:.2f} "
             f"kvlib meets its {GOAL_TIME_FRACTION:g} goal against that tool, and at "
             f"{1 / GOAL_FLOOR_MULTIPLE:g} or above it meets its floor goal", ""]
    for corpus, measured in all_measured:
        lines += table_for(corpus, measured) + [""]
    if args.svg:
        target = os.path.dirname(os.path.abspath(args.out)) if args.out else os.getcwd()
        lines += [f"![kvlib, llvm-ar, GNU ar and the floor per operation, and the growth from the "
                  f"smallest to the largest member count]({os.path.relpath(os.path.abspath(args.svg), target)})",
                  ""]
    lines += [f"### Goal: kvlib median <= {GOAL_TIME_FRACTION:g} x the faster peer and <= "
              f"{GOAL_FLOOR_MULTIPLE:g} x the floor (creation and rewrites), peak RSS <= the smaller peer's",
              "",
              f"| Corpus | Operation | kvlib / faster peer (time) | meets {GOAL_TIME_FRACTION:g} | "
              f"kvlib / floor (time) | meets {GOAL_FLOOR_MULTIPLE:g} | kvlib / smaller peer (RSS) | meets |",
              "|---|---|---:|---|---:|---|---:|---|"]
    for corpus, measured in all_measured:
        lines += goal_rows(corpus, measured)
    lines += scaling_rows(all_measured)
    lines += ["", "### Commands (files in archive order unless noted; <files> stands for all member files)", "",
              "| Operation | kvlib | GNU ar | llvm-ar |", "|---|---|---|---|",
              "| create with index | `kvlib aq lib.a <files>` | `ar rcs lib.a <files>` | `llvm-ar --format=gnu rcs lib.a <files>` |",
              "| table of contents | `kvlib tq lib.a` | `ar t lib.a` | `llvm-ar t lib.a` |",
              "| extract all | `kvlib xq lib.a` | `ar x lib.a` | `llvm-ar x lib.a` |",
              "| replace one member | `kvlib rq lib.a <middle file>` | `ar rs lib.a <file>` | `llvm-ar --format=gnu rs lib.a <file>` |",
              "| replace all newer | `kvlib ruq lib.a <files>` | `ar rusU lib.a <files>` | `llvm-ar --format=gnu rusU lib.a <files>` |",
              "| delete 10 members | `kvlib dq lib.a <10 names>` | `ar ds lib.a <10 names>` | `llvm-ar --format=gnu ds lib.a <10 names>` |",
              "", "Floors: `cat <files> > out` for creation, `cp -t dir <files>` for extraction, "
              "`cp lib.a copy.a` for the operations that rewrite an archive."]
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- main

class Bench:
    kvlib = None
    work = None
    gnu_time = False


BENCH = Bench()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--n", type=int, action="append", metavar="COUNT",
                        help="number of small members; repeatable (default: 2000 and 10000)")
    parser.add_argument("--runs", type=int, default=5, help="runs per tool and operation (default 5)")
    parser.add_argument("--ops", default=",".join(ALL_KEYS),
                        help=f"comma-separated operations (default all: {','.join(ALL_KEYS)})")
    parser.add_argument("--big-only", action="store_true", help="only the big-member operation")
    parser.add_argument("--no-big", action="store_true", help="skip the big-member operation")
    parser.add_argument("--kvlib", default=os.path.join(make_corpus.CHECKOUT, "build-bench", "tool", "kvlib"),
                        help="kvlib executable (default %(default)s)")
    parser.add_argument("--root", default=make_corpus.DEFAULT_ROOT,
                        help="corpus and scratch directory (default %(default)s)")
    parser.add_argument("--start", choices=["own", "kvlib", "gnu", "llvm"], default="own",
                        help="who makes the starting archives: each tool its own (default) or one tool for all")
    parser.add_argument("--timeout", type=float, default=1200, help="seconds before one run is abandoned")
    parser.add_argument("--no-check", action="store_true", help="do not read back and check results")
    parser.add_argument("--out", help="also write the Markdown report to this file")
    parser.add_argument("--svg", help="also draw the report's chart as SVG to this file "
                                      "(the report links it)")
    args = parser.parse_args()

    ops = args.ops.split(",")
    unknown = [k for k in ops if k not in ALL_KEYS]
    if unknown:
        parser.error(f"unknown operation {unknown[0]}; known: {', '.join(ALL_KEYS)}")
    if args.big_only:
        ops = [BIG_OPERATION.key]
    if args.no_big and BIG_OPERATION.key in ops:
        ops.remove(BIG_OPERATION.key)
    BENCH.kvlib = os.path.abspath(args.kvlib)
    if not os.access(BENCH.kvlib, os.X_OK):
        sys.exit(f"run_bench: no kvlib at {BENCH.kvlib}; build it or pass --kvlib")
    for tool in ("ar", "llvm-ar", "clang"):
        if shutil.which(tool) is None:
            sys.exit(f"run_bench: {tool} not found")
    BENCH.gnu_time = os.access("/usr/bin/time", os.X_OK)
    if not BENCH.gnu_time:
        print("run_bench: no /usr/bin/time; peak RSS will include this script's own size",
              file=sys.stderr)
    BENCH.work = os.path.join(args.root, "work")
    fresh_dir(BENCH.work)
    load_before = os.getloadavg()
    started = datetime.datetime.now()

    corpora = []
    small_ops = [op for op in SMALL_OPERATIONS if op.key in ops]
    if small_ops:
        for count in args.n or [2000, 10000]:
            corpora.append((Corpus(f"N{count}", make_corpus.small_corpus(args.root, count)), small_ops))
    if BIG_OPERATION.key in ops:
        corpora.append((Corpus("big", make_corpus.big_corpus(args.root)), [BIG_OPERATION]))
    limit = os.sysconf("SC_ARG_MAX")
    for corpus, _ in corpora:
        length = sum(len(n) + 1 + 8 for n in corpus.names) + sum(len(k) + len(v) + 2 for k, v in os.environ.items())
        if length > limit - 65536:
            sys.exit(f"run_bench: the file list of {corpus.label} does not fit a command line "
                     f"({length} of {limit} bytes)")

    all_measured = []
    for corpus, corpus_ops in corpora:
        print(f"run_bench: {corpus.label}: making the starting archives", file=sys.stderr, flush=True)
        corpus.make_bases(args.start)
        if len(set(corpus.symbols.values())) > 1:
            print(f"  note: the starting archives index different numbers of symbols: {corpus.symbols}",
                  file=sys.stderr)
        measured = [(op, measure(op, corpus, args.runs, args.timeout, not args.no_check))
                    for op in corpus_ops]
        all_measured.append((corpus, measured))

    text = report(all_measured, args, load_before, started)
    print(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    if args.svg:
        with open(args.svg, "w", encoding="utf-8") as f:
            f.write(chart_svg(all_measured))
    shutil.rmtree(BENCH.work, ignore_errors=True)


if __name__ == "__main__":
    main()
