#!/usr/bin/env python3
"""The names of the layer block and of the layer types in the tool shaders.

Writes the slot names of the layer block table (src/state/layer_block.inl)
and the type names of the type table (src/state/layer_types.inl) into
tools/common_core.glsl, as the "#define LB_<NAME> <index>" and
"#define LT_<NAME> <id>" lines between their marker lines, and rewrites
every read of the block in tools/*.glsl that still gives a slot as a number
to give its name:

    slotF(i, 148)               -> slotF(i, LB_ITER)
    slotF(i, 76 + m * 4)        -> slotF(i, LB_IFS_ROT0 + m * 4)
    slotBits(i, 171, 7, 2)      -> slotBits(i, LB_NB_COLOR_MODE, 7, 2)
    (slotI(i, 175) >> 16) & 255 -> (slotI(i, LB_IFS_J_POW) >> 16) & 255

A bit word's read takes the name of the one part its bits fall in, else the
word's. A slot with two meanings (one per type that reads it) takes the
meaning OVERRIDES gives for the file and function it is read in; a read
that nothing decides stops the script with its place.

A layer type compared with a number (L.type, ty, ksType(i), the type slot,
FAMILY_DIRECT's argument, quadTaps' t) gets the type's name:

    ty == 44                    -> ty == LT_CURVE_FIELD

Run it after changing the table or after taking a tool file from elsewhere
(a merge): it changes only what is out of date, and the contract test
(SwitchContract) fails until it has run.

    scripts/layer_block_names.py [--check]   (--check: change nothing, fail when out of date)
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "src", "state", "layer_block.inl")
TYPES = os.path.join(ROOT, "src", "state", "layer_types.inl")
TOOLS = os.path.join(ROOT, "tools")
CORE = os.path.join(TOOLS, "common_core.glsl")

SLOT_BEGIN = "// ---- slot names: made from src/state/layer_block.inl by scripts/layer_block_names.py"
SLOT_END = "// ---- end of the slot names"
TYPE_BEGIN = "// ---- type names: made from src/state/layer_types.inl by scripts/layer_block_names.py"
TYPE_END = "// ---- end of the type names"

# What holds a layer's type where it is compared with a number, in any file
# (and the variables that do so in one file only).
TYPE_EXPRS = [r"\bL\.type\b", r"\bty\b", r"\bksType\([^()]*\)", r"\bslotFI\([^()]*,\s*LB_TYPE\)"]
TYPE_EXPRS_IN = {
    "main_template.glsl": [r"\bt\b"],  # quadTaps: int t = ksType(i)
}
# Lines that compare the type slot with the code layers' pre-render markers.
MARKER_LINES = ["bool codeLayer ="]

# The meaning of a slot of two meanings, by the file and function (None: the
# whole file) that read it.
OVERRIDES = {
    ("pat_frac.glsl", "patDomain"): ["DC_C_REAL", "DC_C_IMAG", "DC_GRID_DENSITY", "DC_GRID_MIX"],
    ("pat_frac.glsl", "patNewton"): ["NB_GAIN", "NB_ANGLE", "NB_RADIUS", "NB_ECCENTRICITY"],
    ("common_header.glsl", "textCoverage"): ["TEXT_BORDER_SOFTNESS"],
    ("common_header.glsl", "patMedia"): ["VIDEO_CHROMA_SOFT"],
    ("common_header.glsl", "pfRender"): ["PFLD_RENDER_MODE"],
    ("pat_branch.glsl", None): ["BRANCH_OVERLAP"],
    ("pat_cym.glsl", None): ["CYM_BITS"],
}


class Row:
    def __init__(self, macro, index, name, shift=None, width=None):
        self.macro, self.index, self.name = macro, index, name
        self.shift, self.width = shift, width
        self.group = None  # a part's word name


def read_table():
    rows = []
    row = re.compile(r"^(LB[A-Z]*)\s*\(\s*(?:(?:F|FI|I)\s*,\s*)?(\d+)\s*,\s*(\w+)\s*(.*)$")
    word = None
    for line in open(TABLE, encoding="utf-8"):
        m = row.match(line)
        if not m:
            continue
        macro, index, name, rest = m.group(1), int(m.group(2)), m.group(3), m.group(4)
        r = Row(macro, index, name)
        if macro in ("LBW", "LBM"):
            word = r
        elif macro in ("LBB", "LBS", "LBR", "LBBX"):
            nums = [int(x) for x in re.findall(r"(?<![\w.])(\d+)(?![\w.])", rest.split('"')[-1] if macro == "LBBX" else rest)]
            r.shift = nums[0]
            r.width = nums[1] if macro in ("LBB", "LBBX") else (1 if macro == "LBS" else None)
            r.group = word
        rows.append(r)
    # a part whose bits run on reaches up to the next part of its word
    for r in rows:
        if r.shift is not None and r.width is None:
            above = [p.shift for p in rows if p.index == r.index and p.shift is not None and p.shift > r.shift]
            r.width = (min(above) if above else 32) - r.shift
    return rows


def read_types():
    rows = []
    for line in open(TYPES, encoding="utf-8"):
        m = re.match(r"^(LTM?)\(\s*(\w+)\s*,\s*(\d+)\s*\)", line)
        if m:
            rows.append((m.group(2), int(m.group(3)), m.group(1) == "LTM"))
    return rows


def type_defines_text(types):
    return "".join("#define LT_%s %d\n" % (n, v) for n, v, _ in types)


def name_types(text, file, types):
    exprs = TYPE_EXPRS + TYPE_EXPRS_IN.get(file, [])
    lhs = "|".join(exprs)
    cmp_re = re.compile(r"(" + lhs + r")(\s*(?:==|!=|<=|>=|<|>)\s*)(\d+)(?![\w.])")
    fam_re = re.compile(r"(\(type\)\s*(?:==|!=|<=|>=|<|>)\s*)(\d+)(?![\w.])")
    out = []
    for n, line in enumerate(text.split("\n")):
        markers = any(m in line for m in MARKER_LINES)

        def name(v):
            value = int(v)
            own = [t for t in types if t[1] == value and t[2] == markers]
            any_ = [t for t in types if t[1] == value]
            pick = own or any_
            if not pick:
                raise SystemExit("%s:%d: %d is no layer type" % (file, n + 1, value))
            return "LT_" + pick[0][0]

        line = cmp_re.sub(lambda m: m.group(1) + m.group(2) + name(m.group(3)), line)
        if "#define FAMILY_DIRECT" in line:
            line = fam_re.sub(lambda m: m.group(1) + name(m.group(2)), line)
        out.append(line)
    return "\n".join(out)


def defines_text(rows):
    return "".join("#define LB_%s %d\n" % (r.name, r.index) for r in rows)


def enclosing_function(text, at):
    head = re.compile(r"^[A-Za-z_][\w ]*[ \t]+([A-Za-z_]\w*)\s*\([^;{]*\)\s*\{", re.M)
    name = None
    for m in head.finditer(text, 0, at):
        name = m.group(1)
    return name


class Namer:
    def __init__(self, rows):
        self.by_index = {}
        for r in rows:
            self.by_index.setdefault(r.index, []).append(r)

    def name(self, index, bits, file, func, where):
        cands = self.by_index.get(index, [])
        if not cands:
            raise SystemExit("%s: slot %d is not in the table" % (where, index))
        if len(cands) == 1:
            return cands[0].name
        names = [r.name for r in cands]
        words = [r for r in cands if r.macro in ("LBW", "LBM")]
        if words and bits is not None:
            lo, hi = bits
            parts = [r for r in cands if r.shift is not None and r.shift <= hi and r.shift + r.width - 1 >= lo]
            if len(parts) == 1:
                return parts[0].name
            groups = {p.group.name for p in parts}
            if len(groups) == 1:
                return groups.pop()
        for key in ((file, func), (file, None)):
            for n in OVERRIDES.get(key, []):
                if n in names:
                    return n
        if words:
            return words[0].name
        raise SystemExit("%s: slot %d means %s here? Add the meaning to OVERRIDES." % (where, index, " or ".join(names)))


def split_args(text, start):
    """The arguments of the call whose "(" is at start, and the index after its ")"."""
    depth, args, cur = 0, [], start + 1
    i = start
    while i < len(text):
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                args.append((cur, i))
                return args, i + 1
        elif c == "," and depth == 1:
            args.append((cur, i))
            cur = i + 1
        i += 1
    return None, None


CALL = re.compile(r"\bslot(F|I|FI|Bits|Bit)\(")


def name_reads(text, file, namer):
    out, pos = [], 0
    for m in CALL.finditer(text):
        if m.start() < pos:
            continue
        args, end = split_args(text, m.end() - 1)
        if not args or len(args) < 2:
            continue
        a0, a1 = args[1]
        slot = text[a0:a1]
        lead = len(slot) - len(slot.lstrip())
        sm = re.match(r"(\d+)\b(.*)$", slot.strip(), re.S)
        if not sm:
            continue
        index, rest = int(sm.group(1)), sm.group(2)
        kind = m.group(1)
        nums = lambda k: int(text[args[k][0]:args[k][1]].strip(), 0)
        bits = None
        try:
            if kind == "Bits" and len(args) == 4:
                bits = (nums(2), nums(2) + nums(3) - 1)
            elif kind == "Bit" and len(args) == 3:
                bits = (nums(2), nums(2))
            elif kind == "I":
                after = text[end:end + 40]
                mask = re.match(r"\s*&\s*(0x[0-9a-fA-F]+|\d+)", after)
                shifted = re.match(r"\s*>>\s*(\d+)\s*\)\s*&\s*(0x[0-9a-fA-F]+|\d+)", after)
                if shifted and text[:m.start()].rstrip().endswith("("):
                    s, v = int(shifted.group(1)), int(shifted.group(2), 0)
                    bits = (s + (v & -v).bit_length() - 1, s + v.bit_length() - 1)
                elif mask:
                    v = int(mask.group(1), 0)
                    bits = ((v & -v).bit_length() - 1, v.bit_length() - 1)
        except ValueError:
            bits = None
        line = text.count("\n", 0, m.start()) + 1
        name = namer.name(index, bits, file, enclosing_function(text, m.start()), "%s:%d" % (file, line))
        out.append(text[pos:a0])
        out.append(slot[:lead] + "LB_" + name + rest)
        pos = a1
    out.append(text[pos:])
    return "".join(out)


def with_block(text, begin, end, body, after):
    """text with the lines between the markers replaced by body (the block
    put after the line holding `after` when there is none yet)."""
    block = begin + "\n" + body + end + "\n"
    b = text.find(begin + "\n")
    if b >= 0:
        e = text.find(end + "\n", b)
        if e < 0:
            raise SystemExit("%s: no %r after %r" % (CORE, end, begin))
        return text[:b] + block + text[e + len(end) + 1:]
    a = text.find(after)
    if a < 0:
        raise SystemExit("%s: no line %r to put the names after" % (CORE, after))
    a = text.find("\n", a) + 1
    return text[:a] + "\n" + block + text[a:]


def main():
    check = "--check" in sys.argv[1:]
    rows = read_table()
    types = read_types()
    namer = Namer(rows)
    stale = []
    for file in sorted(os.listdir(TOOLS)):
        if not file.endswith(".glsl"):
            continue
        path = os.path.join(TOOLS, file)
        text = open(path, encoding="utf-8").read()
        new = name_types(name_reads(text, file, namer), file, types)
        if path == CORE:
            new = with_block(new, SLOT_BEGIN, SLOT_END, defines_text(rows), "bool  slotBit(")
            new = with_block(new, TYPE_BEGIN, TYPE_END, type_defines_text(types), SLOT_END)
        if new != text:
            stale.append(file)
            if not check:
                with open(path + ".tmp", "w", encoding="utf-8") as f:
                    f.write(new)
                os.replace(path + ".tmp", path)
    for file in stale:
        print(("out of date: " if check else "named: ") + "tools/" + file)
    return 1 if check and stale else 0


if __name__ == "__main__":
    sys.exit(main())
