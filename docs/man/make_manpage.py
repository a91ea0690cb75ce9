#!/usr/bin/env python3
"""Writes the manual page of one program of the suite from its --help text, so that the two
never disagree. For `vornex` every command's --help becomes a section of the page.

make_manpage.py BINDIR PROGRAM VERSION COMMANDS_TXT OUTPUT"""
import os
import re
import subprocess
import sys


def help_text(bindir, argv):
    # Run by name from PATH, so that a usage line built from argv[0] shows the bare name; no
    # display, so that a desktop program answers on the terminal.
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    for var in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(var, None)
    env["ASAN_OPTIONS"] = "detect_leaks=0"  # a sanitized build's report is not help text
    run = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=60, check=False)
    text = run.stdout.decode("utf-8", "replace").expandtabs(8)
    if not text.strip():
        sys.exit(f"{argv[0]} {' '.join(argv[1:])}: no help text")
    return text


def roff(text):
    text = text.replace("\\", "\\e")
    # A word that starts with a hyphen is an option: a real minus sign in every output.
    text = re.sub(r"(^|(?<=[\s\[|(,]))-", r"\\-", text)
    text = re.sub(r"(?<=\\-)-", r"\\-", text)
    return text


def line(text):
    text = roff(text)
    return "\\&" + text if text.startswith((".", "'")) else text


def blocks(text, program):
    """Splits a help text into (kind, lines): 'usage', 'options', 'pre' and 'para'."""
    out = []
    for raw in re.split(r"\n\s*\n", text.strip("\n")):
        rows = raw.rstrip().split("\n")
        i = 0
        while i < len(rows):
            row = rows[i]
            if row.startswith("Usage:") or (out and out[-1][0] == "usage" and i > 0
                                            and rows[i - 1] in out[-1][1]
                                            and row.strip().startswith(program + " ")):
                kind = "usage"
            elif re.match(r"\s+-", row) or (out and out[-1][0] == "options" and i > 0
                                            and re.match(r"\s{4,}", row)
                                            and rows[i - 1] in out[-1][1]):
                kind = "options"
            elif row.startswith(" "):
                kind = "pre"
            else:
                kind = "para"
            if out and out[-1][0] == kind and i > 0:
                out[-1][1].append(row)
            else:
                out.append((kind, [row]))
            i += 1
    return out


def options(rows):
    """Each option with its explanation. The explanations of a block start in one column: the
    first after a run of two spaces in the block's first row that has one."""
    column = None
    for row in rows:
        m = re.match(r"(\s+-\S.*?\S)\s{2,}\S", row)
        if m:
            column = len(row) - len(row[m.end() - 1:])
            break
    items = []
    for row in rows:
        if re.match(r"\s+-", row):
            if column and len(row) > column and row[column - 1] == " ":
                items.append([row[:column].strip(), row[column:].strip()])
            else:
                items.append([row.strip(), ""])
        elif items:
            items[-1][1] = (items[-1][1] + " " + row.strip()).strip()
    return items


def render(text, heading, program):
    page = []
    rest = []
    for kind, rows in blocks(text, program):
        if kind == "usage":
            page.append(".nf")
            for row in rows:
                page.append(line(re.sub(r"^Usage:\s*", "", row).strip()))
            page.append(".fi")
        elif kind == "options":
            rest.append(".SS Options" if heading == "SH" else ".PP")
            for name, what in options(rows):
                rest += [".TP", "\\fB" + roff(name) + "\\fR", line(what) if what else ".br"]
        elif kind == "pre":
            rest += [".PP", ".RS 2", ".nf"] + [line(r.strip()) for r in rows] + [".fi", ".RE"]
        else:
            rest += [".PP"] + [line(" ".join(" ".join(r.split()) for r in rows))]
    if not page:
        # A usage inside a sentence of the text.
        found = re.search(r"Usage:\s*(" + re.escape(program) + r"\b[^\n]*?)\.?\s*$", text, re.M)
        page = [".nf", line(found.group(1) if found else program), ".fi"]
    return page, rest


def main():
    bindir, program, version, commands, output = sys.argv[1:6]
    names = {}
    with open(commands, encoding="utf-8") as f:
        for row in f:
            if row.strip() and not row.startswith("#"):
                name, summary = row.rstrip("\n").split("\t", 1)
                names[name] = summary
    if program not in names:
        sys.exit(f"{commands}: no summary for {program}")
    text = help_text(bindir, [program, "--help"])
    synopsis, description = render(text, "SH", program)
    page = [f'.TH {program.upper()} 1 "" "Vornex {version}" "Vornex"',
            ".SH NAME", f"{roff(program)} \\- {roff(names[program])}",
            ".SH SYNOPSIS"] + synopsis + [".SH DESCRIPTION"] + description
    if program == "vornex":
        # The commands are the first words of the indented rows of the command list.
        for cmd in re.findall(r"^  ([a-z]+) ", text, re.M):
            sub = help_text(bindir, [program, cmd, "--help"])
            usage, body = render(sub, "SS", program)
            page += [f".SH COMMAND: {cmd.upper()}"] + usage + body
    page += [".SH SEE ALSO"]
    others = [n for n in sorted(names) if n != program]
    page.append(", ".join(f"\\fB{roff(n)}\\fR(1)" for n in others))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


main()
