#!/usr/bin/env python3
"""Generate the code page lookup tables from Microsoft's best-fit files.

Usage: gen_codepages.py OUTPUT.cpp bestfitNNN.txt...

Each input file describes one Windows code page (CODEPAGE, CPINFO, MBTABLE,
DBCSRANGE/DBCSTABLE, WCTABLE, ENDCODEPAGE). The output defines one
CodePage::Tables per file plus the list of all of them (see codepage.h).

Tables produced:
  * decode: 256 UTF-16 units per page for single bytes; for double-byte pages
    one 256-entry trail table per lead byte. Undefined bytes hold the page's
    Unicode default character, so the converter needs no extra checks.
  * encode: two levels, 256 pages of 256 entries selected by the high byte of
    the UTF-16 unit. Identical pages are shared (page 0 is "nothing mapped").
    An entry is the byte (or lead << 8 | trail), or 0xFFFF for "unmapped".
"""

import os
import re
import sys

UNMAPPED = 0xFFFF
KEYWORDS = {"CODEPAGE", "CPINFO", "MBTABLE", "WCTABLE", "DBCSRANGE", "DBCSTABLE", "ENDCODEPAGE"}


class ParseError(Exception):
    pass


def parse_number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise ParseError(f"{where}: not a number: {text!r}") from None


def records(data):
    """Yield (line number, fields) of each non-empty line, comments removed."""
    # Mixed line endings: CRLF, lone CR and lone LF all end a line.
    for number, raw in enumerate(re.split(rb"\r\n|\r|\n", data), start=1):
        # Comments may hold bytes of any code page; latin-1 decodes every byte.
        line = raw.split(b";", 1)[0].decode("latin-1")
        fields = line.split()  # any run of spaces or tabs
        if fields:
            yield number, fields


def parse(path):
    with open(path, "rb") as f:
        data = f.read()

    page = {
        "number": None,
        "double_byte": False,
        "default_byte": 0x3F,
        "unicode_default": 0x003F,
        "mb": {},  # byte -> unit
        "dbcs": {},  # lead -> {trail -> unit}
        "lead_bytes": [],
        "wc": {},  # unit -> byte or lead << 8 | trail
    }
    section = None
    remaining = 0  # records still expected in the current table
    ranges_left = 0
    pending_leads = []  # lead bytes of the current range still waiting for their DBCSTABLE
    current_lead = None
    ended = False

    def where(n):
        return f"{path}:{n}"

    for n, fields in records(data):
        if ended:
            break
        tag = fields[0].upper()
        if tag in KEYWORDS:
            if section in ("MBTABLE", "WCTABLE", "DBCSTABLE") and remaining:
                raise ParseError(f"{where(n)}: {remaining} records missing before {tag}")
            if tag == "CODEPAGE":
                page["number"] = parse_number(fields[1], where(n))
                section = None
            elif tag == "CPINFO":
                kind = parse_number(fields[1], where(n))
                if kind not in (1, 2):
                    raise ParseError(f"{where(n)}: unknown CPINFO kind {kind}")
                page["double_byte"] = kind == 2
                page["default_byte"] = parse_number(fields[2], where(n))
                page["unicode_default"] = parse_number(fields[3], where(n))
                section = None
            elif tag in ("MBTABLE", "WCTABLE"):
                section = tag
                remaining = parse_number(fields[1], where(n))
            elif tag == "DBCSRANGE":
                section = "DBCSRANGE"
                ranges_left = parse_number(fields[1], where(n))
                pending_leads = []
            elif tag == "DBCSTABLE":
                if not pending_leads:
                    raise ParseError(f"{where(n)}: DBCSTABLE without a lead byte range")
                current_lead = pending_leads.pop(0)
                page["dbcs"][current_lead] = {}
                section = "DBCSTABLE"
                remaining = parse_number(fields[1], where(n))
            elif tag == "ENDCODEPAGE":
                ended = True
            continue

        if len(fields) < 2:
            raise ParseError(f"{where(n)}: expected two fields, got {fields}")
        a = parse_number(fields[0], where(n))
        b = parse_number(fields[1], where(n))

        if section in ("DBCSRANGE", "DBCSTABLE") and remaining == 0 and not pending_leads:
            # The line after DBCSRANGE, or after the last table of a range: the next range.
            if ranges_left == 0:
                raise ParseError(f"{where(n)}: more lead byte ranges than announced")
            if not (0x80 <= a <= b <= 0xFF):
                raise ParseError(f"{where(n)}: bad lead byte range {a:#x}-{b:#x}")
            ranges_left -= 1
            pending_leads = list(range(a, b + 1))
            page["lead_bytes"].extend(pending_leads)
            section = "DBCSRANGE"
            continue

        if section == "MBTABLE":
            table, key_limit, value_limit = page["mb"], 0xFF, 0xFFFF
        elif section == "DBCSTABLE":
            table, key_limit, value_limit = page["dbcs"][current_lead], 0xFF, 0xFFFF
        elif section == "WCTABLE":
            table, key_limit, value_limit = page["wc"], 0xFFFF, 0xFFFF
        else:
            raise ParseError(f"{where(n)}: record outside a table: {fields}")
        if remaining == 0:
            raise ParseError(f"{where(n)}: more records than the {section} count announced")
        if not (0 <= a <= key_limit and 0 <= b <= value_limit):
            raise ParseError(f"{where(n)}: value out of range: {fields}")
        if a in table:
            raise ParseError(f"{where(n)}: {a:#x} mapped twice")
        table[a] = b
        remaining -= 1

    if not ended:
        raise ParseError(f"{path}: no ENDCODEPAGE")
    if remaining or pending_leads or ranges_left:
        raise ParseError(f"{path}: a table ends early")
    if page["number"] is None:
        raise ParseError(f"{path}: no CODEPAGE")
    check(page, path)
    return page


