#!/usr/bin/env python3
"""Holds the layers of src/ to what each folder may include.

    check-layers.py SOURCE_DIR

From the top: app/ (process entry, run flow, exit codes) may use every
layer; ui/ reaches app/ only through the front-end interface it implements
(app/frontend.h) and start-up only through what that interface carries;
start-up, install, engine, zip, platform and base stand below, each
including only the layers under it. The zsfx tool stands beside app/ and
uses the engine through its public headers only.

Includes name their layer ("engine/hooks.h"); an include without a folder
is one of the including file's own folder. Prints every include a layer may
not make, and the start-up names a dialog uses beyond the front-end types;
exits 1 when there is any.
"""
import pathlib
import re
import sys

# The engine's state record: only the engine itself (and its tests) see it;
# everyone else reaches the engine through engine.h and hooks.h.
PRIVATE_ENGINE = "!engine/engine_state.h"

# For each folder: the folders it may include from. Its own folder is always
# allowed. Names of the form "folder/file.h" allow that one header, and
# "!folder/file.h" refuses one header of an allowed folder.
ALLOWED = {
    "src/app": {"ui", "startup", "install", "engine", "zip", "platform", "base", "resources", PRIVATE_ENGINE},
    "src/ui": {"app/frontend.h", "install", "engine", "zip", "platform", "base", "resources", PRIVATE_ENGINE},
    "src/startup": {"install", "engine", "zip", "platform", "base", PRIVATE_ENGINE},
    "src/install": {"engine", "zip", "platform", "base", PRIVATE_ENGINE},
    "src/engine": {"zip", "platform", "base"},
    "src/zip": {"base"},
    "src/platform": {"base"},
    "src/base": set(),
    "src/resources": set(),
    # The tool: the engine's public headers, not its state record.
    "tools/zsfx": {"zsfx", "startup", "install", "engine", "zip", "platform", "base", PRIVATE_ENGINE},
}

# The start-up names a dialog may use: the types the front-end interface
# carries. Anything else of start-up (its globals, its steps) is reached
# through the session the run flow hands the dialogs.
UI_STARTUP_NAMES = {"SfxOptions", "OVERWRITE_ASK", "OVERWRITE_ALL", "OVERWRITE_SKIP"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
STARTUP_NAME = re.compile(r"\bstartup::(\w+)")


def allowed(folder, target, rules):
    if "/" not in target:
        return True  # the including file's own folder
    if "!" + target in rules:
        return False
    layer = target.split("/", 1)[0]
    return target in rules or layer in rules or layer == pathlib.PurePosixPath(folder).name


def faults(root):
    found = []
    for folder, rules in ALLOWED.items():
        base = root / folder
        for path in sorted(base.glob("*")):
            if path.suffix not in (".cpp", ".h", ".in", ".def"):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            name = path.relative_to(root).as_posix()
            for target in INCLUDE.findall(text):
                if not allowed(folder, target, rules):
                    found.append(f"{name}: includes {target}")
            if folder == "src/ui":
                for used in sorted(set(STARTUP_NAME.findall(text)) - UI_STARTUP_NAMES):
                    found.append(f"{name}: uses startup::{used} (start-up is reached through app/frontend.h)")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = faults(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) or use(s) across the layers")
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
