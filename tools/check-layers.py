#!/usr/bin/env python3
"""Checks that every #include of the product's code points down the layer stack.

The layers, lowest first (ARCHITECTURE.md explains each). A file may include files of its own
layer and of the layers listed before it; an include of a later layer points upward, and one of
another layer of the same rank (app and channel_sdk) points sideways. Tests, benchmarks and fuzz
targets sit above everything and are not checked.

Usage: check-layers.py [ROOT]   (ROOT defaults to the tree this script is in)
Prints one "file:line: ..." line per fault and exits 1 when there is any.
"""
import os
import re
import sys

# (folder, rank). Folders of equal rank may not include each other.
LAYERS = [
    ("port", 0),
    ("runtime/core", 1),
    ("runtime/scripts", 2),
    ("runtime/render", 3),
    ("runtime/web", 4),
    ("runtime/context", 5),
    ("runtime/platform", 6),
    ("app", 7),
    ("channel_sdk", 7),
    ("tools", 8),
]
# Rooms inside a layer: {folder: [(sub-folder, rank), ...]}. Between two files of the same folder
# the rooms hold the same rule as the layers: an include may point to its own room and to rooms of
# a lower rank, never up or sideways. A file of the folder that sits in no room is not ranked.
ROOMS = {
    # The display list: its model, then the GL renderer that draws it.
    "runtime/render/display": [("model", 0), ("renderer", 1)],
    # port/ui: plain values, the view system (views, layers, drawing, windows, the application,
    # view controllers, images), the views and controls on it, then the containers and the
    # interface files side by side, and the desktop window on top.
    "port/ui": [("base", 0), ("core", 1), ("views", 2), ("controllers", 3), ("interface", 3),
                ("desktop", 4)],
}
SOURCE_EXTENSIONS = (".h", ".hpp", ".c", ".cc", ".cpp", ".mm", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The (folder, rank) a root-relative path belongs to, or None outside the checked tree."""
    best = None
    for folder, rank in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, rank)
    return best


def room_of(path):
    """(folder, room, rank) of a root-relative path inside a roomed folder, or None."""
    for folder, rooms in ROOMS.items():
        for room, rank in rooms:
            if path.startswith(f"{folder}/{room}/"):
                return (folder, room, rank)
    return None


def room_fault(path, target):
    """The fault of an include between two rooms of one folder, or None."""
    source_room, target_room = room_of(path), room_of(target)
    if source_room is None or target_room is None or source_room[0] != target_room[0]:
        return None
    if source_room[1] == target_room[1] or target_room[2] < source_room[2]:
        return None
    how = "upward" if target_room[2] > source_room[2] else "sideways"
    return (f"{path}: includes {target} ({source_room[0]}/{target_room[1]}), which points {how} "
            f"from {source_room[0]}/{source_room[1]}")


def resolve(root, including_file, target):
    """Root-relative path of a quoted include: next to the including file first, as the
    compiler looks, then from the root (the tree's include path)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including_file), target))
    if os.path.exists(os.path.join(root, beside)):
        return beside
    return os.path.normpath(target)


def check(root):
    faults = []
    for folder, _ in LAYERS:
        top = os.path.join(root, folder)
        for directory, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                source_layer = layer_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(root, path, match.group(1))
                        target_layer = layer_of(target)
                        if target_layer is None:
                            continue
                        if target_layer[0] == source_layer[0]:
                            fault = room_fault(path, target)
                            if fault:
                                file_part, _, rest = fault.partition(": ")
                                faults.append(f"{file_part}:{number}: {rest}")
                            continue
                        if target_layer[1] > source_layer[1]:
                            how = "upward"
                        elif target_layer[1] == source_layer[1]:
                            how = "sideways"
                        else:
                            continue
                        faults.append(f"{path}:{number}: includes {target} ({target_layer[0]}), "
                                      f"which points {how} from {source_layer[0]}")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"layering: {len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("layering: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
