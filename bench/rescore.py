#!/usr/bin/env python3
"""Scores an alignment file independently of kovra and compares it with a statistics block.

Usage: rescore.py SOURCE TARGET ALIGNMENT STATS

SOURCE and TARGET are network files (.gw LEDA, .sif, anything else an edge list), ALIGNMENT is
kovra's "source target" file and STATS a statistics block (<prefix>_final_stats.txt). The counts
follow kovra's definitions over the multiset of listed pairs: a pair between images is in the
union when it is listed at least once (as a target edge or as the image of a source edge) and
conserved when it is listed at least twice. Exits 1 when any value differs.
"""
import collections
import sys


def read_network(path):
    names, edges = [], []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    if path.endswith(".gw"):
        at = 4
        while not lines[at].strip():
            at += 1
        n = int(lines[at].split()[0])
        at += 1
        for i in range(n):
            line = lines[at + i]
            for cut in "|{}":
                line = line.replace(cut, "\0")
            names.append(next((p for p in line.split("\0") if p), "").rstrip("\r\n"))
        at += n
        while not lines[at].strip():
            at += 1
        m = int(lines[at].split()[0])
        at += 1
        for j in range(m):
            parts = lines[at + j].split(" ")
            edges.append((int(parts[0]) - 1, int(parts[1]) - 1))
        return names, edges
    index = {}

    def number(name):
        if name not in index:
            index[name] = len(names)
            names.append(name)
        return index[name]

    sif = path.endswith(".sif")
    for line in lines:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        targets = words[2:] if sif else words[1:2]
        a = number(words[0])
        for t in targets:
            b = number(t)
            if a != b:
                edges.append((min(a, b), max(a, b)))
    return names, edges


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    src_names, src_edges = read_network(argv[1])
    tgt_names, tgt_edges = read_network(argv[2])
    src_index = {n: i for i, n in enumerate(src_names)}
    tgt_index = {n: i for i, n in enumerate(tgt_names)}
    words = open(argv[3], encoding="utf-8", errors="surrogateescape").read().split()
    image = {}
    for k in range(0, 2 * len(src_names), 2):
        image[src_index[words[k]]] = tgt_index[words[k + 1]]
    assert len(image) == len(src_names) and len(set(image.values())) == len(src_names)
    images = set(image.values())

    listed = collections.Counter()
    for u, v in tgt_edges:
        listed[(min(u, v), max(u, v))] += 1
    for u, v in src_edges:
        a, b = image[u], image[v]
        listed[(min(a, b), max(a, b))] += 1
    union = sum(1 for (a, b), m in listed.items() if a in images and b in images)
    conserved = sum(1 for (a, b), m in listed.items() if a in images and b in images and m >= 2)
    induced = conserved + union - len(src_edges)
    correct = sum(1 for i, t in image.items() if src_names[i] == tgt_names[t])

    expected = {
        "EC_score": conserved / len(src_edges) if src_edges else float("nan"),
        "ICS_score": conserved / induced if induced else float("nan"),
        "S3_score": conserved / union if union else float("nan"),
        "node_correctness": correct / len(src_names) if src_names else 0.0,
    }
    stats = {}
    for line in open(argv[4], encoding="utf-8"):
        key, _, value = line.strip().partition(" ")
        if key:
            stats[key] = value
    failed = False
    for key, value in expected.items():
        shown = f"{value:.6f}"
        status = "ok" if stats.get(key) == shown else "DIFFERS"
        failed |= status != "ok"
        print(f"{key}: kovra {stats.get(key)}, rescored {shown} {status}")
    print(f"conserved {conserved}, induced {induced}, union {union}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
