"""The layer check of scripts/check_layers.py: the source tree follows the
layer order and has no circle of includes inside a folder, and the check
finds an include that goes up or sideways and a circle."""
import os
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_layers  # noqa: E402  (found through the path above)


def tree(files):
    """A source root in a temporary folder holding `files` (path: text)."""
    folder = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(folder.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return folder


class Layers(unittest.TestCase):
    def test_the_source_tree_follows_the_layer_order(self):
        self.assertEqual([], check_layers.problems(ROOT))

    def test_includes_against_the_order_are_found(self):
        cases = [
            # (file, its text, what must be reported; None: nothing)
            ("gui/wizard.cpp", '#include "installer/program.h"\n', "up: gui -> installer"),
            ("deployment/removal.cpp", '#include "road/install_road.h"\n',
             "up: deployment -> road"),
            ("state/params.cpp", '#include "protocol/request.h"\n',
             "up: state -> protocol"),
            ("net/download.cpp", '  #  include "state/shared_state.h"\n',
             "up: net -> state"),
            ("protocol/request.cpp", '#include "settings/settings_file.h"\n',
             "sideways: protocol -> settings"),
            ("util/log.cpp", '#include "crypto/md5.h"\n', "sideways: util -> crypto"),
            ("crypto/md5.cpp", '#include "util/strings.h"\n', None),
            ("installer/main.cpp", '#include "gui/base_win.h"\n', None),
            ("gui/pages.cpp", '#include "road/account_steps.h"\n', None),
            ("road/x.cpp", '#include "state/shared_state.h"\n', None),
            ("gui/images/logo.cpp", '#include "gui/images/images.h"\n', None),
            ("gui/x.cpp", '#include <installer/program.h>\n', None),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                with tree({path: text}) as root:
                    found = check_layers.problems(root)
                if expected is None:
                    self.assertEqual([], found)
                else:
                    self.assertEqual(1, len(found), found)
                    self.assertIn(path + ":1:", found[0])
                    self.assertIn("(" + expected + ")", found[0])


class Circles(unittest.TestCase):
    def test_no_folder_of_the_source_tree_includes_itself_in_a_circle(self):
        self.assertEqual([], check_layers.circles(ROOT))

    def test_circles_inside_a_folder_are_found(self):
        cases = [
            # (files, the circles that must be reported)
            ({"net/a.cpp": '#include "net/b.h"\n', "net/b.cpp": '#include "net/a.h"\n'},
             ["circle in net: net/a <-> net/b"]),
            # A header and its source file are one unit.
            ({"net/a.h": "", "net/a.cpp": '#include "net/a.h"\n'}, []),
            ({"gui/a.h": '#include "gui/b.h"\n', "gui/b.h": '#include "gui/c.h"\n',
              "gui/c.cpp": '#include "gui/a.h"\n', "gui/d.cpp": '#include "gui/a.h"\n'},
             ["circle in gui: gui/a <-> gui/b <-> gui/c"]),
            # One way only, and a circle across folders is the layer check's.
            ({"net/a.cpp": '#include "net/b.h"\n', "net/b.cpp": '#include "util/a.h"\n',
              "util/a.cpp": '#include "net/b.h"\n'}, []),
            # Sub-folders belong to their folder.
            ({"gui/images/x.cpp": '#include "gui/y.h"\n',
              "gui/y.cpp": '#include "gui/images/x.h"\n'},
             ["circle in gui: gui/images/x <-> gui/y"]),
        ]
        for files, expected in cases:
            with self.subTest(files=sorted(files)):
                with tree(files) as root:
                    self.assertEqual(expected, check_layers.circles(root))


if __name__ == "__main__":
    unittest.main()
