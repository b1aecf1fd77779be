#!/usr/bin/env python3
"""Checks of the plug-in SDK, one per sub-command (each a CTest test):

  headers CC CXX SDK           every sdk/zub header compiles alone, in C and in C++, warning-free
  exports SDK PROGRAM FRAMEWORK  the program exports exactly the functions and variables the SDK
                               declares, and the matrix framework exactly what zub/kyvern.h
                               declares
  includes LIST ROOT           every plug-in target's include path is the SDK and the plug-ins'
                               own folders, never Zub's sources
"""
import os
import re
import subprocess
import sys
import tempfile


def fail(lines):
    for line in lines:
        print(line)
    print(f"0 passed, 1 failed")
    return 1


def check_headers(cc, cxx, sdk):
    problems = []
    headers = sorted(f for f in os.listdir(os.path.join(sdk, "zub")) if f.endswith(".h"))
    with tempfile.TemporaryDirectory() as tmp:
        for h in headers:
            for lang, compiler, flags in (
                ("c", cc, ["-std=c11"]),
                ("c++", cxx, ["-std=c++20"]),
            ):
                src = os.path.join(tmp, "one." + ("c" if lang == "c" else "cpp"))
                with open(src, "w") as f:
                    f.write(f'#include "zub/{h}"\nint zub_sdk_check_unit;\n')
                cmd = [compiler, *flags, "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic",
                       "-Werror", "-I", sdk, "-x", lang, src]
                r = subprocess.run(cmd, capture_output=True, text=True)
                if r.returncode != 0:
                    problems.append(f"zub/{h} alone in {lang}:\n{r.stderr}")
    if problems:
        return fail(problems)
    print(f"{len(headers) * 2} passed, 0 failed")
    return 0


def defined_dynamic(path):
    r = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                       check=True)
    names = set()
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in "TDBRVWiu":
            names.add(parts[2].split("@")[0])
    return names


def declared(header, macro):
    text = open(header, encoding="utf-8").read()
    text = re.sub(r"//[^\n]*", "", text)
    names = set()
    for m in re.finditer(r"^" + macro + r"\b(.*?);", text, re.S | re.M):
        body = m.group(1)
        head = body.split("(")[0]
        head = re.sub(r"\[.*", "", head)
        names.add(re.findall(r"[A-Za-z_]\w*", head)[-1])
    return names


# Symbols every ELF executable or library defines on its own.
LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start", "_IO_stdin_used",
                "__data_start", "data_start", "_start", "__dso_handle"}


def check_exports(sdk, program, framework):
    zub_dir = os.path.join(sdk, "zub")
    sdk_names = set()
    for h in os.listdir(zub_dir):
        if h.endswith(".h") and h != "kyvern.h":
            sdk_names |= declared(os.path.join(zub_dir, h), "ZUB_API")
    problems = []
    for what, names, exported in (
        ("Zub", sdk_names, defined_dynamic(program) - LINKER_NAMES),
        ("libkyvern", declared(os.path.join(zub_dir, "kyvern.h"), "KYV_API"),
         defined_dynamic(framework) - LINKER_NAMES),
    ):
        # The C++ runtime's own weak definitions (inline functions and templates) are no API.
        exported = {n for n in exported if not n.startswith("_Z")}
        for n in sorted(exported - names):
            problems.append(f"{what} exports {n}, which the SDK does not declare")
        for n in sorted(names - exported):
            problems.append(f"the SDK declares {n}, which {what} does not export")
    if problems:
        return fail(problems)
    print("2 passed, 0 failed")
    return 0


def check_includes(listing, root):
    root = os.path.realpath(root)
    problems = []
    count = 0
    for line in open(listing, encoding="utf-8"):
        line = line.strip()
        if not line:
            continue
        target, _, dirs = line.partition("\t")
        count += 1
        for d in filter(None, dirs.split(";")):
            real = os.path.realpath(d)
            rel = os.path.relpath(real, root)
            if rel.startswith(".."):
                continue  # the system's own headers (ALSA ...)
            if rel.split(os.sep)[0] not in ("sdk", "kyv-externs"):
                problems.append(f"{target}: include path {d} reaches Zub's own sources")
    if count == 0:
        return fail(["no plug-in targets listed"])
    if problems:
        return fail(problems)
    print(f"{count} passed, 0 failed")
    return 0


def main(argv):
    if argv[1] == "headers":
        return check_headers(argv[2], argv[3], argv[4])
    if argv[1] == "exports":
        return check_exports(argv[2], argv[3], argv[4])
    if argv[1] == "includes":
        return check_includes(argv[2], argv[3])
    raise SystemExit("unknown check " + argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