def check(page, path):
    leads = set(page["lead_bytes"])
    if page["double_byte"] != bool(leads):
        raise ParseError(f"{path}: CPINFO kind does not match the lead byte ranges")
    for byte in page["mb"]:
        if byte in leads:
            raise ParseError(f"{path}: lead byte {byte:#x} also has a single-byte mapping")
    for unit, code in page["wc"].items():
        if code == UNMAPPED:
            raise ParseError(f"{path}: U+{unit:04X} maps to the reserved value 0xFFFF")
        lead, trail = code >> 8, code & 0xFF
        if not page["double_byte"] and lead:
            raise ParseError(f"{path}: U+{unit:04X} maps to two bytes in a single-byte page")
        if lead and lead not in leads:
            raise ParseError(f"{path}: U+{unit:04X} maps to {code:#06x}, whose first byte is no lead byte")
        if not lead and trail in leads:
            raise ParseError(f"{path}: U+{unit:04X} maps to the bare lead byte {trail:#x}")


def c_array(ctype, name, values, per_line=16, fmt="0x{:04x}"):
    lines = [f"const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt.format(v) for v in values[i : i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def emit(page):
    cp = page["number"]
    default = page["unicode_default"]
    out = []

    single = [page["mb"].get(b, default) for b in range(256)]
    out.append(c_array("char16_t", f"singleBytes{cp}", single))

    lead_block = [0] * 256
    trail_values = []
    for index, lead in enumerate(page["lead_bytes"]):
        lead_block[lead] = index + 1
        trails = page["dbcs"].get(lead, {})
        trail_values.extend(trails.get(t, default) for t in range(256))
    if trail_values:
        out.append(c_array("std::uint8_t", f"leadBlock{cp}", lead_block, fmt="{}", per_line=32))
        out.append(c_array("char16_t", f"trailBytes{cp}", trail_values))

    pages = [[UNMAPPED] * 256]
    page_of = {tuple(pages[0]): 0}
    index = []
    for high in range(256):
        block = [page["wc"].get((high << 8) | low, UNMAPPED) for low in range(256)]
        key = tuple(block)
        if key not in page_of:
            page_of[key] = len(pages)
            pages.append(block)
        index.append(page_of[key])
    out.append(c_array("std::uint16_t", f"encodeIndex{cp}", index, fmt="{}", per_line=32))
    out.append(c_array("std::uint16_t", f"encodePages{cp}", [v for p in pages for v in p]))

    ascii_identity = all(page["mb"].get(b) == b for b in range(0x80)) and all(
        page["wc"].get(u) == u for u in range(0x80)
    )
    out.append(
        f"const CodePage::Tables tables{cp} = {{{cp}, {'true' if page['double_byte'] else 'false'}, "
        f"{'true' if ascii_identity else 'false'}, 0x{default:04x}, 0x{page['default_byte']:02x}, "
        f"singleBytes{cp}, {f'leadBlock{cp}' if trail_values else 'nullptr'}, "
        f"{f'trailBytes{cp}' if trail_values else 'nullptr'}, encodeIndex{cp}, encodePages{cp}}};"
    )
    return "\n\n".join(out)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, inputs = argv[1], argv[2:]
    try:
        pages = sorted((parse(p) for p in inputs), key=lambda p: p["number"])
    except (OSError, ParseError) as e:
        print(f"gen_codepages: {e}", file=sys.stderr)
        return 1
    numbers = [p["number"] for p in pages]
    if len(set(numbers)) != len(numbers):
        print("gen_codepages: a code page is given twice", file=sys.stderr)
        return 1

    parts = [
        "// Generated by tools/gen_codepages.py from Microsoft's best-fit tables. Do not edit.",
        '#include "store/codepage.h"',
        "",
        "#include <cstdint>",
        "",
        "namespace kartolino {",
        "namespace {",
        "",
    ]
    for page in pages:
        parts.append(emit(page))
        parts.append("")
    parts.append("} // namespace")
    parts.append("")
    parts.append("const CodePage::Tables *const codePageTables[] = {" + ", ".join(f"&tables{n}" for n in numbers) + "};")
    parts.append(f"const std::size_t codePageTableCount = {len(numbers)};")
    parts.append("")
    parts.append("} // namespace kartolino")
    parts.append("")
    text = "\n".join(parts)
    # Write beside the target and rename, so that an interrupted run leaves no half file behind.
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
