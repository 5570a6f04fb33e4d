"""The layer check of scripts/check_layers.py: the source tree follows the
layer order, has no circle of includes inside a folder and no mutable state
outside gui/ but the allowlist's, and the check finds an include that goes
up or sideways, a circle and a mutable variable."""
import contextlib
import io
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
            ("net/download.cpp", '  #  include "state/account_texts.h"\n',
             "up: net -> state"),
            ("protocol/request.cpp", '#include "settings/settings_file.h"\n',
             "sideways: protocol -> settings"),
            ("util/log.cpp", '#include "crypto/md5.h"\n', "sideways: util -> crypto"),
            ("crypto/md5.cpp", '#include "util/strings.h"\n', None),
            ("installer/main.cpp", '#include "gui/base_win.h"\n', None),
            ("gui/pages.cpp", '#include "road/account_steps.h"\n', None),
            ("road/x.cpp", '#include "state/account_texts.h"\n', None),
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


class MutableGlobals(unittest.TestCase):
    """The guard of scripts/check_layers.py against process-wide mutable
    state outside gui/: what it counts, what it leaves alone, the allowlist,
    and that the layer check fails with it."""

    def test_the_source_tree_holds_none_but_the_allowlists(self):
        allowed = []
        self.assertEqual([], check_layers.mutable_globals(ROOT, allowed=allowed))
        self.assertEqual(sorted({path for path, _ in check_layers.MUTABLE_ALLOWLIST}),
                         sorted({a.split(":", 1)[0] for a in allowed}), allowed)
        self.assertEqual(len(check_layers.MUTABLE_ALLOWLIST), len(allowed), allowed)

    def test_the_allowlist_names_one_variable_of_one_file_with_its_reason(self):
        log = ("LogDestination& Destination() {\n  static LogDestination destination;\n"
               "  return destination;\n}\n")
        cases = [
            # (files, the reported "path:line" entries)
            ({"util/log.cpp": log}, []),
            ({"util/log.cpp": log + "int gLines = 0;\n"}, ["util/log.cpp:5"]),
            ({"util/log.cpp": log.replace("destination", "lines")}, ["util/log.cpp:2"]),
            ({"util/other.cpp": log}, ["util/other.cpp:2"]),
            ({"net/log.cpp": log}, ["net/log.cpp:2"]),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                allowed = []
                with tree(files) as root:
                    found = check_layers.mutable_globals(root, allowed=allowed)
                self.assertEqual(expected, [f.split(": ", 1)[0] for f in found], found)
                for line in allowed:
                    self.assertIn("the log is the process's one sink, chosen once at start-up",
                                  line)
        for reason in check_layers.MUTABLE_ALLOWLIST.values():
            self.assertTrue(reason)

    def test_mutable_externs_and_scope_variables_are_found(self):
        cases = [
            # (path, its text, the lines that must be reported)
            ("state/a.h", "extern char szName[50];\nextern int32_t counter;\n", [1, 2]),
            ("state/a.h", 'extern const char kName[];\nextern "C" {\nint f(int x);\n}\n', []),
            # The stamped block: never written by the program.
            ("state/p.h",
             "extern const volatile char stampedParameterBlock[kParamBlockSize];\n", []),
            ("state/p.cpp", '__attribute__((used, section(".data"))) const volatile char '
             "stampedParameterBlock[kParamBlockSize] =\n    DV_BUILT_PARAMS;\n", []),
            ("road/a.cpp", "namespace {\n\nstd::string gFolder;\nint gCount = 0;\n\n}  // namespace\n",
             [3, 4]),
            ("net/a.cpp", "static std::mutex g_lock;\nnamespace outer {\nnamespace inner {\n"
             "Setting g_setting{1, 2};\n}\n}\n", [1, 4]),
            ("util/a.cpp", "constexpr int kMax = 3;\nconst char kText[] = \"a;b\";\n"
             "static const std::string kName = \"n\";\ninline constexpr unsigned kBytes = 1;\n", []),
            # Inside functions, classes and enums, declarations and calls.
            ("util/b.cpp", "int Count() {\n  int local = 1;\n  return local;\n}\n"
             "struct S {\n  int member = 0;\n  static S* Make();\n"
             "  static constexpr int kMax = 2;\n};\n"
             "void Set(int value,\n         unsigned waitPeriodMs = 0);\n"
             "int Size() {\n  static const int kSize = 3;\n  return kSize;\n}\n", []),
            # A static inside a function or a class outlives the call.
            ("util/b.cpp", "int Count() {\n  static int calls = 0;\n  return ++calls;\n}\n"
             "struct S {\n  static std::string s_name;\n};\n"
             "void F() {\n  static thread_local bool done = false;\n"
             "  static std::mt19937 generator = [] {\n    return std::mt19937(1);\n  }();\n}\n",
             [2, 6, 9, 10]),
            # Comments and string literals say nothing.
            ("util/c.cpp", "// int gCommented;\n/* extern char gBlock[2];\n*/\n", []),
            # gui/ keeps the toolkit's state.
            ("gui/a.cpp", "Widget topLevel = nullptr;\nextern int gShown;\n", []),
        ]
        for path, text, lines in cases:
            with self.subTest(path=path, text=text):
                with tree({path: text}) as root:
                    found = check_layers.mutable_globals(root)
                self.assertEqual([f"{path}:{n}:" for n in lines],
                                 [f.split(" ", 1)[0] for f in found], found)

    def test_the_guard_fails_while_there_is_any(self):
        saved = sys.argv
        try:
            for flags in (["--mutable-globals"], []):
                for text, status in (("int gCount = 0;\n", 1), ("constexpr int kCount = 0;\n", 0),
                                     ("bool gMakeLogFolders = false;\n", 1)):
                    with self.subTest(flags=flags, text=text):
                        with tree({"state/a.cpp": text}) as root:
                            sys.argv = ["check_layers.py"] + flags + [root]
                            with contextlib.redirect_stdout(io.StringIO()):
                                self.assertEqual(status, check_layers.main(), text)
        finally:
            sys.argv = saved


if __name__ == "__main__":
    unittest.main()
