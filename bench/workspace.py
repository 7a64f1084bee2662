#!/usr/bin/env python3
"""Side-by-side timing of the project-reading commands against the outside OpenSpec tool.

Generates a project with 2,000 active changes (each with tasks.md and two delta specs), 500 specs
and 5,000 archived changes; times list_changes, list_specs, list_archived, get_project_info and
validate_change_cmd through build/veltrix-cmd, and `openspec list --json` and
`openspec validate --all --json` (npm package @fission-ai/openspec, installed under build/ by
this script only) on the same project; prints the ratios. A second, half-size project shows how
the cost grows with the number of changes.

Also archives a change whose delta specs touch 20 capabilities of a 500-spec project, once with
archive_change_full and once with `openspec archive <id> --yes` on a copy of the same project,
and prints that ratio.

Usage: bench/workspace_lists.py [--runs N] [--no-outside-tool]
"""
import argparse, json, os, shutil, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CMD = os.path.join(ROOT, "build", "veltrix-cmd")
TOOL_DIR = os.path.join(ROOT, "build", "bench-tools")

DELTA = """## ADDED Requirements
### Requirement: Feature {i} {k}
The system SHALL do thing {i} {k}.

#### Scenario: Works
- **WHEN** the user asks for {i}
- **THEN** it happens
"""
SPEC = """# spec-{i} Specification

## Purpose
Spec number {i}.

## Requirements
### Requirement: Base {i}
The system SHALL keep {i}.

#### Scenario: Kept
- **WHEN** asked
- **THEN** kept
"""
TASKS = "## 1. Work\n- [x] 1.1 Done\n- [ ] 1.2 Open\n- [ ] 1.3 Open\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def make_project(root, changes, specs, archived):
    o = os.path.join(root, "openspec")
    write(os.path.join(o, "config.yaml"), "schema: spec-driven\n")
    for i in range(specs):
        write(os.path.join(o, "specs", f"spec-{i}", "spec.md"), SPEC.format(i=i))
    for i in range(changes):
        c = os.path.join(o, "changes", f"change-{i}")
        write(os.path.join(c, "proposal.md"), f"# Change {i}\n\n## Why\nBecause {i}.\n\n## What Changes\n- Thing {i}\n")
        write(os.path.join(c, "tasks.md"), TASKS)
        for k in (0, 1):
            write(os.path.join(c, "specs", f"spec-{(i + k) % specs}", "spec.md"), DELTA.format(i=i, k=k))
    for i in range(archived):
        a = os.path.join(o, "changes", "archive", f"2025-01-01-old-{i}")
        write(os.path.join(a, "proposal.md"), f"# Old {i}\n")
        write(os.path.join(a, "tasks.md"), "- [x] done\n")
    # A repository with one commit, as real projects are: the first listing pins every change's
    # start commit, so the timed runs measure the steady state.
    git = ["git", "-c", "user.name=bench", "-c", "user.email=bench@example.com"]
    subprocess.run(git + ["init", "-q"], cwd=root, check=True)
    subprocess.run(git + ["add", "openspec/config.yaml"], cwd=root, check=True)
    subprocess.run(git + ["commit", "-qm", "bench"], cwd=root, check=True)
    subprocess.run([CMD, "list_changes", json.dumps({"projectPath": root})], stdout=subprocess.DEVNULL, check=True)


def timed(argv, runs, cwd=None):
    samples = []
    for _ in range(runs):
        t = time.perf_counter()
        r = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        samples.append(time.perf_counter() - t)
        if r.returncode not in (0, 1):
            return None, r.stderr.decode(errors="replace").strip()
    return statistics.median(samples), None


