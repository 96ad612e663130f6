#!/usr/bin/env python3
"""The layering check over small fixture trees: what it lets through, and the file and line it
names for an include that points upward or sideways."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                       "check-layers.py")


def run_checker(files):
    """Writes files ({path: text}) into a fresh tree and runs the check over it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout


# A clean little tree: each file includes its own layer and the layers below.
CLEAN = {
    "port/gl/context.h": '#pragma once\n#include <EGL/egl.h>\n',
    "runtime/core/logger.h": '#pragma once\n#include "port/gl/context.h"\n',
    "runtime/core/script/engine.h": '#include "runtime/core/logger.h"\n',
    "runtime/render/gl/state.cpp": '#include "runtime/core/script/engine.h"\n#include "state.h"\n',
    "runtime/render/gl/state.h": '#pragma once\n',
    "runtime/web/dom/node.cpp": '#include "runtime/render/gl/state.h"\n',
    "runtime/context/native_context.cpp": '#include "runtime/web/dom/node.h"\n',
    "runtime/platform/player.cpp": '#include "runtime/context/native_context.h"\n',
    "tools/velto/main.cpp": '#include "runtime/platform/player.h"\n',
    # Tests sit above everything and are not checked.
    "tests/runtime/core/logger_test.cpp": '#include "tools/velto/runner.h"\n',
}


class LayeringCheckTest(unittest.TestCase):
    def test_a_tree_whose_includes_point_down_passes(self):
        code, out = run_checker(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn("every include points down", out)

    def test_faults_name_the_file_and_line(self):
        cases = [
            # (planted file, text, expected line)
            ("runtime/web/image/cache.cpp",
             '#include "runtime/core/logger.h"\n\n#include "runtime/context/native_context.h"\n',
             "runtime/web/image/cache.cpp:3: includes runtime/context/native_context.h "
             "(runtime/context), which points upward from runtime/web"),
            ("port/ui/view.cpp", '#include "runtime/core/logger.h"\n',
             "port/ui/view.cpp:1: includes runtime/core/logger.h (runtime/core), which points "
             "upward from port"),
            ("runtime/core/util/url.cpp", '  #  include "runtime/scripts/builtin.h"\n',
             "runtime/core/util/url.cpp:1: includes runtime/scripts/builtin.h "
             "(runtime/scripts), which points upward from runtime/core"),
            ("app/updater.cpp", '#include "channel_sdk/api/facade.h"\n',
             "app/updater.cpp:1: includes channel_sdk/api/facade.h (channel_sdk), which points "
             "sideways from app"),
            # A relative include is found beside the including file, as the compiler finds it.
            ("runtime/render/gl/peek.cpp", '#include "../../platform/player.h"\n',
             "runtime/render/gl/peek.cpp:1: includes runtime/platform/player.h "
             "(runtime/platform), which points upward from runtime/render"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                tree = dict(CLEAN)
                tree[path] = text
                if path == "runtime/render/gl/peek.cpp":
                    tree["runtime/platform/player.h"] = "#pragma once\n"
                code, out = run_checker(tree)
                self.assertEqual(code, 1, out)
                self.assertEqual(out.strip().splitlines(), [expected])

    def test_every_fault_is_reported(self):
        tree = dict(CLEAN)
        tree["runtime/core/a.cpp"] = '#include "runtime/web/x.h"\n#include "runtime/render/y.h"\n'
        code, out = run_checker(tree)
        self.assertEqual(code, 1)
        self.assertEqual(len(out.strip().splitlines()), 2, out)

    def test_rooms_of_a_folder_keep_their_order(self):
        # port/ui's rooms (ROOMS in the check): down and within a room passes, and a file of the
        # folder outside every room (the umbrella header) is not ranked.
        tree = dict(CLEAN)
        tree["port/ui/base/geometry.h"] = '#pragma once\n'
        tree["port/ui/core/view.h"] = '#pragma once\n#include "port/ui/base/geometry.h"\n'
        tree["port/ui/core/window.cpp"] = '#include "port/ui/core/view.h"\n'
        tree["port/ui/views/label.h"] = '#pragma once\n#include "port/ui/core/view.h"\n'
        tree["port/ui/controllers/tab.h"] = '#pragma once\n#include "port/ui/views/label.h"\n'
        tree["port/ui/ui.h"] = '#include "port/ui/controllers/tab.h"\n'
        code, out = run_checker(tree)
        self.assertEqual(code, 0, out)
        cases = [
            ("port/ui/core/window.cpp",
             '#include "port/ui/core/view.h"\n#include "port/ui/views/label.h"\n',
             "port/ui/core/window.cpp:2: includes port/ui/views/label.h (port/ui/views), which "
             "points upward from port/ui/core"),
            # Rooms of one rank stay apart.
            ("port/ui/interface/file.cpp", '#include "port/ui/controllers/tab.h"\n',
             "port/ui/interface/file.cpp:1: includes port/ui/controllers/tab.h "
             "(port/ui/controllers), which points sideways from port/ui/interface"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                planted = dict(tree)
                planted[path] = text
                code, out = run_checker(planted)
                self.assertEqual(code, 1, out)
                self.assertEqual(out.strip().splitlines(), [expected])


if __name__ == "__main__":
    unittest.main()
