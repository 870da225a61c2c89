#!/usr/bin/env python3
"""scripts/layers on small source trees: what passes, what it names when an include runs up."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../../scripts/layers")

# Headers every case has, one or two per folder.
BASE = {
    "libpdeflate/pdeflate/ThreadPool.h": "",
    "libscrivopp/scrivo/Conf.h": "",
    "libscrivopp/src/Crypto.h": "",
    "client/libarca/arca/Crypto.h": "",
    "client/libarca/arca/Configuration.h": "",
    "client/core/Configuration.h": "",
    "client/core/WarningDialog.h": "",
    "client/widgets/LineEdit.h": "",
    "client/card/PinPopup.h": "",
    "client/documents/Scrivo.h": "",
    "client/dialogs/KeyDialog.h": "",
    "client/pages/MainWindow.h": "",
    "client/settings/SettingsDialog.h": "",
    "client/remote/MobileDialog.h": "",
    "client/app/Application.h": "",
    "client/resources/translations/en.ts": "<TS/>",
}

# (name, extra files, upward lines expected: (file, header) pairs; None: the tree passes)
CASES = [
    ("downward only", {
        "libscrivopp/src/Conf.cpp": '#include "scrivo/Conf.h"\n#include "Crypto.h"\n#include <pdeflate/ThreadPool.h>\n',
        "client/libarca/arca/Crypto.cpp": '#include "Crypto.h"\n#include "Configuration.h"\n#include <pdeflate/ThreadPool.h>\n',
        "client/card/QSmartCard.cpp": '#include "PinPopup.h"\n#include "WarningDialog.h"\n#include "LineEdit.h"\n',
        "client/documents/Scrivo.cpp": '#include "Scrivo.h"\n#include <scrivo/Conf.h>\n#include <arca/Crypto.h>\n',
        "client/app/main.cpp": '#include "Application.h"\n#include "MainWindow.h"\n#include "SettingsDialog.h"\n',
    }, []),
    ("core and widgets use each other", {
        "client/core/WarningDialog.cpp": '#include "LineEdit.h"\n',
        "client/widgets/LineEdit.cpp": '#include "Configuration.h"\n#include "WarningDialog.h"\n',
    }, []),
    ("dialogs, remote, pages and settings use each other", {
        "client/pages/MainWindow.cpp": '#include "SettingsDialog.h"\n#include "KeyDialog.h"\n#include "MobileDialog.h"\n',
        "client/settings/SettingsDialog.cpp": '#include "MainWindow.h"\n',
    }, []),
    ("includes that are no project header", {
        "client/remote/MobileDialog.cpp": '#include "ui_MobileDialog.h"\n#include <QtCore/QFile>\n#include <openssl/evp.h>\n',
        "client/core/Clock.cpp": '// #include "MainWindow.h" would run up\n/* #include "Application.h" */\n',
    }, []),
    ("the card layer reaches a dialog above it", {
        "client/card/QPKCS11.cpp": '#include "PinPopup.h"\n#include "KeyDialog.h"\n',
    }, [("client/card/QPKCS11.cpp", "KeyDialog.h")]),
    ("core reaches the top and the card layer", {
        "client/core/ApplicationServices.cpp": '#include "Application.h"\n# include "PinPopup.h"\n#include "../pages/MainWindow.h"\n',
    }, [("client/core/ApplicationServices.cpp", "Application.h"), ("client/core/ApplicationServices.cpp", "PinPopup.h"),
        ("client/core/ApplicationServices.cpp", "../pages/MainWindow.h")]),
    ("a header of documents includes a page", {
        "client/documents/DocumentModel.h": '#pragma once\n#include "MainWindow.h"\n',
    }, [("client/documents/DocumentModel.h", "MainWindow.h")]),
    ("the two libraries include nothing of each other or of the program", {
        "libscrivopp/src/Zip.cpp": '#include <arca/Crypto.h>\n',
        "client/libarca/arca/Tar.cpp": '#include "scrivo/Conf.h"\n#include "WarningDialog.h"\n',
        "libpdeflate/src/ThreadPool.cpp": '#include <scrivo/Conf.h>\n',
    }, [("libscrivopp/src/Zip.cpp", "arca/Crypto.h"), ("client/libarca/arca/Tar.cpp", "scrivo/Conf.h"),
        ("client/libarca/arca/Tar.cpp", "WarningDialog.h"), ("libpdeflate/src/ThreadPool.cpp", "scrivo/Conf.h")]),
    ("app is the top", {
        "client/settings/FirstRun.cpp": '#include "Application.h"\n',
    }, [("client/settings/FirstRun.cpp", "Application.h")]),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, check=False)


class LayersTest(unittest.TestCase):
    def test_cases(self):
        for name, extra, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**BASE, **extra})
                result = run(root)
                lines = result.stdout.splitlines()
                if not expected:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    continue
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(len(lines), len(expected), result.stdout)
                for (source, header), line in zip(sorted(expected), sorted(lines)):
                    self.assertTrue(line.startswith(f"{source} includes {header} "), line)

    def test_source_outside_the_layers(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**BASE, "client/main.cpp": '#include "Application.h"\n', "client/tools/Dump.cpp": ""})
            result = run(root)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(sorted(result.stdout.splitlines()), [
                "client/main.cpp: in a folder that has no place in the layers",
                "client/tools/Dump.cpp: in a folder that has no place in the layers",
            ])

    def test_a_shared_name_resolves_beside_the_includer_first(self):
        # "Configuration.h" of libarca beside the includer, of core for the program; a name
        # of two folders is fine when one of them is allowed.
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**BASE,
                "client/libarca/arca/Lock.cpp": '#include "Configuration.h"\n',
                "client/documents/SVConfiguration.cpp": '#include "Configuration.h"\n#include "Crypto.h"\n'})
            result = run(root)
            self.assertEqual(result.returncode, 0, result.stdout)

if __name__ == "__main__":
    unittest.main()