def outside_tool():
    # The copy scripts/setup installs for the integration test, if it is there.
    pinned = os.path.join(ROOT, "build", "outside-openspec", "node_modules", ".bin", "openspec")
    if os.path.exists(pinned):
        return pinned
    exe = os.path.join(TOOL_DIR, "node_modules", ".bin", "openspec")
    if os.path.exists(exe):
        return exe
    os.makedirs(TOOL_DIR, exist_ok=True)
    r = subprocess.run(["npm", "install", "--prefix", TOOL_DIR, "--no-audit", "--no-fund", "--loglevel=error",
                        "@fission-ai/openspec"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0 or not os.path.exists(exe):
        print("could not install the outside tool: " + r.stderr.decode(errors="replace")[-300:], file=sys.stderr)
        return None
    return exe


def archive_bench(work, tool, runs):
    """Median time to archive a 20-capability change, ours against the outside tool's."""
    ours, theirs = [], []
    for i in range(runs):
        for who in ("ours", "theirs") if tool else ("ours",):
            proj = os.path.join(work, f"archive-{who}-{i}")
            make_project(proj, 0, 500, 0)
            c = os.path.join(proj, "openspec", "changes", "wide")
            write(os.path.join(c, "proposal.md"), "# Wide\n\n## Why\nBench.\n\n## What Changes\n- Many specs\n")
            write(os.path.join(c, "tasks.md"), "- [x] done\n")
            for k in range(20):
                write(os.path.join(c, "specs", f"spec-{k * 25}", "spec.md"), DELTA.format(i="wide", k=k))
            if who == "ours":
                payload = {"projectPath": proj, "changeId": "wide", "skipSpecs": False, "markTasksComplete": False}
                t, err = timed([CMD, "archive_change_full", json.dumps(payload)], 1)
                if err:
                    print("archive_change_full: " + err, file=sys.stderr)
                    return None
                ours.append(t)
            else:
                t, _ = timed([tool, "archive", "wide", "--yes"], 1, cwd=proj)
                theirs.append(t)
    return statistics.median(ours), (statistics.median(theirs) if theirs else None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-outside-tool", action="store_true")
    args = ap.parse_args()
    if not os.path.exists(CMD):
        sys.exit("build first: scripts/build")
    tool = None if args.no_outside_tool else outside_tool()
    work = tempfile.mkdtemp(prefix="veltrix-bench-")
    try:
        sizes = {"full": (2000, 500, 5000), "half": (1000, 500, 2500)}
        results = {}
        for label, (changes, specs, archived) in sizes.items():
            proj = os.path.join(work, label)
            make_project(proj, changes, specs, archived)
            row = {}
            for name, payload in [("list_changes", {"projectPath": proj}), ("list_specs", {"projectPath": proj}),
                                  ("list_archived", {"projectPath": proj}), ("get_project_info", {"path": proj}),
                                  ("validate_change_cmd", {"projectPath": proj, "changeId": "change-7"})]:
                row[name], err = timed([CMD, name, json.dumps(payload)], args.runs)
                if err:
                    print(f"{label} {name}: {err}", file=sys.stderr)
            if tool and label == "full":
                env_tool = [tool]
                row["openspec list --json"], _ = timed(env_tool + ["list", "--json"], max(1, args.runs // 2), cwd=proj)
                row["openspec validate --all --json"], _ = timed(env_tool + ["validate", "--all", "--json"],
                                                                 max(1, args.runs // 2), cwd=proj)
            results[label] = row
        full, half = results["full"], results["half"]
        print(f"project: 2,000 changes x (tasks.md + 2 deltas), 500 specs, 5,000 archived; median of {args.runs}")
        print(f"{'command':34} {'time':>10} {'vs outside list':>16} {'full/half':>10}")
        base = full.get("openspec list --json")
        for name, t in full.items():
            if t is None:
                print(f"{name:34} {'n/a':>10}")
                continue
            ratio = f"{base / t:.1f}x" if base and not name.startswith("openspec") else ""
            growth = f"{t / half[name]:.2f}" if half.get(name) else ""
            print(f"{name:34} {t * 1000:8.1f}ms {ratio:>16} {growth:>10}")
        arch = archive_bench(work, tool, max(1, args.runs // 2 + 1))
        if arch:
            ours, theirs = arch
            line = f"archive of a 20-capability change (500 specs): {ours * 1000:.1f}ms"
            if theirs:
                line += f", outside tool {theirs * 1000:.1f}ms, ratio {theirs / ours:.1f}x"
            print(line)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
