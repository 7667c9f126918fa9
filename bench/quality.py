#!/usr/bin/env python3
"""Measures alignment quality against time: runs kovra with a time budget for each search method,
budget and seed, prints a markdown table of the final measures and draws S3 against the budget as
an SVG chart.

Usage (from the source folder, after building kovra):
  bench/quality.py [--budgets 5,10,20,40,60] [--threads 6] [--seeds 1] [--true-s3 0.800]
                   [--methods "NAME=ARGS" ...] [--out-svg doc/search_quality.svg]

Every run is `kovra -G SOURCE -H TARGET -m S3 -T BUDGET -t THREADS -s SEED -o PREFIX ARGS` in a
temporary folder. Its S3, EC and node correctness come from PREFIX_final_stats.txt, the generations
and wall time from PREFIX_run.txt. With several seeds the table and the chart show the mean, and the
chart a bar from the lowest to the highest S3. Standard library only; --dry-run prints the commands.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from kovra_plot import nice_step, number, read_blocks, svg_start, y_grid, y_range  # noqa: E402

DEFAULT_METHODS = ["genetic=-p 1000 -e 0.5", "local search=-p 12 -l 200000"]
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"]
MARKERS = ["circle", "square", "diamond", "triangle"]


def number_list(text, convert, what):
    try:
        values = [convert(part) for part in text.split(",") if part.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{what} must be a comma-separated list of numbers: {text}")
    if not values or any(v <= 0 for v in values):
        raise argparse.ArgumentTypeError(f"{what} must be positive numbers: {text}")
    return values


def method(text):
    name, sep, args = text.partition("=")
    if not sep or not name.strip():
        raise argparse.ArgumentTypeError(f"a method is NAME=ARGS: {text}")
    try:
        return name.strip(), shlex.split(args)
    except ValueError as e:
        raise argparse.ArgumentTypeError(f"cannot split the arguments of {name}: {e}")


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--kovra", default="build/kovra", help="kovra binary (default: build/kovra)")
    p.add_argument("--source", default="examples/yeast0.gw")
    p.add_argument("--target", default="examples/yeast25.gw")
    p.add_argument("--budgets", default="5,10,20,40,60",
                   type=lambda t: number_list(t, float, "budgets"), help="seconds, comma-separated")
    p.add_argument("--threads", default=6, type=int)
    p.add_argument("--seeds", default="1", type=lambda t: number_list(t, int, "seeds"))
    p.add_argument("--methods", nargs="+", type=method, default=[method(m) for m in DEFAULT_METHODS],
                   metavar="NAME=ARGS", help="extra kovra arguments of each method (default: "
                   + " ".join(shlex.quote(m) for m in DEFAULT_METHODS) + ")")
    p.add_argument("--true-s3", type=float, help="S3 of the true alignment, drawn as a dashed line")
    p.add_argument("--out-svg", default="doc/search_quality.svg")
    p.add_argument("--out-table", default="-", help="markdown table file (default: standard output)")
    p.add_argument("--dry-run", action="store_true", help="print the kovra commands and stop")
    args = p.parse_args(argv)
    if args.threads < 1:
        p.error("--threads must be at least 1")
    return args


def command(args, budget, seed, prefix, extra):
    return [args.kovra, "-G", args.source, "-H", args.target, "-m", "S3", "-T", f"{budget:g}",
            "-t", str(args.threads), "-s", str(seed), "-o", prefix] + extra


def read_run_record(path):
    """The "key: value" lines of PREFIX_run.txt."""
    record = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, sep, value = line.partition(":")
            if sep:
                record[key.strip()] = value.strip()
    return record


def measure(args, budget, seed, prefix, extra):
    """Runs kovra once and returns its final measures, or None after reporting why it failed."""
    cmd = command(args, budget, seed, prefix, extra)
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.stderr.write(f"{shlex.join(cmd)} failed with status {done.returncode}:\n{done.stderr}")
        return None
    try:
        blocks = read_blocks(prefix + "_final_stats.txt")
        record = read_run_record(prefix + "_run.txt")
    except OSError as e:
        sys.stderr.write(f"{shlex.join(cmd)} left no result: {e}\n")
        return None
    stats = blocks[-1] if blocks else {}
    result = {
        "S3": number(stats.get("S3_score")),
        "EC": number(stats.get("EC_score")),
        "NC": number(stats.get("node_correctness")),
        "generations": number(record.get("generations run")),
        "wall": number(record.get("wall time", "").split(" ")[0]),
    }
    if any(v is None for v in result.values()):
        sys.stderr.write(f"{shlex.join(cmd)}: missing or unreadable measures in {prefix}_*.txt\n")
        return None
    return result


def mean(values):
    return sum(values) / len(values)


def table(rows, several_seeds):
    """rows: (method, budget, [result per seed])."""
    note = " (mean over seeds)" if several_seeds else ""
    out = [f"| method | budget s | S3{note} | EC | NC | generations | wall s |",
           "|---|---:|---:|---:|---:|---:|---:|"]
    for name, budget, results in rows:
        m = {k: mean([r[k] for r in results]) for k in results[0]}
        out.append(f"| {name} | {budget:g} | {m['S3']:.3f} | {m['EC']:.3f} | {m['NC']:.3f} | "
                   f"{m['generations']:.0f} | {m['wall']:.1f} |")
    return "\n".join(out) + "\n"


def marker(shape, x, y, colour):
    if shape == "circle":
        return f'<circle cx="{x:.1f}" cy="{y:.1f}" r="4" fill="{colour}"/>'
    if shape == "square":
        return f'<rect x="{x - 3.5:.1f}" y="{y - 3.5:.1f}" width="7" height="7" fill="{colour}"/>'
    if shape == "diamond":
        points = f"{x:.1f},{y - 5:.1f} {x + 5:.1f},{y:.1f} {x:.1f},{y + 5:.1f} {x - 5:.1f},{y:.1f}"
    else:
        points = f"{x:.1f},{y - 5:.1f} {x + 5:.1f},{y + 4:.1f} {x - 5:.1f},{y + 4:.1f}"
    return f'<polygon points="{points}" fill="{colour}"/>'


def render(rows, methods, true_s3, title):
    width, height = 620, 360
    left, right, top, bottom = 60, 170, 40, 55
    pw, ph = width - left - right, height - top - bottom
    budgets = sorted({b for _, b, _ in rows})
    x_max = budgets[-1]
    values = [r["S3"] for _, _, results in rows for r in results]
    if true_s3 is not None:
        values.append(true_s3)
    y_min, y_max, y_step = y_range(values)

    def px(x):
        return left + x / x_max * pw

    def py(y):
        return top + ph - (y - y_min) / (y_max - y_min) * ph

    out = svg_start(width, height, left + pw / 2, title, 14)
    y_grid(out, left, pw, py, y_min, y_max, y_step)
    # Ticks at the measured budgets, unless they are too many to label apart.
    ticks = [0.0] + budgets if len(budgets) <= 8 else []
    if not ticks:
        step = nice_step(x_max)
        ticks = [i * step for i in range(int(x_max / step + 1e-9) + 1)]
    last_label = None
    for x in ticks:
        out.append(f'<line x1="{px(x):.1f}" y1="{top + ph}" x2="{px(x):.1f}" y2="{top + ph + 5}" '
                   'stroke="black"/>')
        if last_label is None or px(x) - last_label >= 22:
            out.append(f'<text x="{px(x):.1f}" y="{top + ph + 19}" text-anchor="middle">{x:g}</text>')
            last_label = px(x)
    out.append(f'<line x1="{left}" y1="{top}" x2="{left}" y2="{top + ph}" stroke="black"/>')
    out.append(f'<line x1="{left}" y1="{top + ph}" x2="{left + pw}" y2="{top + ph}" stroke="black"/>')
    out.append(f'<text x="{left + pw / 2}" y="{height - 12}" text-anchor="middle">'
               'time budget (s)</text>')
    out.append(f'<text x="16" y="{top + ph / 2}" text-anchor="middle" '
               f'transform="rotate(-90 16 {top + ph / 2})">S3</text>')
    legend = []
    if true_s3 is not None:
        out.append(f'<line x1="{left}" y1="{py(true_s3):.1f}" x2="{left + pw}" '
                   f'y2="{py(true_s3):.1f}" stroke="#555" stroke-width="1.5" stroke-dasharray="6,4"/>')
        legend.append(("true alignment", "#555", "6,4", None))
    for i, name in enumerate(methods):
        colour, shape = COLOURS[i % len(COLOURS)], MARKERS[i % len(MARKERS)]
        points = []
        for row_name, budget, results in rows:
            if row_name != name:
                continue
            s3 = [r["S3"] for r in results]
            x, y = px(budget), py(mean(s3))
            if len(s3) > 1:
                out.append(f'<line x1="{x:.1f}" y1="{py(min(s3)):.1f}" x2="{x:.1f}" '
                           f'y2="{py(max(s3)):.1f}" stroke="{colour}" stroke-width="1.5"/>')
            points.append((x, y))
        points.sort()
        if len(points) > 1:
            path = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
            out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2"/>')
        out.extend(marker(shape, x, y, colour) for x, y in points)
        legend.append((name, colour, "", shape))
    for row, (label, colour, dash, shape) in enumerate(legend):
        ly = top + 10 + row * 20
        dashed = f' stroke-dasharray="{dash}"' if dash else ""
        out.append(f'<line x1="{left + pw + 15}" y1="{ly}" x2="{left + pw + 40}" y2="{ly}" '
                   f'stroke="{colour}" stroke-width="2"{dashed}/>')
        if shape:
            out.append(marker(shape, left + pw + 27.5, ly, colour))
        out.append(f'<text x="{left + pw + 47}" y="{ly + 4}">{escape(label)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def write(path, text):
    if path == "-":
        sys.stdout.write(text)
        return True
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    except OSError as e:
        sys.stderr.write(f"Cannot write {path}: {e.strerror}\n")
        return False
    return True


def main(argv):
    args = parse_args(argv)
    names = [name for name, _ in args.methods]
    if len(set(names)) != len(names):
        sys.stderr.write("Method names must differ.\n")
        return 1
    if args.dry_run:
        for name, extra in args.methods:
            for budget in args.budgets:
                for seed in args.seeds:
                    print(shlex.join(command(args, budget, seed, "PREFIX", extra)))
        return 0
    if not os.access(args.kovra, os.X_OK):
        sys.stderr.write(f"No kovra binary at {args.kovra} (build it or give --kovra).\n")
        return 1
    rows = []
    with tempfile.TemporaryDirectory(prefix="kovra_quality_") as folder:
        for m, (name, extra) in enumerate(args.methods):
            for b, budget in enumerate(args.budgets):
                results = []
                for seed in args.seeds:
                    prefix = os.path.join(folder, f"m{m}_b{b}_s{seed}")
                    result = measure(args, budget, seed, prefix, extra)
                    if result is None:
                        return 1
                    sys.stderr.write(f"{name}, {budget:g} s, seed {seed}: S3 {result['S3']:.4f}, "
                                     f"{result['generations']:.0f} generations\n")
                    results.append(result)
                rows.append((name, budget, results))
    if not write(args.out_table, table(rows, len(args.seeds) > 1)):
        return 1
    title = (f"{os.path.basename(args.source)} \u2192 {os.path.basename(args.target)}, "
             f"{args.threads} thread{'s' if args.threads > 1 else ''}")
    if len(args.seeds) > 1:
        title += f", mean of {len(args.seeds)} seeds"
    if not write(args.out_svg, render(rows, names, args.true_s3, title)):
        return 1
    sys.stderr.write(f"Chart saved to {args.out_svg}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
