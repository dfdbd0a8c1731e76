#!/usr/bin/env python3
# make_corpus.py - generates and caches the benchmark corpus of i386 ELF objects.
"""Generate the benchmark corpus: real ELF32 i386 objects compiled by clang.

Two kinds of corpus are made, each in its own directory under the root
(default build-bench/corpus in the checkout):

  N<count>/  <count> small objects (about 8.5 KB, about 40 global symbols
             each) whose file names vary in length, so that many names are
             16 characters or longer and need the archive's long-name table.
  big/       20 objects of 1 to 5 MB (code plus a large read-only blob).

Each directory holds objs/ (the .o files), members.txt (the file names in
archive order) and stamp (the generator version and count). A directory whose
stamp matches is reused as it is; any other is regenerated from scratch.
Generation is deterministic: the same version and count give the same sources.

Usage: make_corpus.py [--root DIR] [--n COUNT ...] [--big] [-j JOBS]
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

# Bump whenever the generated sources or flags change, so cached corpora are rebuilt.
GENERATOR_VERSION = "3"

# The checkout this script belongs to; the defaults lie in it.
CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_ROOT = os.path.join(CHECKOUT, "build-bench", "corpus")
BIG_COUNT = 20
SYMBOLS_PER_OBJECT = 40
# Small files per clang invocation: large enough to amortise clang's start-up.
BATCH = 50
# Distinct sources compiled for a corpus of small objects (see small_corpus).
TEMPLATES = 400
# Placeholder in the templates' symbol names; each member gets its own code of this length.
TAG = "Qz7Kxq"

CFLAGS = ["--target=i386-linux-gnu", "-O0", "-fno-pic", "-fno-asynchronous-unwind-tables",
          "-fno-ident", "-w"]

SUBSYSTEMS = ["uart", "spi", "i2c", "can", "adc", "dac", "pwm", "timer", "dma", "gpio",
              "flash", "eeprom", "usb", "eth", "rtc", "wdt", "clock", "power", "crc", "aes",
              "sha", "lcd", "touch", "motor", "sensor", "audio", "fs", "net", "tcp", "udp",
              "ip", "sched", "heap", "log", "shell", "boot", "cfg", "nvm", "mbox", "ipc"]
PARTS = ["driver", "config", "init", "irq", "handler", "buffer", "queue", "state", "table",
         "util", "hal", "ll", "core", "stack", "proto", "parser", "codec", "filter",
         "calib", "diag", "selftest", "descriptor", "transfer", "controller"]
VERBS = ["get", "set", "read", "write", "start", "stop", "reset", "poll", "enable",
         "disable", "configure", "update", "process", "check", "compute", "handle"]
NOUNS = ["status", "value", "mode", "count", "flags", "channel", "register", "timeout",
         "checksum", "baudrate", "sample", "frame", "packet", "entry", "level", "offset"]


def member_name(rng, index):
    """A unique object file name of varied length for small object `index`.

    About a quarter of the names fit the 15 characters of an archive member
    header; the rest need the long-name table, some of them by far.
    """
    sub = rng.choice(SUBSYSTEMS)
    style = rng.random()
    if style < 0.25:
        return f"{sub}{index}.o"                                   # e.g. can417.o
    part = rng.choice(PARTS)
    if style < 0.65:
        return f"{sub}_{part}_{index}.o"                           # 12 to 30 characters
    part2 = rng.choice(PARTS)
    noun = rng.choice(NOUNS)
    return f"{sub}_{part}_{part2}_{noun}_{index:05d}.o"            # 25 to 50 characters


def symbol_stem(rng, j):
    """A global symbol name of varied length, unique within its object through `j`.

    The placeholder TAG is replaced by the member's own code later, which makes
    the name unique in the whole corpus.
    """
    words = [rng.choice(SUBSYSTEMS), rng.choice(VERBS)]
    if rng.random() < 0.6:
        words.append(rng.choice(NOUNS))
    if rng.random() < 0.3:
        words.append(rng.choice(PARTS))
    return "_".join(words) + f"_{TAG}_{j}"


# Function body shapes; the constants are filled in per function so that the
# templates differ and their code sizes spread.
FUNCTION_SHAPES = [
    """int {name}(int a, int b)
{{
    int s = {c0};
    for (int i = 0; i < a; i++)
        s += (b * i) ^ (s >> {c1});
    return s + {state};
}}
""",
    """int {name}(const int *p, int n)
{{
    int best = -{c0};
    for (int i = 0; i < n; i++)
        if (p[i] > best) best = p[i];
    {state} += best & {c2};
    return best;
}}
""",
    """unsigned {name}(unsigned x)
{{
    x ^= x << {c1};
    x ^= x >> {c3};
    x ^= x << 5;
    return x + {c0}u;
}}
""",
    """int {name}(int mode, int value)
{{
    switch (mode) {{
    case 0: return value + {c0};
    case 1: return value * {c1};
    case 2: return value - {c2};
    case 3: return value ^ {c3};
    case 4: {state} = value; return 0;
    case 5: return {extern_call}(value);
    default: return -{c1};
    }}
}}
""",
    """void {name}(unsigned char *dst, const unsigned char *src, int n)
{{
    unsigned crc = {c0}u;
    for (int i = 0; i < n; i++) {{
        crc = (crc >> 1) ^ ({c2}u & -(crc & 1u));
        dst[i] = (unsigned char)(src[i] ^ crc);
    }}
    {state} = (int)crc;
}}
""",
    """int {name}(int x)
{{
    return {callee}(x + {c1}, {c2}) + {extern_call}(x);
}}
""",
    """struct {name}_rec {{ int id; short flags; unsigned char len; unsigned char data[{c1}]; }};
int {name}(struct {name}_rec *r, int n, int key)
{{
    int hits = 0;
    for (int i = 0; i < n; i++) {{
        if (r[i].id == key && (r[i].flags & {c2}) != 0) {{
            for (int k = 0; k < r[i].len && k < {c1}; k++)
                r[i].data[k] ^= (unsigned char)(key + k);
            hits++;
        }} else if (r[i].len > {c3}) {{
            r[i].flags |= 1;
        }}
    }}
    {state} += hits;
    return hits ? {extern_call}(hits) : -{c0};
}}
""",
]

# Functions of the firmware's hardware layer, which members call but do not define.
EXTERNALS = [f"hal_{verb}_{noun}" for verb in VERBS[:8] for noun in NOUNS[:8]]


def render_object(rng, blob_path=None):
    """C source of one template object: about 40 global functions and data objects.

    Each object calls a few external functions (undefined symbols) and some of
    its own (relocations), as real library members do.
    """
    lines = ["/* generated by make_corpus.py */"]
    state = f"state_{TAG}"
    lines.append(f"static int {state};")
    count = SYMBOLS_PER_OBJECT + rng.randint(-4, 4)
    n_data = rng.randint(6, 12)
    externs = rng.sample(EXTERNALS, 3)
    for e in externs:
        lines.append(f"extern int {e}(int);")
    callee = None
    for j in range(count - n_data):
        name = symbol_stem(rng, j)
        shape = rng.randrange(len(FUNCTION_SHAPES))
        if shape == 5 and callee is None:
            shape = 0
        lines.append(FUNCTION_SHAPES[shape].format(
            name=name, state=state, callee=callee, extern_call=rng.choice(externs),
            c0=rng.randint(1, 9999), c1=rng.randint(1, 15), c2=rng.randint(1, 65535),
            c3=rng.randint(1, 15)))
        if shape == 0:
            callee = name
    for j in range(n_data):
        name = symbol_stem(rng, f"d{j}")
        kind = rng.randrange(3)
        if kind == 0:
            values = ", ".join(str(rng.randint(0, 1 << 20)) for _ in range(rng.randint(8, 80)))
            lines.append(f"const int {name}[] = {{ {values} }};")
        elif kind == 1:
            lines.append(f"int {name}[{rng.randint(8, 256)}];")
        else:
            text = " ".join(rng.choice(NOUNS) for _ in range(rng.randint(2, 12)))
            lines.append(f'const char {name}[] = "{text}";')
    if blob_path is not None:
        blob_sym = f"blob_{TAG}"
        lines.append(f'__asm__(".section .rodata.blob,\\"a\\"\\n"\n'
                     f'        ".globl {blob_sym}\\n"\n'
                     f'        "{blob_sym}:\\n"\n'
                     f'        ".incbin \\"{blob_path}\\"\\n"\n'
                     f'        ".previous\\n");')
    return "\n".join(lines) + "\n"


def strtab_range(image):
    """(start, end) of the symbol string table of the ELF32 little-endian object `image`."""
    if image[:4] != b"\x7fELF" or image[4] != 1 or image[5] != 1:
        sys.exit("make_corpus: clang did not produce an ELF32 little-endian object")
    shoff, = struct.unpack_from("<I", image, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", image, 0x2E)
    for k in range(shnum):
        sh_type, = struct.unpack_from("<I", image, shoff + k * shentsize + 4)
        if sh_type == 2:                                   # SHT_SYMTAB
            link, = struct.unpack_from("<I", image, shoff + k * shentsize + 24)
            off, size = struct.unpack_from("<II", image, shoff + link * shentsize + 16)
            return off, off + size
    sys.exit("make_corpus: object without a symbol table")


def retag(image, code):
    """`image` with every TAG in its symbol names replaced by `code` (same length).

    Refuses a template in which TAG also occurs outside the string table, where
    replacing it would change code or data.
    """
    start, end = strtab_range(image)
    if image.count(TAG.encode(), 0, start) or image.count(TAG.encode(), end):
        sys.exit("make_corpus: tag found outside the string table; change TAG")
    return image.replace(TAG.encode(), code.encode())


def member_code(index):
    """A 6-character code unique to member `index`, the same length as TAG."""
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    text = ""
    for _ in range(len(TAG)):
        index, d = divmod(index, len(digits))
        text = digits[d] + text
    return text


def read_stamp(directory):
    try:
        with open(os.path.join(directory, "stamp"), encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return None


def stamp_text(kind, count):
    return f"generator {GENERATOR_VERSION} {kind} {count}"


def compile_batches(src_dir, obj_dir, stems, jobs):
    """Compiles src_dir/<stem>.c into obj_dir/<stem>.o, many files per clang call, `jobs` at once."""
    batches = [stems[i:i + BATCH] for i in range(0, len(stems), BATCH)]
    running = []
    for batch in batches:
        sources = [os.path.join(src_dir, stem + ".c") for stem in batch]
        while len(running) >= jobs:
            wait_one(running)
        running.append(subprocess.Popen(["clang", *CFLAGS, "-c", *sources], cwd=obj_dir))
    while running:
        wait_one(running)


def wait_one(running):
    proc = running.pop(0)
    if proc.wait() != 0:
        for other in running:
            other.kill()
        sys.exit(f"make_corpus: clang failed (status {proc.returncode})")


def finish(directory, kind, names):
    with open(os.path.join(directory, "members.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(names) + "\n")
    with open(os.path.join(directory, "stamp"), "w", encoding="ascii") as f:
        f.write(stamp_text(kind, len(names)) + "\n")


def small_corpus(root, count, jobs=2, templates=TEMPLATES):
    """Returns the directory of the corpus of `count` small objects, generating it if needed.

    clang starts a new process for every input file, about 50 ms each here, so
    compiling 10,000 files would take minutes. Instead `templates` distinct
    sources are compiled and each member is a template whose symbol names are
    re-tagged with the member's own code; sizes, code and relocations stay as
    clang made them. templates=0 compiles every member from its own source.
    """
    directory = os.path.join(root, f"N{count}")
    if read_stamp(directory) == stamp_text("small", count):
        return directory
    started = time.monotonic()
    print(f"make_corpus: generating {count} objects in {directory} ...", file=sys.stderr, flush=True)
    shutil.rmtree(directory, ignore_errors=True)
    obj_dir = os.path.join(directory, "objs")
    os.makedirs(obj_dir)
    rng = random.Random(f"small-{GENERATOR_VERSION}-{count}")
    names = [member_name(rng, i) for i in range(count)]
    n_templates = count if templates <= 0 else min(templates, count)
    with tempfile.TemporaryDirectory(dir=root, prefix=".src-") as src_dir:
        stems = [f"t{k}" for k in range(n_templates)]
        for stem in stems:
            with open(os.path.join(src_dir, stem + ".c"), "w", encoding="ascii") as f:
                f.write(render_object(rng))
        compile_batches(src_dir, src_dir, stems, jobs)
        images = []
        for stem in stems:
            with open(os.path.join(src_dir, stem + ".o"), "rb") as f:
                images.append(f.read())
    for i, name in enumerate(names):
        with open(os.path.join(obj_dir, name), "wb") as f:
            f.write(retag(images[i % n_templates], member_code(i)))
    finish(directory, "small", names)
    total = sum(os.path.getsize(os.path.join(obj_dir, n)) for n in names)
    print(f"make_corpus: {count} objects, {total / 1e6:.1f} MB, in {time.monotonic() - started:.0f} s",
          file=sys.stderr, flush=True)
    return directory


def big_corpus(root, jobs=2):
    """Returns the directory of the 20 objects of 1 to 5 MB, generating it if needed."""
    directory = os.path.join(root, "big")
    if read_stamp(directory) == stamp_text("big", BIG_COUNT):
        return directory
    print(f"make_corpus: generating {BIG_COUNT} big objects in {directory} ...", file=sys.stderr,
          flush=True)
    shutil.rmtree(directory, ignore_errors=True)
    obj_dir = os.path.join(directory, "objs")
    os.makedirs(obj_dir)
    rng = random.Random(f"big-{GENERATOR_VERSION}")
    names = []
    with tempfile.TemporaryDirectory(dir=root, prefix=".src-") as src_dir:
        for k in range(BIG_COUNT):
            name = f"firmware_image_{rng.choice(PARTS)}_{k}.o" if k % 3 else f"blob{k}.o"
            names.append(name)
            # Sizes spread evenly from 1 MB to 5 MB, less some jitter.
            size = max(1 << 20, (1 << 20) + k * (4 << 20) // (BIG_COUNT - 1) - rng.randint(0, 64 << 10))
            blob_path = os.path.join(src_dir, f"blob{k}.bin")
            with open(blob_path, "wb") as f:
                f.write(rng.randbytes(size))
            with open(os.path.join(src_dir, name[:-2] + ".c"), "w", encoding="ascii") as f:
                f.write(render_object(rng, blob_path=blob_path).replace(TAG, member_code(k)))
        compile_batches(src_dir, obj_dir, [n[:-2] for n in names], jobs)
    finish(directory, "big", names)
    return directory


def read_members(directory):
    with open(os.path.join(directory, "members.txt"), encoding="ascii") as f:
        return [line for line in f.read().split("\n") if line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=DEFAULT_ROOT, help="corpus root (default %(default)s)")
    parser.add_argument("--n", type=int, action="append",
                        help="number of small objects; repeatable (default 2000 and 10000)")
    parser.add_argument("--big", action="store_true", help="also generate the big members")
    parser.add_argument("--templates", type=int, default=TEMPLATES,
                        help="distinct sources compiled (0: one per member; default %(default)s)")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="parallel clang processes")
    args = parser.parse_args()
    os.makedirs(args.root, exist_ok=True)
    for count in args.n or [2000, 10000]:
        print(small_corpus(args.root, count, args.jobs, args.templates))
    if args.big:
        print(big_corpus(args.root, args.jobs))


if __name__ == "__main__":
    main()
